// The setup main screen ("MENU SETUP"): the eight setup categories.
#pragma once

struct menu_desc;

menu_desc* get_menumain_menu();
