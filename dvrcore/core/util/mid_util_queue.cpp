/*
 * Implements the bounded queues over a node array allocated once in q_create; each node lies on
 * either the free or the used circular list. A put takes a slot from `slots`, then under the mutex
 * moves the front free node to the used list and posts `items`. A receive takes an item, moves the
 * front used node to the free tail and posts a slot. Each semaphore is taken before the mutex, so
 * no thread waits on a count while holding the lock, and the counts keep the list it takes from
 * non-empty.
 */
#include "mid_util_queue.h"

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "mid_util_list.h"
#include "plat_wait.h"

namespace {
struct msg_node {
  dvr_message msg;
  list_head link;
};

// A semaphore wait through the clock seam (a signal does not break it).
int sem_take(plat_sema* s, int wait) {
  // With wait 0 the semaphore is only tried, and -1 comes back at once when it cannot be taken.
  if (!wait) return s->try_wait() ? 0 : -1;
  s->wait();
  return 0;
}
}  // namespace

struct msg_queue {
  msg_node* nodes = nullptr;
  int capacity = 0;
  list_head used;
  list_head free;
  plat_sema items;
  plat_sema slots;
  pthread_mutex_t lock;
};

msg_queue* q_create(int n) {
  if (n < 1) return nullptr;
  msg_queue* q = new (std::nothrow) msg_queue;
  if (!q) {
    std::printf("q_create:malloc fail1\n");
    return nullptr;
  }
  q->nodes = new (std::nothrow) msg_node[static_cast<size_t>(n)];
  if (!q->nodes) {
    std::printf("q_create:malloc fail2\n");
    delete q;
    return nullptr;
  }
  q->capacity = n;
  list_init(&q->used);
  list_init(&q->free);
  for (int i = 0; i < n; ++i) list_add_tail(&q->nodes[i].link, &q->free);
  // All n slots start free, matching the n nodes just put on the free list.
  q->slots.reset(static_cast<unsigned>(n));
  pthread_mutex_init(&q->lock, nullptr);
  return q;
}

static int put(msg_queue* q, const dvr_message* msg, int wait, bool head) {
  if (sem_take(&q->slots, wait) != 0) return -1;
  pthread_mutex_lock(&q->lock);
  // The slot semaphore guarantees a free node.
  list_head* l = q->free.next;
  msg_node* node = list_entry(l, msg_node, link);
  std::memcpy(&node->msg, msg, sizeof node->msg);
  list_del(l);
  // At the used list's front the message is the next one q_receive takes; at its back it waits
  // behind the others.
  if (head)
    list_add(l, &q->used);
  else
    list_add_tail(l, &q->used);
  q->items.post();
  pthread_mutex_unlock(&q->lock);
  return 0;
}

int q_put(msg_queue* q, const dvr_message* msg, int wait) { return put(q, msg, wait, false); }
int q_put_head(msg_queue* q, const dvr_message* msg, int wait) { return put(q, msg, wait, true); }

int q_receive(msg_queue* q, dvr_message* msg, int wait) {
  if (sem_take(&q->items, wait) != 0) return -1;
  pthread_mutex_lock(&q->lock);
  list_head* l = q->used.next;
  msg_node* node = list_entry(l, msg_node, link);
  std::memcpy(msg, &node->msg, sizeof *msg);
  list_del(l);
  list_add_tail(l, &q->free);
  q->slots.post();
  pthread_mutex_unlock(&q->lock);
  return 0;
}

int q_count(msg_queue* q) { return q->items.value(); }

int q_destroy(msg_queue* q) {
  if (!q) return 0;
  delete[] q->nodes;
  pthread_mutex_destroy(&q->lock);
  delete q;
  return 0;
}

io_queue* ioq_create(int n) {
  io_queue* p = new (std::nothrow) io_queue{nullptr, nullptr};
  if (!p) {
    std::printf("ioq_create:malloc fail1\n");
    return nullptr;
  }
  p->eq = q_create(n);
  if (!p->eq) {
    std::printf("ioq_create:q_create(eq)\n");
    delete p;
    return nullptr;
  }
  p->fq = q_create(n);
  if (!p->fq) {
    std::printf("ioq_create:q_create(fq)\n");
    // The first queue is freed again, so a failed create leaves nothing allocated.
    q_destroy(p->eq);
    delete p;
    return nullptr;
  }
  return p;
}

int ioq_getempty(io_queue* q, dvr_message* msg, int wait) { return q_receive(q->eq, msg, wait); }
int ioq_putempty(io_queue* q, const dvr_message* msg, int wait) { return q_put(q->eq, msg, wait); }
int ioq_getfull(io_queue* q, dvr_message* msg, int wait) { return q_receive(q->fq, msg, wait); }
int ioq_putfull(io_queue* q, const dvr_message* msg, int wait) { return q_put(q->fq, msg, wait); }

int ioq_destroy(io_queue* q) {
  if (!q) return 0;
  q_destroy(q->eq);
  q_destroy(q->fq);
  delete q;
  return 0;
}
