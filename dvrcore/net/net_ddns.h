// The dynamic-DNS service.  Only its request entry and its thread's body
// exist yet: the entry counts the requests that the link set-up makes after
// each successful set-up, and the body returns at once, until the DDNS task
// that consumes them is built.
#pragma once

// Asks the DDNS task to publish the current address again.
void request_ddns_update();

// The DDNS thread's body; started once at network start-up.
void ddns_update_task();
