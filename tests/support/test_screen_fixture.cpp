/*
 * Turns the menu toolkit's records into test_json in the shape the screen checker reads, copying
 * only the fields the records hold. test_screen_page walks a page's items, its first table, help
 * texts and buttons, handing each to test_screen_item, test_screen_table or test_screen_cell, and
 * wraps the result as {"page": ...}. test_screen_elements wraps any single element in an
 * "elements" array.
 */
#include "test_screen_fixture.h"

namespace {
// Only the first three entries of the bitmap field are read.
test_json bitmaps(const int32_t* b) { return test_json::array({b[0], b[1], b[2]}); }
}  // namespace

test_json test_screen_item(const menu_item& item) {
  test_json j = test_json::object();
  j.set("bitmaps", bitmaps(item.bitmap)).set("text", test_json::wide(item.text));
  // A null sub_texts becomes JSON null, not an empty array, so the checker can tell no list from
  // an empty one.
  if (item.sub_texts != nullptr) {
    test_json subs = test_json::array();
    for (int i = 0; i < item.sub_count; ++i) subs.push(test_json::wide(item.sub_texts[i]));
    j.set("sub_texts", subs);
  } else {
    j.set("sub_texts", nullptr);
  }
  return j.set("panel_x", item.panel_x).set("panel_y", item.panel_y).set("sub_selected", item.sub_selected);
}

test_json test_screen_cell(const cell_rec& cell) {
  return test_json::object().set("margin", cell.margin).set("width", cell.width).set("state", cell.state);
}

test_json test_screen_table(const table_rec& table) {
  test_json rows = test_json::array();
  // A null rows array gives an empty "rows" list even when row_count is above zero.
  for (int r = 0; r < table.row_count && table.rows != nullptr; ++r) {
    test_json cells = test_json::array();
    const row_rec* row = table.rows[r];
    // Cells are read up to a null pointer, not by a count; a null row or null cells array gives an
    // empty cell list.
    for (int c = 0; row != nullptr && row->cells != nullptr && row->cells[c] != nullptr; ++c)
      cells.push(test_screen_cell(*row->cells[c]));
    rows.push(cells);
  }
  return test_json::object()
      .set("x", table.x)
      .set("y", table.y)
      .set("cur_row", table.cur_row)
      .set("cur_col", table.cur_col)
      .set("rows", rows);
}

test_json test_screen_page(const menu_desc& d) {
  test_json p = test_json::object();
  p.set("page_bitmap", d.page_bitmap).set("title_icon", d.title_icon).set("title", test_json::wide(d.title));
  test_json items = test_json::array();
  for (int i = 0; i < d.item_count && d.items != nullptr; ++i) items.push(test_screen_item(d.items[i]));
  p.set("items", items).set("item_focus", d.item_focus);
  // Only tables[0] is described, and the "table" key is left out when the page has none.
  if (d.tables != nullptr && d.tables[0] != nullptr) p.set("table", test_screen_table(*d.tables[0]));
  p.set("bottom_bitmap", d.bottom_bitmap);
  test_json help = test_json::array();
  for (int i = 0; i < d.help_count && d.help != nullptr; ++i)
    help.push(test_json::object().set("x", d.help[i].x).set("text", test_json::wide(d.help[i].text)));
  p.set("help", help);
  test_json buttons = test_json::array();
  for (int i = 0; i < d.button_count && d.buttons != nullptr; ++i)
    buttons.push(test_json::object()
                     .set("x", d.buttons[i].x)
                     .set("y", d.buttons[i].y)
                     .set("text", test_json::wide(d.buttons[i].text)));
  p.set("buttons", buttons);
  return test_json::object().set("page", p);
}

test_json test_screen_elements(test_json element) {
  // push returns the array, so the one-element list is built in a single expression.
  return test_json::object().set("elements", test_json::array().push(std::move(element)));
}
