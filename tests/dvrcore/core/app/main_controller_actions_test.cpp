// The controller's own actions after the controls: modal notices, key lock,
// system messages and function keys, the disc tray, the PTZ idle timer.  For
// a state and a message: status changes, microcontroller frames, board
// outputs, screen calls and PTZ commands.
#include <cstring>
#include <string>
#include <vector>

#include "hal_mux_micom.h"
#include "hal_skbd.h"
#include "live_fixture.h"
#include "main_controller_actions.h"
#include "main_controller_actions_testing.h"
#include "main_sched.h"
#include "main_sched_testing.h"
#include "main_sysconf.h"
#include "main_sysconf_file.h"
#include "main_sysstat.h"
#include "menu_control.h"
#include "menu_popup_passwd2.h"
#include "menu_popup_reboot.h"
#include "mid_fman_storage_api.h"
#include "mid_osg_live.h"
#include "mid_osg_popup.h"
#include "mid_storage_main.h"
#include "mid_storage_main_testing.h"
#include "plat_fs.h"
#include "ptz_control.h"
#include "sim_storage.h"
#include "sim_storage_cmds.h"

namespace {

using S = std::vector<std::string>;

// Fixture for the controller's own actions, with a status accessor and helpers that build expected
// microcontroller frames in the same text form frames() returns.
class controller_actions : public live_test {
 protected:
  sysstat* st() { return getstat_ptr(); }
  // Lowercase two-digit hex, space separated, e.g. frame(0x20, 1) gives "20 01 00 00"; the 11
  // characters and the terminator fit the 16-byte buffer.
  static std::string frame(int code, int b1 = 0, int b2 = 0, int b3 = 0) {
    char b[16];
    std::snprintf(b, sizeof b, "%02x %02x %02x %02x", code, b1, b2, b3);
    return b;
  }
  // Frames of the alarm indicator blinking n times.
  static S blinks(int n) {
    S s;
    // Each blink is an on frame followed by an off frame, so blinks(3) gives six frames
    // alternating "20 01 00 00" and "20 00 00 00".
    for (int i = 0; i < n; ++i) {
      s.push_back(frame(0x20, 1));
      s.push_back(frame(0x20, 0));
    }
    return s;
  }
};

// ---- key lock and the modal notices ----------------------------------------------------

TEST_F(controller_actions, UnderTheKeyLockEveryKeyAsksForThePassword) {
  getconf_system_ptr()->key_lock = 1;
  st()->mux_mode = DISPLAY_16;
  // Every id in [msg_key_num1, msg_key_max) is pressed in turn, and each must yield exactly the
  // key-lock password popup and no other recorded call.
  for (uint32_t id = msg_key_num1; id < msg_key_max; ++id) {
    SCOPED_TRACE(get_msg_name(id));
    press(id);
    EXPECT_EQ(calls(), S({call("start_password_popup", {PASSWD_PURPOSE_KEY_LOCK})}));
  }
  EXPECT_EQ(getstat_mux_mode(), DISPLAY_16);  // no live key acted
  EXPECT_EQ(frames(), S());
  // Not a key: events are still handled.
  press(msg_evt_alarm_in, 1);
  EXPECT_EQ(calls(), S({call("handle_event_monitoring", {msg_evt_alarm_in, 1})}));
  // msg_begin is neither a key nor an event, so it leaves no record.
  press(msg_begin);
  EXPECT_EQ(calls(), S());
  // Only the value 1 locks, and only the live view.
  getconf_system_ptr()->key_lock = 2;
  // With key_lock 2 the MODE key acts again: the layout steps from DISPLAY_16 to DISPLAY_9.
  press(msg_key_mode);
  EXPECT_EQ(getstat_mux_mode(), DISPLAY_9);
  getconf_system_ptr()->key_lock = 1;
  // A zero-filled screen record whose address stays valid for the whole test, since the screen
  // framework keeps it while it is open.
  static menu_desc screen = {};
  menu_change(&screen);
  // Drops the menu_change record so the next check sees only what MODE does while a screen is
  // open.
  calls();
  press(msg_key_mode);
  EXPECT_EQ(calls(), S());
  // Closes the screen again so the teardown does not find it open.
  menu_exit();
}

TEST_F(controller_actions, TheClockNoticeTakesEveryMessageUntilMenuOrEnter) {
  // rtc_fail is 0 from the start values, so this start-up message shows no notice.
  press(msg_system_init_done);  // a valid clock: nothing
  EXPECT_FALSE(controller_actions_startup_notice_shown());
  EXPECT_EQ(calls(), S());

  st()->rtc_fail = 1;
  // The notice pauses before it appears; on the fixture's clock this shows as at least 200 ms of
  // monotonic time passing during the press.
  const uint64_t before = plat_mono_us();
  press(msg_system_init_done);
  EXPECT_GE(plat_mono_us() - before, 200000u);
  EXPECT_TRUE(controller_actions_startup_notice_shown());
  EXPECT_EQ(getstat_op_mode(), OP_MODE_SETUP);
  // popup_init is written with its text, so it is spelled out rather than built with call(), which
  // takes only numbers.
  EXPECT_EQ(calls(), S({call("set_live_clock_run", {0}), call("osg_clear_screen"),
                        "popup_init(1,Battery is failed. Please set the date and time.)"}));
  // While the notice is up, an alarm, MODE and a disk failure leave no record, and the disk
  // failure does not even set hdd_problem.
  press(msg_evt_alarm_in, 1);
  press(msg_key_mode);
  press(msg_hdd_failure, 1, 1, 1);
  EXPECT_EQ(calls(), S());
  EXPECT_EQ(getstat_hdd_problem(), 0);
  // Only MENU or ENTER closes the notice; ENTER here goes on to the clock password.
  press(msg_key_enter);
  EXPECT_FALSE(controller_actions_startup_notice_shown());
  EXPECT_EQ(calls(), S({"popup_close()", call("start_password_popup", {PASSWD_PURPOSE_CLOCK})}));
  press(msg_evt_alarm_in, 1);
  EXPECT_EQ(calls(), S({call("handle_event_monitoring", {msg_evt_alarm_in, 1})}));
}

TEST_F(controller_actions, HddFailureBoxVariants) {
  // In the mask, bit n marks disk n+1: 0x5 sets bits 0 and 2 and is listed as HDD1 HDD3, 0x100
  // sets bit 8 and is listed as HDD9. Total 0 gives the no-disk box; disks present with no failure
  // give no box.
  struct row {
    const char* what;
    uintptr_t mask, failed, total;
    const char* popup;  // null: no box
  } const rows[] = {
      {"no disk at all", 0, 0, 0, "popup_init(2,No HDD found.)"},
      {"disks 1 and 3 not mounted", 0x5, 2, 3, "popup_init(3,HDD failure:|HDD1 HDD3 |Please check the HDD.)"},
      {"disk 9 not mounted", 0x100, 1, 9, "popup_init(3,HDD failure:|HDD9 |Please check the HDD.)"},
      {"disks exist, none failed", 0, 0, 2, nullptr},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // Each row starts from the live view with no problem marked, so the row itself must set
    // hdd_problem.
    st()->op_mode = OP_MODE_LIVE;
    st()->hdd_problem = 0;
    press(msg_hdd_failure, r.mask, r.failed, r.total);
    // The problem is marked even in the row that shows no box.
    EXPECT_EQ(getstat_hdd_problem(), 1);
    EXPECT_EQ(controller_actions_hdd_failure_box_shown(), r.popup != nullptr);
    if (r.popup == nullptr) {
      EXPECT_EQ(calls(), S());
      EXPECT_EQ(outputs(), S());
      EXPECT_EQ(getstat_op_mode(), OP_MODE_LIVE);
      continue;
    }
    EXPECT_EQ(calls(), S({r.popup}));
    EXPECT_EQ(getstat_op_mode(), OP_MODE_SETUP);
    // Showing the box turns the beeper on; closing it turns the beeper off again.
    EXPECT_EQ(outputs(), S({"beeper 1"}));
    // While the box is shown the alarm reaches the controls but not event
    // monitoring, and keys do nothing.
    press(msg_evt_alarm_in, 2);
    press(msg_key_mode);
    EXPECT_EQ(calls(), S());
    // MENU closes the box and leaves the setup mode back to the live view.
    press(msg_key_menu);
    EXPECT_FALSE(controller_actions_hdd_failure_box_shown());
    EXPECT_EQ(calls(), S({"popup_close()"}));
    EXPECT_EQ(outputs(), S({"beeper 0"}));
    EXPECT_EQ(getstat_op_mode(), OP_MODE_LIVE);
  }
}

TEST_F(controller_actions, ADiskDefectOnlyMarksTheProblem) {
  // Unlike a disk failure, a defect opens no box and sends no frame.
  press(msg_hdd_defect);
  EXPECT_EQ(getstat_hdd_problem(), 1);
  EXPECT_EQ(calls(), S());
  EXPECT_EQ(frames(), S());
}

// ---- function keys ------------------------------------------------------------------------

TEST_F(controller_actions, RecLockSetsTheLockOnceAndSavesIt) {
  // The first press sets the lock, redraws its icon and writes the configuration file.
  press(msg_key_rec_lock);
  EXPECT_EQ(getconf_system_ptr()->rec_lock, 1);
  EXPECT_EQ(calls(), S({call("refresh_rec_lock_icon")}));
  getconf_system_ptr()->rec_lock = 0;
  // The lock was cleared in memory first, so reading a 1 back proves the press saved it to the
  // file.
  ASSERT_EQ(load_sysconf_from_file(1), 1);
  EXPECT_EQ(getconf_system_ptr()->rec_lock, 1);
  // Deleting the file makes a second save visible as the file coming back.
  plat_unlink("/mnt/hda1/etc/sysconf.dat");
  press(msg_key_rec_lock);  // set already: nothing, no save
  EXPECT_EQ(calls(), S());
  EXPECT_FALSE(plat_exists("/mnt/hda1/etc/sysconf.dat"));
}

TEST_F(controller_actions, TheRemoteIdPopupShowsBothIdsForTwoSeconds) {
  getconf_system_ptr()->m_remote_control.remocon_id = 3;
  const time_t before = plat_time();
  // p1 is the remote's id, shown in two digits as "05"; the DVR id comes from the configuration as
  // "03".
  press(msg_key_remocon_id, 5);
  // The popup stays up for at least two seconds of plat_time, between its register and its
  // unregister.
  EXPECT_GE(plat_time() - before, 2);
  EXPECT_EQ(calls(), S({"popup_init(2,Remote Control ID : 05|DVR ID : 03)", "osg_register_popup()", "popup_close()",
                        "osg_unregister_popup()"}));
}

TEST_F(controller_actions, RestartKeysBeepBlinkAndOpenTheRebootPopup) {
  // MONITOR-OUT keys toggle monitor_out (0 to 1, 1 to 0, and 2 to 1), while msg_video_out_change
  // keeps 2; the factory test also lights the record and second indicators and sends the keyboard
  // a record state.
  struct row {
    uint32_t id;
    int monitor_before, monitor_after, reason;
    S outputs;
  } const rows[] = {
      {msg_dkey_num1, 0, 1, REBOOT_MONITOR_OUT, {"beeper 1", "beeper 0"}},
      {msg_dkey_num1, 1, 0, REBOOT_MONITOR_OUT, {"beeper 1", "beeper 0"}},
      {msg_dkey_num1, 2, 1, REBOOT_MONITOR_OUT, {"beeper 1", "beeper 0"}},
      {msg_video_out_change, 2, 2, REBOOT_MONITOR_OUT, {"beeper 1", "beeper 0"}},
      {msg_dkey_num2, 0, 0, REBOOT_FACTORY_DEFAULT, {"beeper 1", "beeper 0"}},
      {msg_dkey_num4, 0, 0, REBOOT_FACTORY_TEST, {"rec_indicator 1", "second_indicator 1", "beeper 1", "beeper 0"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(get_msg_name(r.id)) + " from " + std::to_string(r.monitor_before));
    getconf_monitoring_ptr()->monitor_out = r.monitor_before;
    const time_t before = plat_time();
    press(r.id);
    // Each restart key waits at least a second before the reboot popup opens.
    EXPECT_GE(plat_time() - before, 1);
    EXPECT_EQ(getconf_monitoring_ptr()->monitor_out, r.monitor_after);
    EXPECT_EQ(getstat_enum_menu_reboot(), r.reason);
    EXPECT_EQ(menu_get_current(), get_reboot_popup_menu());
    S expect;
    // Only the factory-test key sends the keyboard state, before the menu_change record.
    if (r.id == msg_dkey_num4) expect.push_back(call("skbd_send_state", {SKBD_ITEM_REC, 1}));
    expect.push_back("menu_change(reboot)");
    EXPECT_EQ(calls(), expect);
    EXPECT_EQ(outputs(), r.outputs);
    // Every restart key blinks the alarm indicator three times.
    EXPECT_EQ(frames(), blinks(3));
    menu_exit();
    // Leaving the reboot menu sends one 0x31 frame.
    EXPECT_EQ(frames(), S({frame(0x31, 0)}));  // the menu left
    // Turns the indicators back off on the simulated board and discards those changes, so the next
    // row's outputs list only what its key does.
    commdev_->note(SIM_COMMDEV_REC_LED, 0);
    commdev_->note(SIM_COMMDEV_SECOND_LED, 0);
    outputs();
  }
}

TEST_F(controller_actions, CopyShutdownAndRecordReleaseAskForThePasswordInTheLiveView) {
  // In the live view each key asks for the password with its own purpose, in press order.
  press(msg_key_copy);
  press(msg_key_shutdown);
  press(msg_rec_key_release, 0);
  EXPECT_EQ(calls(), S({call("start_password_popup", {PASSWD_PURPOSE_BACKUP}),
                        call("start_password_popup", {PASSWD_PURPOSE_SHUTDOWN}),
                        call("start_password_popup", {PASSWD_PURPOSE_REC_RELEASE})}));
  press(msg_rec_key_release, 4);  // from the password popup itself
  st()->popup_busy = 1;
  press(msg_rec_key_release, 0);
  st()->popup_busy = 0;
  st()->op_mode = OP_MODE_PLAYBACK;
  press(msg_key_copy);
  press(msg_rec_key_release, 0);
  st()->op_mode = OP_MODE_LIVE;
  static menu_desc screen = {};
  menu_change(&screen);
  // Drops every call recorded since the check above, the menu_change record included, so the next
  // check covers only SHUTDOWN pressed with a screen open.
  calls();
  press(msg_key_shutdown);
  EXPECT_EQ(calls(), S());
  menu_exit();
}

// ---- the disc tray --------------------------------------------------------------------

class eject_test : public controller_actions {
 protected:
  // Adds a DVD writer "hdc" to the sandbox's disks and lets the command runner answer cdrecord
  // through the simulator.
  void SetUp() override {
    controller_actions::SetUp();
    // The sandbox's device count, so drive() can check that exactly one more device, hdc, is
    // found.
    devices_ = sim_storage_refresh();  // the sandbox's own disks
    sb_.runner().on("cdrecord", sim_cmd_cdrecord);
    // An IDE DVD writer driven through SCSI emulation, as the board has it.
    ASSERT_EQ(sim_storage_describe("hdc",
                                   "type=cdrom\nbus=ide\nscsi=sr0\nhost=0 channel=0 id=1 lun=0\n"
                                   "vendor=HL-DT-ST\nproduct=DVD-RAM GSA4163B\nmodel=HL-DT-ST DVD-RAM GSA4163B\n"),
              0);
    storage_table_reset();
    // Marks a drive as present, which the eject key requires.
    st()->cd_present = 1;
  }
  void TearDown() override {
    storage_table_reset();
    controller_actions::TearDown();
  }
  // Puts hdc into a state: a written disc (profile 8) or none, rescanned so the count is the
  // sandbox's plus one, copied into the storage API, and then the tray set open or closed.
  void drive(bool tray_open, bool disc) {
    ASSERT_EQ(sim_storage_set_medium("hdc", disc ? "state=written\nprofile=8\n" : "state=none\n"), 0);
    ASSERT_EQ(sim_storage_refresh(), devices_ + 1);
    refresh_storage_devices();  // the storage API's copy, as start-up leaves it
    ASSERT_EQ(sim_storage_set_tray("hdc", tray_open), 0);
  }
  int devices_ = 0;
  // Counts the eject commands run since the last call; dev=0,0,1 is host 0, channel 0, id 1 from
  // the drive's description. The log is cleared so each call counts only new commands.
  int ejects() {
    int n = 0;
    for (const std::string& l : sb_.runner().log()) n += l == "cdrecord -eject dev=0,0,1";
    sb_.runner().clear();
    return n;
  }
};

TEST_F(eject_test, TheMediaStatusTellsTrayAndDisc) {
  struct row {
    bool tray_open, disc;
    int status;
  } const rows[] = {{false, false, 0},
                    {false, true, CDROM_STATUS_MEDIA},
                    {true, true, CDROM_STATUS_TRAY_OPEN},
                    {true, false, CDROM_STATUS_TRAY_OPEN}};
  // An open tray reports CDROM_STATUS_TRAY_OPEN whether or not a disc is in it; a closed tray
  // reports CDROM_STATUS_MEDIA only with a disc, else 0.
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.tray_open) + std::to_string(r.disc));
    drive(r.tray_open, r.disc);
    EXPECT_EQ(cdrom_cmd(CDROM_MEDIA_STATUS), r.status);
  }
  EXPECT_EQ(cdrom_cmd(CDROM_CLOSE_TRAY), 0);
  EXPECT_EQ(sim_storage_tray_open("hdc"), 0);
  EXPECT_EQ(cdrom_cmd(CDROM_OPEN_TRAY), -1);
  EXPECT_EQ(ejects(), 1);
  EXPECT_EQ(sim_storage_tray_open("hdc"), 1);
}

