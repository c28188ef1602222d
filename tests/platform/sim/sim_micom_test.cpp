// The simulated microcontroller and the board control socket.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "plat_fs.h"
#include "sim_codec.h"
#include "sim_control.h"
#include "sim_micom.h"
#include "test_sandbox.h"

namespace {

// Reads the 16-bit mask of a report record little-endian from bytes 1 and 2, so {x, 0x01, 0x80, x}
// gives 0x8001; bytes 0 and 3 are not looked at.
uint16_t mask_of(const uint8_t rec[4]) { return static_cast<uint16_t>(rec[1] | rec[2] << 8); }

class sim_micom_test : public ::testing::Test {
 protected:
  // Each test gets a microcontroller installed afresh with a report period of 0; the test of
  // repeated reports sets its own period after pushing.
  void SetUp() override {
    micom_ = sim_micom_install();
    micom_->set_report_period_ms(0);
  }
  test_sandbox sb_;
  // Declared after the sandbox, so it is destroyed before the sandbox.
  std::shared_ptr<sim_micom> micom_;
};

}  // namespace

// Three handles on the one device: each ioctl takes only the reports of its own kind, whichever
// handle asks.
TEST_F(sim_micom_test, BlockingIoctlsReturnQueuedReportsInOrderOnTheirOwnHandles) {
  int alarm = plat_open("/dev/micom", O_RDWR);
  int motion = plat_open("/dev/micom", O_RDWR);
  int fan = plat_open("/dev/micom", O_RDWR);
  ASSERT_GE(alarm, 0);
  ASSERT_GE(motion, 0);
  ASSERT_NE(alarm, motion);

  // Starts at -1, which no 16-bit mask can be, so the check below can tell "nothing returned yet"
  // apart from a mask of 0.
  std::atomic<int> got{-1};
  std::thread waiter([&] {
    uint8_t rec[4] = {0xAA, 0, 0, 0xAA};
    if (plat_ioctl(alarm, sim_micom::ioc_alarm, rec) == 0) got = mask_of(rec);
  });
  // The waiter blocks until a report comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(got.load(), -1);
  ASSERT_EQ(micom_->push_alarm(0x8001), 0);
  waiter.join();
  EXPECT_EQ(got.load(), 0x8001);

  // Two motion reports queued before any read come back first in, first out; the fan report
  // between them in time sits apart and does not disturb their order.
  ASSERT_EQ(micom_->push_motion(0x0102), 0);
  ASSERT_EQ(micom_->push_motion(0x0004), 0);
  ASSERT_EQ(micom_->push_fan(0x05), 0);
  uint8_t rec[4];
  ASSERT_EQ(plat_ioctl(motion, sim_micom::ioc_motion, rec), 0);
  EXPECT_EQ(mask_of(rec), 0x0102);
  ASSERT_EQ(plat_ioctl(motion, sim_micom::ioc_motion, rec), 0);
  EXPECT_EQ(mask_of(rec), 0x0004);
  ASSERT_EQ(plat_ioctl(fan, sim_micom::ioc_fan, rec), 0);
  // The fan state is one byte, at byte 1 of the record.
  EXPECT_EQ(rec[1], 0x05);
  plat_close(alarm);
  plat_close(motion);
  plat_close(fan);
}

TEST_F(sim_micom_test, VideoLossAndFanRepeatTheirStateEachPeriod) {
  // The report is pushed before the period is set; with 5 ms each further read waits for the next
  // repeat of the same state.
  micom_->push_vloss(0x0030);
  micom_->set_report_period_ms(5);
  int fd = plat_open("/dev/micom", O_RDWR);
  uint8_t rec[4];
  for (int i = 0; i < 3; ++i) {  // the queued report, then two repeats
    ASSERT_EQ(plat_ioctl(fd, sim_micom::ioc_vloss, rec), 0);
    EXPECT_EQ(mask_of(rec), 0x0030);
  }
  ASSERT_EQ(plat_ioctl(fd, sim_micom::ioc_fan, rec), 0);
  // No fan report was pushed, yet the ioctl returns at once, with state 0.
  EXPECT_EQ(rec[1], 0);  // fans good until told otherwise
  plat_close(fd);
}

TEST_F(sim_micom_test, KeyRecordsHeldKeysAndInjectedKeys) {
  int fd = plat_open("/dev/micom", O_RDWR);
  ASSERT_EQ(micom_->push_key(1, 22, 0), 0);
  // Type, code, argument and a delay in ms; the record is held back until the delay has passed, so
  // the second read below blocks for about 30 ms.
  ASSERT_EQ(micom_->push_key(7, 38, 4, 30), 0);
  uint8_t k[3];
  // A key record is three bytes: type, code, argument.
  ASSERT_EQ(plat_read(fd, k, 3), 3);
  EXPECT_EQ(k[0], 1);
  EXPECT_EQ(k[1], 22);
  ASSERT_EQ(plat_read(fd, k, 3), 3);  // handed out at its due time, 30 ms later
  EXPECT_EQ(k[0], 7);
  EXPECT_EQ(k[1], 38);
  EXPECT_EQ(k[2], 4);

  // 0xFF {code} comes back as a key record.
  uint8_t frame[26] = {0xFF, 242};
  // A frame written to the device is taken whole (26 bytes); one starting 0xFF is turned into a
  // key record of type 1 with the frame's second byte as its code.
  ASSERT_EQ(plat_write(fd, frame, sizeof frame), 26);
  ASSERT_EQ(plat_read(fd, k, 3), 3);
  EXPECT_EQ(k[0], 1);
  EXPECT_EQ(k[1], 242);
  plat_close(fd);
}

