/*
 * Builds a whole screen environment inside a test sandbox: fake clock, simulated microcontroller
 * and display, default configuration and status, bitmaps, the menu framework and the real
 * controller with a table of the menu control plus a spy control. Posted messages are dispatched
 * until the queue is empty; the spy and the live-view hooks record into globals under a mutex,
 * which handed() and live_calls() drain. Pictures go under the sandbox's /sim/screens, and
 * expect() queues numbered JSON fixtures that check() hands to the Python checker in one run.
 */
#include "test_screen_harness.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

#include "main_controller_testing.h"
#include "main_hooks.h"
#include "main_sysconf.h"
#include "main_sysconf_default.h"
#include "main_sysstat.h"
#include "menu_page_testing.h"
#include "menu_setup_testing.h"
#include "menu_widget_testing.h"
#include "mid_osg_draw.h"
#include "mid_osg_text.h"
#include "mid_osg_tvia.h"
#include "sim_control.h"
#include "sim_display.h"
#include "sim_micom.h"
#include "sim_monitor.h"
#include "test_target.h"
#include "test_tools.h"

namespace {

// A path relative to where test_python runs the checker; check() and compare() both use it.
const char kChecker[] = "tests/dvrcore/osd/menu_screen_check.py";

// The harness's own control after "menu": it keeps what the controls were
// handed.  Its handler has no context, so one harness lives at a time.
std::mutex g_lock;
std::vector<dvr_message> g_handed;
std::vector<std::string> g_live_calls;
bool g_alive = false;

// Stores a copy of each message and returns 0 for all of them.
int spy_handler(dvr_message* msg) {
  std::lock_guard<std::mutex> g(g_lock);
  g_handed.push_back(*msg);
  return 0;
}
const control_desc kSpy = {"harness", CONTROL_DIAG_KEYS | CONTROL_LOCK_KEYS, nullptr, spy_handler};
const control_desc* get_spy() { return &kSpy; }
// The null entry ends the table; the menu control comes first, so the spy sees messages after it.
const control_getter kTable[] = {get_menu_control, get_spy, nullptr};

void note_live(const char* call) {
  std::lock_guard<std::mutex> g(g_lock);
  g_live_calls.push_back(call);
}
const menu_live_hooks kLiveNotes = {
    [] { note_live("cancel_live_modes()"); },    // cancel_live_modes
    [] { note_live("restore_live_screen()"); },  // restore_live_screen
    [] { note_live("enter_ptz_mode()"); },       // enter_ptz_mode
};

// Masked to the low byte so the result is always two digits: 0x1a5 gives "a5".
std::string hex2(unsigned v) {
  char b[4];
  std::snprintf(b, sizeof b, "%02x", v & 0xFF);
  return b;
}

}  // namespace

// Any value of DVR_SCREEN_KEEP, even empty, keeps the sandbox.
screen_harness::screen_harness(const screen_harness_options& o)
    : opt_(o), sb_(o.first_disk, std::getenv("DVR_SCREEN_KEEP") != nullptr) {
  // A second live harness only records a failure; construction goes on and shares the same
  // globals.
  if (g_alive) ADD_FAILURE() << "one screen harness at a time";
  g_alive = true;
  sb_.fake_clock();
  micom_ = sim_micom_install();
  micom_->set_report_period_ms(0);
  sim_monitor_follow(micom_);

  sysconf_record* conf = getconf_ptr();
  // Zeroed first so that fields load_default_sysconf leaves alone are 0 rather than left from an
  // earlier test.
  std::memset(static_cast<void*>(conf), 0, sizeof *conf);
  load_default_sysconf(conf);
  conf->m_monitoring.monitor_out = o.monitor_out;
  conf->m_monitoring.only_one_channel = o.only_one_channel;
  sysstat* st = getstat_ptr();
  std::memset(static_cast<void*>(st), 0, sizeof *st);
  sysstat_load_start_values();
  setstat_video_std(o.standard);
  cur_lang = 0;

  sim_display_mode m;
  m.width = o.width;
  m.height = o.height;
  m.standard = o.standard;
  // The display must exist before the bitmaps are loaded and the screen cleared, as the calls
  // below draw on it.
  chip_ = sim_display_install(m);
  sim_control_register_display();
  osg_load_bitmaps(o.standard, o.monitor_out, 0, o.only_one_channel);
  osg_clear_screen();

  menu_page_reset();
  menu_widget_reset();
  menu_setup_reset();
  menu_control_init();
  // The hooks are copied into the member so the pointer handed to the framework stays valid for
  // the harness's life.
  hooks_ = *main_menu_screen_hooks();
  menu_set_screen_hooks(&hooks_);
  menu_set_live_hooks(&kLiveNotes);
  controller_reset();
  controller_set_control_table(kTable);
  controller_set_menu_hook(menu_get_current);
  controller_init();
  {
    // Whatever construction itself handed or noted is dropped, so the first handed(), live_calls()
    // and frames() report only the test's own traffic.
    std::lock_guard<std::mutex> g(g_lock);
    g_handed.clear();
    g_live_calls.clear();
  }
  micom_->clear_log();
}

