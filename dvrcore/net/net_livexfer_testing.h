// Test access to the live feed: a sink that receives the records given to
// feed_live_frame in place of the feed.
#pragma once

#include "net_livexfer.h"

// The sink takes over the record's vbuf reference; null restores the feed.
using live_feed_sink = void (*)(const dvr_message* msg);
void feed_live_set_sink(live_feed_sink sink);
