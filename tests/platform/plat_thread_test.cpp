// Threads started with a result: a refused start runs nothing, gives the
// system's error number and frees what the thread would have owned; a
// detached start runs to its end with nobody holding it.
#include "plat_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "plat_thread_testing.h"
#include "plat_wait.h"

TEST(PlatThread, ADetachedStartRunsTheFunction) {
  plat_sema done;
  std::atomic<int> runs{0};
  ASSERT_EQ(plat_start_detached([&] {
              ++runs;
              done.post();
            }),
            0);
  done.wait();
  EXPECT_EQ(runs.load(), 1);
}

TEST(PlatThread, ARefusedStartRunsNothingAndKeepsNothing) {
  auto owned = std::make_shared<int>(7);
  std::atomic<int> runs{0};
  {
    const plat_thread_refusal refuse(2, EAGAIN);
    plat_thread held;
    EXPECT_EQ(held.start([owned, &runs] { ++runs; }), EAGAIN);
    EXPECT_FALSE(held.joinable());
    EXPECT_EQ(plat_start_detached([owned, &runs] { ++runs; }), EAGAIN);
  }
  // The copies the threads would have owned are gone again.
  EXPECT_EQ(owned.use_count(), 1);
  EXPECT_EQ(runs.load(), 0);

  // Only the refused number of starts fail.
  {
    const plat_thread_refusal refuse(1, ENOMEM);
    plat_thread first, second;
    EXPECT_EQ(first.start([&runs] { ++runs; }), ENOMEM);
    EXPECT_EQ(second.start([&runs] { ++runs; }), 0);
    second.join();
  }
  EXPECT_EQ(runs.load(), 1);
}

TEST(PlatThread, ARefusalHoldsForItsOwnThreadOnly) {
  plat_sema refused;
  int other_rc = -1;
  plat_thread other;
  ASSERT_EQ(other.start([&] {
    refused.wait();
    plat_thread inner;
    other_rc = inner.start([] {});
    inner.join();
  }),
            0);
  const plat_thread_refusal refuse;
  refused.post();
  other.join();
  EXPECT_EQ(other_rc, 0);
}