// Every hook and table pointer into this harness is cleared before its members go, so nothing
// keeps pointing at hooks_.
screen_harness::~screen_harness() {
  menu_control_init();
  menu_page_reset();
  menu_widget_reset();
  menu_setup_reset();
  menu_set_screen_hooks(nullptr);
  menu_set_live_hooks(nullptr);
  controller_reset();
  controller_set_control_table(nullptr);
  controller_set_menu_hook(nullptr);
  if (std::getenv("DVR_SCREEN_KEEP") != nullptr) std::fprintf(stderr, "screen harness kept %s\n", sb_.root().c_str());
  g_alive = false;
}

void screen_harness::open(menu_desc* screen) { menu_change(screen); }

menu_desc* screen_harness::current() const { return menu_get_current(); }

void screen_harness::post(uint32_t id, uintptr_t p1, uintptr_t p2, uintptr_t p3) {
  // Dispatch repeats while controller_dispatch_one returns 0, so messages the controls post while
  // handling are handed too before post returns.
  const int sent = send_message(id, p1, p2, p3, 0);
  EXPECT_EQ(sent, 0) << "message " << get_msg_name(id) << " not queued";
  while (controller_dispatch_one(0) == 0) {
  }
}

void screen_harness::key(uint32_t id, key_source from, bool held) {
  // The source goes in p2 and the held flag in p3, leaving p1 0.
  post(id, 0, static_cast<uintptr_t>(from), held ? 1 : 0);
}

std::vector<dvr_message> screen_harness::handed() {
  std::lock_guard<std::mutex> g(g_lock);
  std::vector<dvr_message> out;
  // Swapping out drains the list, so each call returns only what arrived since the last.
  out.swap(g_handed);
  return out;
}

void screen_harness::set_screen_hooks(const menu_screen_hooks& hooks) {
  hooks_ = hooks;
  menu_set_screen_hooks(&hooks_);
}

std::vector<std::string> screen_harness::live_calls() {
  std::lock_guard<std::mutex> g(g_lock);
  std::vector<std::string> out;
  out.swap(g_live_calls);
  return out;
}

std::vector<std::string> screen_harness::frames() {
  std::vector<std::string> out;
  // Reset entries are skipped; each frame shows at most its first four bytes, so bytes 10 01
  // become "10 01".
  for (const sim_micom::log_entry& e : micom_->take_log()) {
    if (e.reset) continue;
    std::string s;
    for (size_t i = 0; i < 4 && i < e.bytes.size(); ++i) s += (i ? " " : "") + hex2(e.bytes[i]);
    out.push_back(s);
  }
  return out;
}

std::string screen_harness::shot(const std::string& name, int area) { return save(name, area, false); }

std::string screen_harness::monitor_shot(const std::string& name) { return save(name, 0, true); }

