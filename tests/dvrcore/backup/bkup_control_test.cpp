// The backup control: each message in each backup state (traces, effects),
// the result and interrupt tables with their system-log codes, the erase
// report, the stored state message, a pause that comes too late for the
// copy loop, and messages dropped on a full controller queue.  The task runs
// a stand-in body the test holds and releases, so the control is seen alone.
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bkup_control.h"
#include "bkup_control_testing.h"
#include "log_sys.h"
#include "main_msg.h"
#include "mid_util_first_hdd.h"
#include "plat_board.h"
#include "plat_fs.h"
#include "test_control_spy.h"
#include "test_sandbox.h"
#include "test_wait.h"

namespace {

// The value held_body returns as the copy loop's result; 8 is the result ResultTable expects to be
// reported as "Backup OK", so SetUp and release() default to it.
std::atomic<int> s_result{8};
// While true, held_body spins in 1 ms sleeps, which keeps the control in its running state for as
// long as the test needs; release() and TearDown clear it so the task can finish.
std::atomic<bool> s_hold{false};
// Set only while the body runs, so a test can wait until the task has really entered the body
// before it sends the messages under test.
std::atomic<bool> s_in_body{false};
// Counts entries to held_body; tests compare it before and after a message to prove a backup did
// or did not run.
std::atomic<int> s_runs{0};
// What the body posts before it returns (a progress message), or id 0.
std::atomic<uint32_t> s_progress_p3{0};

// Runs on the backup task in place of the copy loop and ignores bi, so the interrupt word is never
// read here and a stop or pause only shows in what the control does after the body returns.
int held_body(backup_info* bi) {
  ++s_runs;
  s_in_body = true;
  while (s_hold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The progress message goes out before the result, with p2 = 1 and p3 taken from s_progress_p3;
  // StateReplyBeforeAndAfterABackup expects exactly these two values back in the state reply.
  if (s_progress_p3) bkup_post(msg_backup_progress, 0, 1, static_cast<int32_t>(s_progress_p3.load()), 0, true);
  s_in_body = false;
  return s_result;
}

// An erase the test holds and releases; the first byte of each medium's id.
std::atomic<bool> s_erase_hold{false};
// Set only while held_erase waits, so tests can tell the erase has started.
std::atomic<bool> s_in_erase{false};
std::mutex s_erased_lock;
std::vector<uint8_t> s_erased;
// The id is recorded before s_in_erase is set, so once a test sees the flag, erased() already
// holds that medium's first byte; the function always returns 0.
int held_erase(const uint8_t* id) {
  {
    std::lock_guard<std::mutex> g(s_erased_lock);
    s_erased.push_back(id[0]);
  }
  s_in_erase = true;
  while (s_erase_hold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  s_in_erase = false;
  return 0;
}
// Returns a copy taken under the lock, so comparisons never race the task thread that appends.
std::vector<uint8_t> erased() {
  std::lock_guard<std::mutex> g(s_erased_lock);
  return s_erased;
}

// One message as the board listener saw it; p3 is kept signed because progress and erase results
// carry -1, and queued false marks a post that was dropped.
struct told {
  uint32_t id, p1, p2;
  int32_t p3;
  bool queued;
};
std::mutex s_told_lock;
std::vector<told> s_told;
// Called from whichever thread posts, hence the lock.
void listen(uint32_t id, uint32_t p1, uint32_t p2, uint32_t p3, int queued) {
  std::lock_guard<std::mutex> g(s_told_lock);
  s_told.push_back({id, p1, p2, static_cast<int32_t>(p3), queued != 0});
}

std::mutex s_log_lock;
std::vector<uint32_t> s_syslog;
// Records only the log code and always returns 0.
int push(const syslog_record* r) {
  std::lock_guard<std::mutex> g(s_log_lock);
  s_syslog.push_back(r->code);
  return 0;
}

class BackupControl : public ::testing::Test {
 protected:
  // The log and hook state is prepared and the recorded vectors are cleared before bucon_init, so
  // nothing left over from an earlier test is counted; the body is installed before init for the
  // same reason.
  void SetUp() override {
    ASSERT_EQ(first_hdd_init(), 0);
    ASSERT_EQ(open_syslog(), 0);
    log_sys_set_push_hook(push);
    plat_set_backup_message_listener(listen);
    s_told.clear();
    s_syslog.clear();
    s_result = 8;
    s_hold = false;
    s_runs = 0;
    s_progress_p3 = 0;
    test_spy_install("spy");
    bkup_test_set_backup_body(held_body);
    bucon_init();
  }
  // Both holds are released before bkup_test_stop_task, so a body or an erase still spinning can
  // return and the task can stop; the hooks are removed only after that.
  void TearDown() override {
    s_hold = false;
    s_erase_hold = false;
    bkup_test_stop_task();
    bkup_test_set_backup_body(nullptr);
    bkup_test_set_erase_body(nullptr);
    plat_set_backup_message_listener(nullptr);
    log_sys_set_push_hook(nullptr);
    close_log_dbs();
    test_spy_remove();
  }

  // p2 and p3 are always zero; p1 carries the request pointer for a start or the device id for an
  // erase.
  static int handle(uint32_t id, uintptr_t p1 = 0) {
    dvr_message m{id, p1, 0, 0};
    return bucon_msg_handler(&m);
  }
  // Handles a message and returns what the control printed meanwhile.
  static std::string handled_trace(uint32_t id, uintptr_t p1 = 0) {
    // The control's traces are caught on stderr, and the handler is expected to return 0 for every
    // message.
    testing::internal::CaptureStderr();
    EXPECT_EQ(handle(id, p1), 0) << "the control uses no message";
    return testing::internal::GetCapturedStderr();
  }
  // False if the control never reports idle within test_eventually's wait.
  static bool idle() {
    return test_eventually([] { return bkup_test_idle(); });
  }
  // Starts a backup whose body waits until released.
  void start_held() {
    // The hold is raised before the start is sent, so the body cannot run through before the test
    // looks. req_ belongs to the fixture, so the pointer in p1 stays valid after handle() returns.
    s_hold = true;
    req_ = b_para{};
    std::snprintf(req_.file_name, sizeof req_.file_name, "held");
    handle(msg_backup_start, reinterpret_cast<uintptr_t>(&req_));
    ASSERT_TRUE(test_eventually([] { return s_in_body.load(); }));
  }
  void release(int result = 8) {
    // The result is stored before the hold is lifted so the body returns this value.
    s_result = result;
    s_hold = false;
    ASSERT_TRUE(idle());
  }
  // from is a count taken earlier with told_count(), so this returns only messages posted since
  // then.
  static std::vector<told> told_since(size_t from) {
    std::lock_guard<std::mutex> g(s_told_lock);
    return std::vector<told>(s_told.begin() + static_cast<long>(from), s_told.end());
  }
  static size_t told_count() {
    std::lock_guard<std::mutex> g(s_told_lock);
    return s_told.size();
  }
  static std::vector<uint32_t> syslog() {
    std::lock_guard<std::mutex> g(s_log_lock);
    return s_syslog;
  }

  test_sandbox sb_{true};
  b_para req_{};
};

// Every message in the three states: the trace it prints, and what it does.
TEST_F(BackupControl, MessageByState) {
  // What a row expects: a backup ran, an erase ran, the interrupt word was set, a pause was
  // acknowledged at once, or the stored state message came back.
  enum effect { none, started, erased, interrupt, paused_ack, replied };
  struct row {
    int state;  // 1 ready, 0 running, 7 neither
    uint32_t id;
    const char* trace;  // a part of what the control prints ("" nothing required)
    effect what;
    uint32_t interrupt_word;
  };
  const char* kNotReady = "INVALID message : backup start,  backup module is not ready to run backup.";
  const row rows[] = {
      {1, msg_backup_start, "FILENAME : held", started, 0},
      {1, msg_backup_dev_erase, "Receive erase message : post b_sem_start and backup erase.", erased, 0},
      {1, msg_backup_stop, "INVALID message : backup stop,  backup module is not active", none, 0},
      {1, msg_backup_overwrite, "INVALID message : backup overwrite,  backup module is not active", none, 0},
      {1, msg_system_pause, "", paused_ack, 0},
      {1, msg_backup_req_state, "msg[0]=", replied, 0},
      {0, msg_backup_start, kNotReady, none, 0},
      {0, msg_backup_dev_erase, kNotReady, none, 0},
      {0, msg_backup_stop, "", interrupt, 1},
      {0, msg_backup_overwrite, "", interrupt, 2},
      {0, msg_system_pause, "", interrupt, 3},
      {0, msg_backup_req_state, "msg[0]=", replied, 0},
      {7, msg_backup_start, "INVALID message!!", none, 0},
      {7, msg_backup_dev_erase, "INVALID message!!", none, 0},
      {7, msg_backup_stop, "INVALID message!!", none, 0},
      {7, msg_backup_overwrite, "INVALID message!!", none, 0},
      {7, msg_system_pause, "INVALID message!!", none, 0},
      {7, msg_backup_req_state, "msg[0]=", replied, 0},
  };
  backup_info* bi = get_backup_info();
  // An id that matches no medium, so the erase row expects result -1 rather than touching any
  // disk.
  static const uint8_t kUnknownDevice[12] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  for (const row& r : rows) {
    SCOPED_TRACE("state " + std::to_string(r.state) + " message " + std::to_string(r.id));
    // State 0 is reached by a held backup; state 7 is written straight into the shared info and
    // undone at 207 so the next row starts ready.
    if (r.state == 0) start_held();
    if (r.state == 7) bi->state = 7;
    // Messages left by the previous row are delivered and forgotten before counting starts.
    test_spy_dispatch();
    test_spy_seen().clear();
    const int runs = s_runs;
    const size_t told_before = told_count();
    b_para req{};
    std::snprintf(req.file_name, sizeof req.file_name, "held");
    const uintptr_t p1 = r.id == msg_backup_start       ? reinterpret_cast<uintptr_t>(&req)
                         : r.id == msg_backup_dev_erase ? reinterpret_cast<uintptr_t>(kUnknownDevice)
                                                        : 0;
    const std::string trace = handled_trace(r.id, p1);
    EXPECT_NE(trace.find(r.trace), std::string::npos) << trace;
    // Only running rows set the word: stop gives 1, overwrite 2, pause 3; all other rows expect it
    // unchanged at 0.
    EXPECT_EQ(bi->interrupt.load(), r.interrupt_word);
    if (r.state == 7) bi->state = 1;
    // Releasing the held backup here lets the control post its result, which the interrupt rows
    // then check.
    if (r.state == 0) release();
    ASSERT_TRUE(idle());
    test_spy_dispatch();
    const std::vector<told> posted = told_since(told_before);
    switch (r.what) {
      case started:
        EXPECT_EQ(s_runs, runs + 1);
        ASSERT_FALSE(posted.empty());
        EXPECT_EQ(posted.back().id, msg_backup_result);
        break;
      case erased:
        ASSERT_EQ(posted.size(), 2u);
        EXPECT_EQ(posted[0].id, msg_backup_progress);
        EXPECT_EQ(posted[1].id, msg_backup_dev_erase_result);
        EXPECT_EQ(static_cast<int32_t>(posted[1].p1), -1) << "no such device";
        break;
      case paused_ack:
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].id, msg_sub_system_paused);
        // 2 is the value an immediate pause acknowledgement carries in p1 when no backup runs.
        EXPECT_EQ(posted[0].p1, 2u);
        break;
      case replied:
        ASSERT_GE(posted.size(), 1u);
        // The reply's id is whatever the control has stored as state_msg[0] at the time.
        EXPECT_EQ(posted[0].id, bi->state_msg[0].load()) << "the stored message goes back";
        break;
      case interrupt:
        // The held body ignored the word; the result reports the backup as
        // it ended, and a pause still pending is answered after it.
        ASSERT_GE(posted.size(), 1u);
        EXPECT_EQ(posted[0].id, msg_backup_result);
        // A pause that the held body never saw is answered after the result, so that row gets two
        // messages and stop or overwrite only one.
        EXPECT_EQ(posted.size(), r.interrupt_word == 3 ? 2u : 1u);
        break;
      case none:
        // In running rows the held backup's own result arrives here too, so only the other states
        // must post nothing.
        if (r.state != 0) {
          EXPECT_TRUE(posted.empty());
        }
        break;
    }
    if (r.what != started && r.state != 0) {
      EXPECT_EQ(s_runs, runs) << "no backup ran";
    }
  }
}

TEST_F(BackupControl, StateReplyBeforeAndAfterABackup) {
  testing::internal::CaptureStderr();
  handle(msg_backup_req_state);
  // Before any backup the stored message is all zeros, and it is sent back with id 0.
  EXPECT_NE(testing::internal::GetCapturedStderr().find("msg[0]=0 msg[1]=0 msg[2]=0 msg[3]=0"), std::string::npos);
  const std::vector<dvr_message> first = test_spy_taken(0);
  ASSERT_EQ(first.size(), 1u) << "{0, 0, 0, 0} goes back as it is";
  EXPECT_EQ(first[0].p1 | first[0].p2 | first[0].p3, 0u);

  // The body will post progress with p2 = 1 and p3 = 57 and then return 9, so after the backup the
  // stored message is {msg_backup_result, 9, 1, 57}.
  s_progress_p3 = 57;
  s_result = 9;
  start_held();
  release(9);
  test_spy_dispatch();
  test_spy_seen().clear();
  handle(msg_backup_req_state);
  const std::vector<dvr_message> after = test_spy_taken(msg_backup_result);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].p1, 9u);
  EXPECT_EQ(after[0].p2, 1u) << "p2 and p3 of the last progress message";
  EXPECT_EQ(static_cast<int32_t>(after[0].p3), 57);
}

