/*
 * Drives the controller's message queue and dispatch through a table of recording controls that
 * have the real table's names and flags, and checks what each control receives and in what order.
 * The fixture pins the time zone and clock, installs the start-up hooks and popup actions that
 * need no display, then resets the controller and installs the recording table. Teardown stops the
 * network threads, clears the hooks and event state the start-up wiring set, and restores the
 * status and configuration flags the tests change. The tests cover the message-name table, init
 * and registration order, per-message dispatch order, the diagnostics and key-lock filters,
 * per-key queue counts, full-queue behaviour, the main loop's stop, the service key sequence, the
 * key log with its rollover and file failures, and two fatal checks.
 */
#include "main_controller.h"
#include "main_controller_testing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "hal_mux_micom_api_testing.h"
#include "main_control_table.h"
#include "main_event_testing.h"
#include "main_hooks.h"
#include "main_live_ops_testing.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "menu_control.h"
#include "mid_osg_popup.h"
#include "mid_util_first_hdd.h"
#include "net_api_testing.h"
#include "net_connect_testing.h"
#include "plat_fs.h"
#include "plat_fs_testing.h"
#include "test_net.h"
#include "test_sandbox.h"

namespace {
// Controls that record what they receive, with the flags of the real table.
std::vector<std::string> g_seen;
// Names in the order the controls' init functions ran; g_seen gets one "name:id" entry per handler
// call, in call order.
std::vector<std::string> g_inits;

// One type per index, so each instantiation owns a separate static desc; init and handler append
// using desc.name, and the handler returns 1 for every message.
template <int N>
struct fake_control {
  static control_desc desc;
  static void init() { g_inits.push_back(desc.name); }
  static int handler(dvr_message* m) {
    g_seen.push_back(std::string(desc.name) + ":" + std::to_string(m->id));
    return 1;
  }
  // Has the control_getter shape, so its address can go straight into kFakeTable.
  static const control_desc* get() { return &desc; }
};
template <>
control_desc fake_control<0>::desc = {"menu", 3, fake_control<0>::init, fake_control<0>::handler};
template <>
control_desc fake_control<1>::desc = {"recorder", 0, fake_control<1>::init, fake_control<1>::handler};
template <>
control_desc fake_control<2>::desc = {"player", 1, fake_control<2>::init, fake_control<2>::handler};
template <>
control_desc fake_control<3>::desc = {"bakcup", 0, fake_control<3>::init, fake_control<3>::handler};
template <>
control_desc fake_control<4>::desc = {"network", 0, fake_control<4>::init, fake_control<4>::handler};
// ptz has an init but no handler: its init still runs, yet it is missing from the registry of six.
template <>
control_desc fake_control<5>::desc = {"ptz", 0, fake_control<5>::init, nullptr};
template <>
control_desc fake_control<6>::desc = {"skbd", 0, fake_control<6>::init, fake_control<6>::handler};
// A getter that yields no descriptor; InitRunsEveryInitInOrder shows its slot is skipped with no
// init and no registration.
const control_desc* absent_control() { return nullptr; }

// The post-dispatch actions with stand-in popup records: this program has no
// display (the boxes themselves are drawn and tested in the screen harness).
const live_ops& popup_stand_ins() {
  // The static record outlives SetUp, so the pointer given to live_set_ops stays valid for the
  // whole test; the lambdas are simply reassigned on each call.
  static live_ops ops = live_default_ops();
  // Allocates a record holding only the kind; it stays owned by the caller until popup_close
  // deletes it.
  ops.popup_init = [](const char16_t* const*, int, void*, int kind, int) {
    popup_rec* p = new popup_rec{};
    p->kind = kind;
    return p;
  };
  ops.popup_close = [](popup_rec* p) {
    // A null record closes with -1; otherwise the result stored in the record is returned.
    const int result = p != nullptr ? p->result : -1;
    delete p;
    return result;
  };
  ops.osg_register_popup = [](void*) {};
  ops.osg_unregister_popup = [] {};
  return ops;
}

// Table order fixes dispatch order: menu, recorder, the absent slot, player, bakcup, network, ptz,
// skbd; the trailing nullptr ends the table.
const control_getter kFakeTable[] = {
    fake_control<0>::get, fake_control<1>::get, absent_control,
    fake_control<2>::get, fake_control<3>::get, fake_control<4>::get,
    fake_control<5>::get, fake_control<6>::get, nullptr,
};

class Controller : public ::testing::Test {
 protected:
  void SetUp() override {
    // With UTC the key log's timestamps come out the same on any host, as "2023-11-14 22:13:20"
    // for this clock.
    setenv("TZ", "UTC0", 1);
    tzset();
    sb_.fake_clock(1'700'000'000);  // 2023-11-14 22:13:20 UTC
    first_hdd_init();
    g_seen.clear();
    g_inits.clear();
    main_install_hooks();  // the open screen and the post-dispatch actions, as at start-up
    live_set_ops(&popup_stand_ins());
    // The reset comes before the table is set, so controller_init reads the recording table.
    controller_reset();
    controller_set_control_table(kFakeTable);
  }
  void TearDown() override {
    // The built-in table's network init starts the network threads: they
    // must not outlive this test's sandbox.
    EXPECT_EQ(net_threads_stop(), 0);
    controller_reset();
    // Leaves the controller holding no pointer into this file's table.
    controller_set_control_table(nullptr);
    live_set_ops(nullptr);
    // These flags are set directly by tests and nothing else puts them back.
    getstat_ptr()->diag_mode = 0;
    getstat_ptr()->popup_busy = 0;
    getconf_system_ptr()->key_lock = 0;
    menu_exit();
    // The start-up wiring made events act (event monitoring, the alarm
    // indicator): later tests of this program expect a bare controller and
    // no event left in the status record, the timer slots or the outputs.
    controller_set_menu_hook(nullptr);
    controller_set_post_dispatch_hook(nullptr);
    sysstat_set_event_state_hook(nullptr);
    event_monitoring_reset();
    mux_alarm_out_reset_cache();
  }
  // Dispatches everything now waiting.
  int drain() {
    // Counts dispatches until controller_dispatch_one reports nothing taken.
    int n = 0;
    while (controller_dispatch_one(0) == 0) ++n;
    return n;
  }
  // Reads the key log through the sandbox's host path.
  std::string key_log() { return test_sandbox::read_file(sb_.host("/mnt/hda1/log/key.log")); }

  test_sandbox sb_;
};

// Ids index the name table up to msg_end; anything past it, up to UINTPTR_MAX, maps to
// msg_unknown.
TEST_F(Controller, NameTableCoversEveryId) {
  EXPECT_STREQ(get_msg_name(msg_begin), "msg_begin");
  EXPECT_STREQ(get_msg_name(37), "msg_jog_clockwize");
  EXPECT_STREQ(get_msg_name(msg_key_max), "msg_key_max");
  EXPECT_STREQ(get_msg_name(119), "msg_saa7115_reset");
  EXPECT_STREQ(get_msg_name(137), "msg_hdd_defect");
  EXPECT_STREQ(get_msg_name(138), "msg_end");
  EXPECT_STREQ(get_msg_name(139), "msg_unknown");
  EXPECT_STREQ(get_msg_name(UINTPTR_MAX), "msg_unknown");
}

// ptz appears among the inits but not among the six registered handlers; the absent slot appears
// in neither.
TEST_F(Controller, InitRunsEveryInitInOrderAndRegistersHandlers) {
  ASSERT_EQ(controller_init(), 0);
  EXPECT_EQ(g_inits, (std::vector<std::string>{"menu", "recorder", "player", "bakcup", "network", "ptz", "skbd"}));
  const control_desc* reg[MAX_CONTROLS];
  ASSERT_EQ(controller_registry(reg, MAX_CONTROLS), 6);
  const char* names[] = {"menu", "recorder", "player", "bakcup", "network", "skbd"};
  for (int i = 0; i < 6; ++i) EXPECT_STREQ(reg[i]->name, names[i]);
}

// The built-in table yields the same six names and flags as the recording table, which is what
// lets the other tests stand in for it.
TEST_F(Controller, BuiltInTableRegistersTheSixControls) {
  controller_set_control_table(main_control_table());
  ASSERT_EQ(controller_init(), 0);
  const control_desc* reg[MAX_CONTROLS];
  ASSERT_EQ(controller_registry(reg, MAX_CONTROLS), 6);
  const char* names[] = {"menu", "recorder", "player", "bakcup", "network", "skbd"};
  const uint32_t flags[] = {3, 0, 1, 0, 0, 0};
  for (int i = 0; i < 6; ++i) {
    EXPECT_STREQ(reg[i]->name, names[i]);
    EXPECT_EQ(reg[i]->flags, flags[i]) << names[i];
  }
}

// Each message reaches all six controls before the next message starts: ids 62 and 23 are
// msg_evt_alarm_in and msg_key_menu as sent.
TEST_F(Controller, DispatchesEveryMessageToEveryControlInTableOrder) {
  ASSERT_EQ(controller_init(), 0);
  ASSERT_EQ(send_message(msg_evt_alarm_in, 0x5, 0, 0, 1), 0);
  ASSERT_EQ(send_message(msg_key_menu, 0, 0, 0, 1), 0);
  EXPECT_EQ(drain(), 2);
  EXPECT_EQ(g_seen,
            (std::vector<std::string>{"menu:62", "recorder:62", "player:62", "bakcup:62", "network:62", "skbd:62",
                                      "menu:23", "recorder:23", "player:23", "bakcup:23", "network:23", "skbd:23"}));
}

// Which controls see a key and a non-key message in each filter state.
TEST_F(Controller, DiagnosticsAndKeyLockFilterKeysOnly) {
  struct row {
    int diag, lock;
    uint32_t id;
    std::vector<std::string> expect;
  };
  const std::vector<std::string> all = {"menu", "recorder", "player", "bakcup", "network", "skbd"};
  // Diagnostics alone lets keys through to menu and player, the two controls with non-zero flags;
  // key lock, with or without diagnostics, leaves only menu; non-key messages reach every control.
  const row rows[] = {
      {0, 0, msg_key_menu, all},      {1, 0, msg_key_menu, {"menu", "player"}},
      {0, 1, msg_key_menu, {"menu"}}, {1, 1, msg_key_menu, {"menu"}},
      {2, 7, msg_begin, {"menu"}},                               // any non-zero value is on; id 0 is a key
      {1, 1, msg_evt_alarm_in, all},  {1, 0, msg_key_max, all},  // 60 is not a key message
  };
  ASSERT_EQ(controller_init(), 0);
  for (const row& r : rows) {
    getstat_ptr()->diag_mode = r.diag;
    getconf_system_ptr()->key_lock = r.lock;
    g_seen.clear();
    ASSERT_EQ(send_message(r.id, 0, 0, 0, 0), 0);
    ASSERT_EQ(drain(), 1);
    std::vector<std::string> expect;
    for (const auto& n : r.expect) expect.push_back(n + ":" + std::to_string(r.id));
    EXPECT_EQ(g_seen, expect) << "diag " << r.diag << " lock " << r.lock << " id " << r.id;
  }
}

// Worked count: num5 is accepted twice and refused (2) the third time, the remote id once then
// refused (1), and the five motion events are never limited, so 8 are queued. One take leaves 7, a
// new num5 fits again, and drain returns 8 with every key count back to 0.
TEST_F(Controller, KeyThrottleKeepsTwoCopiesAndOneRemoteId) {
  ASSERT_EQ(controller_init(), 0);
  EXPECT_EQ(send_message(msg_key_num5, 0, 0, 0, 0), 0);
  EXPECT_EQ(send_message(msg_key_num5, 0, 0, 1, 0), 0);
  EXPECT_EQ(send_message(msg_key_num5, 0, 0, 1, 1), 2);
  EXPECT_EQ(controller_key_count(msg_key_num5), 2);
  EXPECT_EQ(send_message(msg_key_remocon_id, 3, 0, 0, 0), 0);
  EXPECT_EQ(send_message(msg_key_remocon_id, 3, 0, 0, 0), 1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(send_message(msg_evt_motion_detect, 1, 0, 0, 0), 0);
  ASSERT_EQ(controller_dispatch_one(0), 0);  // one num5 taken
  EXPECT_EQ(controller_key_count(msg_key_num5), 1);
  EXPECT_EQ(send_message(msg_key_num5, 0, 0, 0, 0), 0);
  EXPECT_EQ(drain(), 8);
  for (uint32_t id = 0; id < msg_key_max; ++id) EXPECT_EQ(controller_key_count(id), 0);
}

TEST_F(Controller, FailedTryPutGivesTheKeyCountBack) {
  ASSERT_EQ(controller_init(), 0);
  // Non-waiting sends fill the queue with non-key messages, so every key send after this finds it
  // full.
  for (int i = 0; i < CONTROLLER_QUEUE_DEPTH; ++i) ASSERT_EQ(send_message(msg_fan_info, 0, 0, 0, 0), 0);
  EXPECT_EQ(send_message(msg_key_rec, 0, 0, 0, 0), -1);
  EXPECT_EQ(send_message(msg_key_rec, 0, 0, 0, 0), -1);
  EXPECT_EQ(send_message(msg_key_rec, 0, 0, 0, 0), -1);
  // Three refused puts leave the count at 0, so each failure gives back its increment.
  EXPECT_EQ(controller_key_count(msg_key_rec), 0);
  ASSERT_EQ(controller_dispatch_one(0), 0);
  EXPECT_EQ(send_message(msg_key_rec, 0, 0, 0, 0), 0);
  EXPECT_EQ(controller_key_count(msg_key_rec), 1);
}

// A waiting send on the controller's own thread never blocks on a full
// queue: the message is kept and dispatched, in order, before the next take.
TEST_F(Controller, OwnWaitingPostsNeverBlockAndKeepTheirOrder) {
  ASSERT_EQ(controller_init(), 0);
  for (int i = 0; i < CONTROLLER_QUEUE_DEPTH; ++i) ASSERT_EQ(send_message(msg_fan_info, i, 0, 0, 0), 0);
  // Waiting sends from this thread on a full queue return at once instead of blocking; the key
  // count still rises for msg_key_menu.
  EXPECT_EQ(send_message(msg_diag_start, 0, 0, 0, 1), 0);
  EXPECT_EQ(send_message(msg_key_menu, 0, 0, 0, 1), 0);
  EXPECT_EQ(send_message(msg_menu_reboot, 0, 0, 0, 1), 0);
  EXPECT_EQ(controller_key_count(msg_key_menu), 1);
  EXPECT_EQ(drain(), CONTROLLER_QUEUE_DEPTH + 3);
  std::vector<std::string> menu_seen;
  for (const auto& s : g_seen)
    if (s.rfind("menu:", 0) == 0) menu_seen.push_back(s);
  ASSERT_EQ(menu_seen.size(), static_cast<size_t>(CONTROLLER_QUEUE_DEPTH + 3));
  // The three kept messages come out first, in send order (134, 23, 135), ahead of the queued
  // msg_fan_info messages, whose first is 112.
  EXPECT_EQ(menu_seen[0], "menu:134");
  EXPECT_EQ(menu_seen[1], "menu:23");
  EXPECT_EQ(menu_seen[2], "menu:135");
  EXPECT_EQ(menu_seen[3], "menu:112");
  EXPECT_EQ(controller_key_count(msg_key_menu), 0);
}

TEST_F(Controller, PostBeforeInitWaitsForTheQueue) {
  // A waiting send made before the queue exists; it must return 0 once controller_init creates the
  // queue.
  std::thread early([] { EXPECT_EQ(send_message(msg_key_num3, 0, 0, 0, 1), 0); });
  // The sender sleeps a second at a time on the fake clock until the queue
  // exists.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(controller_init(), 0);
  early.join();
  EXPECT_EQ(controller_key_count(msg_key_num3), 1);
  EXPECT_EQ(drain(), 1);
  EXPECT_EQ(controller_key_count(msg_key_num3), 0);
}

TEST_F(Controller, MainLoopRunsUntilStopped) {
  ASSERT_EQ(controller_init(), 0);
  // Every message here is a waiting send from another thread; controller_stop_loop comes last, so
  // all 101 posts are queued before the stop.
  std::thread producer([] {
    for (int i = 0; i < 100; ++i) send_message(msg_ontimer, i, 0, 0, 1);
    send_message(msg_backup_progress, 0, 0, 0, 1);
    controller_stop_loop();
  });
  controller_main_loop();
  producer.join();
  // The loop stops at the wake-up it was sent; what came before it ran.
  EXPECT_EQ(g_seen.size(), 101u * 6);
  EXPECT_EQ(g_seen.back(), "skbd:129");
}

// Service sequence: ZOOM FREEZE ZOOM FREEZE AUDIO, then 1 or 2.
constexpr uint32_t kSeq[] = {msg_key_zoom, msg_key_freeze, msg_key_zoom, msg_key_freeze, msg_key_audio};

TEST_F(Controller, ServiceSequenceTable) {
  struct row {
    const char* what;
    std::vector<uint32_t> ids;
    int consumed_last;  // the last id was consumed
    // How many keys of the sequence are matched after the row, 0 to 5.
    int state_after;
  };
  const row rows[] = {
      {"five keys", {kSeq[0], kSeq[1], kSeq[2], kSeq[3], kSeq[4]}, 0, 5},
      {"final 1", {kSeq[0], kSeq[1], kSeq[2], kSeq[3], kSeq[4], msg_key_num1}, 1, 0},
      {"mismatch restarts", {kSeq[0], kSeq[1], msg_key_up}, 0, 0},
      {"mismatch then again", {kSeq[0], msg_key_up, kSeq[0], kSeq[1]}, 0, 2},
      {"events keep the state", {kSeq[0], kSeq[1], msg_evt_motion_detect, msg_ontimer}, 0, 2},
      {"wrong final", {kSeq[0], kSeq[1], kSeq[2], kSeq[3], kSeq[4], msg_key_num3}, 0, 0},
      {"final too early", {kSeq[0], kSeq[1], msg_key_num1}, 0, 0},
  };
  ASSERT_EQ(controller_init(), 0);
  for (const row& r : rows) {
    controller_reset();
    // A fresh controller per row, so every row starts from state 0.
    ASSERT_EQ(controller_init(), 0);
    for (uint32_t id : r.ids) ASSERT_EQ(send_message(id, 0, 0, 0, 0), 0) << r.what;
    g_seen.clear();
    // Dispatches exactly the messages sent; a message posted by a final key stays queued and is
    // not counted here.
    for (size_t i = 0; i < r.ids.size(); ++i) ASSERT_EQ(controller_dispatch_one(0), 0);
    const std::string last = "menu:" + std::to_string(r.ids.back());
    // Only the last six entries are searched, the most one message produces with six controls;
    // "consumed" means menu never saw the last id.
    const bool seen_last = !g_seen.empty() && std::find(g_seen.end() - std::min<size_t>(6, g_seen.size()), g_seen.end(),
                                                        last) != g_seen.end();
    EXPECT_EQ(!seen_last, r.consumed_last == 1) << r.what;
    EXPECT_EQ(controller_service_state(), r.state_after) << r.what;
  }
}

// Each round dispatches seven messages: six keys plus the posted msg_menu_reboot (135); num2
// itself never reaches menu. The marker exists after the first round and is gone after the second,
// so each num2 flips it; num1 posts 134 instead.
TEST_F(Controller, ServiceSequenceFinalKeysPostAndToggleTheVariantMarker) {
  ASSERT_EQ(controller_init(), 0);
  const std::string marker = sb_.host("/root/support_q9");
  for (int round = 0; round < 2; ++round) {
    for (uint32_t id : kSeq) send_message(id, 0, 0, 0, 0);
    send_message(msg_key_num2, 0, 0, 0, 0);
    g_seen.clear();
    EXPECT_EQ(drain(), 7);  // six keys and the posted msg_menu_reboot
    EXPECT_EQ(std::count(g_seen.begin(), g_seen.end(), "menu:2"), 0);
    EXPECT_EQ(std::count(g_seen.begin(), g_seen.end(), "menu:135"), 1);
    struct stat st;
    EXPECT_EQ(::stat(marker.c_str(), &st) == 0, round == 0) << "round " << round;
  }
  for (uint32_t id : kSeq) send_message(id, 0, 0, 0, 0);
  send_message(msg_key_num1, 0, 0, 0, 0);
  g_seen.clear();
  EXPECT_EQ(drain(), 7);
  EXPECT_EQ(std::count(g_seen.begin(), g_seen.end(), "menu:134"), 1);
  EXPECT_EQ(std::count(g_seen.begin(), g_seen.end(), "menu:1"), 0);
}

TEST_F(Controller, ServiceSequenceOnlyInLiveViewWithoutPopup) {
  ASSERT_EQ(controller_init(), 0);
  for (int i = 0; i < 4; ++i) send_message(kSeq[i], 0, 0, 0, 0);
  drain();
  EXPECT_EQ(controller_service_state(), 4);
  getstat_ptr()->popup_busy = 1;
  // Four matched keys drop to 0 while popup_busy is set, even on a non-key message.
  send_message(msg_ontimer, 0, 0, 0, 0);  // even a non-key message resets it
  drain();
  EXPECT_EQ(controller_service_state(), 0);
  getstat_ptr()->popup_busy = 0;
  // Static, so the pointer handed to menu_change stays valid until TearDown's menu_exit.
  static menu_desc screen = {};
  for (int i = 0; i < 5; ++i) send_message(kSeq[i], 0, 0, 0, 0);
  drain();
  EXPECT_EQ(controller_service_state(), 5);
  menu_change(&screen);
  send_message(msg_key_num1, 0, 0, 0, 0);
  g_seen.clear();
  drain();
  EXPECT_EQ(controller_service_state(), 0);
  // Off the live view a complete sequence is dropped: num1 reaches the controls and the state
  // returns to 0.
  EXPECT_EQ(g_seen.front(), "menu:1");  // reached the controls, not consumed
}

TEST_F(Controller, KeyLogHasOneLinePerKeyTaken) {
  ASSERT_EQ(controller_init(), 0);
  send_message(msg_begin, 0, 0, 0, 0);
  send_message(msg_evt_alarm_in, 1, 0, 0, 0);
  send_message(msg_key_shutdown, 0, 0, 0, 0);
  getstat_ptr()->diag_mode = 1;  // filtered keys are logged as well
  send_message(msg_key_rec, 0, 0, 0, 0);
  drain();
  // controller_init writes "system start"; msg_begin (id 0, a key as the filter rows show) and
  // both keys are logged, but the alarm event is not.
  EXPECT_EQ(key_log(),
            "2023-11-14 22:13:20,  system start\n"
            "2023-11-14 22:13:20,  msg_begin\n"
            "2023-11-14 22:13:20,  msg_key_shutdown\n"
            "2023-11-14 22:13:20,  msg_key_rec\n");
  struct stat st;
  ASSERT_EQ(::stat(sb_.host("/mnt/hda1/log/key.log").c_str(), &st), 0);
  // The log file is created with mode 0644.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(Controller, KeyLogRollsOverAboveFiveMegabytes) {
  const std::string log = sb_.host("/mnt/hda1/log/key.log");
  // One size exactly at KEY_LOG_LIMIT and one a byte over; the backup is removed first so each
  // pass sees only its own rollover.
  for (off_t size : {static_cast<off_t>(KEY_LOG_LIMIT), static_cast<off_t>(KEY_LOG_LIMIT) + 1}) {
    controller_reset();
    ::unlink((log + "_bk").c_str());
    test_sandbox::write_file(log, std::string(static_cast<size_t>(size), 'k'));
    ASSERT_EQ(controller_init(), 0);
    const std::string now = key_log();
    if (size == static_cast<off_t>(KEY_LOG_LIMIT)) {
      // Exactly at the limit: no copy, the line is appended.
      EXPECT_EQ(now.size(), static_cast<size_t>(size) + 35);
      struct stat st;
      EXPECT_NE(::stat((log + "_bk").c_str(), &st), 0);
    } else {
      // Over the limit the whole old file moves to key.log_bk and the log restarts with the start
      // line.
      EXPECT_EQ(now, "2023-11-14 22:13:20,  system start\n");
      EXPECT_EQ(test_sandbox::read_file(log + "_bk"), std::string(static_cast<size_t>(size), 'k'));
    }
  }
}

TEST_F(Controller, KeyLogIsOffWithoutAFirstDisk) {
  // Without a first disk no log file is created, yet dispatch works; the flag is put back here
  // because TearDown does not.
  getstat_ptr()->no_hdd = 1;
  ASSERT_EQ(controller_init(), 0);
  send_message(msg_key_menu, 0, 0, 0, 0);
  EXPECT_EQ(drain(), 1);
  struct stat st;
  EXPECT_NE(::stat(sb_.host("/mnt/hda1/log/key.log").c_str(), &st), 0);
  getstat_ptr()->no_hdd = 0;
}

// The key log's file failing: an open that fails leaves the log off and the
// controller working; a failed write loses that line only; a failed flush
// loses nothing.
TEST_F(Controller, KeyLogFileFailuresLoseNoMoreThanTheLineAtHand) {
  {
    // The fault list lasts only as long as this scope.
    plat_fs_fault_scope scope;
    plat_fs_add_fault({plat_fs_op::open, "/mnt/hda1/log/key.log", 1, EACCES, false});
    ASSERT_EQ(controller_init(), 0);
    send_message(msg_key_menu, 0, 0, 0, 0);
    EXPECT_EQ(drain(), 1);
    EXPECT_EQ(plat_fs_fault_hits(), 1);
  }
  // The failed open leaves no log file behind, and the key was still dispatched.
  EXPECT_FALSE(plat_exists("/mnt/hda1/log/key.log"));

  controller_reset();
  controller_set_control_table(kFakeTable);
  plat_fs_fault_scope scope;
  // "system start" is the first write, so the second write, the msg_key_rec line, is the one lost;
  // the fsync failure loses nothing, so msg_key_menu remains.
  plat_fs_add_fault({plat_fs_op::write, "/mnt/hda1/log/key.log", 2, EIO, false});
  plat_fs_add_fault({plat_fs_op::fsync, "/mnt/hda1/log/key.log", 1, EIO, true});
  ASSERT_EQ(controller_init(), 0);  // writes "system start"
  send_message(msg_key_rec, 0, 0, 0, 0);
  send_message(msg_key_menu, 0, 0, 0, 0);
  drain();
  EXPECT_GE(plat_fs_fault_hits(), 2);
  EXPECT_EQ(key_log(),
            "2023-11-14 22:13:20,  system start\n"
            "2023-11-14 22:13:20,  msg_key_menu\n");
}

using ControllerDeathTest = Controller;

TEST_F(ControllerDeathTest, KeyCountOutOfRangeHaltsWithCode3) {
  ASSERT_EQ(controller_init(), 0);
  // msg_key_play was never posted, so its count is 0 and finishing it would go below zero; the
  // process exits with code 3.
  const dvr_message never_posted = {msg_key_play, 0, 0, 0};
  EXPECT_EXIT(msg_key_count_done(&never_posted), ::testing::ExitedWithCode(3), "");
}

TEST_F(ControllerDeathTest, IdOutsideTheEnumerationAborts) {
  const dvr_message bad = {msg_end, 0, 0, 0};
  // msg_end lies past the last valid id; the pattern accepts either the program's message or a
  // failed assertion, while msg_hdd_defect, the last valid id, checks out as 0.
  EXPECT_DEATH(msg_valid_check(&bad), "message string must be revised!|Assertion");
  const dvr_message good = {msg_hdd_defect, 0, 0, 0};
  EXPECT_EQ(msg_valid_check(&good), 0);
}
}  // namespace
