// The RS-485 port over the simulated line: opening, sending (read back on
// the far end, in order, whole frames from concurrent senders), the line
// settings as the far end's terminal shows them, the receive ring with its
// deliveries, wrap-around and overrun, the frame assembler, the receive
// thread's fatal error path, and how often an idle line wakes that thread.
#include "mid_serial_rtx.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "mid_serial_rtx_testing.h"
#include "plat_clock.h"
#include "plat_dev.h"
#include "sim_clock.h"
#include "sim_ptz.h"
#include "test_sandbox.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

using bytes = std::vector<uint8_t>;

bool wait_until(const std::function<bool()>& ok, int timeout_ms = 10000) {
  return test_eventually(ok, std::chrono::milliseconds(timeout_ms), std::chrono::milliseconds(2));
}

bytes pattern(size_t n, unsigned seed = 0) {
  bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 7 + seed) % 251);
  return b;
}

// A frame with its check byte.
bytes frame(std::initializer_list<uint8_t> first8) {
  bytes f(first8);
  f.push_back(0);
  f[8] = ptz_frame_checksum(f.data());
  return f;
}

class SerialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    line_ = sim_ptz_install();
    ASSERT_EQ(mid_serial_init(), 0);
  }
  void TearDown() override { mid_serial_shutdown(); }

  // Reads n bytes from the far end (what the recorder sent).
  bytes far_read(size_t n) {
    bytes got;
    uint8_t buf[512];
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.size() < n && std::chrono::steady_clock::now() < end) {
      const ssize_t r = line_->far_end_read(buf, std::min(sizeof buf, n - got.size()), 100);
      if (r > 0) got.insert(got.end(), buf, buf + r);
    }
    return got;
  }

  // Drains n bytes through serial_read in calls of up to `chunk`.
  bytes drain(size_t n, int chunk = SERIAL_READ_MAX) {
    bytes got;
    uint8_t buf[SERIAL_RING_SIZE];
    while (got.size() < n) {
      const int r = serial_read(buf, chunk);
      if (r < 0) break;
      got.insert(got.end(), buf, buf + r);
    }
    return got;
  }

  test_sandbox sb_{false};
  std::shared_ptr<sim_ptz> line_;
};

TEST_F(SerialTest, InitIsDoneOnceAndFailsWithoutAPort) {
  EXPECT_EQ(mid_serial_init(), 0);  // already done
  mid_serial_shutdown();

  // No node and none can be made (the host refuses): -1, and nothing is sent.
  plat_dev_unregister(PTZ_DEV_PATH);
  EXPECT_EQ(mid_serial_init(), -1);
  const uint8_t b[2] = {1, 2};
  EXPECT_EQ(mid_serial_tx(b, 2), -1);
  EXPECT_EQ(serial_set_params(9600, 8, 1, 0, 1), -1);

  // The node is there but the driver refuses the open.
  line_ = sim_ptz_install();
  line_->set_fail_open(true);
  EXPECT_EQ(mid_serial_init(), -1);
  line_->set_fail_open(false);
  EXPECT_EQ(mid_serial_init(), 0);
  EXPECT_EQ(mid_serial_tx(b, 2), 0);
  EXPECT_EQ(far_read(2), bytes({1, 2}));
}

TEST_F(SerialTest, SentBytesAreTracedAndReadBackOnTheFarEnd) {
  const bytes f = frame({0xA0, 0x00, 0x01, 0x01, 0x00, 0x01, 0x1F, 0x00});
  testing::internal::CaptureStdout();
  EXPECT_EQ(mid_serial_tx(f.data(), static_cast<int>(f.size())), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" mid_serial_tx]a0 00 01 01 00 01 1f 00 dd \n"), std::string::npos) << out;
  EXPECT_EQ(out.rfind("[mid_serial_rtx.cpp:", 0), 0u) << out;
  EXPECT_EQ(far_read(9), f);
  ASSERT_EQ(line_->log().size(), 1u);
  EXPECT_EQ(line_->log()[0].bytes, f);
}

