/*
 * Tests the message queue, the queue with separate empty and full sides, the intrusive list and
 * the video-buffer pool. In the queue calls the last argument picks the mode: 0 tries once and
 * returns -1 at once on a full or empty queue, and 1 waits. Messages are four uintptr_t words: id,
 * p1, p2 and p3. Buffers come from one pool per process. Each test returns every buffer it takes,
 * so the free count starts at VBUF_COUNT.
 */
#include "mid_util_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "mid_util_list.h"
#include "mid_util_vbuf.h"

namespace {
// Builds a message with an id and an optional p1; p2 and p3 are zero.
dvr_message m(uintptr_t id, uintptr_t p1 = 0) { return dvr_message{id, p1, 0, 0}; }

// Owns a queue for one test and destroys it at scope exit, including after a failed ASSERT.
struct queue_guard {
  msg_queue* q;
  explicit queue_guard(int n) : q(q_create(n)) {}
  ~queue_guard() { q_destroy(q); }
};

TEST(MsgQueue, TryOperationsOnFullAndEmptyQueueFailWithoutChange) {
  queue_guard g(1);
  ASSERT_NE(g.q, nullptr);
  dvr_message out{};
  EXPECT_EQ(q_receive(g.q, &out, 0), -1);
  // The cast takes the address of a temporary that lives only until the end of the statement. The
  // message still comes back intact later, which shows that the put stores its own copy.
  EXPECT_EQ(q_put(g.q, &(const dvr_message&)m(1), 0), 0);
  // A queue with one slot that already holds a message refuses both an ordinary put and a head put
  // without waiting, and the count stays 1.
  EXPECT_EQ(q_put(g.q, &(const dvr_message&)m(2), 0), -1);
  EXPECT_EQ(q_put_head(g.q, &(const dvr_message&)m(3), 0), -1);
  EXPECT_EQ(q_count(g.q), 1);
  ASSERT_EQ(q_receive(g.q, &out, 0), 0);
  EXPECT_EQ(out.id, 1u);
  EXPECT_EQ(q_put(g.q, &(const dvr_message&)m(4), 0), 0);
  ASSERT_EQ(q_receive(g.q, &out, 0), 0);
  EXPECT_EQ(out.id, 4u);
  EXPECT_EQ(q_count(g.q), 0);
}

TEST(MsgQueue, OrderCountAndPutHead) {
  queue_guard g(4);
  dvr_message a = m(10, 111), b = m(11, 222), h = m(12, 333), out{};
  ASSERT_EQ(q_put(g.q, &a, 1), 0);
  ASSERT_EQ(q_put(g.q, &b, 1), 0);
  // A head put goes in front of the waiting messages, so they come out as 12, 10, 11.
  ASSERT_EQ(q_put_head(g.q, &h, 1), 0);
  EXPECT_EQ(q_count(g.q), 3);
  const uintptr_t expect[] = {12, 10, 11};
  for (uintptr_t id : expect) {
    ASSERT_EQ(q_receive(g.q, &out, 0), 0);
    EXPECT_EQ(out.id, id);
  }
  // Three puts and one take leave two.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(q_put(g.q, &a, 0), 0);
  ASSERT_EQ(q_receive(g.q, &out, 0), 0);
  EXPECT_EQ(q_count(g.q), 2);
  // Whole words travel, pointers included.
  static int target;
  // Whole words travel: p1 carries a pointer and p2 all ones, and both must come back unchanged.
  dvr_message p = {1, reinterpret_cast<uintptr_t>(&target), UINTPTR_MAX, 7};
  queue_guard g2(1);
  ASSERT_EQ(q_put(g2.q, &p, 0), 0);
  ASSERT_EQ(q_receive(g2.q, &out, 0), 0);
  EXPECT_EQ(reinterpret_cast<int*>(out.p1), &target);
  EXPECT_EQ(out.p2, UINTPTR_MAX);
  EXPECT_EQ(out.p3, 7u);
}

TEST(MsgQueue, RefusesBadCapacity) {
  EXPECT_EQ(q_create(0), nullptr);
  EXPECT_EQ(q_create(-3), nullptr);
}

// The producer waits on a full queue. The 50 ms pause shows it is still blocked, and the
// consumer's take frees a slot for it.
TEST(MsgQueue, WaitingPutReturnsWhenAConsumerTakes) {
  queue_guard g(1);
  dvr_message a = m(1), b = m(2), out{};
  ASSERT_EQ(q_put(g.q, &a, 0), 0);
  std::atomic<bool> done{false};
  std::thread producer([&] {
    EXPECT_EQ(q_put(g.q, &b, 1), 0);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done.load());
  ASSERT_EQ(q_receive(g.q, &out, 1), 0);
  EXPECT_EQ(out.id, 1u);
  producer.join();
  ASSERT_EQ(q_receive(g.q, &out, 1), 0);
  EXPECT_EQ(out.id, 2u);
}

TEST(MsgQueue, WaitingReceiveReturnsWhenAProducerPuts) {
  queue_guard g(2);
  dvr_message out{};
  std::atomic<bool> done{false};
  std::thread consumer([&] {
    EXPECT_EQ(q_receive(g.q, &out, 1), 0);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done.load());
  dvr_message a = m(42, 5);
  ASSERT_EQ(q_put(g.q, &a, 1), 0);
  consumer.join();
  EXPECT_EQ(out.id, 42u);
  EXPECT_EQ(out.p1, 5u);
}

// Several producers on a small queue: nothing is lost and every producer's
// messages arrive in the order it put them.
TEST(MsgQueue, MultiProducerKeepsEachProducersOrder) {
  // 8000 messages pass through eight slots, so the producers keep blocking. id holds the producer
  // number and p1 its sequence number.
  constexpr int kProducers = 4, kEach = 2000;
  queue_guard g(8);
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i) {
        dvr_message msg = {static_cast<uintptr_t>(p), static_cast<uintptr_t>(i), 0, 0};
        ASSERT_EQ(q_put(g.q, &msg, 1), 0);
      }
    });
  std::vector<int> next(kProducers, 0);
  for (int n = 0; n < kProducers * kEach; ++n) {
    dvr_message out{};
    ASSERT_EQ(q_receive(g.q, &out, 1), 0);
    ASSERT_LT(out.id, static_cast<uintptr_t>(kProducers));
    // Messages from different producers may interleave, but each producer's sequence numbers must
    // arrive in order with no gaps.
    ASSERT_EQ(out.p1, static_cast<uintptr_t>(next[out.id])) << "producer " << out.id;
    next[out.id]++;
  }
  for (auto& t : producers) t.join();
  EXPECT_EQ(q_count(g.q), 0);
}

