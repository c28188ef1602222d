// Test-only entries of the stream readers of remote playback
// (net_search_stream.h).
#pragma once

#include "net_search_stream.h"

// The positioning calls the readers make from now on; null gives back the
// record search interface, the hourly index and the writer's offset.
void net_search_set_stream_ops(const search_stream_ops* ops);
