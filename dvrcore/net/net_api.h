// The network control: server, sessions and search.
#pragma once

#include "main_controller.h"

// The "network" control.
const control_desc* get_network_module();
void network_module_init();
int network_module_msg(dvr_message* msg);

// The web server's administrator password from its user file into a zeroed
// buffer of 100 bytes (empty when the file is missing), and its rewrite.
int get_web_password_from_file(char* out);
int save_web_password_to_file(const char* password);
