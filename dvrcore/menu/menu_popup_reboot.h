// The reboot popup: asks or tells why the recorder restarts (enum_menu_reboot of the status record) and ends the
// program.
#pragma once

struct menu_desc;

menu_desc* get_reboot_popup_menu();
