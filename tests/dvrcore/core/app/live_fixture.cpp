#include "live_fixture.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "hal_mux_micom_api_testing.h"
#include "hal_skbd.h"
#include "main_controller_actions.h"
#include "main_controller_actions_testing.h"
#include "main_controller_testing.h"
#include "main_event_testing.h"
#include "main_hooks.h"
#include "main_live_ops.h"
#include "main_live_ops_testing.h"
#include "main_live_testing.h"
#include "main_sched.h"
#include "main_sched_testing.h"
#include "main_sysconf.h"
#include "main_sysconf_default.h"
#include "main_sysstat.h"
#include "menu_control.h"
#include "menu_diag.h"
#include "menu_popup_fan.h"
#include "menu_popup_reboot.h"
#include "menu_ptz_function.h"
#include "menu_ptz_popup.h"
#include "menu_search.h"
#include "menu_search_event.h"
#include "mid_osg_popup.h"
#include "mid_util_first_hdd.h"

namespace {
// The recorder behind the replaced table.  The "cannot play" icon is drawn
// from a thread of its own, so the notes are locked.
std::mutex g_lock;
std::vector<std::string> g_calls;
live_fakes g_fakes;

void note(const std::string& s) {
  std::lock_guard<std::mutex> g(g_lock);
  g_calls.push_back(s);
}

std::string args(std::initializer_list<long long> a) {
  std::string s;
  for (long long v : a) {
    if (!s.empty()) s += ',';
    s += std::to_string(v);
  }
  return s;
}
void note(const char* name, std::initializer_list<long long> a) { note(std::string(name) + "(" + args(a) + ")"); }

std::string narrow(const char16_t* t) {
  std::string s;
  if (t == nullptr) return "(null)";
  for (; *t; ++t) s += *t < 0x80 ? static_cast<char>(*t) : '?';
  return s;
}

const live_ops& real() { return live_default_ops(); }

const live_ops kRecorder = {
    // screen framework and popups: noted, then done by the real framework
    // (popups: stand-in records)
    [] { return real().menu_get_current(); },
    [](menu_desc* m) {
      note("menu_change(" + live_test::screen_name(m) + ")");
      // The search menu and the event search read the disks and draw their
      // popups when they open, and there is no display here: noted only
      // (their own tests run them in the screen harness).
      if (m != get_search_menu() && m != get_search_event_menu()) real().menu_change(m);
    },
    [] {
      note("menu_exit()");
      real().menu_exit();
    },
    [](int purpose) { note("start_password_popup", {purpose}); },
    [](const char16_t* const* lines, int count, void* arg, int kind, int colour) {
      std::string text;
      for (int i = 0; i < count; ++i) text += (i ? "|" : "") + narrow(lines[i]);
      note("popup_init(" + std::to_string(kind) + "," + text + ")");
      // No display here: a record stands for the box (the popups are drawn
      // and tested in the screen harness).
      (void)arg;
      (void)colour;
      popup_rec* p = new popup_rec{};
      p->kind = kind;
      return p;
    },
    [](popup_rec* p) {
      note("popup_close()");
      const int result = p != nullptr ? p->result : -1;
      delete p;
      return result;
    },
    [](void*) { note("osg_register_popup()"); },
    [] { note("osg_unregister_popup()"); },
    [] { note("osg_clear_screen()"); },
    [](int single, int ntsc) {
      note("osg_set_layout_regs", {single, ntsc});
    },
    // live drawing
    [](int mode, uint32_t flags) {
      note("draw_live_layout", {mode, flags});
    },
    [](int mode, int tile, int ch, int cursor, int clear, uint32_t flags) {
      note("draw_live_tile", {mode, tile, ch, cursor, clear, flags});
    },
    [](int on, int layout) {
      note("draw_split_borders", {on, layout});
    },
    [](int show) { note("draw_autoseq_icon", {show}); },
    [](int show) { note("draw_freeze_icon", {show}); },
    [](int place, int show) {
      note("draw_zoom_icon", {place, show});
    },
    [](int show) { note("draw_full_icon", {show}); },
    [](int show) { note("draw_fan_fail_icon", {show}); },
    [](int icon, int show) {
      note("draw_state_icon", {icon, show});
    },
    [] { note("refresh_rec_lock_icon()"); },
    [] { note("clear_live_clock()"); },
    [](int force) { note("update_live_clock", {force}); },
    [](int on) { note("set_live_clock_run", {on}); },
    [] { note("load_live_bitmaps()"); },
    [] { note("start_live_osd_thread()"); },
    // PTZ line and system keyboard
    [](int ch, int cmd, int param, int mode) {
      note("ptz_cmd", {ch, cmd, param, mode});
      return 0;
    },
    [] {
      note("ptz_key_delay()");
      real().ptz_key_delay();
    },
    [](int item, int value) {
      note("skbd_send_state", {item, value});
      return 0;
    },
    [] { note("skbd_enter_ptz_mode()"); },
    // live cursor and tile maps
    [](dvr_message* m, int mode) {
      note("handle_cursor_key", {static_cast<long long>(m->id), mode});
      if (g_fakes.cursor_key) g_fakes.cursor_key(m, mode);
    },
    [](int on) { note("ptz_tile_mark", {on}); },
    [](dvr_message* m) { note("show_pb_live_tiles", {static_cast<long long>(m->p1)}); },
    // live auto sequences
    [] { note("start_autoseq()"); },
    [] { note("stop_autoseq()"); },
    [] { note("toggle_seq_audio()"); },
    // event monitoring
    [](dvr_message* m) {
      if (g_fakes.real_events) return real().handle_event_monitoring(m);
      note("handle_event_monitoring", {static_cast<long long>(m->id), static_cast<long long>(m->p1)});
      return 0;
    },
    [](int camera, int full) {
      if (g_fakes.real_events) return real().show_event_screen(camera, full);
      note("show_event_screen", {camera, full});
    },
    [](int camera) {
      if (g_fakes.real_events) return real().handler_msg_change_rec_info(camera);
      note("handler_msg_change_rec_info", {camera});
    },
    // firmware upgrade
    [] {
      note("swupgrade_from_upload()");
      return g_fakes.swupgrade_result;
    },
};

// The system popups the controller opens are real screens: the reboot popup
// pauses the sub-systems, starts its time-out thread and draws; the fan popup
// draws and cancels the live modes.  Here they are opened as records only
// (their callbacks are tested in the screen harness, tests/dvrcore/menu), so
// the controller's own calls stay what these tests see.
struct inert_screen {
  menu_desc* record;
  menu_desc saved;
};
inert_screen g_inert[2];

void make_system_popups_inert() {
  menu_desc* const screens[2] = {get_reboot_popup_menu(), get_fan_popup_menu()};
  for (int i = 0; i < 2; ++i) {
    g_inert[i] = {screens[i], *screens[i]};
    screens[i]->initfunc = nullptr;
    screens[i]->enterfunc = nullptr;
    screens[i]->exitfunc = nullptr;
    screens[i]->action = nullptr;
    screens[i]->draw = nullptr;
  }
}

void restore_system_popups() {
  for (inert_screen& s : g_inert)
    if (s.record != nullptr) *s.record = s.saved;
}

std::string hex2(unsigned v) {
  char b[4];
  std::snprintf(b, sizeof b, "%02x", v & 0xFF);
  return b;
}
}  // namespace

