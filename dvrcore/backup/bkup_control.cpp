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

int32_t backup_current_hour() { return -1; }

int backup_rec_overwrite() {
  send_message(msg_backup_overwrite, 0, 0, 0, 1);
  return 1;
}
