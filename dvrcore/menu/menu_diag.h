// The factory diagnostics screen.
#pragma once

struct menu_desc;

menu_desc* get_diag_menu();