TEST_F(SerialTest, ConcurrentSendersNeverInterleaveTheirFrames) {
  constexpr int kThreads = 4, kFrames = 100;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t)
    senders.emplace_back([t] {
      for (int i = 0; i < kFrames; ++i) {
        // Each frame is 20 copies of one byte that names its sender and number.
        const bytes f(20, static_cast<uint8_t>(t * 64 + i % 64));
        mid_serial_tx(f.data(), static_cast<int>(f.size()));
      }
    });
  const bytes got = far_read(kThreads * kFrames * 20);
  for (auto& s : senders) s.join();
  ASSERT_EQ(got.size(), size_t(kThreads * kFrames * 20));
  int next[kThreads] = {0, 0, 0, 0};
  for (size_t at = 0; at < got.size(); at += 20) {
    const bytes f(got.begin() + static_cast<long>(at), got.begin() + static_cast<long>(at) + 20);
    ASSERT_EQ(std::count(f.begin(), f.end(), f[0]), 20) << "frame at " << at << " is mixed";
    const int t = f[0] / 64;
    EXPECT_EQ(f[0] % 64, next[t]++ % 64) << "sender " << t << " out of order";
  }
}

TEST_F(SerialTest, LineSettingsAreRequestedAndShownOnTheFarEndsTerminal) {
  EXPECT_EQ(serial_set_params(4800, 7, 2, PTZ_PARITY_ODD, PTZ_MODE_HALF_DUPLEX), 1);
  const auto log = line_->log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].kind, sim_ptz::entry_kind::line);
  EXPECT_EQ(log[0].settings.baud, 4800u);
  EXPECT_EQ(log[0].settings.data, 7u);
  EXPECT_EQ(log[0].settings.stop, 2u);
  EXPECT_EQ(log[0].settings.parity, uint32_t(PTZ_PARITY_ODD));
  EXPECT_EQ(log[1].kind, sim_ptz::entry_kind::mode);
  EXPECT_EQ(log[1].settings.mode, uint32_t(PTZ_MODE_HALF_DUPLEX));

  const std::string far = line_->far_end_path();
  if (far.empty()) GTEST_SKIP() << "the line is a socket pair here";
  std::string out;
  ASSERT_EQ(test_run({"stty", "-F", far, "-a"}, &out), 0);
  EXPECT_NE(out.find("speed 4800 baud"), std::string::npos) << out;
  EXPECT_NE(out.find(" cstopb"), std::string::npos) << out;

  EXPECT_EQ(serial_set_params(38400, 8, 1, PTZ_PARITY_EVEN, PTZ_MODE_FULL_DUPLEX), 1);
  ASSERT_EQ(test_run({"stty", "-F", far, "-a"}, &out), 0);
  EXPECT_NE(out.find("speed 38400 baud"), std::string::npos) << out;
  EXPECT_NE(out.find(" -cstopb"), std::string::npos) << out;
  EXPECT_EQ(line_->settings().mode, uint32_t(PTZ_MODE_FULL_DUPLEX));
}

