// The reboot popup in the screen harness: the pause it asks for, the answers
// it waits for (or its 60-s time-out on the test's clock), the work of each
// reason, and the exit code the program ends with.
//
// The popup ends the process, so every case runs as a death test (a fresh
// process of this program, "threadsafe" style).  Just before the process
// exits, the exit hook writes one line that sums up what the end left:
//
//   END code=<exit code> elapsed=<board seconds since opening>
//       log=<system log codes written> files=<markers in /root>
//       errors=<records in /root/error, without their line> cmds=<commands run>
//       rtc=<clock chip time set, from the opening time, or ->
//
// and the test compares that line whole.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "log_sys.h"
#include "main_msg.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "menu_control.h"
#include "menu_popup_reboot.h"
#include "mid_util_first_hdd.h"
#include "net_connect.h"
#include "plat_clock.h"
#include "plat_dev.h"
#include "plat_exit.h"
#include "plat_fs.h"
#include "sim_rtc_ds1307.h"
#include "test_screen_harness.h"
#include "test_target.h"
#include "test_wait.h"

namespace {

constexpr time_t kOpened = 1'700'000'000;  // the board time the popup opens at

// ---- what the child process sees ----------------------------------------------

screen_harness* g_h = nullptr;
std::string g_log_popup_reboot;            // system log codes, in order
std::string g_rtc = "-";                   // the clock chip's time set, from kOpened
std::shared_ptr<plat_clock> g_free_clock;  // a clock whose sleeps return at once

int note_syslog_popup_reboot(const syslog_record* rec) {
  if (!g_log_popup_reboot.empty()) g_log_popup_reboot += ",";
  g_log_popup_reboot += std::to_string(rec->code);
  return 0;
}

// The board's clock chip, noting the time the firmware sets (with a trace,
// so that the order against the popup's own traces shows on standard error).
class noting_rtc : public sim_ds1307 {
 public:
  using sim_ds1307::sim_ds1307;
  int ioctl(plat_dev_file& f, unsigned long req, unsigned long arg) override {
    if (req == kSetTime && arg != 0) {
      const sim_rtc_time* t = reinterpret_cast<const sim_rtc_time*>(arg);
      struct tm tm = {};
      tm.tm_sec = t->tm_sec;
      tm.tm_min = t->tm_min;
      tm.tm_hour = t->tm_hour;
      tm.tm_mday = t->tm_mday;
      tm.tm_mon = t->tm_mon;
      tm.tm_year = t->tm_year;
      const long d = static_cast<long>(timegm(&tm) - kOpened);
      g_rtc = (d >= 0 ? "+" : "") + std::to_string(d);
      std::fprintf(stderr, "clock chip set %s\n", g_rtc.c_str());
    }
    return sim_ds1307::ioctl(f, req, arg);
  }
};

std::string entries(const std::string& host_dir, const std::vector<std::string>& only) {
  std::string out;
  for (const std::string& name : only) {
    struct stat st;
    if (::stat((host_dir + "/" + name).c_str(), &st) != 0) continue;
    out += (out.empty() ? "" : ",") + name;
  }
  return out;
}

std::string all_entries(const std::string& host_dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(host_dir.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') {
        // The record's name without the line it names.
        const std::string n = e->d_name;
        names.push_back(n.substr(0, n.find('[')));
      }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ",") + n;
  return out;
}

void report_end(int code) {
  std::string cmds;
  for (const std::string& c : g_h->sandbox().runner().log()) cmds += (cmds.empty() ? "" : ";") + c;
  const std::string root = g_h->sandbox().host("/root");
  std::fprintf(stderr, "END code=%d elapsed=%ld log=%s files=%s errors=%s cmds=%s rtc=%s\n", code,
               static_cast<long>(plat_time() - kOpened), g_log_popup_reboot.c_str(),
               entries(root, {"FIRST_BOOT", "mark_key_rec", "rear_spot", "safe_shutdown"}).c_str(),
               all_entries(root + "/error").c_str(), cmds.c_str(), g_rtc.c_str());
}

