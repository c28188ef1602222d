// Test-only entries of the outgoing network seam (plat_net_client.h).
#pragma once

#include <cstdint>

// Replaces socket()+connect() of plat_connect_tcp: `fn` returns a connected
// descriptor (a socket pair's end, say) for addr:port (host order) or -1
// with errno set.  The policy check, the time-outs and the observer still
// apply.  Null restores real connections.
using plat_test_connector_fn = int (*)(uint32_t addr, uint16_t port);
void plat_net_set_test_connector(plat_test_connector_fn fn);