TEST_F(sim_micom_test, ShutdownWakesEveryBlockedReader) {
  int fd = plat_open("/dev/micom", O_RDWR);
  std::atomic<int> done{0};
  std::vector<std::thread> t;
  // One blocked read and four blocked ioctls, one per report kind: the count of 5 needs every one
  // of them to end with an error after shutdown.
  t.emplace_back([&] {
    uint8_t k[3];
    if (plat_read(fd, k, 3) < 0) ++done;
  });
  // `req` is captured by value because the loop variable is gone before the thread runs; `fd` and
  // `done` outlive the joins.
  for (unsigned long req : {sim_micom::ioc_alarm, sim_micom::ioc_motion, sim_micom::ioc_vloss, sim_micom::ioc_fan})
    t.emplace_back([&, req] {
      uint8_t rec[4];
      if (plat_ioctl(fd, req, rec) < 0) ++done;
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  micom_->shutdown();
  for (auto& th : t) th.join();
  EXPECT_EQ(done.load(), 5);
  // After shutdown new input is refused with -1.
  EXPECT_EQ(micom_->push_key(1, 1, 0), -1);
}

TEST_F(sim_micom_test, QueuesAreBoundedAndRefuseWhenFull) {
  // The report and key queues are counted apart: keys still go in after the alarm queue has
  // refused.
  for (size_t i = 0; i < sim_micom::max_reports; ++i) ASSERT_EQ(micom_->push_alarm(1), 0);
  EXPECT_EQ(micom_->push_alarm(1), -1);
  for (size_t i = 0; i < sim_micom::max_keys; ++i) ASSERT_EQ(micom_->push_key(1, 1, 0), 0);
  EXPECT_EQ(micom_->push_key(1, 1, 0), -1);
}

TEST_F(sim_micom_test, LogKeepsFramesAndResetsWithTheirTime) {
  int fd = plat_open("/dev/micom", O_RDWR);
  uint8_t frame[26] = {0x21, 1, 16};
  ASSERT_EQ(plat_write(fd, frame, sizeof frame), 26);
  // A reset ioctl takes no buffer, hence the 0UL argument; it is logged as an entry of its own
  // after the frame.
  ASSERT_EQ(plat_ioctl(fd, sim_micom::ioc_reset_before_init, 0UL), 0);
  plat_close(fd);
  auto log = micom_->log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].bytes.size(), 26u);
  EXPECT_TRUE(log[1].reset);
  EXPECT_EQ(log[1].reset_kind, 2);
  EXPECT_GT(log[0].wall.tv_sec, 0);
  // The formatted entry starts with its time, cut off here from " frame" on; then the byte count
  // and all 26 bytes as 52 hex digits, 21 01 10 and zeros.
  EXPECT_EQ(sim_micom_format(log[0]).substr(sim_micom_format(log[0]).find(" frame")),
            " frame 26 2101100000000000000000000000000000000000000000000000");
  EXPECT_NE(sim_micom_format(log[1]).find(" reset 2"), std::string::npos);
}

// --- control socket ---------------------------------------------------------------

TEST_F(sim_micom_test, ControlCommandsFeedTheMicrocontroller) {
  sim_control_register_micom();
  EXPECT_EQ(sim_control_execute("alarm 0x0003"), "ok\n");
  EXPECT_EQ(sim_control_execute("motion 5"), "ok\n");
  EXPECT_EQ(sim_control_execute("vloss 0x8000"), "ok\n");
  EXPECT_EQ(sim_control_execute("fan 4"), "ok\n");
  // "held 2" queues three records, all with code 22, as the reads below show.
  EXPECT_EQ(sim_control_execute("key 22 held 2"), "queued 3 key record(s)\nok\n");
  EXPECT_EQ(sim_control_execute("key 38 type 7 arg 9"), "queued 1 key record(s)\nok\n");
  int fd = plat_open("/dev/micom", O_RDWR);
  uint8_t rec[4];
  ASSERT_EQ(plat_ioctl(fd, sim_micom::ioc_alarm, rec), 0);
  EXPECT_EQ(mask_of(rec), 3);
  ASSERT_EQ(plat_ioctl(fd, sim_micom::ioc_motion, rec), 0);
  EXPECT_EQ(mask_of(rec), 5);
  ASSERT_EQ(plat_ioctl(fd, sim_micom::ioc_vloss, rec), 0);
  EXPECT_EQ(mask_of(rec), 0x8000);
  ASSERT_EQ(plat_ioctl(fd, sim_micom::ioc_fan, rec), 0);
  EXPECT_EQ(rec[1], 4);
  uint8_t k[3];
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(plat_read(fd, k, 3), 3);
    EXPECT_EQ(k[1], 22);
  }
  ASSERT_EQ(plat_read(fd, k, 3), 3);
  EXPECT_EQ(k[0], 7);
  EXPECT_EQ(k[2], 9);
  plat_close(fd);

  // Each answer must begin with "error ": a missing or non-numeric argument, a mask above 16 bits,
  // a fan state or key code above one byte, an unknown word, an unknown command or an empty line.
  for (const char* bad : {"alarm", "alarm 0x10000", "alarm -1", "motion x", "fan 256", "key", "key 300",
                          "key 1 sideways", "frames all", "nosuch 1", ""})
    EXPECT_EQ(sim_control_execute(bad).rfind("error ", 0), 0u) << bad;
}

