// Test access to the stream writer: a sink in place of the writer, the
// writer's state, and ending its thread.
#pragma once

#include <cstdint>
#include <string>

#include "rec_avwriter.h"

// The sink takes over what writer_put was given (a record's vbuf reference,
// a mode message's snapshot); null restores the writer.
using writer_sink = void (*)(const dvr_message* msg);
void writer_set_sink(writer_sink sink);

// The writer's state as it stands (read under its mutex; the other fields
// are only stable while the writer waits for a message).
struct avwriter_state {
  std::string fname;
  std::string disk;  // partition-3 name of the current disk, "" when none
  int fd_open = 0;
  uint64_t fsize = 0;
  uint64_t foffset = 0;
  int32_t wr_offset = 0;
  int64_t first_offset = -1;
};
avwriter_state avwriter_test_state();
// Sets the offset the next open resumes at, as the power-loss inspection
// would (the writer must be idle with no file open).
void avwriter_test_set_foffset(uint64_t off);
// Waits (real time, up to `ms`) until the writer's queue is empty and the
// writer waits for the next message.  0, or -1 on time-out.
int avwriter_test_idle(int ms);
// Ends the writer thread after the messages already queued and waits for it;
// then forgets the queue and every state, so the next avwriter_init is a
// first one.  A file still open is closed without the end code.
void avwriter_test_reset();
