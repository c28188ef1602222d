// Test-only entries of Q9's DDNS client (net_ddns_q9.h).
#pragma once

// Exchanges (connections attempted) since the last reset.
int q9_exchange_count();
void q9_exchange_count_reset();
