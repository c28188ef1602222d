#include "net_api.h"

namespace {
const control_desc s_network_control = {
    "network",            // name
    0,                    // flags
    network_module_init,  // init
    network_module_msg,   // handler
};
}  // namespace

const control_desc* get_network_module() { return &s_network_control; }

// No network service runs yet: messages are accepted and left.
void network_module_init() {}
int network_module_msg(dvr_message* msg) { return 0; }
