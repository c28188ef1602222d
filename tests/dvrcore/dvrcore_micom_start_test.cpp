// The recorder as a whole program on the simulated board: started on a fresh
// sandbox root and watched through the board's control socket with the
// operator's client (scripts/dvrctl), as a person would.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "plat_cmd.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

struct entry {
  std::string kind;  // "frame" or "reset"
  int len = 0;       // frame length, or the reset kind
  std::string hex;
};

std::vector<entry> parse_frames(const std::string& text) {
  std::vector<entry> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream w(line);
    std::string seq, time;
    entry e;
    if (line.empty() || line[0] == '#') continue;
    w >> seq >> time >> e.kind >> e.len >> e.hex;
    out.push_back(e);
  }
  return out;
}

}  // namespace

TEST(DvrcoreMicomStart, SendsTheResetAndTheInitialConfigurationAtStart) {
  test_sandbox sb;
  const std::string sock = sb.root() + "/sim/control.sock";
  test_program rec("dvrcore", "dvrcore");
  ASSERT_TRUE(rec.start(sb.root()));

  // The initial configuration takes about 12 board seconds of pauses; wait for its last
  // frame (init end, 0x02 {1}).
  std::vector<entry> frames;
  bool done = false;
  test_guard give_up{std::chrono::seconds(90)};
  while (!done && !give_up.expired()) {
    ASSERT_FALSE(rec.ended()) << "dvrcore ended:\n" << rec.output();
    int status;
    std::string out = test_dvrctl_script(sock, "frames", &status);
    if (status == 0) {
      frames = parse_frames(out);
      for (const auto& f : frames)
        if (f.kind == "frame" && f.hex.rfind("0201", 0) == 0) done = true;
    }
    if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  ASSERT_TRUE(done) << "no init end frame; output:\n" << rec.output();

  // The configuration load switches the alarm indicator off (the event
  // state's start value); then the reset before the initial configuration
  // and the sequence in order.
  std::vector<std::string> expect = {"2000", "reset2", "01", "0200", "10", "11"};
  for (int ch = 0; ch < 16; ++ch) {
    char b[8];
    std::snprintf(b, sizeof b, "12%02x", ch);
    expect.push_back(b);
  }
  expect.insert(expect.end(), {"5000", "5001", "5002", "32", "0201"});
  ASSERT_GE(frames.size(), expect.size());
  for (size_t i = 0; i < expect.size(); ++i) {
    SCOPED_TRACE(i);
    const entry& f = frames[i];
    if (expect[i] == "reset2") {
      EXPECT_EQ(f.kind, "reset");
      EXPECT_EQ(f.len, 2);
      continue;
    }
    EXPECT_EQ(f.kind, "frame");
    EXPECT_EQ(f.hex.rfind(expect[i], 0), 0u) << f.hex;
    EXPECT_EQ(f.len, expect[i].rfind("12", 0) == 0 ? 82 : 26);
    EXPECT_EQ(f.hex.size(), size_t(f.len) * 2);
  }

  int status;
  EXPECT_EQ(test_dvrctl_script(sock, "resets", &status), "reset1 0\nreset2 1\n");
  EXPECT_EQ(status, 0);
  test_dvrctl_script(sock, "nosuch", &status);
  EXPECT_EQ(status, 1);

  const std::string out = rec.output();
  EXPECT_NE(out.find("### micom reset ###"), std::string::npos) << out;
  EXPECT_NE(out.find("########### MICOM Init Done...."), std::string::npos) << out;
}
