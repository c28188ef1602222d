// The date and time screen after a clock-battery failure (opened by the
// password popup once the start-up notice is closed).
#pragma once

struct menu_desc;

menu_desc* get_date_time_setup_menu();
