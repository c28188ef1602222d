// Hand-written probes of the screen checker (tests/dvrcore/osd/
// menu_screen_check.py): an ink probe (a text expected in a given colour at
// a given place) and a CELL element (a table cell by its own rules).
#pragma once

#include <string>

#include "menu_page.h"
#include "test_json.h"

// `text` in font 1 and `colour` (hex "rrggbb") at (x, y), `slack` pixels
// either way.
inline test_json test_ink_probe(const std::string& text, int x, int y, const char* colour, int slack = 2) {
  return test_json::object()
      .set("text", text)
      .set("at", test_json::array({x, y}))
      .set("font", 1)
      .set("colour", colour)
      .set("slack", slack);
}

// A cell of row `row` of a table at (x, y); a margin as wide as the cell
// centres the text.
inline test_json test_cell_probe(int x, int y, int row, int width, int state, const std::string& text, bool focused,
                                 int margin = 10) {
  return test_json::object().set("cell", test_json::object()
                                             .set("x", x)
                                             .set("y", y)
                                             .set("row", row)
                                             .set("margin", margin)
                                             .set("width", width)
                                             .set("state", state)
                                             .set("text", text)
                                             .set("focused", focused));
}

// The CELL element of cell `column` of row `row` of table `t` as the table
// now holds it (its place, margin, width and state), drawn with `text`.
inline test_json test_table_cell_probe(const table_rec& t, int row, int column, const std::string& text,
                                       bool focused = false) {
  int x = t.x;
  for (int c = 0; c < column; ++c) x += t.rows[row]->cells[c]->width;
  const cell_rec& cell = *t.rows[row]->cells[column];
  return test_json::object().set("cell", test_json::object()
                                             .set("x", x)
                                             .set("y", t.y)
                                             .set("row", row)
                                             .set("margin", cell.margin)
                                             .set("width", cell.width)
                                             .set("state", static_cast<int>(cell.state))
                                             .set("text", text)
                                             .set("flags", 3)
                                             .set("focused", focused));
}