live_fakes& live_test::fakes() { return g_fakes; }

std::string live_test::screen_name(const menu_desc* m) {
  if (m == nullptr) return "none";
  if (m == get_reboot_popup_menu()) return "reboot";
  if (m == get_fan_popup_menu()) return "fan";
  if (m == get_ptz_popup_menu()) return "ptz_popup";
  if (m == get_ptz_function_menu()) return "ptz_function";
  if (m == get_diag_menu()) return "diag";
  if (m == get_search_menu()) return "search";
  if (m == get_search_event_menu()) return "search_event";
  return "screen";
}

void live_test::SetUp() {
  clock_ = &sb_.fake_clock();
  micom_ = sim_micom_install();
  micom_->set_report_period_ms(0);
  commdev_ = sim_commdev_install("");

  sysconf_record* conf = getconf_ptr();
  std::memset(static_cast<void*>(conf), 0, sizeof *conf);
  load_default_sysconf(conf);
  sysstat* st = getstat_ptr();
  std::memset(static_cast<void*>(st), 0, sizeof *st);
  sysstat_load_start_values();
  st->no_hdd = first_hdd_init() == 0 ? 0 : 1;

  g_fakes = live_fakes();
  make_system_popups_inert();
  live_set_ops(&kRecorder);
  live_reset();
  controller_actions_reset();
  menu_control_init();
  sched_svc_reset();
  event_monitoring_reset();
  mux_alarm_out_reset_cache();

  static const control_getter kNoControls[] = {nullptr};
  controller_reset();
  controller_set_control_table(kNoControls);
  // The start-up wiring of the upward hooks (the controller's screen and
  // post-dispatch, the event state's alarm indicator), without its controls.
  main_install_hooks();
  controller_set_control_table(kNoControls);
  controller_init();
  forget();
}

void live_test::TearDown() {
  live_wait_icon_threads();
  controller_actions_reset();
  menu_control_init();
  live_set_ops(nullptr);
  sched_svc_reset();
  event_monitoring_reset();
  mux_alarm_out_reset_cache();
  controller_reset();
  controller_set_control_table(nullptr);
  controller_set_menu_hook(nullptr);
  controller_set_post_dispatch_hook(nullptr);
  sysstat_set_event_state_hook(nullptr);
  skbd_set_autoseq_hook(nullptr);
  g_fakes = live_fakes();
  restore_system_popups();
}

void live_test::press(uint32_t id, uintptr_t p1, uintptr_t p2, uintptr_t p3) {
  ASSERT_EQ(send_message(id, p1, p2, p3, 0), 0) << get_msg_name(id);
  ASSERT_EQ(controller_dispatch_one(0), 0);
}

void live_test::drain() {
  while (controller_dispatch_one(0) == 0) {
  }
}

std::vector<std::string> live_test::calls() {
  std::lock_guard<std::mutex> g(g_lock);
  std::vector<std::string> out;
  out.swap(g_calls);
  return out;
}

std::vector<std::vector<uint8_t>> live_test::frame_bytes() {
  std::vector<std::vector<uint8_t>> out;
  for (const sim_micom::log_entry& e : micom_->take_log())
    if (!e.reset) out.push_back(e.bytes);
  return out;
}

std::vector<std::string> live_test::frames() {
  std::vector<std::string> out;
  for (const std::vector<uint8_t>& b : frame_bytes())
    out.push_back(hex2(b[0]) + " " + hex2(b[1]) + " " + hex2(b[2]) + " " + hex2(b[3]));
  return out;
}

std::vector<std::string> live_test::outputs() {
  std::vector<std::string> out;
  for (const sim_commdev::log_entry& e : commdev_->take_log()) out.push_back(e.name + " " + std::to_string(e.value));
  return out;
}

void live_test::forget() {
  calls();
  micom_->clear_log();
  commdev_->take_log();
}
