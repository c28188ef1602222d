// Test access to the stream writer: a sink that receives every writer
// message in place of the writer.
#pragma once

#include "rec_avwriter.h"

// The sink takes over what writer_put was given (a record's vbuf reference,
// a mode message's snapshot); null restores the writer.
using writer_sink = void (*)(const dvr_message* msg);
void writer_set_sink(writer_sink sink);