// With capacity 2, a third empty-side put fails while the full side is still empty. A message
// taken from the empty side and put on the full side comes back from the full side.
TEST(IoQueue, EmptyAndFullSidesAreSeparate) {
  io_queue* q = ioq_create(2);
  ASSERT_NE(q, nullptr);
  dvr_message buf1 = m(1), buf2 = m(2), out{};
  ASSERT_EQ(ioq_putempty(q, &buf1, 0), 0);
  ASSERT_EQ(ioq_putempty(q, &buf2, 0), 0);
  EXPECT_EQ(ioq_putempty(q, &buf2, 0), -1);
  EXPECT_EQ(ioq_getfull(q, &out, 0), -1);
  ASSERT_EQ(ioq_getempty(q, &out, 0), 0);
  EXPECT_EQ(out.id, 1u);
  ASSERT_EQ(ioq_putfull(q, &out, 0), 0);
  ASSERT_EQ(ioq_getfull(q, &out, 0), 0);
  EXPECT_EQ(out.id, 1u);
  EXPECT_EQ(ioq_destroy(q), 0);
}

// The list node sits inside the item; list_entry gets the item back from the node's address.
struct item {
  int value;
  list_head link;
};

std::vector<int> values(list_head* head) {
  std::vector<int> v;
  // The list is circular around the head node, so the walk stops when it reaches the head again.
  for (list_head* l = head->next; l != head; l = l->next) v.push_back(list_entry(l, item, link)->value);
  return v;
}