// Each result of the copy loop: what the screen is told, the log entries,
// and the pause acknowledgement that comes first for 12.
TEST_F(BackupControl, ResultTable) {
  struct row {
    int result;
    uint32_t reported;
    uint32_t log_code;
    const char* trace;
  };
  // 12 is reported as 11 with a pause acknowledgement first; 13 and -1 fall into the failure case
  // and are reported as 9.
  const row rows[] = {
      {8, 8, SYSLOG_BACKUP_END, "Backup OK"},
      {9, 9, SYSLOG_BACKUP_FAIL, "Backup Fail(UNKNOWN)"},
      {10, 10, SYSLOG_BACKUP_STOP_OVERWRITE, "Backup OVERWRITE STOP"},
      {11, 11, SYSLOG_BACKUP_STOP, "Backup STOP"},
      {12, 11, SYSLOG_BACKUP_STOP, "Backup STOP"},
      {13, 9, SYSLOG_BACKUP_FAIL, "Backup Fail(UNKNOWN)"},
      {-1, 9, SYSLOG_BACKUP_FAIL, "Backup Fail(UNKNOWN)"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE("result " + std::to_string(r.result));
    test_spy_dispatch();
    test_spy_seen().clear();
    {
      std::lock_guard<std::mutex> g(s_log_lock);
      s_syslog.clear();
    }
    s_hold = true;
    b_para req{};
    // A start with an empty request still runs; only the result handling is under test.
    handle(msg_backup_start, reinterpret_cast<uintptr_t>(&req));
    ASSERT_TRUE(test_eventually([] { return s_in_body.load(); }));
    EXPECT_EQ(get_backup_info()->state.load(), BACKUP_STATE_RUNNING);
    // Capture spans the release because the result trace is printed by the task when the body
    // returns.
    testing::internal::CaptureStderr();
    release(r.result);
    const std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_NE(trace.find(r.trace), std::string::npos);
    EXPECT_NE(trace.find("BACKUP RESULT : " + std::to_string(r.reported)), std::string::npos);
    test_spy_dispatch();
    std::vector<uint32_t> ids;
    for (const dvr_message& m : test_spy_seen()) ids.push_back(static_cast<uint32_t>(m.id));
    const std::vector<uint32_t> want = r.result == 12 ? std::vector<uint32_t>{msg_sub_system_paused, msg_backup_result}
                                                      : std::vector<uint32_t>{msg_backup_result};
    EXPECT_EQ(ids, want);
    EXPECT_EQ(test_spy_seen().back().p1, r.reported);
    // Each backup logs a start entry and then exactly one code for its result.
    EXPECT_EQ(syslog(), (std::vector<uint32_t>{SYSLOG_BACKUP_START, r.log_code}));
    EXPECT_EQ(get_backup_info()->state.load(), BACKUP_STATE_READY);
  }
}

TEST_F(BackupControl, InterruptTable) {
  struct row {
    uint32_t word;
    int result;
    const char* trace;
  };
  const row rows[] = {
      {0, 8, ""},
      {1, 11, "BACKUP STOP"},
      {2, 10, "OVER WRITE"},
      {3, 12, "SYSTEM PAUSE"},
      {4, 11, "NOT ENOUGH SPACE IN STORAGEW"},
      {5, 9, "UNKNOWN INTERRUPT"},
  };
  // backup_interrupt is called directly on the test thread; no task runs.
  backup_info* bi = get_backup_info();
  for (const row& r : rows) {
    bi->interrupt = r.word;
    testing::internal::CaptureStderr();
    // Word 0 yields 8 with no required trace, 4 is treated as a stop (11), and an unknown word 5
    // as a failure (9).
    EXPECT_EQ(backup_interrupt(bi), r.result) << r.word;
    const std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_NE(trace.find(r.trace), std::string::npos) << trace;
    if (r.word) {
      EXPECT_NE(trace.find("BACKUP INTERRUPT : " + std::to_string(r.word)), std::string::npos);
    }
    EXPECT_EQ(bi->interrupt.load(), 0u) << "the word is taken";
  }
}

// A pause that the copy loop never met (the span ended first) is answered
// once, after the result, so the popup that waits for it does not hang.
TEST_F(BackupControl, PauseAfterTheLastLookIsAnsweredOnce) {
  start_held();
  // The pause reaches a body that never reads the interrupt word, so it is still pending when the
  // body returns 8.
  handle(msg_system_pause);
  release(8);
  test_spy_dispatch();
  std::vector<uint32_t> ids;
  for (const dvr_message& m : test_spy_seen()) ids.push_back(static_cast<uint32_t>(m.id));
  EXPECT_EQ(ids, (std::vector<uint32_t>{msg_backup_result, msg_sub_system_paused}));
  EXPECT_EQ(test_spy_seen().front().p1, 8u);
  test_spy_seen().clear();
  // A second, clean backup must not repeat the acknowledgement, showing the pending pause was
  // cleared once answered.
  start_held();
  release(8);
  EXPECT_TRUE(test_spy_taken(msg_sub_system_paused).empty()) << "answered once";
}

// A second start while the first is taken is refused; the first request
// runs once with its own text.
TEST_F(BackupControl, SecondRequestIsRefusedWhileOneIsPending) {
  // Holding before the first start means the second start and the erase arrive while the first
  // request is taken, possibly before the body has begun.
  s_hold = true;
  b_para a{}, b{};
  std::snprintf(a.file_name, sizeof a.file_name, "first");
  std::snprintf(b.file_name, sizeof b.file_name, "second");
  handle(msg_backup_start, reinterpret_cast<uintptr_t>(&a));
  const std::string trace = handled_trace(msg_backup_start, reinterpret_cast<uintptr_t>(&b));
  EXPECT_NE(trace.find("not ready to run backup"), std::string::npos) << trace;
  static const uint8_t kDevice[12] = {1};
  EXPECT_NE(handled_trace(msg_backup_dev_erase, reinterpret_cast<uintptr_t>(kDevice)).find("not ready"),
            std::string::npos);
  ASSERT_TRUE(test_eventually([] { return s_in_body.load(); }));
  // The stored parameters still name the first request, so the refused one did not overwrite them.
  EXPECT_STREQ(get_backup_info()->para.file_name, "first");
  release();
  EXPECT_EQ(s_runs, 1);
  EXPECT_EQ(test_spy_taken(msg_backup_result).size(), 1u);
  EXPECT_TRUE(test_spy_taken(msg_backup_dev_erase_result).empty());
}

// A start or an erase that comes while an erase runs is taken and runs after
// the erase.  One request waits at most: a second one is refused, so the
// waiting one keeps its own request and runs once.
TEST_F(BackupControl, RequestsDuringAnEraseRunAfterIt) {
  // Erases now wait in held_erase, so requests can be sent while one is in progress.
  bkup_test_set_erase_body(held_erase);
  {
    std::lock_guard<std::mutex> g(s_erased_lock);
    s_erased.clear();
  }
  static const uint8_t kFirst[12] = {1}, kSecond[12] = {2};
  // Raises the hold, sends the erase and waits until held_erase has been entered; the result is
  // false if it never is.
  const auto erase_held = [](const uint8_t* id) {
    s_erase_hold = true;
    handle(msg_backup_dev_erase, reinterpret_cast<uintptr_t>(id));
    return test_eventually([] { return s_in_erase.load(); });
  };
  const auto ids = [] {
    std::vector<uint32_t> v;
    for (const dvr_message& m : test_spy_seen()) v.push_back(static_cast<uint32_t>(m.id));
    return v;
  };

  // A start during the erase, then a second start and an erase.
  ASSERT_TRUE(erase_held(kFirst));
  b_para a{}, b{};
  std::snprintf(a.file_name, sizeof a.file_name, "after the erase");
  std::snprintf(b.file_name, sizeof b.file_name, "second");
  std::string trace = handled_trace(msg_backup_start, reinterpret_cast<uintptr_t>(&a));
  // The first start is accepted while the erase runs; the second start and the erase after it are
  // refused because one request is already waiting.
  EXPECT_EQ(trace.find("INVALID"), std::string::npos) << trace;
  trace = handled_trace(msg_backup_start, reinterpret_cast<uintptr_t>(&b));
  EXPECT_NE(trace.find("not ready to run backup"), std::string::npos) << trace;
  trace = handled_trace(msg_backup_dev_erase, reinterpret_cast<uintptr_t>(kSecond));
  EXPECT_NE(trace.find("not ready to run backup"), std::string::npos) << trace;
  EXPECT_EQ(s_runs, 0) << "the backup waits for the erase";
  s_erase_hold = false;
  ASSERT_TRUE(idle());
  EXPECT_EQ(s_runs, 1);
  EXPECT_STREQ(get_backup_info()->para.file_name, "after the erase");
  // Only the first medium was erased; the refused erase of kSecond never ran.
  EXPECT_EQ(erased(), std::vector<uint8_t>{1});
  test_spy_dispatch();
  EXPECT_EQ(ids(), (std::vector<uint32_t>{msg_backup_progress, msg_backup_dev_erase_result, msg_backup_result}));
  test_spy_seen().clear();

  // An erase during the erase: the second medium is erased after the first.
  ASSERT_TRUE(erase_held(kFirst));
  trace = handled_trace(msg_backup_dev_erase, reinterpret_cast<uintptr_t>(kSecond));
  EXPECT_EQ(trace.find("INVALID"), std::string::npos) << trace;
  s_erase_hold = false;
  ASSERT_TRUE(idle());
  // The list grows from {1} to {1, 1, 2}: the held erase of kFirst, then the waiting erase of
  // kSecond.
  EXPECT_EQ(erased(), (std::vector<uint8_t>{1, 1, 2}));
  test_spy_dispatch();
  EXPECT_EQ(ids(), (std::vector<uint32_t>{msg_backup_progress, msg_backup_dev_erase_result, msg_backup_progress,
                                          msg_backup_dev_erase_result}));
  // Still one run: no backup was requested in the second part.
  EXPECT_EQ(s_runs, 1);
}

// The erase: the moving bar first, then the result, the stored message
// {104, 0, 0, 0}; the state stays ready.
TEST_F(BackupControl, EraseReportsProgressThenResult) {
  // An id of no known medium, so the result carries -1.
  static const uint8_t kDevice[12] = {7, 7, 7};
  handle(msg_backup_dev_erase, reinterpret_cast<uintptr_t>(kDevice));
  ASSERT_TRUE(idle());
  test_spy_dispatch();
  const std::vector<dvr_message>& seen = test_spy_seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].id, msg_backup_progress);
  EXPECT_EQ(seen[0].p1 | seen[0].p2, 0u);
  // The progress message has p1 = p2 = 0 and p3 = -1.
  EXPECT_EQ(static_cast<int32_t>(seen[0].p3), -1);
  EXPECT_EQ(seen[1].id, msg_backup_dev_erase_result);
  EXPECT_EQ(static_cast<int32_t>(seen[1].p1), -1);
  EXPECT_EQ(seen[1].p2 | seen[1].p3, 0u);
  backup_info* bi = get_backup_info();
  EXPECT_EQ(bi->state.load(), BACKUP_STATE_READY);
  EXPECT_EQ(bi->state_msg[0].load(), static_cast<uint32_t>(msg_backup_dev_erase_result));
  EXPECT_EQ(bi->state_msg[1].load() | bi->state_msg[2].load() | bi->state_msg[3].load(), 0u);
  EXPECT_EQ(s_runs, 0);
}

