// The controller: every request and event between the recorder's components
// travels as a dvr_message through one bounded queue (64 messages).  Any
// thread posts with send_message; the main thread runs controller_main_loop,
// which hands each message to every registered control in table order and
// then performs the controller's own reactions (controller_post_dispatch).
//
// Key messages (ids 0 to 59) are throttled to two waiting copies of one key
// (one for the remote-control id key), logged by name to the key log, and
// filtered while the diagnostics mode is on or the keys are locked.
#pragma once

#include <cstdint>

#include "mid_util_queue.h"

enum dvr_msg_id : uint32_t {
#define X(name) name,
#include "main_msg_ids.inc"
#undef X
};
static_assert(msg_key_max == 60 && msg_end == 138, "message ids");

constexpr int MAX_CONTROLS = 8;
constexpr int CONTROLLER_QUEUE_DEPTH = 64;
constexpr uint32_t KEY_LOG_LIMIT = 5242880;  // bytes; a larger key log is copied aside

// Key messages are counted, throttled, filtered and logged.
inline bool is_key_message(uintptr_t id) { return id < msg_key_max; }

// A component's entry in the control table.
struct control_desc {
  char name[16];
  uint32_t flags;                    // bit 0: keys reach it in diagnostics mode; bit 1: under key lock
  void (*init)();                    // run once by controller_init; may be null
  int (*handler)(dvr_message* msg);  // 1 = used, 0 = not; may be null (then not registered)
};
constexpr uint32_t CONTROL_DIAG_KEYS = 1;
constexpr uint32_t CONTROL_LOCK_KEYS = 2;

// One row of the control table: returns its component's control_desc.  The
// table ends with a null row.
using control_getter = const control_desc* (*)();

struct menu_desc;

// Posts a copy of `msg` to the controller queue.  `wait` 1 waits for room,
// 0 fails at once.  Returns 0 when queued; for a key dropped by the throttle
// the number of copies already waiting (1 or 2); when `wait` is 0 and the
// queue is full, -1 (the key count is given back).  Before the queue exists
// the call waits, a second at a time.  On the controller's own thread a
// waiting send never blocks: a message that finds the queue full is kept in
// order and dispatched before the loop's next take.
int send_message(const dvr_message* msg, int wait);
// Convenience form.
int send_message(uint32_t id, uintptr_t p1, uintptr_t p2, uintptr_t p3, int wait);

// Creates the queue (halt 2 on failure), runs the inits of the control table
// in order, registers the controls that have a handler, opens the key log.
// The calling thread becomes the controller thread.  0.
int controller_init();
// Dispatches messages for the rest of the program's life (returns only after
// controller_stop_loop, for tests).
void controller_main_loop();

// The message's name; "msg_unknown" for an id outside the enumeration.
const char* get_msg_name(uintptr_t id);

// The screen open and the operating mode at the moment the message now being
// dispatched was taken from the queue.
menu_desc* get_dispatch_menu();
int get_dispatch_op_mode();

// Loop steps.
int msg_key_count_done(const dvr_message* msg);
int msg_valid_check(const dvr_message* msg);
// 1 when the message completed the factory service key sequence and is
// consumed.
int check_service_key_sequence(const dvr_message* msg);

// Key log "%s1/log/key.log" on the first disk; off while `no_hdd` is set.
int key_log_open(int no_hdd);
void key_log_write(const char* text);

// --- for tests -----------------------------------------------------------
// Takes one message (waiting when `wait` is 1) and runs the loop's steps for
// it.  0 when a message was handled, -1 when none was taken.
int controller_dispatch_one(int wait);
// Makes controller_main_loop return after its current message.
void controller_stop_loop();
// Replaces the control table (null restores the built-in one).  Takes effect
// at the next controller_init.
void controller_set_control_table(const control_getter* table);
// Forgets the queue, the registry, the key counts and the key log so that a
// test can call controller_init again.
void controller_reset();
// Copies of one key message now counted as waiting.
int controller_key_count(uint32_t id);
// Registered controls, in dispatch order.
int controller_registry(const control_desc** out, int max);
// The service sequence state (0 to 5).
int controller_service_state();
