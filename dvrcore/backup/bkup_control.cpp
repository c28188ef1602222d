#include "bkup_control.h"

namespace {
const control_desc s_backup_control = {
    "bakcup",           // name
    0,                  // flags
    bucon_init,         // init
    bucon_msg_handler,  // handler
};
}  // namespace

const control_desc* get_backup_control() { return &s_backup_control; }

// No backup task runs yet: messages are accepted and left.
void bucon_init() {}
int bucon_msg_handler(dvr_message* msg) { return 0; }