std::string screen_harness::save(const std::string& name, int area, bool monitor) {
  const std::string dir = sb_.host("/sim/screens");
  ::mkdir(dir.c_str(), 0755);
  if (sim_png_available()) {
    const std::string path = dir + "/" + name + ".png";
    const std::string reply = sim_control_execute("screen " + path +
                                                  (area      ? " area " + std::to_string(area)
                                                   : monitor ? ""
                                                             : " --osd"));
    // A reply not ending in "ok\n" fails the test and yields "", as the header promises.
    if (reply.size() < 3 || reply.compare(reply.size() - 3, 3, "ok\n") != 0) {
      ADD_FAILURE() << "screen " << path << ": " << reply;
      return "";
    }
    return path;
  }
  // No PNG writer: a binary PPM of the same pixels, which the checker reads
  // as well.
  std::vector<uint8_t> rgb;
  // PPM path: the monitor picture is composed from the chip, the OSD plane or other area is
  // snapshot directly.
  if ((monitor ? sim_monitor_compose(*chip_, &rgb) : chip_->snapshot_rgb(area, &rgb)) != 0) {
    ADD_FAILURE() << "no video-memory area " << area;
    return "";
  }
  const std::string path = dir + "/" + name + ".ppm";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // A binary P6 header of width, height and maximum 255, then the raw triplets row after row.
  out << "P6\n" << opt_.width << " " << opt_.height << "\n255\n";
  out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  if (!out) {
    ADD_FAILURE() << "cannot write " << path;
    return "";
  }
  return path;
}

std::string screen_harness::state_line() const { return sim_display_status_line(*chip_); }

// The menu window counts as on when the chip's OSD layer 1 is enabled.
bool screen_harness::menu_mode() const { return chip_->state().osd[1].enabled; }

std::vector<uint8_t> screen_harness::pixels() const {
  std::vector<uint8_t> rgb;
  // Area 0 is the OSD plane; the snapshot's return value is not checked here.
  chip_->snapshot_rgb(0, &rgb);
  return rgb;
}

void screen_harness::expect(const std::string& picture, test_json fixture) {
  // Only missing keys are filled, so a fixture may give its own width, height or bitmap folder.
  fixture.set("picture", picture);
  if (!fixture.has("width")) fixture.set("width", opt_.width);
  if (!fixture.has("height")) fixture.set("height", opt_.height);
  if (!fixture.has("bmp_dir")) fixture.set("bmp_dir", sb_.host("/root/bmp"));
  ::mkdir(sb_.host("/sim/screens").c_str(), 0755);
  // The counter only grows, so fixture1.json, fixture2.json and so on never overwrite each other
  // within a harness.
  const std::string path = sb_.host("/sim/screens/fixture" + std::to_string(++fixture_count_) + ".json");
  std::ofstream out(path, std::ios::trunc);
  out << fixture.dump() << "\n";
  if (!out) {
    ADD_FAILURE() << "cannot write " << path;
    return;
  }
  fixtures_.push_back(path);
}

::testing::AssertionResult screen_harness::check() {
  std::vector<std::string> files;
  // The queue is emptied before the run, so failing fixtures are not checked again by a later
  // call.
  files.swap(fixtures_);
  if (files.empty()) return ::testing::AssertionFailure() << "nothing to check";
  const std::string out = test_python(kChecker, files);
  // Any "exit status" in the output, or any line not starting with "ok ", makes the whole check
  // fail.
  bool ok = out.find("exit status") == std::string::npos;
  for (const std::string& line : test_lines(out))
    if (line.rfind("ok ", 0) != 0) ok = false;
  if (ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "screen checker:\n" << out;
}

std::string screen_harness::compare(const std::string& a, const std::string& b) {
  const std::vector<std::string> lines = test_lines(test_python(kChecker, {"--diff", a, b}));
  // Only the first line of the checker's diff answer is returned.
  return lines.empty() ? "no answer" : lines.front();
}

bool screen_harness::checker_available() { return test_host_tool("python3"); }

// Width 800 gives a left margin of 40; 640 and 720 give 0.
int screen_harness::left() const { return opt_.width > 720 ? (opt_.width - 720) / 2 : 0; }

// Only a height of exactly 600 gets the top margin of 30.
int screen_harness::top() const { return opt_.height == 600 ? 30 : 0; }

// Width 640 gives 640; 800 gives 720.
int screen_harness::usable_width() const { return opt_.width < 720 ? opt_.width : 720; }
