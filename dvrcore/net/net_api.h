// The network control: server, sessions and search.
#pragma once

#include "main_controller.h"

// The "network" control.
const control_desc* get_network_module();
void network_module_init();
int network_module_msg(dvr_message* msg);