TEST_F(SerialTest, ADeliveryIsTakenWholeOrInPiecesOfTheReadersSize) {
  // The ring fed by hand (nothing comes from the far end).
  const bytes in = pattern(150);
  EXPECT_EQ(serial_ring_put(in.data(), 100), 100);
  EXPECT_EQ(serial_ring_put(in.data() + 100, 50), 50);
  uint8_t buf[100];
  ASSERT_EQ(serial_read(buf, 100), 100);
  EXPECT_TRUE(std::equal(buf, buf + 100, in.begin()));
  ASSERT_EQ(serial_read(buf, 100), 50);
  EXPECT_TRUE(std::equal(buf, buf + 50, in.begin() + 100));
  EXPECT_EQ(serial_ring_count(), 0);

  // Three deliveries read at once: the data semaphore goes back to 0, so a
  // read then waits for the next delivery.
  serial_ring_put(in.data(), 10);
  serial_ring_put(in.data() + 10, 10);
  serial_ring_put(in.data() + 20, 10);
  ASSERT_EQ(serial_read(buf, 100), 30);
  std::atomic<int> got{-2};
  std::thread reader([&] { got = serial_read(buf, 100); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(got.load(), -2) << "the read did not wait";
  serial_ring_put(in.data(), 5);
  reader.join();
  EXPECT_EQ(got.load(), 5);
}

TEST_F(SerialTest, RingWrapsAndRefusesToOverwrite) {
  const bytes a = pattern(900, 1), b = pattern(300, 2), c = pattern(800, 3);
  uint8_t buf[SERIAL_RING_SIZE];
  serial_ring_put(a.data(), 900);
  ASSERT_EQ(serial_read(buf, SERIAL_RING_SIZE), 900);
  // 300 bytes from index 900: 100 at the end, 200 from the start.
  serial_ring_put(b.data(), 300);
  ASSERT_EQ(serial_read(buf, SERIAL_RING_SIZE), 300);
  EXPECT_TRUE(std::equal(buf, buf + 300, b.begin()));

  // 800 waiting, 300 more: 200 fit, 100 are dropped (traced once), the 800
  // are untouched.
  testing::internal::CaptureStderr();
  EXPECT_EQ(serial_ring_put(c.data(), 800), 800);
  EXPECT_EQ(serial_ring_put(b.data(), 300), 200);
  EXPECT_EQ(serial_ring_put(b.data(), 10), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("receive ring full: 100 of 300 bytes dropped"), std::string::npos) << err;
  EXPECT_EQ(err.find("receive ring full", err.find("receive ring full") + 1), std::string::npos) << err;
  EXPECT_EQ(serial_ring_count(), SERIAL_RING_SIZE);
  ASSERT_EQ(serial_read(buf, SERIAL_RING_SIZE), SERIAL_RING_SIZE);
  EXPECT_TRUE(std::equal(buf, buf + 800, c.begin()));
  EXPECT_TRUE(std::equal(buf + 800, buf + 1000, b.begin()));
}

TEST_F(SerialTest, BytesFromTheFarEndComeOutInOrderAcrossManyWraps) {
  // 150 bytes come in reads of at most 100: at least two deliveries.
  const bytes first = pattern(150);
  ASSERT_EQ(line_->send(first.data(), first.size()), 0);
  ASSERT_TRUE(wait_until([] { return serial_ring_count() == 150; }));
  uint8_t buf[100];
  ASSERT_EQ(serial_read(buf, 100), 100);
  ASSERT_EQ(serial_read(buf + 0, 100), 50);
  EXPECT_TRUE(std::equal(buf, buf + 50, first.begin() + 100));

  // 20,000 bytes in bursts while the reader drains: the ring wraps 20
  // times.  The far end keeps at most 600 bytes under way, as a line at
  // speed would, so nothing overruns.
  const bytes big = pattern(20000, 5);
  std::atomic<size_t> taken{0};
  std::thread far([&] {
    for (size_t at = 0; at < big.size(); at += 100) {
      ASSERT_TRUE(wait_until([&] { return at - taken.load() <= 500; }));
      ASSERT_EQ(line_->send(big.data() + at, 100), 0);
    }
  });
  bytes got;
  while (got.size() < big.size()) {
    const int r = serial_read(buf, 100);
    ASSERT_GE(r, 0);
    got.insert(got.end(), buf, buf + r);
    taken = got.size();
  }
  far.join();
  EXPECT_EQ(got, big);
}

TEST_F(SerialTest, AnOverrunKeepsTheOldestBytesAndTheLineRecovers) {
  testing::internal::CaptureStderr();
  const bytes flood = pattern(1200, 9);
  ASSERT_EQ(line_->send(flood.data(), flood.size()), 0);
  ASSERT_TRUE(wait_until([] { return serial_ring_count() == SERIAL_RING_SIZE; }));
  // Give the receive thread time to read (and drop) the rest.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("receive ring full"), std::string::npos) << err;
  EXPECT_EQ(drain(SERIAL_RING_SIZE, SERIAL_RING_SIZE), bytes(flood.begin(), flood.begin() + SERIAL_RING_SIZE));

  const bytes after = pattern(40, 77);
  ASSERT_EQ(line_->send(after.data(), after.size()), 0);
  EXPECT_EQ(drain(after.size()), after);
}

TEST_F(SerialTest, LoopBackPlugReturnsWhatWasSent) {
  line_->set_loopback(true);
  const bytes diag = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};
  mid_serial_tx(diag.data(), 9);
  EXPECT_EQ(drain(9), diag);
}

struct assemble_case {
  const char* name;
  bytes in;
  std::vector<bytes> frames;  // completed frames, as handed on
};

TEST_F(SerialTest, FrameAssembly) {
  mid_serial_shutdown();
  const bytes key = frame({0xA0, 0x05, 0x01, 0x1A, 0x16, 0x00, 0x00, 0x00});
  const bytes with_a0 = frame({0xA0, 0xA0, 0x01, 0xA0, 0x00, 0xA0, 0x00, 0xA0});
  bytes bad = key;
  bad[8] ^= 0x55;
  bytes loop = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};
  bytes loop_out = loop;
  loop_out[8] = 0x83;  // 0xFF minus the low byte of 0xA1 + ... + 0xA7
  auto cat = [](std::initializer_list<bytes> parts) {
    bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const assemble_case cases[] = {
      {"noise before the start is dropped", cat({{0x01, 0x02}, key}), {key}},
      {"0xA0 inside a frame is data", with_a0, {with_a0}},
      {"two frames back to back", cat({key, with_a0}), {key, with_a0}},
      {"a wrong check byte drops the frame", cat({bad, key}), {key}},
      {"a stray start before a frame", cat({{0xA0}, key}), {key}},
      {"a stray start and noise before a frame", cat({{0xA0, 0x33}, key}), {key}},
      {"the loop-back pattern carries no check", loop, {loop_out}},
      {"a short frame never completes", bytes(key.begin(), key.begin() + 8), {}},
  };
  for (const auto& c : cases) {
    mid_serial_shutdown();  // fresh assembler state
    testing::internal::CaptureStderr();
    std::vector<bytes> got;
    uint8_t f[PTZ_FRAME_LEN];
    for (uint8_t b : c.in)
      if (ptz_frame_assemble(b, f) == 1) got.emplace_back(f, f + PTZ_FRAME_LEN);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(got, c.frames) << c.name;
    if (&c == &cases[3]) {
      EXPECT_NE(err.find("dropped: check byte"), std::string::npos) << err;
    }
  }
}

TEST(SerialRxThread, AnErrorConditionOnThePortEndsTheProgram) {
  EXPECT_EXIT(
      {
        test_sandbox sb(false);
        auto line = sim_ptz_install();
        if (mid_serial_init() != 0) std::exit(9);
        line->set_error(true);
        std::this_thread::sleep_for(std::chrono::seconds(5));
        std::exit(8);
      },
      ::testing::ExitedWithCode(1), "");
}

// An idle line wakes the receive thread once a poll time-out, under the
// simulated board's gated clock and under the machine's own: the thread
// sleeps until the line has something or its second is up, and is not woken
// every few milliseconds to look at the port.  Counted by the line over a
// span of board time without input; bytes from the far end still reach the
// ring after it.
TEST(SerialRxThread, AnIdleLineIsLookedAtOnceAPollTimeOut) {
  struct row {
    const char* name;
    unsigned gated_scale;  // 0: the machine's clock
    int span_s;            // of board time
  };
  const row rows[] = {{"gated board clock, ten times the machine's rate", 10, 10}, {"the machine's clock", 0, 2}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    test_sandbox sb(false);
    if (r.gated_scale) plat_set_clock(std::make_shared<sim_gated_clock>(r.gated_scale));
    struct restore {
      ~restore() {
        mid_serial_shutdown();
        plat_set_clock(nullptr);
      }
    } restore_after;
    auto line = sim_ptz_install();
    ASSERT_EQ(mid_serial_init(), 0);
    ASSERT_TRUE(wait_until([&] { return line->polls() > 0; }));  // the thread is at its poll

    const uint64_t polls0 = line->polls(), board0 = plat_mono_us();
    const uint64_t span_us = uint64_t(r.span_s) * 1000000;
    ASSERT_TRUE(wait_until([&] { return plat_mono_us() - board0 >= span_us; }, 120000));
    const uint64_t looks = line->polls() - polls0;
    EXPECT_LE(looks, uint64_t(r.span_s + 2)) << "looks at the port in " << r.span_s << " s of board time";

    const bytes in = pattern(9, 3);
    ASSERT_EQ(line->send(in.data(), in.size()), 0);
    ASSERT_TRUE(wait_until([] { return serial_ring_count() == 9; }));
    uint8_t buf[SERIAL_READ_MAX];
    ASSERT_EQ(serial_read(buf, SERIAL_READ_MAX), 9);
    EXPECT_TRUE(std::equal(buf, buf + 9, in.begin()));
  }
}

}  // namespace
