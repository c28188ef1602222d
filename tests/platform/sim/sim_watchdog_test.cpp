// The simulated watchdog counts kicks and keeps a state file a test can
// read at any moment.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "plat_fs.h"
#include "sim_watchdog.h"
#include "test_sandbox.h"

// A reader watching the state file while the program kicks never finds it
// empty or half-written (a program killed between a kick's two steps would
// leave it so for good), and the count it reads never goes back.
TEST(SimWatchdog, StateFileIsAlwaysWhole) {
  test_sandbox sb;
  ASSERT_EQ(::mkdir(sb.host("/sim").c_str(), 0755) == 0 || errno == EEXIST, true);
  const std::string state = sb.host("/sim/watchdog");
  auto wdt = sim_watchdog_install(state);
  const int fd = plat_open("/dev/watchdog", O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(plat_write(fd, "0", 1), 1);
  constexpr unsigned long long kKicks = 3000;
  std::atomic<bool> done{false};
  std::atomic<int> refused{0};
  std::thread kicker([&] {
    for (unsigned long long i = 1; i < kKicks; ++i)
      if (plat_write(fd, "0", 1) != 1) ++refused;
    done = true;
  });
  unsigned long long last = 0;
  int bad = 0, reads = 0;
  while (!done.load()) {
    unsigned long long n = 0;
    const std::string text = test_sandbox::read_file(state);
    if (text.empty() || text.back() != '\n' || std::sscanf(text.c_str(), "kicks %llu", &n) != 1 || n < last)
      ++bad;
    else
      last = n;
    ++reads;
  }
  kicker.join();
  plat_close(fd);
  EXPECT_EQ(refused.load(), 0);
  EXPECT_EQ(bad, 0) << "of " << reads << " reads";
  EXPECT_EQ(test_sandbox::read_file(state), "kicks " + std::to_string(kKicks) + "\n");
  EXPECT_EQ(sim_watchdog_kicks(*wdt), kKicks);
}
