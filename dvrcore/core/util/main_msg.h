// Messages between the recorder's components: the ids, the control table's
// row type, and posting to the controller's queue.  Every layer may post
// (send_message); only the controller (main_controller) takes messages and
// hands them to the registered controls.
//
// The queue holds 64 messages.  Key messages (ids 0 to 59) are throttled to
// two waiting copies of one key (one for the remote-control id key): a copy
// counts from its post until the controller has taken it (msg_key_taken).
#pragma once

#include <cstdint>

#include "mid_util_queue.h"

// What a message's parameters carry (main_msg_ids.inc).
enum msg_payload : uint8_t {
  MSG_NUMBERS,     // p1 to p3 are numbers (or unused)
  MSG_P1_POINTER,  // p1 points to the sender's record
  MSG_P3_POINTER,  // p3 points to the sender's record
};

enum dvr_msg_id : uint32_t {
#define X(name, payload) name,
#include "main_msg_ids.inc"
#undef X
};
static_assert(msg_key_max == 60 && msg_end == 138, "message ids");

constexpr int CONTROLLER_QUEUE_DEPTH = 64;

// The payload kind of a message id; MSG_NUMBERS for an id past msg_end.
msg_payload msg_payload_of(uint32_t id);
// True when a parameter of the message is a pointer: only a component of
// the recorder itself can post it.
inline bool msg_carries_pointer(uint32_t id) { return msg_payload_of(id) != MSG_NUMBERS; }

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

// Posts a copy of `msg` to the controller queue.  `wait` 1 waits for room,
// 0 fails at once.  Returns 0 when queued; for a key dropped by the throttle
// the number of copies already waiting (1 or 2); when `wait` is 0 and the
// queue is full, -1 (the key count is given back).  Before the queue exists
// the call waits, a second at a time.  On the controller's own thread a
// waiting send never blocks: a message that finds the queue full is kept in
// order and taken before the queue's next message.
int send_message(const dvr_message* msg, int wait);
// Convenience form.
int send_message(uint32_t id, uintptr_t p1, uintptr_t p2, uintptr_t p3, int wait);

// The message's name; "msg_unknown" for an id outside the enumeration.
const char* get_msg_name(uintptr_t id);

// --- the controller's side ---------------------------------------------------
// Creates the queue; the calling thread becomes the controller thread.  0, or
// -1 when the queue could not be made.
int msg_queue_open();
// True once msg_queue_open succeeded.
bool msg_queue_ready();
// True on the controller thread.
bool msg_on_controller_thread();
// Takes the next message: the controller's own posts that found the queue
// full first, in the order they were made, then the queue's oldest (waiting
// when `wait` is 1).  0, or -1 when none was taken.
int msg_take(dvr_message* msg, int wait);
// A taken key message no longer counts as waiting.  The copies still waiting
// afterwards.
int msg_key_taken(uintptr_t id);
// Copies of one key message now counted as waiting.
int msg_key_waiting(uint32_t id);
// Forgets the queue, the key counts and the controller thread (tests only,
// through controller_reset).
void msg_queue_reset();
