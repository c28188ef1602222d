// dvrcore_bdb as a whole program on the simulated board: after start-up its
// notice (a three-line warning box, checked by the screen checker) takes
// every key until ENTER, so MODE asks the multiplexer for no layout; after
// ENTER MODE works.  REC records four cameras and an alarm sensor leaves
// its entry in the event log; the Berkeley DB logs are read with Berkeley
// DB's own dump tool.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log_program_fixture.h"
#include "main_sysconf.h"
#include "sim_display.h"
#include "test_key_codes.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

const char kScreenChecker[] = "tests/dvrcore/osd/menu_screen_check.py";
// The layout requests (microcontroller frame 0x21) of a "frames" answer, as
// "<layout> <tiles> <first>" in hex.
std::vector<std::string> split_requests(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& line : test_lines(text)) {
    std::istringstream w(line);
    std::string seq, time, kind, len, hex;
    if (!(w >> seq >> time >> kind >> len >> hex)) continue;
    if (kind != "frame" || hex.size() < 8 || hex.compare(0, 2, "21") != 0) continue;
    out.push_back(hex.substr(2, 2) + " " + hex.substr(4, 2) + " " + hex.substr(6, 2));
  }
  return out;
}

// The entries of a log file: number, then the words.
std::vector<std::vector<long>> log_entries(const std::string& host_path) {
  std::vector<std::vector<long>> out;
  if (::access(host_path.c_str(), F_OK) != 0) return out;
  for (const std::string& line : test_lines(test_python("tests/dvrcore/bdb/bdb_dump.py", {"log", host_path}))) {
    std::istringstream s(line);
    std::vector<long> e;
    long v;
    while (s >> v) e.push_back(v);
    out.push_back(e);
  }
  return out;
}

class DvrcoreBdbLogs : public ::testing::Test {
 protected:
  std::string sock() const { return sb_.root() + "/sim/control.sock"; }
  std::string png(const std::string& name) const { return sb_.host("/sim/screens/" + name + ".png"); }
  std::string ctl(const std::string& words, int* status = nullptr) {
    int st = 0;
    const std::string out = test_dvrctl(sock(), words, &st);
    if (status) *status = st;
    return out;
  }
  // The screen checker on the screen now with the notice box over an
  // unknown screen: its first line.
  std::string check_notice(const std::string& name) {
    ctl("screen " + name + ".png --osd");
    const std::string fx = sb_.root() + "/" + name + ".json";
    std::ofstream(fx) << "{\"picture\":\"" << png(name) << "\",\"width\":720,\"height\":480,\"bmp_dir\":\""
                      << sb_.host("/root/bmp") << "\",\"base\":\"unknown\",\"elements\":[{\"popup\":{\"kind\":3,"
                      << "\"lines\":[\"The recorder has started.\",\"Please check the date, time and recording.\","
                      << "\"Press ENTER to continue.\"]}}]}";
    const auto out = test_lines(test_python(kScreenChecker, {fx}));
    return out.empty() ? "no answer" : out.front();
  }
  test_sandbox sb_{true};
};

}  // namespace

