// The gated board clock: board time moves at the scale only while no firmware
// thread has something to do.  A thread that was woken (notified, or its
// deadline came) holds it until it has run and waits again; board time never
// passes the deadline of a waiter that has not run; a thread blocked in the
// kernel outside the seam lets it go after a look at its state; one that
// holds it past the valve lets it go with a trace.  The machine's starvation
// is played by the planted stall (DVR_SIM_STALL).
#include <sys/prctl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "plat_clock.h"
#include "plat_thread.h"
#include "plat_wait.h"
#include "sim_clock.h"
#include "test_wait.h"

namespace {

constexpr unsigned kScale = 10;

uint64_t machine_us() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Installs a gated clock for one test (and the real clock after it); the
// planted stall, when given, for the thread named "stalled".
class gated : public ::testing::Test {
 protected:
  void install(const char* stall = nullptr, sim_gated_clock::limits l = {}) {
    plat_set_clock(std::make_shared<sim_gated_clock>(kScale, l));
    if (stall)
      ::setenv("DVR_SIM_STALL", stall, 1);
    else
      ::unsetenv("DVR_SIM_STALL");
    ASSERT_EQ(sim_clock_stall_from_env(), 0);
  }
  void TearDown() override {
    ::unsetenv("DVR_SIM_STALL");
    ASSERT_EQ(sim_clock_stall_from_env(), 0);
    plat_set_clock(nullptr);
  }
};

}  // namespace

