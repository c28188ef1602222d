// Doubly linked lists, the one implementation every list of the recorder
// uses.  The operations work on any node type that has `next` and `prev`
// pointers to its own type, in two shapes:
//  - circular with a head node (a sentinel of the node type that points to
//    itself while the list is empty): list_init ... list_del.  list_head is
//    the plain node of this shape, embedded in a record and found back from
//    it with list_entry() (the message queues, the buffer pool);
//  - null-ended, reached through a first and a last pointer, the records
//    carrying their own links (the disk list, the session lists):
//    list_insert_before, list_push_back, list_unlink.
#pragma once

#include <cstddef>

struct list_head {
  list_head* next;
  list_head* prev;
};

// ---- circular lists with a head node ------------------------------------------

template <typename N>
inline void list_init(N* head) {
  head->next = head;
  head->prev = head;
}

template <typename N>
inline bool list_empty(const N* head) {
  return head->next == head;
}

// Links `node` between two neighbours that are next to each other.
template <typename N>
inline void list_link_between(N* node, N* prev, N* next) {
  next->prev = node;
  node->next = next;
  node->prev = prev;
  prev->next = node;
}

// Joins two neighbours, dropping whatever lay between them.
template <typename N>
inline void list_join(N* prev, N* next) {
  next->prev = prev;
  prev->next = next;
}

// Inserts `node` right after the head (front of the list).
template <typename N>
inline void list_add(N* node, N* head) {
  list_link_between(node, head, head->next);
}

// Inserts `node` right before the head (back of the list), or before any
// member given as the head.
template <typename N>
inline void list_add_tail(N* node, N* head) {
  list_link_between(node, head->prev, head);
}

// Unlinks `node`; its own links are left as they were.
template <typename N>
inline void list_del(N* node) {
  list_join(node->prev, node->next);
}

// Unlinks `node` and makes it a list of its own.
template <typename N>
inline void list_del_init(N* node) {
  list_del(node);
  list_init(node);
}

// The record that embeds `ptr` as its `member` (the record's own alignment
// holds, so the cast goes through void*).
#define list_entry(ptr, type, member) \
  static_cast<type*>(static_cast<void*>(reinterpret_cast<char*>(ptr) - offsetof(type, member)))

// ---- null-ended lists with first and last pointers ---------------------------------

// Links `node` in before `pos` (null: at the end).
template <typename N>
inline void list_insert_before(N*& first, N*& last, N* node, N* pos) {
  node->next = pos;
  node->prev = pos ? pos->prev : last;
  if (node->prev)
    node->prev->next = node;
  else
    first = node;
  if (pos)
    pos->prev = node;
  else
    last = node;
}

template <typename N>
inline void list_push_back(N*& first, N*& last, N* node) {
  list_insert_before<N>(first, last, node, nullptr);
}

// Unlinks `node`; its links are cleared.
template <typename N>
inline void list_unlink(N*& first, N*& last, N* node) {
  if (node->prev)
    node->prev->next = node->next;
  else
    first = node->next;
  if (node->next)
    node->next->prev = node->prev;
  else
    last = node->prev;
  node->next = node->prev = nullptr;
}
