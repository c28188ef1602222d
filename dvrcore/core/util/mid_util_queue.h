// Bounded message queues between the recorder's threads.
//
// A msg_queue holds a fixed number of 16-byte records (dvr_message or any
// record of the same four words).  A semaphore counts the waiting messages,
// one counts the free slots, and a mutex guards the two lists; nothing is
// allocated after q_create.  Puts and takes either wait (`wait` 1) or fail at
// once (`wait` 0) -- a full queue never drops a message on its own.
//
// An io_queue pairs two queues of one depth: `eq` holds empty items waiting
// to be filled, `fq` full items waiting to be consumed.
#pragma once

#include <cstdint>

// One message: four unsigned words wide enough to carry a pointer where a
// sender passes one (16 bytes on the 32-bit board).  Copied by value into and
// out of the queues; it is an in-process record and is never written to a
// file or a socket.
struct dvr_message {
  uintptr_t id;
  uintptr_t p1;
  uintptr_t p2;
  uintptr_t p3;
};
static_assert(sizeof(dvr_message) == 4 * sizeof(uintptr_t), "dvr_message is four words");
static_assert(sizeof(uintptr_t) != 4 || sizeof(dvr_message) == 16, "16 bytes on a 32-bit target");

struct msg_queue;

// A new queue of n free slots, or null (after "q_create:malloc fail1" when the
// record, "q_create:malloc fail2" when the slots could not be had; also null
// for n < 1).
msg_queue* q_create(int n);
// Appends a copy at the tail.  0, or -1 when `wait` is 0 and no slot is free
// (nothing changes).
int q_put(msg_queue* q, const dvr_message* msg, int wait);
// Like q_put but the message is taken next.
int q_put_head(msg_queue* q, const dvr_message* msg, int wait);
// Copies the oldest message out.  0, or -1 when `wait` is 0 and the queue is
// empty.
int q_receive(msg_queue* q, dvr_message* msg, int wait);
// Number of waiting messages.
int q_count(msg_queue* q);
// Frees the queue; no thread may still use it.  0.
int q_destroy(msg_queue* q);

struct io_queue {
  msg_queue* eq;  // empty items
  msg_queue* fq;  // full items
};

// A pair of queues of n slots each, or null (after "ioq_create:malloc fail1",
// "ioq_create:q_create(eq)" or "ioq_create:q_create(fq)").
io_queue* ioq_create(int n);
int ioq_getempty(io_queue* q, dvr_message* msg, int wait);
int ioq_putempty(io_queue* q, const dvr_message* msg, int wait);
int ioq_getfull(io_queue* q, dvr_message* msg, int wait);
int ioq_putfull(io_queue* q, const dvr_message* msg, int wait);
int ioq_destroy(io_queue* q);
