// The screen checker's descriptions of the toolkit's records
// (tests/dvrcore/osd/menu_screen_check.py, "Elements of the menu toolkit"):
// what a screen declares, turned into the checker's JSON so that the checker
// can work out from its own rules where everything goes.  Only the records'
// contents are copied, never a coordinate the code computed: describe a
// page before it is first drawn (the drawing writes the default button row
// into buttons declared with y 0).
//
//   test_json page = test_screen_page(*get_menumain_menu());
//   h.expect(h.shot("main"), test_json::object().set("elements", test_json::array().push(page)));
#pragma once

#include "menu_control.h"
#include "menu_page.h"
#include "test_json.h"

// {"page": {...}}: the page frame, buttons, items, tables[0] and the bottom
// bar with its help texts.
test_json test_screen_page(const menu_desc& screen);
// ITEM, TABLE and CELL as the checker names them.
test_json test_screen_item(const menu_item& item);
test_json test_screen_table(const table_rec& table);
test_json test_screen_cell(const cell_rec& cell);
// {"elements": [...]} with one element.
test_json test_screen_elements(test_json element);