TEST_F(BackupControl, CurrentHourWhileASourceIsOpen) {
  backup_info* bi = get_backup_info();
  // With no source open the hour is -1 whatever cur_time holds.
  EXPECT_EQ(backup_current_hour(), -1);
  bi->cur_time = 1'700'003'000;
  bi->src_fd = 5;
  // The time is rounded down to a whole hour: 1700003000 / 3600 = 472223 whole hours, and 472223 *
  // 3600 = 1700002800.
  EXPECT_EQ(backup_current_hour(), 1'700'002'800);
  bi->src_fd = -1;
  EXPECT_EQ(backup_current_hour(), -1);
}

// Messages posted without waiting are dropped on a full queue and the board
// is told so; the waiting ones arrive once there is room.
TEST_F(BackupControl, DroppedOnAFullQueue) {
  // Fills the controller queue to its depth with messages nobody has taken yet, so the next post
  // that does not wait finds no room.
  for (int i = 0; i < CONTROLLER_QUEUE_DEPTH; ++i) ASSERT_EQ(send_message(msg_backup_end, 0, 0, 0, 0), 0);
  const size_t before = told_count();
  static const uint8_t kDevice[12] = {3};
  std::memcpy(get_backup_info()->para.dev_id, kDevice, sizeof kDevice);
  // backup_erase is called directly on the test thread, so its two posts are made while the queue
  // is still full.
  backup_erase(get_backup_info());
  std::vector<told> t = told_since(before);
  ASSERT_EQ(t.size(), 2u);
  // The listener still sees both posts and is told they were not queued.
  EXPECT_FALSE(t[0].queued);
  EXPECT_FALSE(t[1].queued);
  test_spy_dispatch();
  // After dispatch only the filler messages arrive; the two dropped posts never reach the
  // controller.
  EXPECT_TRUE(test_spy_taken(msg_backup_progress).empty());
  EXPECT_TRUE(test_spy_taken(msg_backup_dev_erase_result).empty());
}

}  // namespace
