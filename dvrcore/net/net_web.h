// The bridge to the embedded web server (/root/webs): the web pages read and
// write the recorder's settings through it.
//
// Only the two entries the network control calls exist yet: nothing is
// started and no web request is ever marked as running.
#pragma once

// Starts the bridge's thread; once, at network start-up.  0, or -1 when the
// thread cannot be created.
int start_webserver_handler();
// Lets a web request that changed the clock finish: waits 5 s when one is
// marked, else returns at once.  Called by the network pause before the web
// server is stopped.
void wait_web_time_change();
