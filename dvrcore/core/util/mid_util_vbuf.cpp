/*
 * Keeps VBUF_COUNT records over one storage block. A mutex guards the free list and the reference
 * counts, and a semaphore counts the free records so vbuf_alloc can wait without holding the lock.
 * vbuf_init must succeed before vbuf_alloc hands anything out, and releases push records onto the
 * list's front.
 */
#include "mid_util_vbuf.h"

#include <cstdio>
#include <mutex>
#include <new>

#include "mid_util_trace.h"
#include "plat_wait.h"

namespace {
std::mutex s_vbuf_lock;
list_head s_free_list = {&s_free_list, &s_free_list};
plat_sema s_free_count;  // waits through the clock seam
vbuf s_records[VBUF_COUNT];
uint8_t* s_storage = nullptr;
bool s_made = false;
}  // namespace

int vbuf_init(uint32_t size) {
  std::lock_guard<std::mutex> g(s_vbuf_lock);
  if (s_made) return 0;
  s_storage = new (std::nothrow) uint8_t[static_cast<size_t>(size) * VBUF_COUNT];
  if (!s_storage) return -1;
  s_free_count.reset(VBUF_COUNT);
  list_init(&s_free_list);
  for (int i = 0; i < VBUF_COUNT; ++i) {
    vbuf* b = &s_records[i];
    b->ref_count = 0;
    b->offset = 0;
    b->length = 0;
    // Record i's slice starts at i * size bytes: with size 4096, record 2 starts at byte 8192.
    b->data = s_storage + static_cast<size_t>(size) * i;
    list_add_tail(&b->link, &s_free_list);
  }
  s_made = true;
  return VBUF_COUNT;
}

vbuf* vbuf_alloc() {
  {
    std::lock_guard<std::mutex> g(s_vbuf_lock);
    if (!s_made) return nullptr;
  }
  // The wait happens outside the lock, so a releasing thread can take the lock and post.
  s_free_count.wait();
  std::lock_guard<std::mutex> g(s_vbuf_lock);
  if (list_empty(&s_free_list)) return nullptr;
  list_head* l = s_free_list.next;
  list_del(l);
  vbuf* b = list_entry(l, vbuf, link);
  b->ref_count = 1;
  return b;
}

int vbuf_ref(vbuf* b) {
  std::lock_guard<std::mutex> g(s_vbuf_lock);
  b->ref_count++;
  return 0;
}

int vbuf_release(vbuf* b) {
  std::lock_guard<std::mutex> g(s_vbuf_lock);
  if (b->ref_count == 0) {
    // A second release would put the record on the free list twice and two
    // holders would later share one buffer.
    TRACE_ERR("vbuf %p released while free, ignored\n", static_cast<void*>(b));
    return 0;
  }
  if (--b->ref_count == 0) {
    // list_add puts the record at the front, so it is the next one handed out.
    list_add(&b->link, &s_free_list);
    s_free_count.post();
  }
  return 0;
}

int vbuf_free_count() {
  std::lock_guard<std::mutex> g(s_vbuf_lock);
  if (!s_made) return 0;
  return s_free_count.value();
}