// A closed tray is opened by one eject command; an open tray is closed without any eject command.
TEST_F(eject_test, EjectClosesAnOpenTrayAndOpensAClosedOne) {
  struct row {
    bool tray_open, disc, opens;
  } const rows[] = {{false, true, true}, {false, false, true}, {true, true, false}, {true, false, false}};
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.tray_open) + std::to_string(r.disc));
    drive(r.tray_open, r.disc);
    press(msg_key_eject);
    EXPECT_EQ(ejects(), r.opens ? 1 : 0);
    EXPECT_EQ(sim_storage_tray_open("hdc"), r.opens ? 1 : 0);
  }
}

// key_lock 2 blocks the eject key here, though it does not block MODE in the live view.
TEST_F(eject_test, EjectIsIgnoredInDiagnosticsUnderTheLockWithoutDriveOrWhileBusy) {
  struct row {
    const char* what;
    int op_mode, key_lock, cd_present, cd_busy;
  } const rows[] = {
      {"diagnostics", OP_MODE_DIAG_TEST, 0, 1, 0},
      {"key lock", OP_MODE_LIVE, 2, 1, 0},
      {"no drive", OP_MODE_LIVE, 0, 0, 0},
      {"busy", OP_MODE_LIVE, 0, 1, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // Each row starts from a closed tray with a disc, the case that would otherwise open.
    drive(false, true);
    st()->op_mode = r.op_mode;
    getconf_system_ptr()->key_lock = r.key_lock;
    st()->cd_present = r.cd_present;
    st()->cd_busy = r.cd_busy;
    press(msg_key_eject);
    EXPECT_EQ(ejects(), 0);
    EXPECT_EQ(sim_storage_tray_open("hdc"), 0);
  }
}

TEST_F(eject_test, ADriveThatCannotBeOpenedGetsNothing) {
  // With hdc gone, the media status is -1 and the eject key runs no command.
  ASSERT_EQ(sim_storage_remove("hdc"), 0);
  ASSERT_EQ(sim_storage_refresh(), devices_);
  storage_table_reset();
  refresh_storage_devices();
  EXPECT_EQ(cdrom_cmd(CDROM_MEDIA_STATUS), -1);
  press(msg_key_eject);
  EXPECT_EQ(ejects(), 0);
}

// ---- disk, record state, fan -----------------------------------------------------------

TEST_F(controller_actions, DiskFullMarksDrawsAndMaySoundTheAlarm) {
  // Disk full always marks hdd_full; the full icon is drawn only in live or PTZ mode without a
  // popup, and the disk-end beep sets the event state.
  struct row {
    const char* what;
    int op_mode, popup, beep, event_state;
    S calls, outputs, frames;
  } const rows[] = {
      {"live", OP_MODE_LIVE, 0, 0, 0, {call("draw_full_icon", {1})}, {}, {}},
      {"PTZ", OP_MODE_PTZ, 0, 0, 0, {call("draw_full_icon", {1})}, {}, {}},
      {"popup open", OP_MODE_LIVE, 1, 0, 0, {}, {}, {}},
      {"playback", OP_MODE_PLAYBACK, 0, 0, 0, {}, {}, {}},
      // the disk-end beep: the event state (alarm indicator) and the beeper
      {"beep", OP_MODE_PLAYBACK, 0, 1, 0, {}, {"beeper 1"}, {frame(0x20, 1)}},
      {"beep during an event", OP_MODE_PLAYBACK, 0, 1, 1, {}, {"beeper 1"}, {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    st()->hdd_full = 0;
    st()->op_mode = r.op_mode;
    st()->popup_busy = r.popup;
    st()->event_state = r.event_state;
    getconf_system_ptr()->m_disk_mode.disk_end_beep = r.beep;
    // The beeper is noted off and everything forgotten, so each row starts from a quiet board.
    commdev_->note(SIM_COMMDEV_BEEPER, 0);
    forget();
    press(msg_rec_hddfull);
    EXPECT_EQ(getstat_hdd_full(), 1);
    // The beep sets the event state to 1; the alarm indicator frame is sent only when the event
    // state was 0 before.
    EXPECT_EQ(getstat_event_state(), r.beep ? 1 : r.event_state);
    EXPECT_EQ(calls(), r.calls);
    EXPECT_EQ(outputs(), r.outputs);
    EXPECT_EQ(frames(), r.frames);
  }
}

TEST_F(controller_actions, RecordStateChangesRedrawOnlyTheChangedChannels) {
  // state is the current record state per channel, shown is what was last drawn.
  stat_word* state = getstat_rec_state_ptr();
  stat_word* shown = getstat_rec_state_shown_ptr();
  state[1] = 1;
  state[3] = 2;
  shown[3] = 2;
  shown[7] = 1;  // stopped since it was drawn
  // Only channels whose state differs from what was drawn are redrawn: 1 (1 against 0) and 7 (0
  // against 1), not 3 (2 against 2).
  press(msg_change_rec_info);
  EXPECT_EQ(calls(), S({call("handler_msg_change_rec_info", {1}), call("handler_msg_change_rec_info", {7}),
                        call("refresh_rec_lock_icon")}));
  // After the press the drawn copy equals the state for all 16 channels.
  for (int ch = 0; ch < 16; ++ch) EXPECT_EQ(shown[ch].load(), state[ch].load()) << ch;
  EXPECT_EQ(getstat_rec_active(), 1);
  state[1] = 0;
  state[3] = 0;
  // Channels 1 and 3 changed, so they are redrawn, and rec_active falls to 0 with no channel
  // recording.
  press(msg_change_rec_info);
  EXPECT_EQ(getstat_rec_active(), 0);
  // This message only refreshes the lock icon, giving the second refresh in the list below.
  press(msg_check_rec_lock_icon);
  EXPECT_EQ(calls(), S({call("handler_msg_change_rec_info", {1}), call("handler_msg_change_rec_info", {3}),
                        call("refresh_rec_lock_icon"), call("refresh_rec_lock_icon")}));
}

TEST_F(controller_actions, FanReportsByOperatingMode) {
  struct row {
    const char* what;
    int diag, op_mode, popup;
    uintptr_t p1;
    S expect;
  } const rows[] = {
      {"live, failure", 0, OP_MODE_LIVE, 0, 1, {"menu_change(fan)"}},
      {"live, working again", 0, OP_MODE_LIVE, 0, 0, {call("draw_fan_fail_icon", {0})}},
      {"live with a popup", 0, OP_MODE_LIVE, 1, 1, {}},
      {"PTZ, failure", 0, OP_MODE_PTZ, 0, 1, {call("draw_fan_fail_icon", {1})}},
      {"PTZ, working again", 0, OP_MODE_PTZ, 1, 0, {call("draw_fan_fail_icon", {0})}},
      {"playback", 0, OP_MODE_PLAYBACK, 0, 1, {}},
      {"diagnostics", 1, OP_MODE_LIVE, 0, 1, {}},
  };
  // A failure in the live view opens the fan screen; in PTZ mode only the icon changes, even with
  // a popup; playback and diagnostics show nothing.
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    st()->diag_mode = r.diag;
    st()->op_mode = r.op_mode;
    st()->popup_busy = r.popup;
    press(msg_fan_info, r.p1);
    EXPECT_EQ(calls(), r.expect);
    // Closes the fan screen opened by the first row before the next row.
    menu_exit();
  }
}

// ---- restarts of the system -------------------------------------------------------------

TEST_F(controller_actions, SummerTimeClosesTheScreensAndRestarts) {
  static menu_desc screen = {};
  menu_change(&screen);
  // Freeze is on, so the press must clear it and tell the keyboard.
  st()->freeze = 1;
  press(msg_summer_time_start);
  EXPECT_EQ(getstat_popup_busy(), 1);
  EXPECT_EQ(getstat_op_mode(), OP_MODE_SETUP);
  EXPECT_EQ(getstat_enum_menu_reboot(), REBOOT_DST_START);
  EXPECT_EQ(getstat_freeze(), 0);
  // The open screen is closed first, then the live clock stopped, the screen cleared, freeze
  // released, the sequence stopped, and the reboot menu opened.
  EXPECT_EQ(calls(), S({"menu_exit()", call("set_live_clock_run", {0}), call("osg_clear_screen"),
                        call("skbd_send_state", {SKBD_ITEM_FREEZE, 0}), call("stop_autoseq"), "menu_change(reboot)"}));
  menu_exit();

  st()->op_mode = OP_MODE_LIVE;
  // The end of summer time leaves the operating mode as it was.
  press(msg_summer_time_end);
  EXPECT_EQ(getstat_op_mode(), OP_MODE_LIVE);
  EXPECT_EQ(getstat_enum_menu_reboot(), REBOOT_DST_END);
  EXPECT_EQ(calls(), S({call("set_live_clock_run", {0}), call("osg_clear_screen"), call("stop_autoseq"),
                        "menu_change(reboot)"}));
  menu_exit();
}

TEST_F(controller_actions, TimeChangeAndSoftwareUpdateRestart) {
  // p1 is stored as the target time for the restart.
  press(msg_system_time_change, 1700001234);
  EXPECT_EQ(st()->time_change_target.load(), 1700001234);
  EXPECT_EQ(getstat_enum_menu_reboot(), REBOOT_TIME_CHANGE);
  EXPECT_EQ(calls(), S({"menu_change(reboot)"}));
  menu_exit();

  // Cleared so the failed update below shows that it sets no restart reason.
  st()->enum_menu_reboot = 0;
  // The fake installation returns -1 by default.
  press(msg_sw_update);  // the installation failed: the recorder goes on
  EXPECT_EQ(calls(), S({call("swupgrade_from_upload")}));
  EXPECT_EQ(getstat_enum_menu_reboot(), 0);
  fakes().swupgrade_result = 0;
  press(msg_sw_update);
  EXPECT_EQ(calls(), S({call("swupgrade_from_upload"), "menu_change(reboot)"}));
  EXPECT_EQ(getstat_enum_menu_reboot(), REBOOT_SW_UPDATE);
  menu_exit();
}

// ---- system messages: events, results, sequences ------------------------------------------

TEST_F(controller_actions, SystemMessageResultsAndEventHandOver) {
  // handle_system_message is called directly: result is its return value, to_events says whether
  // the message is handed to event monitoring.
  struct row {
    uint32_t id;
    int result;
    bool to_events;
  } const rows[] = {
      {msg_key_alarm, 0, true},
      {msg_evt_alarm_in, 0, true},
      {msg_evt_video_loss, 1, true},
      {msg_evt_motion_detect, 1, true},
      {msg_event_monitoring_end, 1, true},
      {msg_ontimer, 1, true},
      {msg_spotout_event_monitoring_end, 0, false},
      {msg_system_pause, 0, false},
      {msg_system_resume, 0, false},
      {msg_change_dvr_channel_num, 0, false},
      {msg_saa7115_reset, 1, false},
      {msg_key_rec, 0, false},
      {msg_rec_start, 0, false},
      {msg_key_num1, 0, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(get_msg_name(r.id));
    // p1 4 shows that the first parameter is handed on to event monitoring.
    dvr_message m = {r.id, 4, 0, 0};
    EXPECT_EQ(handle_system_message(&m), r.result);
    EXPECT_EQ(calls(), r.to_events ? S({call("handle_event_monitoring", {r.id, 4})}) : S());
  }
  EXPECT_EQ(frames(), S());
}

TEST_F(controller_actions, AutoSequenceMessagesRedrawOnlyTheRunningSequence) {
  st()->mux_mode = DISPLAY_SEQUENCE;
  st()->single_channel = 2;
  // p1 -1 means no camera: the empty layout frame "21 0a 00 00" is sent.
  press(msg_autoseq_ch_change, static_cast<uintptr_t>(-1));
  EXPECT_EQ(calls(), S({call("draw_live_layout", {8, 0}), call("draw_autoseq_icon", {1})}));
  EXPECT_EQ(frames(), S({frame(0x21, 10)}));
  press(msg_autoseq_ch_change, DISPLAY_SEQUENCE);
  EXPECT_EQ(calls(), S({call("draw_live_layout", {8, 0}), call("draw_autoseq_icon", {1})}));
  EXPECT_EQ(frames(), S({frame(0x21, 0, 1, 2)}));
  // The icon message only redraws the icon and sends no frame.
  press(msg_draw_autoseq_icon);
  EXPECT_EQ(calls(), S({call("draw_autoseq_icon", {1})}));
  EXPECT_EQ(frames(), S());

  getconf_monitoring_ptr()->multi_channel = 1;
  st()->mux_mode = DISPLAY_9;
  st()->page9 = STAT_PAGE9_AUTO;
  st()->seq_page = 1;
  press(msg_autoseq_ch_change, DISPLAY_9, 1);
  EXPECT_EQ(calls(), S({call("draw_live_layout", {2, 0}), call("draw_autoseq_icon", {1})}));
  EXPECT_EQ(frames(), S({frame(0x21, 2, 9, 9)}));  // page 1 begins with camera 10

  // Frozen, not a sequence layout, not the live view: nothing.
  st()->freeze = 1;
  press(msg_autoseq_ch_change, DISPLAY_9, 1);
  st()->freeze = 0;
  st()->page9 = 0;
  press(msg_draw_autoseq_icon);
  st()->mux_mode = DISPLAY_SEQUENCE;
  st()->op_mode = OP_MODE_PLAYBACK;
  press(msg_draw_autoseq_icon);
  EXPECT_EQ(calls(), S());
  EXPECT_EQ(frames(), S());
}

TEST_F(controller_actions, PtzStopAndPtzTimeout) {
  st()->single_channel = 3;
  // The stop goes to the camera shown in single view.
  press(msg_ptz_stop);
  EXPECT_EQ(calls(), S({call("ptz_cmd", {3, PTZ_STOP, 0, PTZ_MODE_SINGLE})}));
  // Channel 255 gives no PTZ command.
  st()->single_channel = 255;
  press(msg_ptz_stop);
  EXPECT_EQ(calls(), S());

  press(msg_ptz_timeout);  // live view: nothing
  // Results are checked after drain(), so anything the timeout posts back to the queue is taken
  // too.
  drain();
  EXPECT_EQ(calls(), S());
  st()->op_mode = OP_MODE_PTZ;
  press(msg_ptz_timeout);  // leaves the PTZ mode through the live keys
  drain();
  // In PTZ mode the timeout reaches the cursor handler as the PTZ key with the current layout.
  EXPECT_EQ(calls(), S({call("handle_cursor_key", {msg_key_ptz, getstat_mux_mode()})}));
}

// ---- PTZ screens when the system keyboard starts again ------------------------------------

int g_feeds = 0;
// Messages fed to the closing popup, in order.
std::vector<uint32_t> g_fed;
// A PTZ popup that goes back to the PTZ mode on MENU.
int closing_action(dvr_message* m) {
  // Takes every message (returns 1); only MENU closes the popup and restores the PTZ mode.
  g_fed.push_back(m->id);
  if (m->id == msg_key_menu) {
    menu_exit();
    setstat_op_mode(OP_MODE_PTZ);
  }
  return 1;
}
// A screen that never gives the PTZ mode back.
int stuck_action(dvr_message* m) {
  // Counts each message fed and never leaves the screen.
  ++g_feeds;
  return 1;
}

TEST_F(controller_actions, PtzScreensAreFedMenuAndSearchUntilThePtzModeIsBack) {
  static menu_desc popup = {};
  popup.action = closing_action;
  g_fed.clear();
  menu_change(&popup);
  st()->mux_mode = DISPLAY_SINGLE;
  st()->op_mode = OP_MODE_PTZ_POPUP;
  // Drops the menu_change record so only the keyboard start's calls are checked.
  calls();
  press(msg_system_keyboard_init);
  // Only MENU was fed: the popup gave the PTZ mode back after the first message.
  EXPECT_EQ(g_fed, std::vector<uint32_t>({msg_key_menu}));
  EXPECT_EQ(calls(), S({call("handle_cursor_key", {msg_key_ptz, 0})}));
  EXPECT_EQ(frames(), S({frame(0x31, 0), frame(0x30, 0, 0)}));  // the popup's menu_exit, then the PTZ key
}

TEST_F(controller_actions, AScreenThatNeverClosesIsFedSixteenRounds) {
  static menu_desc screen = {};
  screen.action = stuck_action;
  g_feeds = 0;
  menu_change(&screen);
  st()->mux_mode = DISPLAY_SINGLE;
  st()->op_mode = OP_MODE_PTZ_FUNCTION;
  press(msg_system_keyboard_init);
  // The screen is fed 32 messages, sixteen rounds of MENU and SEARCH, and then the PTZ key is sent
  // anyway.
  EXPECT_EQ(g_feeds, 32);
  EXPECT_EQ(calls(), S({call("handle_cursor_key", {msg_key_ptz, 0})}));
  menu_exit();

  // No screen open at all: the PTZ mode is set at once.
  st()->op_mode = OP_MODE_PTZ_POPUP;
  press(msg_system_keyboard_init);
  EXPECT_EQ(calls(), S({call("handle_cursor_key", {msg_key_ptz, 0})}));

  // Outside the PTZ modes nothing happens.
  st()->op_mode = OP_MODE_LIVE;
  press(msg_system_keyboard_init);
  EXPECT_EQ(calls(), S());
  EXPECT_EQ(getstat_op_mode(), OP_MODE_LIVE);
}

// ---- PTZ idle timer -----------------------------------------------------------------------

TEST_F(controller_actions, ThePtzModeEndsAfterThreeHundredSecondsWithoutAKey) {
  st()->mux_mode = DISPLAY_SINGLE;
  st()->op_mode = OP_MODE_PTZ;
  st()->single_channel = 1;
  // A key in PTZ mode starts the PTZ idle client, whose period is PTZ_IDLE_SECONDS.
  press(msg_key_up);
  sched_client c;
  ASSERT_EQ(sched_svc_get_client(SCHED_CLIENT_PTZ_IDLE, &c), 0);
  EXPECT_EQ(c.state, SCHED_STATE_RUNNING);
  EXPECT_EQ(c.period.tv_sec, PTZ_IDLE_SECONDS);

  // A key at 200 s starts the 300 s again.
  clock_->advance_ms(200000);
  sched_svc_tick();
  // Key at 200 s restarts the count; at 450 s it is 250 s old, at 490 s 290 s, so the tick at 510
  // s is the first past 300 s.
  press(msg_key_tele);
  clock_->advance_ms(250000);
  sched_svc_tick();
  press(msg_system_pause);  // not a key: the time goes on
  clock_->advance_ms(40000);
  sched_svc_tick();
  drain();
  EXPECT_EQ(getstat_op_mode(), OP_MODE_PTZ);
  // Drops earlier records so only the timer's key is checked.
  calls();
  clock_->advance_ms(20000);
  sched_svc_tick();
  // The fake cursor handler leaves the PTZ mode as the real one would, which lets the timer stop.
  fakes().cursor_key = [](dvr_message*, int) { setstat_op_mode(OP_MODE_LIVE); };
  drain();  // the timer's PTZ key leaves the PTZ mode and the timer stops
  EXPECT_EQ(calls(), S({call("handle_cursor_key", {msg_key_ptz, 0})}));
  EXPECT_EQ(getstat_op_mode(), OP_MODE_LIVE);
  ASSERT_EQ(sched_svc_get_client(SCHED_CLIENT_PTZ_IDLE, &c), 0);
  EXPECT_EQ(c.state, SCHED_STATE_IDLE);
}

TEST_F(controller_actions, LeavingThePtzModeWithAKeyCancelsTheIdleTime) {
  st()->op_mode = OP_MODE_PTZ;
  st()->single_channel = 1;
  press(msg_key_left);
  fakes().cursor_key = [](dvr_message*, int) { setstat_op_mode(OP_MODE_LIVE); };
  // Leaving PTZ with the key itself stops the idle client at once.
  press(msg_key_ptz);
  sched_client c;
  ASSERT_EQ(sched_svc_get_client(SCHED_CLIENT_PTZ_IDLE, &c), 0);
  EXPECT_EQ(c.state, SCHED_STATE_IDLE);
  // Well past 300 s, the stopped timer posts nothing.
  clock_->advance_ms(400000);
  sched_svc_tick();
  calls();
  drain();
  EXPECT_EQ(calls(), S());
}

}  // namespace
