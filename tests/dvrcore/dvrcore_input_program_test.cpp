// The recorder as a whole program reading the board's inputs: a key pressed
// through the control socket reaches the controller's key log, the start-up
// beep shows on the board's output log, and the video-standard strap of the
// board description sets the codec's standard.
#include <gtest/gtest.h>

#include <algorithm>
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

// Name and value of each line "<n> <seconds.micro> <name> <value>".
std::vector<std::string> output_changes(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& line : test_lines(text)) {
    std::istringstream w(line);
    std::string seq, time, name, value;
    if (!(w >> seq >> time >> name >> value)) continue;
    if (time.find('.') != time.size() - 7) continue;  // microseconds
    out.push_back(name + " " + value);
  }
  return out;
}

TEST(DvrcoreInputs, KeysReachTheKeyLogAndTheBoardOutputsAreLogged) {
  test_sandbox sb;
  test_sandbox::write_file(sb.host("/sim/display.desc"), "standard=pal\n");
  test_write_record_schedule(sb.root(), 1);  // every camera records at every hour
  const std::string sock = sb.root() + "/sim/control.sock";
  test_program rec("dvrcore", "dvrcore");
  // Key timing: a held key's repeats come 50 ms apart in real time, which
  // the key guard measures on the board's clock, so the board runs in real time.
  rec.set_time_scale(1);
  ASSERT_TRUE(rec.start(sb.root()));
  // The microcontroller check passes once the fan thread has read a status.
  ASSERT_TRUE(rec.wait_for_output("Micom Init OK", 120)) << rec.output();
  EXPECT_NE(rec.output().find("IS_NTSC = 0\n"), std::string::npos) << rec.output();
  EXPECT_NE(rec.output().find("FAN CHECK mask = 0x"), std::string::npos) << rec.output();

  int status = 0;
  EXPECT_NE(test_dvrctl(sock, "codec", &status).find("standard 1\n"), std::string::npos);
  EXPECT_EQ(status, 0);

  // The first live screen switches the second indicator off (no first-boot
  // marker) before the start-up beep: on, then off; the record indicator is
  // on (the schedule records every camera).
  const std::vector<std::string> changes = output_changes(test_dvrctl(sock, "commdev", &status));
  EXPECT_EQ(status, 0);
  std::vector<std::string> beeper;
  for (const std::string& c : changes)
    if (c.rfind("beeper ", 0) == 0) beeper.push_back(c);
  ASSERT_GE(beeper.size(), 2u);
  EXPECT_EQ(beeper[0], "beeper 1");
  EXPECT_EQ(beeper[1], "beeper 0");
  const auto second_off = std::find(changes.begin(), changes.end(), "second_indicator 0");
  EXPECT_TRUE(second_off < std::find(changes.begin(), changes.end(), "beeper 1"));
  EXPECT_NE(std::find(changes.begin(), changes.end(), "rec_indicator 1"), changes.end());

  // MENU held: one message; the held repeat comes too soon after it.
  test_dvrctl(sock, "key 22 held 2", &status);
  EXPECT_EQ(status, 0);
  const std::string key_log = sb.host("/mnt/hda1/log/key.log");
  test_guard limit{std::chrono::seconds(30)};
  while (test_count(test_sandbox::read_file(key_log), ",  msg_key_menu\n") == 0 && !limit.expired())
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(rec.wait_for_output("So Fast Key, Skipped...(23)", 30)) << rec.output();
  EXPECT_EQ(test_count(test_sandbox::read_file(key_log), ",  msg_key_menu\n"), 1) << test_sandbox::read_file(key_log);
  EXPECT_FALSE(rec.ended()) << rec.output();
}

}  // namespace
