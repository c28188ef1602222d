// Test-only entries of the DDNS service (net_ddns.h).
#pragma once

// Requests made so far.
int get_ddns_update_requests();
