// The network control: the entry of the network services into the
// controller, the start of the network threads, and the pause, resume and
// restart of the network server.
#pragma once

#include "main_controller.h"

// The "network" control (flags 0).  Its init starts the network threads and
// the web-server bridge; its handler never consumes a message.
const control_desc* get_network_module();
void network_module_init();
// By id: 61 -> the live feed; 81 by main-menu category (p1): 1 Camera
// announces to the users and goes to the live feed, 3, 4 and 7 go to the live
// feed, others nothing; 93 pauses and 94 resumes the network.  Always 0.
int network_module_msg(dvr_message* msg);

// In this order: the first link set-up request, the remote search, the server
// thread (waited for until its session thread runs), the DDNS task, the live
// transfer thread and the link watch.  No thread is joined.  0, or -1 when
// one of them could not be started (traced; the others are started).
int start_network_threads();

// Pause (1) or resume (0) the network; nothing when the state is already the
// one asked for (the state starts neither paused nor running, so the first
// request always acts).  Pausing blocks the caller for a second (and up to 5 s
// more while a web request that changed the clock finishes): the server stops
// its RTP transports and accepts, the web server is killed, and
// msg_sub_system_paused {3} is posted.  Resuming lets the server accept again
// and restarts the web server.
void set_network_pause(int pause);

// Restarts the server's listeners and closes the user sessions (after the
// address mode or transfer settings changed).  -1 when `mode` is not 0 or 1,
// else 0.
int restart_dvrserver(int mode);