TEST(List, FrontBackAndDelete) {
  list_head head;
  list_init(&head);
  EXPECT_TRUE(list_empty(&head));
  item a{1, {}}, b{2, {}}, c{3, {}};
  list_add_tail(&a.link, &head);
  list_add_tail(&b.link, &head);
  // list_add puts c at the front, giving 3, 1, 2; head.prev points at the last node, b.
  list_add(&c.link, &head);
  EXPECT_EQ(values(&head), (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(head.prev, &b.link);
  list_del(&a.link);
  EXPECT_EQ(values(&head), (std::vector<int>{3, 2}));
  // The removed node keeps its own links.
  EXPECT_EQ(a.link.next, &b.link);
  EXPECT_EQ(a.link.prev, &c.link);
  list_del(&c.link);
  list_del(&b.link);
  EXPECT_TRUE(list_empty(&head));
}

// The pool is made once per process; each test hands back what it took.
void make_pool() {
  // The first set-up returns VBUF_COUNT and a later one returns 0, whatever size it is given.
  int rc = vbuf_init(32788);
  ASSERT_TRUE(rc == VBUF_COUNT || rc == 0);
  EXPECT_EQ(vbuf_init(100), 0);  // a second set-up changes nothing
}

TEST(Vbuf, ReferencesAndLastReleasedFirst) {
  make_pool();
  ASSERT_EQ(vbuf_free_count(), VBUF_COUNT);
  vbuf* b = vbuf_alloc();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->ref_count, 1u);
  // Index 32787 is the last byte of the 32788 bytes asked for.
  b->data[32787] = 0x5A;  // the whole size is usable
  vbuf_ref(b);
  vbuf_ref(b);
  // The count is 1 from the alloc plus two refs, so the buffer goes back to the pool only on the
  // third release.
  vbuf_release(b);
  vbuf_release(b);
  EXPECT_EQ(vbuf_free_count(), VBUF_COUNT - 1);
  vbuf_release(b);
  EXPECT_EQ(vbuf_free_count(), VBUF_COUNT);
  // A release of a free buffer is ignored: it is not listed twice.
  vbuf_release(b);
  EXPECT_EQ(vbuf_free_count(), VBUF_COUNT);
  vbuf* x = vbuf_alloc();
  vbuf* y = vbuf_alloc();
  // The pool hands out the buffer released last: b first, then x after y and x were released.
  EXPECT_EQ(x, b);
  EXPECT_NE(y, b);
  vbuf_release(y);
  vbuf_release(x);
  EXPECT_EQ(vbuf_alloc(), x);
  vbuf_release(x);
}

TEST(Vbuf, AllocWaitsWhileAllBuffersAreHeld) {
  make_pool();
  std::vector<vbuf*> held;
  for (int i = 0; i < VBUF_COUNT; ++i) held.push_back(vbuf_alloc());
  EXPECT_EQ(vbuf_free_count(), 0);
  std::atomic<vbuf*> got{nullptr};
  std::thread waiter([&] { got = vbuf_alloc(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(got.load(), nullptr);
  // Releasing one held buffer wakes the waiting alloc, which receives exactly that buffer.
  vbuf* freed = held[17];
  held.erase(held.begin() + 17);
  vbuf_release(freed);
  waiter.join();
  EXPECT_EQ(got.load(), freed);
  held.push_back(got.load());
  for (vbuf* b : held) vbuf_release(b);
  EXPECT_EQ(vbuf_free_count(), VBUF_COUNT);
}
}  // namespace
