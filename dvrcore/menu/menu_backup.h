// The backup screen: cameras and span copied to a backup medium.
#pragma once

struct menu_desc;

menu_desc* get_backup_menu();