// ---- the cases -------------------------------------------------------------------

struct reboot_case {
  const char* name;
  int reason;
  std::vector<int> answers;  // msg_sub_system_paused p1 values, in order
  const char* expected;      // the END line
  int net_mode = NET_MODE_STATIC;
  int language = 0;
  bool diag = false;
  bool factory_program = false;  // <first disk>1/bin/JIG_MAIN_BOARD present
  bool first_disk = true;
  bool rtc_fail = false;
  bool hdd_problem = false;
  bool rear_spot = false;      // /root/rear_spot present before
  long requested = 0;          // reason 3: the requested time, from kOpened
  int wait_before = 0;         // board seconds between opening and the answers
  bool second_reboot = false;  // msg_menu_reboot again while the popup is open
  bool time_out = false;       // after the answers, 60 s pass
};

// Runs one case in this (child) process; returns only when the popup did
// not end the program.
void run_case(const reboot_case& c) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  screen_harness_options o;
  o.first_disk = c.first_disk;
  screen_harness h(o);
  g_h = &h;
  plat_fake_clock& clock = h.sandbox().fake_clock(kOpened, plat_fake_clock::mode::manual);
  plat_dev_register("/dev/rtc", std::make_shared<noting_rtc>(h.sandbox().host("/sim/ds1307.dat")));
  if (c.first_disk && (first_hdd_init() != 0 || open_syslog() != 0)) std::fprintf(stderr, "system log not opened\n");
  log_sys_set_push_hook(note_syslog_popup_reboot);

  // Stopping the link waits a second: the sleeps from then on pass at once
  // (the time-out thread keeps waiting on the test's clock).
  auto free_sleeps = [] {
    g_free_clock = std::make_shared<plat_fake_clock>(plat_time(), plat_fake_clock::mode::autoadvance);
    plat_set_clock(g_free_clock);
  };
  h.sandbox().runner().on("ppp-off", [free_sleeps](const plat_argv&, std::string*) {
    free_sleeps();
    return 0;
  });
  h.sandbox().runner().on("pidof", [free_sleeps](const plat_argv&, std::string* out) {
    free_sleeps();
    if (out) *out = "321\n";
    return 0;
  });
  h.sandbox().runner().on_status("kill", 0);

  getconf_network_ptr()->m_mode.mode = c.net_mode;
  getconf_system_ptr()->m_date_time.lang = c.language;
  sysstat* st = getstat_ptr();
  st->diag_mode.store(c.diag ? 1 : 0);
  st->rtc_fail.store(c.rtc_fail ? 1 : 0);
  setstat_hdd_problem(c.hdd_problem ? 1 : 0);
  st->time_change_target.store(static_cast<int32_t>(kOpened + c.requested));
  (void)plat_mkdirs("/root/error", 0755);
  test_sandbox::write_file(h.sandbox().host("/root/mark_key_rec"), "");
  if (c.rear_spot) test_sandbox::write_file(h.sandbox().host("/root/rear_spot"), "");
  if (c.factory_program) {
    (void)plat_mkdirs("/mnt/hda1/bin", 0755);
    test_sandbox::write_file(h.sandbox().host("/mnt/hda1/bin/JIG_MAIN_BOARD"), "");
  }
  plat_set_exit_hook(report_end);

  setstat_enum_menu_reboot(c.reason);
  h.open(get_reboot_popup_menu());
  if (h.current() != get_reboot_popup_menu()) return;
  // The time-out thread is waiting on the clock before any time passes.
  if (!test_eventually([&clock] { return clock.sleepers() >= 1; })) return;
  if (c.second_reboot) h.post(msg_menu_reboot);
  if (c.wait_before > 0) clock.advance_ms(static_cast<uint64_t>(c.wait_before) * 1000);
  for (int a : c.answers) h.post(msg_sub_system_paused, static_cast<uintptr_t>(a));
  if (!c.time_out) return;
  std::fprintf(stderr, "still open after the answers\n");
  clock.advance_ms(REBOOT_PAUSE_TIMEOUT_S * 1000ull);
  // The time-out message comes from the popup's own thread: hand on what
  // is queued until it arrived (an unknown sub-system's answer changes
  // nothing).
  test_eventually([&h] {
    h.post(msg_sub_system_paused, 7);
    return false;
  });
}

