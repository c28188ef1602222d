// The backup control and its task.
#pragma once

#include "main_controller.h"

// The "bakcup" control (the name is the one the field has always used).
const control_desc* get_backup_control();
void bucon_init();
int bucon_msg_handler(dvr_message* msg);