TEST_F(sim_micom_test, ControlSocketServesClientsLineByLine) {
  sim_control_register_micom();
  const std::string path = sb_.root() + "/sim/control.sock";
  // The socket lives under the sandbox, so every run has its own path.
  ASSERT_EQ(sim_control_start(path), 0);
  EXPECT_EQ(sim_control_path(), path);

  // A new command registered while the server runs.
  sim_control_register(
      {"echo", "<words>", "says the words back", [](const std::vector<std::string>& a, std::string& out, std::string&) {
         for (const auto& w : a) out += w + "\n";
         return 0;
       }});

  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The zeroed address keeps the last byte 0, so the path stays terminated even when cut short.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string req = "alarm 1\necho a b\nframes\nhelp\n";
  ASSERT_EQ(::write(fd, req.data(), req.size()), ssize_t(req.size()));
  std::string got;
  char buf[4096];
  // Four answers, each closed by "ok".
  while (true) {
    size_t oks = 0, pos = 0;
    while ((pos = got.find("ok\n", pos)) != std::string::npos) ++oks, pos += 3;
    if (oks >= 4) break;
    ssize_t n = ::read(fd, buf, sizeof buf);
    ASSERT_GT(n, 0);
    got.append(buf, size_t(n));
  }
  ::close(fd);
  // Answers come in the order of the lines sent: alarm's "ok", the echo's words and "ok", then
  // "frames", which here answers only "ok".
  EXPECT_EQ(got.rfind("ok\na\nb\nok\nok\n", 0), 0u) << got;
  EXPECT_NE(got.find("alarm <mask>"), std::string::npos) << got;
  EXPECT_NE(got.find("echo <words>"), std::string::npos) << got;
  EXPECT_NE(got.find("frames [clear]"), std::string::npos) << got;

  // Stopping clears the path and removes the socket file.
  sim_control_stop();
  EXPECT_EQ(sim_control_path(), "");
  EXPECT_NE(::access(path.c_str(), F_OK), 0);
}

// "help" gives every command a line of its own, whole however long its text
// is: the codec's "decoded" explains three forms in one long line.
TEST_F(sim_micom_test, HelpGivesEveryCommandOneWholeLine) {
  sim_control_register_micom();
  sim_control_register_codec();
  sim_control_register_post();
  // The registry keeps the texts' pointers.
  static const std::string long_help(300, 'x'), long_text = long_help + " end of it";
  sim_control_register({"aa-long", "<a> | <b> [c]", long_text.c_str(),
                        [](const std::vector<std::string>&, std::string&, std::string&) { return 0; }});
  const std::string help = sim_control_execute("help");
  ASSERT_GE(help.size(), 3u);
  ASSERT_EQ(help.compare(help.size() - 3, 3, "ok\n"), 0) << help;
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = help.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(help.substr(at, nl - at));
  lines.pop_back();  // "ok"
  std::vector<std::string> names;
  // A line's name is its text up to the first space.
  for (const std::string& l : lines) names.push_back(l.substr(0, l.find(' ')));
  // Each command heads exactly one line; no line is the tail of another.
  for (const char* name : {"aa-long", "alarm", "clock", "codec", "decoded", "help", "key", "post"})
    EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name << "\n" << help;
  // Sorted by name, so "aa-long" comes first.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << help;
  const auto line_of = [&](const std::string& name) {
    return lines.at(static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin()));
  };
  // Name and usage are padded out to column 29 before the text: "aa-long <a> | <b> [c]" is 21
  // characters plus 8 spaces, "clock" 5 plus 24.
  EXPECT_EQ(line_of("aa-long"), "aa-long <a> | <b> [c]        " + long_text);
  const std::string decoded = line_of("decoded");
  EXPECT_EQ(decoded.rfind("decoded [clear] | capture on|off | pace <n> pieces codec chip 0's decoder took", 0), 0u)
      << decoded;
  // The last words of the decoder's text must close the same line its name opens, so the long text
  // is not wrapped onto a line of its own.
  const std::string tail = "0 as fast as it takes)";
  ASSERT_GT(decoded.size(), tail.size());
  EXPECT_EQ(decoded.compare(decoded.size() - tail.size(), tail.size(), tail), 0) << decoded;
  EXPECT_EQ(line_of("clock").rfind("clock                        the board's wall clock", 0), 0u) << line_of("clock");
}
