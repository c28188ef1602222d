// Pool of reference-counted buffers for encoder data.  One packet read from
// the codec is held at once by the stream writer, the pre-event buffer and
// the live network feed; the buffer returns to the pool when the last holder
// lets it go.  The pool is made once (by the recorder) and lives for the
// program's life.
#pragma once

#include <cstdint>

#include "mid_util_list.h"

constexpr int VBUF_COUNT = 80;

struct vbuf {
  uint32_t ref_count;  // holders; 0 while the buffer is free (guarded by the pool lock)
  uint32_t offset;     // start of the data within the buffer, set by the holder
  uint32_t length;     // data length, set by the holder
  uint8_t* data;       // the buffer's slice of the pool storage
  list_head link;      // free-list link
};

// Makes the pool of VBUF_COUNT buffers of `size` bytes.  80 when made, 0 when
// it had been made before (nothing changes), -1 when the storage cannot be
// had.  A semaphore that cannot be set up ends the program with status 255
// after "sem_init(vbuf)".
int vbuf_init(uint32_t size);
// A free buffer with reference count 1; waits while all are held.  Null only
// if the pool was never made.  The most recently released buffer comes first.
vbuf* vbuf_alloc();
// Adds a holder.  0.
int vbuf_ref(vbuf* b);
// Drops a holder; at 0 the buffer goes back to the pool.  A release of a
// buffer that is already free is reported and ignored.  0.
int vbuf_release(vbuf* b);
// Buffers now free (for diagnostics and tests).
int vbuf_free_count();