// Nothing to do: board time runs at the scale, and a pause of board time
// lasts a tenth of it on the machine.
TEST_F(gated, AnIdleBoardRunsAtTheScale) {
  install();
  const uint64_t board0 = plat_mono_us(), real0 = machine_us();
  plat_msleep(500);
  const uint64_t board = plat_mono_us() - board0, real = machine_us() - real0;
  EXPECT_GE(board, 500'000u);
  EXPECT_GE(real, 50'000u);
  EXPECT_LT(real, 450'000u);
  EXPECT_TRUE(sim_clock_now_state().gated);
  EXPECT_EQ(sim_clock_now_state().scale, kScale);
}

// A notified thread the machine does not run holds board time: it stands
// still through the stall, and the wait's own time-out is not taken meanwhile.
TEST_F(gated, ANotifiedThreadThatDoesNotRunHoldsBoardTime) {
  install("stalled:400");
  std::mutex m;
  plat_cond c;
  bool go = false;
  std::atomic<bool> waiting{false}, done{false};
  std::thread t([&] {
    plat_set_thread_name("stalled");
    std::unique_lock<std::mutex> g(m);
    waiting = true;
    c.wait(g, [&] { return go; });
    done = true;
  });
  ASSERT_TRUE(test_eventually([&] { return waiting.load() && sim_clock_now_state().holding == 0; }));
  {
    std::lock_guard<std::mutex> g(m);
    go = true;
  }
  c.notify_one();
  const uint64_t board0 = plat_mono_us();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // inside the stall
  EXPECT_FALSE(done.load());
  EXPECT_LT(plat_mono_us() - board0, 20'000u) << "board time ran on while the woken thread did not run";
  t.join();
  EXPECT_TRUE(done.load());
  plat_msleep(100);  // and it runs on once the thread waits no more
  EXPECT_GT(plat_mono_us() - board0, 100'000u);
}

// Board time does not pass a sleeper's deadline before it has run: through
// the stall the clock reads the deadline exactly.
TEST_F(gated, BoardTimeStopsAtTheDeadlineOfASleeperThatHasNotRun) {
  install("stalled:400");
  std::atomic<uint64_t> deadline{0};
  std::atomic<bool> woke{false};
  std::thread t([&] {
    plat_set_thread_name("stalled");
    std::mutex m;
    plat_cond c;
    std::unique_lock<std::mutex> g(m);
    const uint64_t d = plat_mono_us() + 100'000;
    deadline = d;
    EXPECT_FALSE(c.wait_until(g, d));
    woke = true;
  });
  ASSERT_TRUE(test_eventually([&] { return deadline.load() && plat_mono_us() >= deadline.load(); }));
  const uint64_t at = plat_mono_us();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // inside the stall
  EXPECT_FALSE(woke.load());
  EXPECT_EQ(plat_mono_us(), at) << "board time ran on while the woken sleeper did not run";
  EXPECT_EQ(at, deadline.load());
  t.join();
  EXPECT_GT(plat_mono_us(), deadline.load() + 0u);
}

// A condition's time-out is board time: ten times shorter on the machine at
// scale 10, and reported as such.
TEST_F(gated, ATimedWaitEndsOnBoardTime) {
  install();
  std::mutex m;
  plat_cond c;
  std::unique_lock<std::mutex> g(m);
  const uint64_t real0 = machine_us(), board0 = plat_mono_us();
  EXPECT_FALSE(c.wait_for_ms(g, 1000, [] { return false; }));
  EXPECT_GE(plat_mono_us() - board0, 1'000'000u);
  EXPECT_LT(machine_us() - real0, 900'000u);
  plat_sema s;
  EXPECT_FALSE(s.wait_until(plat_deadline_us(200'000)));
  s.post();
  EXPECT_TRUE(s.wait_until(plat_deadline_us(200'000)));
  EXPECT_EQ(s.value(), 0);
}

// A thread that ran and then blocks in the kernel outside the seam (here a
// mutex) lets board time go after a look at its state.
TEST_F(gated, AThreadBlockedOutsideTheSeamLetsBoardTimeGo) {
  install();
  std::mutex outside;
  std::unique_lock<std::mutex> held(outside);
  std::atomic<bool> ran{false};
  std::thread t([&] {
    plat_msleep(1);  // known to the gate, then running
    ran = true;
    std::lock_guard<std::mutex> g(outside);
  });
  ASSERT_TRUE(test_eventually([&] { return ran.load(); }));
  const uint64_t board0 = plat_mono_us();
  EXPECT_TRUE(test_eventually([&] { return plat_mono_us() - board0 > 500'000; }, std::chrono::seconds(10)));
  held.unlock();
  t.join();
}

// A runnable thread that holds board time past the valve lets it go with a
// trace; the count of starvations says so.
TEST_F(gated, TheValveLetsBoardTimeGoAfterAThreadHeldItTooLong) {
  sim_gated_clock::limits l;
  l.valve_ms = 300;
  install(nullptr, l);
  const uint64_t starved0 = sim_clock_now_state().starved;
  std::atomic<bool> stop{false}, ran{false};
  std::thread t([&] {
    plat_msleep(1);
    ran = true;
    while (!stop.load()) {
    }  // runnable, never waits
  });
  ASSERT_TRUE(test_eventually([&] { return ran.load(); }));
  ::testing::internal::CaptureStderr();
  const uint64_t board0 = plat_mono_us();
  EXPECT_TRUE(test_eventually([&] { return plat_mono_us() - board0 > 500'000; }, std::chrono::seconds(10)));
  const std::string err = ::testing::internal::GetCapturedStderr();
  stop = true;
  t.join();
  EXPECT_EQ(sim_clock_now_state().starved, starved0 + 1);
  EXPECT_NE(err.find("simulated board: the firmware was starved: thread "), std::string::npos) << err;
}

TEST(SimClockEnv, ClockKindAndPlantedStall) {
  struct row {
    const char* clock;
    int gated;
  };
  for (const row& r : {row{nullptr, 1}, row{"gated", 1}, row{"free", 0}, row{"fast", -1}}) {
    SCOPED_TRACE(r.clock ? r.clock : "(unset)");
    if (r.clock)
      ::setenv("DVR_SIM_CLOCK", r.clock, 1);
    else
      ::unsetenv("DVR_SIM_CLOCK");
    EXPECT_EQ(sim_clock_gated_from_env(), r.gated);
  }
  ::unsetenv("DVR_SIM_CLOCK");
  struct stall {
    const char* spec;
    int rc;
  };
  for (const stall& s : {stall{"rec_main:2000", 0}, stall{"rec_main:2000@20", 0}, stall{"rec_main", -1},
                         stall{":2000", -1}, stall{"rec_main:0", -1}, stall{"rec_main:20x", -1},
                         stall{"rec_main:2000@", -1}, stall{"a_name_far_too_long:5", -1}}) {
    SCOPED_TRACE(s.spec);
    ::setenv("DVR_SIM_STALL", s.spec, 1);
    EXPECT_EQ(sim_clock_stall_from_env(), s.rc);
  }
  ::unsetenv("DVR_SIM_STALL");
  EXPECT_EQ(sim_clock_stall_from_env(), 0);
}
