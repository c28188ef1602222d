// The configuration export/import screen (System category): the
// configuration written to or read from the one USB memory stick, an import
// ending in the restart.
#pragma once

struct menu_desc;

menu_desc* get_export_import_menu();
