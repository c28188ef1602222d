// Timer service: one-shot and periodic timers for the recorder's components
// without a thread of their own.  Twelve client slots, each owned by one
// component, are looked at by one service thread twice a second; when a
// slot's time has come its callback runs, or without a callback
// msg_ontimer {p1 = slot} is posted to the controller (waiting send).
//
// On top of it start_periodic_jobs runs the system core's own jobs: the
// hardware watchdog kick with the codec check every second, the console-log
// size check every minute and the summer-time check every hour.
//
// Locking: each slot has its own lock, taken by the service thread and by
// req_sched_svc for one command or one pass over the slot.  The lock is
// released before the callback runs or msg_ontimer is posted, so a callback
// may post (waiting) or even send a command for its own slot, and a thread
// that waits on the controller queue never holds a slot lock that the
// controller thread needs.  A callback must still be short: the service
// thread looks at the next slot only after it returns.
#pragma once

#include <sys/time.h>

#include <cstdint>

struct dvr_message;

constexpr int SCHED_MAX_CLIENTS = 12;

// Slot owners.
constexpr int SCHED_CLIENT_ALARM_OUT1 = 0;  // 0 to 3: ends of alarm outputs 1 to 4
constexpr int SCHED_CLIENT_BEEPER = 4;      // end of the beeper
constexpr int SCHED_CLIENT_EVENT_SCREEN = 5;
constexpr int SCHED_CLIENT_WATCHDOG = 6;
constexpr int SCHED_CLIENT_CONSOLE_LOG = 7;
constexpr int SCHED_CLIENT_HOUR_CLOCK = 8;  // the recorder's hour clock
constexpr int SCHED_CLIENT_PTZ_IDLE = 9;
constexpr int SCHED_CLIENT_DST = 11;  // summer-time check

// Commands of req_sched_svc.
constexpr int SCHED_CMD_FIRE = 1;    // fire now (an idle slot fires once and stays idle)
constexpr int SCHED_CMD_PAUSE = 2;   // running -> paused: expiries pass without firing
constexpr int SCHED_CMD_RESUME = 3;  // paused -> running, on the same due time
constexpr int SCHED_CMD_START = 4;   // (re)start; without a request the previous period and flags
constexpr int SCHED_CMD_CANCEL = 5;  // back to idle, unfired

// Request flags.
constexpr uint32_t SCHED_PERIODIC = 1;    // re-armed after each expiry, else one-shot
constexpr uint32_t SCHED_LOCKED = 2;      // later starts are ignored while these flags hold
constexpr uint32_t SCHED_ALIGN_DAY = 4;   // first expiry down to a whole day (midnight UTC)
constexpr uint32_t SCHED_ALIGN_HOUR = 8;  // ... down to a whole hour
constexpr uint32_t SCHED_ALIGN_MIN = 16;  // ... down to a whole minute
constexpr uint32_t SCHED_EARLY_3S = 32;   // first expiry 3 seconds earlier

// Callback of a slot: runs on the service thread (or on the thread of a
// command that fired the slot) with the slot number.  The result is not used.
using sched_callback = int (*)(int client);

// A start or fire request; the caller keeps it only for the call.
struct sched_request {
  uint32_t flags;
  uint32_t seconds;  // period
  uint32_t microseconds;
  sched_callback callback;  // null: msg_ontimer {p1 = client} is posted
};

// Slot states.
constexpr int SCHED_STATE_IDLE = 0;
constexpr int SCHED_STATE_RUNNING = 1;
constexpr int SCHED_STATE_PAUSED = 2;

// A slot as the service keeps it.
struct sched_client {
  uint32_t flags;    // flags of the last start
  int32_t state;     // SCHED_STATE_IDLE, SCHED_STATE_RUNNING, SCHED_STATE_PAUSED
  uint32_t pending;  // bit 0: fire at the next processing; bit 1: reset after it
  struct timeval period;
  struct timeval due;  // next expiry, system clock (UTC)
  sched_callback callback;
};

// Makes the clock value and the twelve slots (all idle) and starts the
// service thread sched_svc_task.  Called once at start-up, before
// start_periodic_jobs and before the controls' inits.  0.
int sched_svc_init();

// Sends a command for a client slot; the slot is then processed at once, so
// a fire or a cancel takes effect in the call.  `req` may be null.
// Returns 0 when the command was taken (a start on a locked slot is taken
// and ignored), 1 when a start was refused because its period is below half
// a second, and a negative number for a client outside 0 to 11 (-client).
int req_sched_svc(int client, int cmd, const sched_request* req);

// Reads the system clock into the service clock value and copies it to
// `out` when given.  0.
int sched_svc_get_time(struct timeval* out);

// Moves the due time of every slot that is not idle by `seconds`.  0.
int sched_svc_shift(int seconds);

// Starts the watchdog (slot 6), console-log (slot 7) and summer-time (slot 11)
// jobs, in this order.  0.
int start_periodic_jobs();
int start_watchdog_job();
int start_console_log_job();
int start_dst_job();

// The jobs' callbacks.
// Kicks "/dev/watchdog" with "0" and runs the codec check; a failed check
// writes system-log codes 13 and 1 and halts with code 34 (reboot).
int watchdog_job(int client);
// Copies "%s1/log/console.log" to "..._bk" and empties it once it is larger
// than 5 MB.
int check_console_log(int client);
// Posts msg_summer_time_start / msg_summer_time_end when the local hour is
// the configured start or end hour of summer time; /root/dst_time.log keeps
// the repeated end hour from setting the clock back twice.
int dst_check_job(int client);