std::string end_line(const char* s) { return std::string("END ") + s + "\n"; }

class reboot_popup : public ::testing::TestWithParam<reboot_case> {
 protected:
  void SetUp() override {
    if (test_emulated()) GTEST_SKIP() << "death tests re-run the test program, which the emulator cannot exec";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

TEST_P(reboot_popup, EndsWithTheReasonsWorkAndExitCode) {
  const reboot_case& c = GetParam();
  const int code = std::atoi(std::string(c.expected).substr(5).c_str());
  EXPECT_EXIT(run_case(c), ::testing::ExitedWithCode(code), ::testing::HasSubstr(end_line(c.expected)));
}

const reboot_case kCases[] = {
    // Every sub-system answers: the reboot from the menu.
    {"menu_four_answers",
     REBOOT_MENU,
     {0, 1, 2, 3},
     "code=51 elapsed=0 log=1 files=mark_key_rec,safe_shutdown errors= cmds= rtc=-"},
    {"answers_in_any_order",
     REBOOT_MENU,
     {3, 2, 0, 0, 1},
     "code=51 elapsed=0 log=1 files=mark_key_rec,safe_shutdown errors= cmds= rtc=-"},
    // Power off: the link stopped by its kind, the language's code.
    {"power_off_static",
     REBOOT_POWER_OFF,
     {0, 1, 2, 3},
     "code=53 elapsed=0 log=1 files=mark_key_rec,safe_shutdown errors= cmds= rtc=-"},
    {"power_off_pppoe",
     REBOOT_POWER_OFF,
     {0, 1, 2, 3},
     "code=53 elapsed=1 log=1 files=mark_key_rec,safe_shutdown errors= cmds=ppp-off rtc=-",
     NET_MODE_ADSL},
    {"power_off_dhcp_language5",
     REBOOT_POWER_OFF,
     {0, 1, 2, 3},
     "code=54 elapsed=1 log=1 files=mark_key_rec,safe_shutdown errors= cmds=pidof udhcpc;kill -9 321 rtc=-",
     NET_MODE_DHCP,
     5},
    // Other fixed codes; 52 leaves its error record.
    {"monitor_out",
     REBOOT_MONITOR_OUT,
     {0, 1, 2, 3},
     "code=51 elapsed=0 log=1 files=mark_key_rec,safe_shutdown errors= cmds= rtc=-"},
    {"service",
     REBOOT_FACTORY_TEST,
     {0, 1, 2, 3},
     "code=56 elapsed=0 log=1 files=mark_key_rec,safe_shutdown errors= cmds= rtc=-"},
    {"software_update",
     REBOOT_SW_UPDATE,
     {0, 1, 2, 3},
     "code=52 elapsed=0 log=1 files=mark_key_rec,safe_shutdown errors=052_menu_popup_reboot cmds= rtc=-"},
    {"unknown_reason", 6, {0, 1, 2, 3}, "code=51 elapsed=0 log=1 files=mark_key_rec,safe_shutdown errors= cmds= rtc=-"},
    // Factory default: its log entry, the key-record marker gone.
    {"factory_default",
     REBOOT_FACTORY_DEFAULT,
     {0, 1, 2, 3},
     "code=51 elapsed=0 log=17,1 files=safe_shutdown errors= cmds= rtc=-"},
    // The spot output toggled twice: made, then removed.
    {"spot_made",
     REBOOT_SPOT_TOGGLE,
     {0, 1, 2, 3},
     "code=51 elapsed=0 log=1 files=mark_key_rec,rear_spot,safe_shutdown errors= cmds= rtc=-"},
    {"spot_removed",
     REBOOT_SPOT_TOGGLE,
     {0, 1, 2, 3},
     "code=51 elapsed=0 log=1 files=mark_key_rec,safe_shutdown errors= cmds= rtc=-",
     NET_MODE_STATIC,
     0,
     false,
     false,
     true,
     false,
     false,
     true},
    // Time changes: the requested time plus the time the pause took, one
    // second more for the chip.
    {"time_back",
     REBOOT_TIME_CHANGE,
     {0, 1, 2, 3},
     "code=51 elapsed=5 log=16,1 files=mark_key_rec,safe_shutdown errors= cmds= rtc=-7194",
     NET_MODE_STATIC,
     0,
     false,
     false,
     true,
     false,
     false,
     false,
     -7200,
     5},
    {"time_forward",
     REBOOT_TIME_CHANGE,
     {0, 1, 2, 3},
     "code=51 elapsed=5 log=16,1 files=mark_key_rec,safe_shutdown errors= cmds= rtc=+7206",
     NET_MODE_STATIC,
     0,
     false,
     false,
     true,
     false,
     false,
     false,
     7200,
     5},
    {"summer_time_starts",
     REBOOT_DST_START,
     {0, 1, 2, 3},
     "code=51 elapsed=0 log=16,1 files=mark_key_rec,safe_shutdown errors= cmds= rtc=+3600"},
    {"summer_time_ends",
     REBOOT_DST_END,
     {0, 1, 2, 3},
     "code=51 elapsed=0 log=16,1 files=mark_key_rec,safe_shutdown errors= cmds= rtc=-3600"},
    // The diagnostics mode: 55 with the factory test program, else 61.
    {"diag_with_program",
     REBOOT_MENU,
     {0, 1, 2, 3},
     "code=55 elapsed=0 log=1 files=FIRST_BOOT,mark_key_rec,safe_shutdown errors= cmds= rtc=-",
     NET_MODE_STATIC,
     0,
     true,
     true},
    {"diag_without_program",
     REBOOT_MENU,
     {0, 1, 2, 3},
     "code=61 elapsed=0 log=1 files=mark_key_rec,safe_shutdown errors=061_menu_popup_reboot cmds= rtc=-",
     NET_MODE_STATIC,
     0,
     true},
    {"diag_without_program_power_off",
     REBOOT_POWER_OFF,
     {0, 1, 2, 3},
     "code=61 elapsed=0 log=1 files=mark_key_rec,safe_shutdown errors=061_menu_popup_reboot cmds= rtc=-",
     NET_MODE_STATIC,
     0,
     true},
    {"diag_without_program_update",
     REBOOT_SW_UPDATE,
     {0, 1, 2, 3},
     "code=61 elapsed=0 log=1 files=mark_key_rec,safe_shutdown errors=061_menu_popup_reboot cmds= rtc=-",
     NET_MODE_STATIC,
     0,
     true},
    {"diag_without_disk",
     REBOOT_MENU,
     {0, 1, 2, 3},
     "code=61 elapsed=0 log= files=mark_key_rec,safe_shutdown errors=061_menu_popup_reboot cmds= rtc=-",
     NET_MODE_STATIC,
     0,
     true,
     true,
     false},
    // Waiting: the time-out ends a pause that is not answered in full; an
    // answer of an unknown sub-system counts for nothing.
    {"three_answers_time_out",
     REBOOT_MENU,
     {0, 1, 3},
     "code=51 elapsed=60 log=1 files=mark_key_rec,safe_shutdown errors= cmds= rtc=-",
     NET_MODE_STATIC,
     0,
     false,
     false,
     true,
     false,
     false,
     false,
     0,
     0,
     false,
     true},
    {"unknown_answer_ignored",
     REBOOT_MENU,
     {7, 0, 1, 2, 7},
     "code=51 elapsed=60 log=1 files=mark_key_rec,safe_shutdown errors= cmds= rtc=-",
     NET_MODE_STATIC,
     0,
     false,
     false,
     true,
     false,
     false,
     false,
     0,
     0,
     false,
     true},
    // An invalid clock or a failed disk: the first answer ends it.
    {"clock_invalid_first_answer",
     REBOOT_MENU,
     {2},
     "code=51 elapsed=0 log=1 files=mark_key_rec,safe_shutdown errors= cmds= rtc=-",
     NET_MODE_STATIC,
     0,
     false,
     false,
     true,
     true},
    {"disk_failed_first_answer",
     REBOOT_MENU,
     {1},
     "code=51 elapsed=0 log=1 files=mark_key_rec,safe_shutdown errors= cmds= rtc=-",
     NET_MODE_STATIC,
     0,
     false,
     false,
     true,
     false,
     true},
    // Asked to reboot again while open: the popup keeps its own reason.
    {"second_reboot_keeps_reason",
     REBOOT_POWER_OFF,
     {0, 1, 2, 3},
     "code=53 elapsed=0 log=1 files=mark_key_rec,safe_shutdown errors= cmds= rtc=-",
     NET_MODE_STATIC,
     0,
     false,
     false,
     true,
     false,
     false,
     false,
     0,
     0,
     true},
};

INSTANTIATE_TEST_SUITE_P(cases, reboot_popup, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<reboot_case>& i) { return std::string(i.param.name); });

// A time change backwards removes what was recorded after the new time
// before the clock chip is set; forwards it removes nothing.
TEST(reboot_popup_order, RecordingsRemovedBeforeTheClockMovesBack) {
  if (test_emulated()) GTEST_SKIP() << "death tests re-run the test program, which the emulator cannot exec";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  reboot_case back = kCases[12];
  EXPECT_EXIT(run_case(back), ::testing::ExitedWithCode(51),
              ::testing::ContainsRegex("DB Arrange for Time Change\\.\\.\\.\n"
                                       "(.|\n)*DB Arrange for Time Change\\.\\.\\.done\n"
                                       "(.|\n)*clock chip set -7194\n"));
  reboot_case forward = kCases[13];
  EXPECT_EXIT(run_case(forward), ::testing::ExitedWithCode(51),
              ::testing::AllOf(::testing::HasSubstr("clock chip set +7206\n"),
                               ::testing::Not(::testing::HasSubstr("DB Arrange"))));
}

// The box each reason shows while the sub-systems pause (a plain message
// popup, checked by the screen checker), before the answers end it.
TEST(reboot_popup_picture, TheBoxOfEachReason) {
  if (test_emulated()) GTEST_SKIP() << "death tests re-run the test program, which the emulator cannot exec";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  if (!screen_harness::checker_available()) GTEST_SKIP() << "no screen checker";
  struct row {
    int reason, code;
  };
  for (const row r : {row{REBOOT_POWER_OFF, 53}, row{REBOOT_SW_UPDATE, 52}, row{REBOOT_MENU, 51}}) {
    SCOPED_TRACE("reason " + std::to_string(r.reason));
    EXPECT_EXIT(
        {
          screen_harness h;
          h.sandbox().fake_clock(kOpened, plat_fake_clock::mode::manual);
          setstat_enum_menu_reboot(r.reason);
          h.open(get_reboot_popup_menu());
          const std::string png = h.shot("reboot_" + std::to_string(r.reason));
          h.expect(png, test_json::object().set("elements",
                                                test_json::array().push(test_json::object().set(
                                                    "reboot_popup", test_json::object().set("reason", r.reason)))));
          const ::testing::AssertionResult checked = h.check();
          std::fprintf(stderr, "PICTURE %s\n", checked ? "ok" : checked.message());
          for (int a = 0; a < PAUSE_ACK_COUNT; ++a) h.post(msg_sub_system_paused, static_cast<uintptr_t>(a));
        },
        ::testing::ExitedWithCode(r.code), ::testing::HasSubstr("PICTURE ok\n"));
  }
}

}  // namespace
