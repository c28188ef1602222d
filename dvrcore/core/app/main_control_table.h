// The control table: the components that receive the controller's messages,
// in dispatch order.
#pragma once

#include "main_msg.h"

// The rows, ending with a null row.
const control_getter* main_control_table();
