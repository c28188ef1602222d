// Test-only entries of the network server (net_server.h).
#pragma once

// restart_web_server calls so far.
int get_web_server_restarts();
