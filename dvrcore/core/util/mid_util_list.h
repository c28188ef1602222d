// Circular doubly linked list with an embedded link, as the message queues
// and the buffer pool use it.  A head is a link that points to itself while
// the list is empty; a member embeds a link and is found back from it with
// list_entry().
#pragma once

#include <cstddef>

struct list_head {
  list_head* next;
  list_head* prev;
};

inline void list_init(list_head* head) {
  head->next = head;
  head->prev = head;
}

inline bool list_empty(const list_head* head) { return head->next == head; }

// Links `node` between two neighbours that are next to each other.
inline void list_link_between(list_head* node, list_head* prev, list_head* next) {
  next->prev = node;
  node->next = next;
  node->prev = prev;
  prev->next = node;
}

// Joins two neighbours, dropping whatever lay between them.
inline void list_join(list_head* prev, list_head* next) {
  next->prev = prev;
  prev->next = next;
}

// Inserts `node` right after the head (front of the list).
inline void list_add(list_head* node, list_head* head) { list_link_between(node, head, head->next); }

// Inserts `node` right before the head (back of the list).
inline void list_add_tail(list_head* node, list_head* head) { list_link_between(node, head->prev, head); }

// Unlinks `node`; its own links are left as they were.
inline void list_del(list_head* node) { list_join(node->prev, node->next); }

// The record that embeds `ptr` as its `member` (the record's own alignment
// holds, so the cast goes through void*).
#define list_entry(ptr, type, member) \
  static_cast<type*>(static_cast<void*>(reinterpret_cast<char*>(ptr) - offsetof(type, member)))
