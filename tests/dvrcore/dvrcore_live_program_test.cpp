// The recorder as a whole program: front-panel keys pressed through the
// control socket change the layout the multiplexer is asked for, and the
// full-screen auto sequence changes it over time, as the microcontroller's
// frame log shows.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_program.h"
#include "test_sandbox.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

// The split requests (frame 0x21) of a "frames" answer ("<n> <time> frame
// <length> <hex bytes>"), each with its time in seconds and as its layout
// byte, tile count and first tile: "<layout> <tiles> <first>" in hex.
std::vector<std::pair<double, std::string>> timed_split_requests(const std::string& text) {
  std::vector<std::pair<double, std::string>> out;
  for (const std::string& line : test_lines(text)) {
    std::istringstream w(line);
    std::string seq, time, kind, len, hex;
    if (!(w >> seq >> time >> kind >> len >> hex)) continue;
    if (kind != "frame" || hex.size() < 8 || hex.compare(0, 2, "21") != 0) continue;
    out.push_back({std::stod(time), hex.substr(2, 2) + " " + hex.substr(4, 2) + " " + hex.substr(6, 2)});
  }
  return out;
}

std::vector<std::string> split_requests_live(const std::string& text) {
  std::vector<std::string> out;
  for (const auto& r : timed_split_requests(text)) out.push_back(r.second);
  return out;
}

// Waits until the frame log's last split request is `want`, then returns the
// split requests since the log was last cleared and clears it.
std::vector<std::string> wait_split(const std::string& sock, const std::string& want) {
  test_guard limit{std::chrono::seconds(60)};
  std::vector<std::string> got;
  int status = 0;
  while (!limit.expired()) {
    got = split_requests_live(test_dvrctl(sock, "frames", &status));
    if (!got.empty() && got.back() == want) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  test_dvrctl(sock, "frames clear", &status);
  return got;
}

TEST(DvrcoreLive, ModeChannelKeysAndTheSequenceChangeTheLayoutRequests) {
  test_sandbox sb;
  const std::string sock = sb.root() + "/sim/control.sock";
  test_program rec("dvrcore", "dvrcore");
  ASSERT_TRUE(rec.start(sb.root()));
  // The first live screen asks for sixteen tiles.
  ASSERT_TRUE(rec.wait_for_output("Safe Shutdown", 120)) << rec.output();
  std::vector<std::string> splits = wait_split(sock, "01 10 00");
  ASSERT_FALSE(splits.empty()) << rec.output();
  EXPECT_EQ(splits.back(), "01 10 00");

  int status = 0;
  // MODE as a person presses it: the key thread drops a MODE press that
  // comes within 500 ms of board time of the last one it took.
  auto mode_key = [&] {
    EXPECT_TRUE(rec.board_sleep(0.6)) << rec.output();
    test_dvrctl(sock, "key 17", &status);
  };
  // MODE: nine tiles (page 0 starts with camera 1).
  mode_key();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(wait_split(sock, "02 09 00"), std::vector<std::string>({"02 09 00"})) << rec.output();
  // Number key 5: camera 5 full screen.
  test_dvrctl(sock, "key 5", &status);
  EXPECT_EQ(wait_split(sock, "00 01 04"), std::vector<std::string>({"00 01 04"})) << rec.output();
  // MODE from single view: back to the layout MODE chose last.
  mode_key();
  EXPECT_EQ(wait_split(sock, "02 09 00"), std::vector<std::string>({"02 09 00"})) << rec.output();

  // MODE on through 4, 6, 7, 8 and 2 tiles to the full-screen sequence.
  for (const char* layout : {"03 04 00", "04 06 00", "05 07 00", "06 08 00", "07 02 00"}) {
    mode_key();
    const std::vector<std::string> got = wait_split(sock, layout);
    ASSERT_FALSE(got.empty()) << layout << rec.output();
    ASSERT_EQ(got.back(), layout) << rec.output();
  }
  mode_key();
  // Camera 1, then camera 2 after its dwell (5 s with the factory settings).
  // The sequence goes on while the log is read, so look for camera 2's first
  // request rather than the last one.
  test_guard limit{std::chrono::seconds(60)};
  std::vector<std::pair<double, std::string>> got;
  size_t second = 0;
  while (!limit.expired() && second == 0) {
    got = timed_split_requests(test_dvrctl(sock, "frames", &status));
    for (size_t i = 1; i < got.size() && second == 0; ++i)
      if (got[i].second == "00 01 01") second = i;
    if (second == 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_GT(second, 0u) << rec.output();
  EXPECT_EQ(got[second - 1].second, "00 01 00");
  EXPECT_GE(got[second].first - got[second - 1].first, 2.0);
  EXPECT_FALSE(rec.ended()) << rec.output();
}

}  // namespace
