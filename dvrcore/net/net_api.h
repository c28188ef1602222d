// The network control: server, sessions and search.
#pragma once

#include "main_controller.h"

// The "network" control.  Its init starts the network threads.
const control_desc* get_network_module();
void network_module_init();
int network_module_msg(dvr_message* msg);

// Asks for the first link set-up and starts the link watch (net_connect.h).
// The servers join here as they are built.
void start_network_threads();

// Asks the server thread to close and open its listeners again on the
// configured ports.  n must be 0 or 1, else -1 and nothing is asked; 0.
// Until the server thread exists the request is only counted.
int restart_dvrserver(int n);

// The web server's administrator password from its user file into a zeroed
// buffer of 100 bytes (empty when the file is missing), and its rewrite.
int get_web_password_from_file(char* out);
int save_web_password_to_file(const char* password);
