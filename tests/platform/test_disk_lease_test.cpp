// The disk leases of tests that write gigabytes: a lease the free space
// cannot hold beside another one waits until the other ends; one alone runs.
#include "test_disk_lease.h"

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "test_sandbox.h"
#include "test_wait.h"

TEST(TestDiskLease, ALeaseThatDoesNotFitBesideAnotherWaitsForItsEnd) {
  test_sandbox sb(false);
  const char* old = std::getenv("TMPDIR");
  const std::string old_tmp = old ? old : "";
  ASSERT_EQ(::setenv("TMPDIR", sb.root().c_str(), 1), 0);  // a ledger of this test's own
  const uint64_t free = test_disk_lease::free_bytes();
  ASSERT_GT(free, 0u);
  {
    // Small leases share the space.
    test_disk_lease a(1 << 20), b(1 << 20);
  }
  std::atomic<bool> granted{false};
  std::thread second;
  {
    test_disk_lease first(free);  // more than is left once it writes: alone, it runs
    second = std::thread([&] {
      test_disk_lease l(free / 2 + 1);
      granted = true;
    });
    // It stays waiting while the first holds its lease (a few polls of it).
    EXPECT_FALSE(test_eventually([&] { return granted.load(); }, std::chrono::milliseconds(2500)));
  }
  EXPECT_TRUE(test_eventually([&] { return granted.load(); }));
  second.join();
  if (old)
    ::setenv("TMPDIR", old_tmp.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}
