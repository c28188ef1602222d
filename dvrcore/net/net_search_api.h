// Remote search and playback streaming: the requests of PLAYSEARCH and
// PAUSESEARCH and the network backup streams.
//
// Only the start-up entry exists yet; it does nothing until the remote
// playback is built.
#pragma once

// Creates the request queues and starts the remote playback thread; at
// network start-up.
void initialize_network_search();
