// Hand-written probes of the screen checker (tests/dvrcore/osd/
// menu_screen_check.py): an ink probe (a text expected in a given colour at
// a given place) and a CELL element (a table cell by its own rules).
#pragma once

#include <string>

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
