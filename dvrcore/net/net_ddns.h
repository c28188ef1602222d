// The dynamic-DNS service.  Only its request entry exists yet: it counts the
// requests that the link set-up makes after each successful set-up, until the
// DDNS task that consumes them is built.
#pragma once

// Asks the DDNS task to publish the current address again.
void request_ddns_update();
