// The player control's message procedures and the player interface, without
// the player task: a message goes through the controller to the player's
// handler, and what the interface wrote into the command slot, and what the
// handler posted to the controller, is read afterwards.  Between two cases
// the slot is handed back as the task would.
#include <semaphore.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hal_skbd_testing.h"
#include "main_controller.h"
#include "main_controller_testing.h"
#include "main_msg.h"
#include "main_sysconf.h"
#include "main_sysconf_default.h"
#include "main_sysstat.h"
#include "play_api.h"
#include "play_main.h"
#include "play_search_msg.h"
#include "play_stream.h"
#include "sim_micom.h"
#include "test_sandbox.h"

namespace {

// Drives the player's message handler through the main controller inside a gtest fixture. Each
// case sets the status words and the player's state and speed, marks the command slot with marker
// values, sends and dispatches one message, then reads the slot and drains what the handler
// queued. The control table holds one record, and its handler player_spy keeps the real handler's
// result so run() can return it. The live-cancel, screen-clear, zoom-icon and password hooks are
// replaced by recorders filling s_calls and s_password. SetUp installs them and TearDown removes
// them, so they are only live during a case.
constexpr uint32_t kNoCmd = 99;       // the slot's code before a case
// command() appends a speed only when the slot's speed differs from this value, so a command that
// leaves speed untouched reads as "code arg N" with no speed part.
constexpr int32_t kAnySpeed = 12345;  // the slot's speed before a case
// The tests only compare this value: RecordOverwrite checks that it comes back unchanged in the
// slot's rmfile_sem.
constexpr uintptr_t kSem = 0x5e3a0;   // stands for the recorder's semaphore
// Three valid channels, 5, 2 and 9, sit at positions 1, 3 and 4 among -1 entries. A new search
// packs them to the front as {5, 2, 9, -1, ...}.
const int32_t kList[16] = {-1, 5, -1, 2, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// run() sets this to -1 before dispatching, so a -1 afterwards means player_spy was never reached.
int s_used = -1;  // the handler's last result
// Hook calls as text, in call order; cleared in SetUp and by cases that only check later calls.
std::vector<std::string> s_calls;

// Forwards to the real handler and returns the same result to the controller, keeping a copy for
// run().
int player_spy(dvr_message* m) {
  s_used = player_msg_handler(m);
  return s_used;
}

// The player's control record with the handler above and no init (the
// task stays out).
control_desc s_control = {"player", CONTROL_DIAG_KEYS, nullptr, player_spy};
// The table holds this one getter, ended by nullptr.
const control_desc* spy_control() { return &s_control; }
const control_getter kTable[] = {spy_control, nullptr};

// The three hook recorders log their name; zoom_icon also logs its arguments, e.g. "draw_zoom_icon
// 2 1".
void cancel_live() { s_calls.push_back("cancel_live_modes"); }
void clear_screen() { s_calls.push_back("osg_clear_screen"); }
void zoom_icon(int place, int show) {
  s_calls.push_back("draw_zoom_icon " + std::to_string(place) + " " + std::to_string(show));
}
// Aggregate initialisation is positional, so the order here must follow the fields of
// play_api_hooks.
const play_api_hooks kHooks = {cancel_live, clear_screen, zoom_icon};

// The password check PLAY asks for, answered as the popup does when no
// password is asked: msg_hotkey_play at once.
std::vector<int> s_password;
// Logs the purpose and at once queues msg_hotkey_play with p1 0. The queue then holds
// {msg_hotkey_play, 0}, as the state-1 PLAY row expects.
void ask_password(int purpose) {
  s_password.push_back(purpose);
  send_message(msg_hotkey_play, 0, 0, 0, 1);
}

// Only id and p1 take part in equality, so a posted message's p2 and p3 are never checked.
struct posted {
  uintptr_t id, p1;
  bool operator==(const posted& o) const { return id == o.id && p1 == o.p1; }
};
// Lets gtest print a mismatching posted vector element by element as {id, p1}.
std::ostream& operator<<(std::ostream& os, const posted& p) { return os << "{" << p.id << ", " << p.p1 << "}"; }

class player_control_test : public ::testing::Test {
 protected:
  // The controller is reset and given the table before controller_init runs. The status then
  // starts as live with no playback, popup or backup, zoom 0, and a 16-way split for both layouts.
  void SetUp() override {
    sb_.fake_clock(1'700'000'000);
    micom_ = sim_micom_install();
    micom_->set_report_period_ms(0);
    load_default_sysconf(getconf_ptr());
    controller_reset();
    controller_set_control_table(kTable);
    controller_init();
    play_set_api_hooks(&kHooks);
    play_set_password_hook(ask_password);
    s_password.clear();
    skbd_reset();
    s_calls.clear();
    set_status(OP_MODE_LIVE, 0, 0, 0);
    setstat_mux_mode(DISPLAY_16);
    setstat_live_mux_mode(DISPLAY_16);
    setstat_zoom(0);
    player_info* pi = get_pi();
    pi->cmd = player_cmd{};
    // A value-initialised command leaves zeros, and 0 is a channel the handler keeps (see
    // ListEntriesOutsideTheChannelsAreSkipped), so every entry is set to -1 to mean empty.
    for (int32_t& e : pi->cmd.enc_ch) e = -1;
    pi->zoom = 0;
    pi->play_layout = 0;
    // set_player also frees and marks the slot, so each case starts idle at speed 1 with nothing
    // pending.
    set_player(PLAY_ST_IDLE, 1);
  }
  // Nulls the hooks and the control table after resetting the controller, so nothing dispatched
  // later can reach this file's recorders.
  void TearDown() override {
    set_player(PLAY_ST_IDLE, 1);
    get_pi()->zoom = 0;
    get_pi()->play_layout = 0;
    set_status(OP_MODE_LIVE, 0, 0, 0);
    setstat_zoom(0);
    play_set_api_hooks(nullptr);
    play_set_password_hook(nullptr);
    controller_reset();
    controller_set_control_table(nullptr);
  }

  // The four status words the handler reads; table rows give them as op_mode, pb_on, popup and
  // backup.
  static void set_status(int op, int pb_on, int popup, int backup) {
    setstat_op_mode(op);
    setstat_pb_on(pb_on);
    setstat_popup_busy(popup);
    setstat_backup_run(backup);
  }
  // Always ends with free_slot, so a change of state also empties the slot.
  static void set_player(uint32_t state, int32_t speed) {
    player_info* pi = get_pi();
    pi->state = state;
    pi->speed = speed;
    free_slot();
  }
  // Hands the slot back as the task does after a command, and marks it.
  static void free_slot() {
    // pending 0 and a cmd_sem count of 1 mean the slot is free. arg -7 differs from cmd()'s
    // default -1, so a command that never sets arg cannot match an expected string.
    player_info* pi = get_pi();
    pi->cmd_pending = 0;
    pi->cmd_sem.reset(1);
    pi->pause_sem.reset(0);
    pi->cmd.code = kNoCmd;
    pi->cmd.arg = -7;
    pi->cmd.speed = kAnySpeed;
  }
  // The message through the controller (the dispatch operating mode is the
  // status word's at that moment); the handler's result.
  static int run(uint32_t id, uintptr_t p1 = 0, uintptr_t p2 = 0, uintptr_t p3 = 0) {
    s_used = -1;
    const dvr_message m{id, p1, p2, p3};
    // A non-zero send result fails the case and prints the message id.
    EXPECT_EQ(send_message(&m, 0), 0) << id;
    EXPECT_EQ(controller_dispatch_one(0), 0);
    return s_used;
  }
  // What the handler posted, taken without dispatching it.
  static std::vector<posted> taken() {
    // Drains the queue with msg_take until it returns non-zero. Each key message is also passed to
    // msg_key_taken before it is recorded.
    std::vector<posted> out;
    dvr_message m;
    while (msg_take(&m, 0) == 0) {
      if (is_key_message(m.id)) msg_key_taken(m.id);
      out.push_back({m.id, m.p1});
    }
    return out;
  }
  // The command written since the last free_slot, "-" when none (then the
  // slot must not be held either).
  static std::string command() {
    // With nothing pending, the slot must still be free (count 1) with the marker code. With a
    // command pending, the count must be 0. Example: cmd_ff with arg -1 and speed 8 reads as
    // "<code> arg -1 speed 8".
    player_info* pi = get_pi();
    if (!pi->cmd_pending.load()) {
      EXPECT_EQ(pi->cmd_sem.value(), 1) << "slot taken without a command";
      EXPECT_EQ(pi->cmd.code, kNoCmd);
      return "-";
    }
    EXPECT_EQ(pi->cmd_sem.value(), 0);
    std::string s = std::to_string(pi->cmd.code) + " arg " + std::to_string(pi->cmd.arg);
    if (pi->cmd.speed != kAnySpeed) s += " speed " + std::to_string(pi->cmd.speed);
    return s;
  }

  // Holds the fake clock set in SetUp.
  test_sandbox sb_;
  std::shared_ptr<sim_micom> micom_;
};

// Builds the same text command() produces, so rows can state the expected command; arg defaults to
// -1.
std::string cmd(uint32_t code, int32_t arg = -1) { return std::to_string(code) + " arg " + std::to_string(arg); }
std::string cmd(uint32_t code, int32_t arg, int32_t speed) {
  return cmd(code, arg) + " speed " + std::to_string(speed);
}

// One case: state and speed go to set_player, id and p1 form the message, the four status words go
// to set_status, and used is the expected handler result (1 handled, 0 not), followed by the
// expected command text and the expected posts.
struct row {
  uint32_t state;
  int32_t speed;
  uint32_t id;
  uintptr_t p1;
  int op_mode;
  int pb_on, popup, backup;
  int used;
  std::string command;  // "-" none
  std::vector<posted> posts;
};

// The message procedures of the seven states.  Search starts and resumes
// have their own tests below; here their command code is enough.
TEST_F(player_control_test, StateMessageTable) {
  const std::string none = "-";
  const std::string new_play = cmd(cmd_new_play);
  // Short operating-mode names keep each row on one line.
  const int L = OP_MODE_LIVE, S = OP_MODE_SEARCH, P = OP_MODE_PLAYBACK, U = OP_MODE_SETUP;
  const std::vector<row> rows = {
      // state 0, nothing plays
      {0, 1, msg_key_search, 0, L, 0, 0, 0, 1, none, {{msg_search_display, 0}}},
      {0, 1, msg_key_search, 0, P, 0, 0, 0, 1, none, {{msg_search_display, 0}}},
      {0, 1, msg_key_search, 0, S, 0, 0, 0, 1, none, {}},
      {0, 1, msg_key_search, 0, U, 0, 0, 0, 1, none, {}},
      {0, 1, msg_key_play, 0, L, 0, 0, 0, 1, none, {{msg_key_search, 0}}},
      {0, 1, msg_key_play, 0, L, 0, 1, 0, 1, none, {}},
      {0, 1, msg_key_play, 0, U, 0, 0, 0, 1, none, {}},
      {0, 1, msg_rec_rmfile, kSem, L, 0, 0, 0, 1, cmd(cmd_rec_overwrite), {}},
      {0, 1, msg_new_search, 3, L, 0, 0, 0, 1, new_play, {}},
      {0, 1, msg_system_pause, 0, L, 0, 0, 0, 1, none, {{msg_sub_system_paused, 1}}},
      {0, 1, msg_hotkey_play, 0, L, 0, 0, 0, 0, none, {}},
      {0, 1, msg_key_ff, 0, L, 0, 0, 0, 0, none, {}},
      {0, 1, msg_key_stop, 0, L, 0, 0, 0, 0, none, {}},
      {0, 1, msg_system_resume, 0, L, 0, 0, 0, 0, none, {}},
      // state 1, stopped: PLAY asks for the password check (answered here
      // as without a lock), or opens the search screen while a backup runs
      {1, 1, msg_key_search, 0, L, 0, 0, 0, 1, none, {{msg_search_display, 0}}},
      {1, 1, msg_key_play, 0, L, 0, 0, 0, 1, none, {{msg_hotkey_play, 0}}},
      {1, 1, msg_key_play, 7, L, 0, 0, 1, 1, none, {{msg_key_search, 7}}},
      {1, 1, msg_key_play, 0, L, 0, 1, 0, 1, none, {}},
      {1, 1, msg_key_play, 0, S, 0, 0, 0, 1, none, {}},
      {1, 1, msg_hotkey_play, 0, L, 0, 0, 0, 1, cmd(cmd_play), {}},
      {1, 1, msg_system_pause, 0, L, 0, 0, 0, 1, cmd(cmd_system_pause), {}},
      {1, 1, msg_rec_rmfile, kSem, L, 0, 0, 0, 1, cmd(cmd_rec_overwrite), {}},
      {1, 1, msg_new_search, 3, L, 0, 0, 0, 1, new_play, {}},
      {1, 1, msg_key_stop, 0, L, 0, 0, 0, 0, none, {}},
      {1, 1, msg_key_num1, 0, L, 0, 0, 0, 0, none, {}},
      // state 2, a step runs
      {2, 1, msg_key_num1, 0, P, 0, 0, 0, 1, cmd(cmd_mode, 1), {}},
      {2, 1, msg_key_num4, 0, L, 0, 0, 0, 1, none, {}},  // refused channel key
      {2, 1, msg_key_num5, 0, L, 0, 0, 0, 1, cmd(cmd_mode, 5), {}},
      {2, 1, msg_key_mode, 0, P, 0, 0, 0, 1, cmd(cmd_mode, 17), {}},
      {2, 1, msg_key_search, 0, P, 0, 0, 0, 1, none, {{msg_search_display, 0}}},
      {2, 1, msg_key_left, 0, P, 0, 0, 0, 1, cmd(cmd_cursor, 28), {}},
      {2, 1, msg_key_enter, 0, P, 0, 0, 0, 1, cmd(cmd_cursor, 32), {}},
      {2, 1, msg_key_fb, 0, P, 0, 0, 0, 1, cmd(cmd_prev, -1, 1), {}},
      {2, 1, msg_jog_counterclockwize, 0, P, 0, 0, 0, 1, cmd(cmd_prev, -1, 1), {}},
      {2, 1, msg_key_stop, 0, P, 0, 0, 0, 1, cmd(cmd_stop), {}},
      {2, 1, msg_key_play, 0, P, 0, 0, 0, 1, cmd(cmd_play, -1, 1), {}},
      {2, 1, msg_key_ff, 0, P, 0, 0, 0, 1, cmd(cmd_next, -1, 1), {}},
      {2, 1, msg_jog_clockwize, 0, P, 0, 0, 0, 1, cmd(cmd_next, -1, 1), {}},
      {2, 1, msg_shuttle_clockwize, 3, P, 0, 0, 0, 1, cmd(cmd_ff, -1, 8), {}},
      {2, 1, msg_shuttle_clockwize, 0, P, 0, 0, 0, 1, cmd(cmd_play, -1, 1), {}},
      {2, 1, msg_shuttle_counterclockwize, 2, P, 0, 0, 0, 1, cmd(cmd_fb, -1, -4), {}},
      {2, 1, msg_shuttle_counterclockwize, 0, P, 0, 0, 0, 1, cmd(cmd_play, -1, 1), {}},
      {2, 1, msg_rec_rmfile, kSem, P, 0, 0, 0, 1, cmd(cmd_rec_overwrite), {}},
      {2, 1, msg_system_pause, 0, P, 0, 0, 0, 1, cmd(cmd_system_pause), {}},
      {2, 1, msg_new_search, 3, P, 0, 0, 0, 0, none, {}},
      {2, 1, msg_play_pause, 0, P, 0, 0, 0, 0, none, {}},
      {2, 1, msg_key_audio, 0, P, 0, 0, 0, 0, none, {}},
      {2, 1, msg_begin, 0, P, 0, 0, 0, 0, none, {}},
      {2, 1, msg_system_resume, 0, P, 0, 0, 0, 0, none, {}},
      // state 3, paused
      {3, 1, msg_key_num2, 0, P, 0, 0, 0, 1, cmd(cmd_mode, 2), {}},
      {3, 1, msg_key_play, 0, P, 0, 0, 0, 1, cmd(cmd_play, -1, 1), {}},
      {3, 1, msg_jog_clockwize, 0, P, 0, 0, 0, 1, cmd(cmd_next, -1, 1), {}},
      {3, 1, msg_new_search, 3, P, 0, 0, 0, 1, new_play, {}},
      // ... with the search screen open over it: only 77, 78, 93, 69, 34
      {3, 1, msg_key_num2, 0, P, 1, 0, 0, 0, none, {}},
      {3, 1, msg_key_play, 0, S, 1, 0, 0, 0, none, {}},
      {3, 1, msg_key_left, 0, S, 1, 0, 0, 0, none, {}},
      {3, 1, msg_key_search, 0, S, 1, 0, 0, 0, none, {}},
      {3, 1, msg_jog_clockwize, 0, S, 1, 0, 0, 0, none, {}},
      {3, 1, msg_key_stop, 0, S, 1, 0, 0, 1, cmd(cmd_stop), {}},
      {3, 1, msg_new_search, 3, S, 1, 0, 0, 1, new_play, {}},
      {3, 1, msg_system_pause, 0, S, 1, 0, 0, 1, cmd(cmd_system_pause), {}},
      {3, 1, msg_rec_rmfile, kSem, S, 1, 0, 0, 1, cmd(cmd_rec_overwrite), {}},
      // state 4, normal play
      {4, 1, msg_key_num3, 0, P, 0, 0, 0, 1, cmd(cmd_mode, 3), {}},
      {4, 1, msg_key_num16, 0, P, 0, 0, 0, 1, cmd(cmd_mode, 16), {}},
      {4, 1, msg_key_mode, 0, P, 0, 0, 0, 1, cmd(cmd_mode, 17), {}},
      {4, 1, msg_key_audio, 0, P, 0, 0, 0, 1, cmd(cmd_audio), {}},
      {4, 1, msg_key_audio, 0, L, 0, 0, 0, 1, none, {}},
      {4, 1, msg_key_search, 0, P, 0, 0, 0, 1, cmd(cmd_pause, 22), {}},
      {4, 1, msg_key_play, 0, P, 0, 0, 0, 1, cmd(cmd_pause, 35), {}},
      {4, 1, msg_jog_clockwize, 0, P, 0, 0, 0, 1, cmd(cmd_pause, 37), {}},
      {4, 1, msg_jog_counterclockwize, 0, P, 0, 0, 0, 1, cmd(cmd_pause, 38), {}},
      {4, 1, msg_play_pause, 0, P, 0, 0, 0, 1, cmd(cmd_pause, 70), {}},
      {4, 1, msg_key_zoom, 0, P, 0, 0, 0, 1, none, {}},  // class 0: no zoom
      {4, 1, msg_key_down, 0, P, 0, 0, 0, 1, cmd(cmd_cursor, 31), {}},
      {4, 1, msg_key_down, 0, L, 0, 0, 0, 1, none, {}},
      {4, 1, msg_key_fb, 0, P, 0, 0, 0, 1, cmd(cmd_fb, -1, -2), {}},
      {4, 1, msg_key_ff, 0, P, 0, 0, 0, 1, cmd(cmd_ff, -1, 2), {}},
      {4, 1, msg_key_stop, 0, P, 0, 0, 0, 1, cmd(cmd_stop), {}},
      {4, 1, msg_shuttle_clockwize, 0, P, 0, 0, 0, 1, none, {}},
      {4, 1, msg_shuttle_clockwize, 2, P, 0, 0, 0, 1, cmd(cmd_ff, -1, 4), {}},
      {4, 1, msg_shuttle_counterclockwize, 0, P, 0, 0, 0, 1, none, {}},
      {4, 1, msg_shuttle_counterclockwize, 1, P, 0, 0, 0, 1, cmd(cmd_fb, -1, -2), {}},
      {4, 1, msg_rec_rmfile, kSem, P, 0, 0, 0, 1, cmd(cmd_rec_overwrite), {}},
      {4, 1, msg_system_pause, 0, P, 0, 0, 0, 1, cmd(cmd_system_pause), {}},
      {4, 1, msg_new_search, 3, P, 0, 0, 0, 0, none, {}},
      {4, 1, msg_hotkey_play, 0, P, 0, 0, 0, 0, none, {}},
      {4, 1, msg_key_menu, 0, P, 0, 0, 0, 0, none, {}},
      {4, 1, msg_key_max, 0, P, 0, 0, 0, 0, none, {}},
      // state 5, fast forward at 8
      {5, 8, msg_key_audio, 0, P, 0, 0, 0, 0, none, {}},
      {5, 8, msg_key_ff, 0, P, 0, 0, 0, 1, cmd(cmd_ff, -1, 16), {}},
      {5, 8, msg_key_fb, 0, P, 0, 0, 0, 1, cmd(cmd_fb, -1, -2), {}},
      {5, 8, msg_key_play, 0, P, 0, 0, 0, 1, cmd(cmd_pause, 35), {}},
      {5, 8, msg_shuttle_clockwize, 0, P, 0, 0, 0, 1, cmd(cmd_play, -1, 1), {}},
      {5, 8, msg_shuttle_counterclockwize, 0, P, 0, 0, 0, 1, cmd(cmd_play, -1, 1), {}},
      // state 6, fast backward at -4
      {6, -4, msg_key_fb, 0, P, 0, 0, 0, 1, cmd(cmd_fb, -1, -8), {}},
      {6, -4, msg_key_ff, 0, P, 0, 0, 0, 1, cmd(cmd_ff, -1, 2), {}},
      {6, -4, msg_shuttle_counterclockwize, 0, P, 0, 0, 0, 1, cmd(cmd_play, -1, 1), {}},
      {6, -4, msg_shuttle_clockwize, 5, P, 0, 0, 0, 1, cmd(cmd_ff, -1, 32), {}},
      {6, -4, msg_key_num1, 0, P, 0, 0, 0, 1, cmd(cmd_mode, 1), {}},
      // a state the player never has
      {7, 1, msg_key_stop, 0, P, 0, 0, 0, 0, none, {}},
  };
  // Every row calls set_status and set_player first, so no row sees the slot, queue or status left
  // by the one before.
  for (const row& r : rows) {
    // Names the row in any failure message, since the rows share one test.
    SCOPED_TRACE("state " + std::to_string(r.state) + " id " + std::to_string(r.id) + " p1 " + std::to_string(r.p1) +
                 " op " + std::to_string(r.op_mode) + " pb_on " + std::to_string(r.pb_on) + " popup " +
                 std::to_string(r.popup) + " backup " + std::to_string(r.backup));
    set_status(r.op_mode, r.pb_on, r.popup, r.backup);
    set_player(r.state, r.speed);
    // Only a new search reads a channel list from p3; every other id gets 0 there.
    const uintptr_t p3 = r.id == msg_new_search ? reinterpret_cast<uintptr_t>(kList) : 0;
    EXPECT_EQ(run(r.id, r.p1, 0, p3), r.used);
    EXPECT_EQ(command(), r.command);
    EXPECT_EQ(taken(), r.posts);
  }
}

TEST_F(player_control_test, SystemPauseIsAnsweredInEveryState) {
  // Walks every state from PLAY_ST_IDLE through PLAY_ST_FB, freeing the slot each time through
  // set_player.
  for (uint32_t st = PLAY_ST_IDLE; st <= PLAY_ST_FB; ++st) {
    SCOPED_TRACE(st);
    set_player(st, 1);
    EXPECT_EQ(run(msg_system_pause), 1);
    if (st == PLAY_ST_IDLE) {
      // Nothing plays: answered at once.
      EXPECT_EQ(command(), "-");
      EXPECT_EQ(taken(), (std::vector<posted>{{msg_sub_system_paused, 1}}));
    } else {
      // The task answers once playback is closed.
      EXPECT_EQ(command(), cmd(cmd_system_pause));
      EXPECT_TRUE(taken().empty());
    }
  }
}

TEST_F(player_control_test, RecordOverwriteHandsTheSemaphoreToTheTask) {
  // In every state the command is written and p1 is stored in rmfile_sem, taken from the slot as
  // written.
  for (uint32_t st = PLAY_ST_IDLE; st <= PLAY_ST_FB; ++st) {
    SCOPED_TRACE(st);
    set_player(st, 1);
    EXPECT_EQ(run(msg_rec_rmfile, kSem), 1);
    EXPECT_EQ(command(), cmd(cmd_rec_overwrite));
    EXPECT_EQ(get_player_cmd_slot()->rmfile_sem, reinterpret_cast<void*>(kSem));
  }
}

// The task takes each command: its speed becomes the player's.
TEST_F(player_control_test, FastSpeedsDoubleUpTo64AndFlipDirection) {
  // The lambda plays the task's part: it adopts the written speed as the player's speed, going to
  // PLAY_ST_FF when it is positive and PLAY_ST_FB otherwise.
  setstat_op_mode(OP_MODE_PLAYBACK);
  set_player(PLAY_ST_PLAYING, 1);
  auto press = [](uint32_t id, uintptr_t p1 = 0) {
    run(id, p1);
    const int32_t s = get_player_cmd_slot()->speed;
    set_player(s > 0 ? PLAY_ST_FF : PLAY_ST_FB, s);
    return s;
  };
  std::vector<int32_t> got;
  // From normal play at 1, each FF doubles: 2, 4, 8, 16.
  for (int i = 0; i < 4; ++i) got.push_back(press(msg_key_ff));
  EXPECT_EQ(got, (std::vector<int32_t>{2, 4, 8, 16}));
  // Reversing from FF 16 restarts the other direction at -2 instead of halving.
  EXPECT_EQ(press(msg_key_fb), -2);
  got.clear();
  for (int i = 0; i < 6; ++i) got.push_back(press(msg_key_fb));
  // The last two values are both -64, so doubling stops at 64 in either direction.
  EXPECT_EQ(got, (std::vector<int32_t>{-4, -8, -16, -32, -64, -64}));
  EXPECT_EQ(press(msg_key_ff), 2);
  got.clear();
  for (int i = 0; i < 6; ++i) got.push_back(press(msg_key_ff));
  EXPECT_EQ(got, (std::vector<int32_t>{4, 8, 16, 32, 64, 64}));
  // The shuttle's position is the exponent, held to the decoder's 1 to 6.
  const std::vector<std::pair<uintptr_t, int32_t>> shuttle = {{1, 2},   {4, 16},  {6, 64},          {7, 64},
                                                              {31, 64}, {40, 64}, {UINTPTR_MAX, 64}};
  for (const auto& s : shuttle) {
    SCOPED_TRACE(s.first);
    EXPECT_EQ(press(msg_shuttle_clockwize, s.first), s.second);
    EXPECT_EQ(press(msg_shuttle_counterclockwize, s.first), -s.second);
  }
}

// wait_cmdq takes the slot as the task would, so each key that wants the slot prints an ignore
// line and returns 1 without writing anything.
TEST_F(player_control_test, ABusySlotDropsTheCommandWithTheIgnoreLine) {
  setstat_op_mode(OP_MODE_PLAYBACK);
  set_player(PLAY_ST_PLAYING, 4);
  // The task still runs a pause.
  ASSERT_EQ(wait_cmdq(1, "test"), 0);
  player_cmd* c = get_player_cmd_slot();
  c->code = cmd_pause;
  c->arg = 35;
  c->speed = 4;
  // Captures stdout for the ignore lines. The fflush pushes any buffered output before
  // GetCapturedStdout reads it.
  testing::internal::CaptureStdout();
  EXPECT_EQ(run(msg_key_ff), 1);
  EXPECT_EQ(run(msg_key_stop), 1);
  EXPECT_EQ(run(msg_key_audio), 1);
  std::fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "player_ff() ignored by 2\nplayer_stop() ignored by 2\nplayer_audio() ignored by 2\n");
  // The command the task holds (pause, arg 35, speed 4) survives all three keys.
  EXPECT_EQ(c->code, static_cast<uint32_t>(cmd_pause));
  EXPECT_EQ(c->arg, 35);
  EXPECT_EQ(c->speed, 4);
  EXPECT_EQ(get_play_speed(), 4);
  // The held slot was taken through wait_cmdq, so nothing reads as pending.
  EXPECT_FALSE(is_cmd_pending());
}

// Outside playback, audio and the channel keys still return 1 but never touch the slot.
TEST_F(player_control_test, AudioAndChannelKeysOutsidePlaybackLeaveTheSlotAlone) {
  set_player(PLAY_ST_PLAYING, 1);
  for (int op : {OP_MODE_LIVE, OP_MODE_SEARCH, OP_MODE_SETUP}) {
    setstat_op_mode(op);
    for (uint32_t id : {uint32_t(msg_key_audio), uint32_t(msg_key_num1), uint32_t(msg_key_num4)}) {
      SCOPED_TRACE(std::to_string(op) + " " + std::to_string(id));
      // A held slot shows that the key does not even try to take it.
      ASSERT_EQ(wait_cmdq(1, "test"), 0);
      testing::internal::CaptureStdout();
      EXPECT_EQ(run(id), 1);
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
      EXPECT_EQ(get_pi()->cmd.code, kNoCmd);
      // Gives back the slot that wait_cmdq took, ready for the next pass.
      free_slot();
    }
  }
}

TEST_F(player_control_test, ANewSearchCompactsItsListAndHandsTheMonitorToPlayback) {
  // The screen starts in a 9-way live layout while the kept live layout is 16.
  setstat_mux_mode(DISPLAY_9);
  setstat_live_mux_mode(DISPLAY_16);
  // p1 is the start second, p2 the channel count and p3 the list.
  EXPECT_EQ(run(msg_new_search, 1'700'003'540, 3, reinterpret_cast<uintptr_t>(kList)), 1);
  EXPECT_EQ(command(), cmd(cmd_new_play));
  const player_cmd& c = *get_player_cmd_slot();
  const std::vector<int32_t> enc(c.enc_ch, c.enc_ch + 16);
  std::vector<int32_t> want(16, -1);
  want[0] = 5, want[1] = 2, want[2] = 9;
  EXPECT_EQ(enc, want);
  EXPECT_EQ(c.ch_count, 3u);
  // The start time comes from p1 with usec 0.
  EXPECT_EQ(c.start_time.sec, 1'700'003'540);
  EXPECT_EQ(c.start_time.usec, 0);
  EXPECT_EQ(c.play_mode, PLAY_MODE_DISKS);
  EXPECT_EQ(c.play_layout, 0u);
  EXPECT_EQ(getstat_op_mode(), OP_MODE_PLAYBACK);
  EXPECT_EQ(getstat_mux_mode(), 9);
  // The live layout at the time of the search, DISPLAY_9, replaces the kept DISPLAY_16.
  EXPECT_EQ(getstat_live_mux_mode(), DISPLAY_9);  // the live layout to return to
  // Live modes are cancelled before the screen is cleared, in this order.
  EXPECT_EQ(s_calls, (std::vector<std::string>{"cancel_live_modes", "osg_clear_screen"}));
  EXPECT_EQ(skbd_last_state(SKBD_ITEM_SEARCH), 0);
  // The sender's list is read, never written.
  EXPECT_EQ(kList[0], -1);
  EXPECT_EQ(kList[1], 5);
}

TEST_F(player_control_test, ListEntriesOutsideTheChannelsAreSkipped) {
  // 16, -2, 100 and -1 are dropped; 3, 0, 15 and 7 are kept in list order, including 0, 15 and the
  // last slot.
  const int32_t list[16] = {16, 3, -2, 100, 0, -1, 15, -1, -1, -1, -1, -1, -1, -1, -1, 7};
  EXPECT_EQ(run(msg_new_search, 1'700'000'000, 4, reinterpret_cast<uintptr_t>(list)), 1);
  const player_cmd& c = *get_player_cmd_slot();
  const std::vector<int32_t> enc(c.enc_ch, c.enc_ch + 16);
  std::vector<int32_t> want(16, -1);
  want[0] = 3, want[1] = 0, want[2] = 15, want[3] = 7;
  EXPECT_EQ(enc, want);
  // No list at all: no channel.
  set_player(PLAY_ST_IDLE, 1);
  // A null list pointer yields only -1 entries, whatever the count.
  EXPECT_EQ(run(msg_new_search, 1'700'000'000, 1, 0), 1);
  for (int32_t e : get_player_cmd_slot()->enc_ch) EXPECT_EQ(e, -1);
}

TEST_F(player_control_test, TheChannelCountChoosesTheLayout) {
  // Count to (mux mode, play_layout): 1 gives (11, 3); 2 to 4 give (9, 0); 5 to 9 give (12, 1); 10
  // to 16 give (13, 2). 0 and 17 also give (13, 2).
  const std::vector<std::tuple<uint32_t, int, uint32_t>> table = {
      {1, 11, 3}, {2, 9, 0}, {4, 9, 0}, {5, 12, 1}, {9, 12, 1}, {10, 13, 2}, {16, 13, 2}, {0, 13, 2}, {17, 13, 2}};
  for (const auto& t : table) {
    SCOPED_TRACE(std::get<0>(t));
    // Returns to idle each time so the new search is accepted.
    set_player(PLAY_ST_IDLE, 1);
    EXPECT_EQ(run(msg_new_search, 1'700'000'000, std::get<0>(t), reinterpret_cast<uintptr_t>(kList)), 1);
    EXPECT_EQ(getstat_mux_mode(), std::get<1>(t));
    EXPECT_EQ(get_player_cmd_slot()->play_layout, std::get<2>(t));
  }
}

TEST_F(player_control_test, TheLiveLayoutIsKeptOnlyFromALiveScreenWithoutTheSearchOverPlayback) {
  // From a playback layout: the live layout stays the one kept before.
  setstat_mux_mode(12);
  setstat_live_mux_mode(DISPLAY_4);
  set_player(PLAY_ST_PAUSED, 1);
  setstat_pb_on(0);
  run(msg_new_search, 1'700'000'000, 1, reinterpret_cast<uintptr_t>(kList));
  EXPECT_EQ(getstat_live_mux_mode(), DISPLAY_4);
  // The search screen open over a paused playback.
  setstat_mux_mode(DISPLAY_6);
  setstat_pb_on(1);
  set_player(PLAY_ST_PAUSED, 1);
  run(msg_new_search, 1'700'000'000, 1, reinterpret_cast<uintptr_t>(kList));
  EXPECT_EQ(getstat_live_mux_mode(), DISPLAY_4);
}

TEST_F(player_control_test, PlayAfterStopResumesTheLastSearch) {
  // The search that PLAY later resumes: five channels from kList and a start second.
  run(msg_new_search, 1'700'003'540, 5, reinterpret_cast<uintptr_t>(kList));
  ASSERT_EQ(command(), cmd(cmd_new_play));
  // The task played and stopped; the live view is back.
  set_player(PLAY_ST_STOPPED, 1);
  set_status(OP_MODE_LIVE, 0, 0, 0);
  setstat_mux_mode(DISPLAY_16);
  // Clears the hook log so only the calls made by the resume are checked.
  s_calls.clear();
  // PLAY only asks for the password; the recorder then queues msg_hotkey_play, which the next run
  // dispatches.
  EXPECT_EQ(run(msg_key_play), 1);
  // PLAY asked for the password check of its own purpose (5).
  EXPECT_EQ(s_password, std::vector<int>{5});
  const std::vector<posted> p = taken();
  ASSERT_EQ(p, (std::vector<posted>{{msg_hotkey_play, 0}}));
  EXPECT_EQ(run(msg_hotkey_play), 1);
  EXPECT_EQ(command(), cmd(cmd_play));
  const player_cmd& c = *get_player_cmd_slot();
  // The resumed command reuses the saved count, list and start time. A count of 5 selects mux 12
  // with layout 1, as in the layout table.
  EXPECT_EQ(c.ch_count, 5u);
  EXPECT_EQ(c.enc_ch[0], 5);
  EXPECT_EQ(c.enc_ch[2], 9);
  EXPECT_EQ(c.start_time.sec, 1'700'003'540);
  EXPECT_EQ(getstat_op_mode(), OP_MODE_PLAYBACK);
  EXPECT_EQ(getstat_mux_mode(), 12);
  EXPECT_EQ(c.play_layout, 1u);
  EXPECT_EQ(s_calls, (std::vector<std::string>{"cancel_live_modes", "osg_clear_screen"}));
}

TEST_F(player_control_test, ABackupSearchCopiesTheRecordAndStartsWithAnEmptyPathWhenTheDeviceIsMissing) {
  PLAY_BUPARA b;
  // Fills every byte first, so anything the handler copies beyond the fields set below would show
  // as 0x5a.
  std::memset(&b, 0x5a, sizeof b);  // the sender's stale bytes
  b.time = 1'700'010'000;
  b.count = 2;
  for (int32_t& e : b.enc_ch) e = -1;
  // Positions 3 and 7 hold channels 1 and 0; packed in position order they become {1, 0, -1, ...}
  // with the count of 2.
  b.enc_ch[3] = 1;
  b.enc_ch[7] = 0;
  const uint32_t dev[3] = {0x21, 4660, 0x616473};
  std::memcpy(b.dev_id, dev, sizeof b.dev_id);
  std::snprintf(b.name, sizeof b.name, "%s", "20231115/ch01_0900");
  const PLAY_BUPARA before = b;
  testing::internal::CaptureStdout();
  EXPECT_EQ(run(msg_new_search_backup, reinterpret_cast<uintptr_t>(&b)), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  // The device lookup returns -1 and its line prints the three device words in decimal.
  EXPECT_NE(out.find("get backup device(dev:33 4660 6382707) path(ret = -1) : \n"), std::string::npos) << out;
  EXPECT_EQ(command(), cmd(cmd_new_play));
  const player_cmd& c = *get_player_cmd_slot();
  EXPECT_EQ(c.play_mode, PLAY_MODE_BACKUP);
  EXPECT_EQ(c.ch_count, 2u);
  EXPECT_EQ(c.enc_ch[0], 1);
  EXPECT_EQ(c.enc_ch[1], 0);
  EXPECT_EQ(c.enc_ch[2], -1);
  EXPECT_EQ(c.start_time.sec, 1'700'010'000);
  EXPECT_EQ(std::memcmp(c.bu_dev_id, dev, sizeof dev), 0);
  EXPECT_STREQ(c.bu_name, "20231115/ch01_0900");
  // The failed lookup leaves the path empty, yet the command is still written.
  EXPECT_STREQ(c.bu_path, "");
  EXPECT_EQ(std::memcmp(&b, &before, sizeof b), 0) << "the sender's record is left as it was";
  // A name that fills its buffer is cut at the buffer's end.
  std::memset(b.name, 'n', sizeof b.name);
  set_player(PLAY_ST_IDLE, 1);
  testing::internal::CaptureStdout();
  run(msg_new_search_backup, reinterpret_cast<uintptr_t>(&b));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::strlen(get_player_cmd_slot()->bu_name), sizeof b.name - 1);
}

TEST_F(player_control_test, ZoomTogglesOnlyInTheSingleLayoutInPlayback) {
  set_player(PLAY_ST_PLAYING, 1);
  // Layout 3 is the one where zoom toggles; the first press is in live mode and changes nothing.
  get_pi()->play_layout = 3;
  setstat_op_mode(OP_MODE_LIVE);
  EXPECT_EQ(run(msg_key_zoom), 1);
  EXPECT_EQ(get_pi()->zoom.load(), 0u);
  setstat_op_mode(OP_MODE_PLAYBACK);
  // In playback each press flips zoom in the player, the status word and the key light, and draws
  // the icon with place 2 and the new state.
  EXPECT_EQ(run(msg_key_zoom), 1);
  EXPECT_EQ(get_pi()->zoom.load(), 1u);
  EXPECT_EQ(getstat_zoom(), 1);
  EXPECT_EQ(skbd_last_state(SKBD_ITEM_ZOOM), 1);
  // An arrow moves no cursor in the single layout and does not zoom.
  EXPECT_EQ(run(msg_key_left), 1);
  EXPECT_EQ(command(), "-");
  EXPECT_EQ(get_pi()->zoom.load(), 1u);
  EXPECT_EQ(run(msg_key_zoom), 1);
  EXPECT_EQ(get_pi()->zoom.load(), 0u);
  EXPECT_EQ(getstat_zoom(), 0);
  EXPECT_EQ(skbd_last_state(SKBD_ITEM_ZOOM), 0);
  EXPECT_EQ(s_calls, (std::vector<std::string>{"draw_zoom_icon 2 1", "draw_zoom_icon 2 0"}));
  // Paused: the same key.
  set_player(PLAY_ST_PAUSED, 1);
  EXPECT_EQ(run(msg_key_zoom), 1);
  EXPECT_EQ(get_pi()->zoom.load(), 1u);
  // A split layout: nothing.
  run(msg_key_zoom);
  get_pi()->play_layout = 0;
  s_calls.clear();
  // In layout 0 the key returns 1 but leaves zoom at 0, draws nothing and writes no command.
  EXPECT_EQ(run(msg_key_zoom), 1);
  EXPECT_EQ(get_pi()->zoom.load(), 0u);
  EXPECT_TRUE(s_calls.empty());
  EXPECT_EQ(command(), "-");
}

}  // namespace