TEST_F(DvrcoreBdbLogs, StartNoticeUntilEnterThenRecordAndAlarmEntriesInTheLogs) {
  DVR_REQUIRE_HOST_TOOL("python3");
  DVR_REQUIRE_HOST_TOOL("db5.3_dump");
  if (::access(test_sim_program("dvrcore", "dvrcore_bdb").c_str(), F_OK) != 0)
    GTEST_SKIP() << "dvrcore_bdb is not built (no Berkeley DB)";
  if (!sim_png_available()) GTEST_SKIP() << "this build writes no PNG";
  test_write_settings(sb_.root(), log_program_settings);
  test_program rec("dvrcore", "dvrcore_bdb");
  ASSERT_TRUE(rec.start(sb_.root()));
  ASSERT_TRUE(rec.wait_for_output("LOG INIT : EVELOG last_log_num / log_count : 0/0", 240)) << rec.output();
  ASSERT_TRUE(rec.wait_for_output("Safe Shutdown", 240)) << rec.output();

  // The notice over the live view.
  std::string verdict;
  ASSERT_TRUE(test_eventually(
      [&] {
        verdict = check_notice("notice");
        return verdict.rfind("ok ", 0) == 0;
      },
      std::chrono::seconds(60), std::chrono::milliseconds(300)))
      << verdict << rec.output();

  // MODE is taken by the notice: no layout is asked for.
  ctl("frames clear");
  ASSERT_TRUE(rec.board_sleep(0.6));
  int status = -1;
  ctl("key " + std::to_string(kKeyMode), &status);
  EXPECT_EQ(status, 0);
  ASSERT_TRUE(rec.board_sleep(2));
  EXPECT_EQ(split_requests(ctl("frames")), std::vector<std::string>()) << rec.output();
  EXPECT_EQ(check_notice("still").rfind("ok ", 0), 0u);

  // ENTER closes it; MODE then asks for nine tiles.
  // The controller says when the notice is gone (a checker verdict other
  // than "ok" alone could be a failed look at a notice still open).
  ctl("key " + std::to_string(kKeyEnter));
  ASSERT_TRUE(rec.wait_for_output("start notice closed", 60)) << rec.output();
  ASSERT_TRUE(test_eventually([&] { return check_notice("closed").rfind("ok ", 0) != 0; }, std::chrono::seconds(30)));
  ASSERT_TRUE(rec.board_sleep(0.6));
  ctl("frames clear");
  ctl("key " + std::to_string(kKeyMode));
  // The frames since the clear above, read whole each time (a clear after
  // each read would lose a frame sent between the two).
  std::vector<std::string> splits;
  ASSERT_TRUE(test_eventually(
      [&] {
        splits = split_requests(ctl("frames"));
        return !splits.empty() && splits.back() == "02 09 00";
      },
      std::chrono::seconds(60), std::chrono::milliseconds(100)))
      << "layouts asked for: " << testing::PrintToString(splits) << "\n"
      << rec.output();

  // REC: the four cameras record; an alarm on sensor 1.
  ASSERT_TRUE(rec.board_sleep(0.6));
  ctl("key " + std::to_string(kKeyRec));
  ASSERT_TRUE(test_eventually([&] { return test_encoders_on(ctl("codec")) == (1u << kLogRecordingCams) - 1; },
                              std::chrono::seconds(120), std::chrono::milliseconds(200)))
      << rec.output();
  const std::string syslog = sb_.host("/mnt/hda1/log/system_log.db");
  const std::string evelog = sb_.host("/mnt/hda1/log/event_log.db");
  ASSERT_EQ(ctl("alarm 0x0001").rfind("failed", 0), std::string::npos);
  std::vector<std::vector<long>> eve;
  ASSERT_TRUE(test_eventually(
      [&] {
        eve = log_entries(evelog);
        for (const auto& e : eve)
          if (e.size() == 4 && e[1] == 1 && e[2] == 1) return true;
        return false;
      },
      std::chrono::seconds(120), std::chrono::milliseconds(300)))
      << rec.output();

  // The system log starts with "System Start" as number 1; numbers rise by
  // one; every entry is {code, time} and every event {channel + 1, type, time}.
  const std::vector<std::vector<long>> sys = log_entries(syslog);
  ASSERT_FALSE(sys.empty());
  EXPECT_EQ(sys[0][0], 1);
  EXPECT_EQ(sys[0][1], 0);
  for (size_t i = 0; i < sys.size(); ++i) {
    ASSERT_EQ(sys[i].size(), 3u);
    EXPECT_EQ(sys[i][0], static_cast<long>(i) + 1);
    EXPECT_GE(sys[i][2], sys[0][2]);
  }
  for (size_t i = 0; i < eve.size(); ++i) {
    ASSERT_EQ(eve[i].size(), 4u);
    EXPECT_EQ(eve[i][0], static_cast<long>(i) + 1);
  }
  EXPECT_FALSE(rec.ended()) << rec.output();
  rec.stop();
  // No .db2 log was made.
  EXPECT_NE(::access(sb_.host("/mnt/hda1/log/system_log_qyv.db2").c_str(), F_OK), 0);
}
