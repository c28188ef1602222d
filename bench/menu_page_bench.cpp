// Drawing menu pages and widgets on the simulated chip at 720 x 480: a whole
// page (top bar, title, eight item rows with a sub-item panel, a 3 x 4
// table with its texts, buttons, bottom bar and help texts), what a held
// arrow key redraws on the setup main screen (two item rows and the panel)
// and in a dropdown (two rows), and one dropdown opened and closed.  A held
// key repeats about ten times a second: its redraw must take well under
// 100 ms.
#include <stdlib.h>

#include <benchmark/benchmark.h>

#include "main_msg.h"
#include "menu_control.h"
#include "menu_page.h"
#include "menu_widget.h"
#include "mid_osg_draw.h"
#include "mid_osg_tvia.h"
#include "plat_fs.h"
#include "sim_board.h"
#include "sim_display.h"

namespace {

const char16_t* const kSubs[] = {u"Date/Time/Language", u"Password",       u"System Log", u"Event Log",
                                 u"System Information", u"HDD Setup",      u"HDD Mode",   u"Remote Control",
                                 u"Load Factory",       u"System Shutdown"};
const char16_t* const kOptions[20] = {u"Option 0",  u"Option 1",  u"Option 2",  u"Option 3",  u"Option 4",
                                      u"Option 5",  u"Option 6",  u"Option 7",  u"Option 8",  u"Option 9",
                                      u"Option 10", u"Option 11", u"Option 12", u"Option 13", u"Option 14",
                                      u"Option 15", u"Option 16", u"Option 17", u"Option 18", u"Option 19"};
const char16_t* const kCellTexts[4] = {u"Camera 1", u"On", u"Normal", u"5 sec"};

menu_item g_items[8];
cell_rec g_cells[4] = {{10, 120, 0}, {10, 140, cell_state(0, 1)}, {10, 140, cell_state(1, 1)}, {10, 140, 0}};
cell_rec* g_row_cells[5] = {&g_cells[0], &g_cells[1], &g_cells[2], &g_cells[3], nullptr};
row_rec g_row = {g_row_cells, nullptr, nullptr};
row_rec* g_rows[3] = {&g_row, &g_row, &g_row};
table_rec g_table = {392, 250, 1, 2, g_rows, 3, nullptr, nullptr};
table_rec* g_tables[2] = {&g_table, nullptr};
button_rec g_buttons[2] = {{416, 0, u"OK"}, {552, 0, u"Cancel"}};
menu_help_text g_help[3] = {{110, u"Move/Control", 0}, {380, u"Select", 0}, {570, u"Exit", 0}};

void draw_texts() {
  for (int r = 0; r < 3; ++r) {
    int x = g_table.x;
    for (int c = 0; c < 4; ++c) {
      menu_draw_cell(x, g_table.y, r, g_row_cells[c], kCellTexts[c], -1, CELL_DRAW_TEXT, r == 1 && c == 2);
      x += g_row_cells[c]->width;
    }
  }
}

menu_desc g_page = make_menu()
                       .page_bitmap(0)
                       .title_icon(23)
                       .title(u"MENU SETUP")
                       .items(g_items, 8, 0)
                       .tables(g_tables)
                       .bottom_bitmap(1)
                       .help(g_help, 3)
                       .buttons(g_buttons, 2)
                       .draw(draw_texts);

bool setup() {
  static bool done = false;
  if (done) return true;
  char dir[] = "/tmp/menu_bench.XXXXXX";
  if (!mkdtemp(dir) || sim_sandbox_create(dir) != 0) return false;
  plat_set_root(dir);
  sim_display_mode m;
  m.width = 720;
  m.height = 480;
  if (!sim_display_install(m)) return false;
  osg_load_bitmaps(0, 0, 0, 0);
  const char16_t* const names[8] = {u"System", u"Camera",  u"Monitoring", u"Record Mode",
                                    u"Event",  u"Network", u"Backup",     u"Record Schedule"};
  for (int i = 0; i < 8; ++i) {
    g_items[i] = menu_item{{51, 52, 50}, names[i], kSubs, nullptr, 10, 80 + 39 * (i < 4 ? i : 3), 10, 0, nullptr};
  }
  done = true;
  return true;
}

void BM_MenuDrawPage(benchmark::State& state) {
  if (!setup()) {
    state.SkipWithError("no simulated display");
    return;
  }
  for (auto _ : state) menu_draw_page(&g_page);
}
BENCHMARK(BM_MenuDrawPage)->Unit(benchmark::kMillisecond);

// DOWN on the setup main screen: the row left, the row reached and the new
// row's sub-item panel.
void BM_ItemMoveRedraw(benchmark::State& state) {
  if (!setup()) {
    state.SkipWithError("no simulated display");
    return;
  }
  menu_draw_page(&g_page);
  int row = 0;
  for (auto _ : state) {
    const int next = (row + 1) % 8;
    menu_draw_item_row(&g_items[row], row, 0);
    menu_draw_item_row(&g_items[next], next, 1);
    menu_clear_sub_items(80, 10);
    menu_draw_sub_items(kSubs, 10, 80, 10, -1);
    row = next;
  }
}
BENCHMARK(BM_ItemMoveRedraw)->Unit(benchmark::kMillisecond);

void BM_DropdownOpenClose(benchmark::State& state) {
  if (!setup()) {
    state.SkipWithError("no simulated display");
    return;
  }
  menu_draw_page(&g_page);
  for (auto _ : state) {
    dropdown_rec* d = dropdown_open(g_table.x + 120, g_table.y, 140, kOptions, 20, 18);
    dropdown_close(d);
  }
}
BENCHMARK(BM_DropdownOpenClose)->Unit(benchmark::kMillisecond);

// DOWN inside an open dropdown (cursor rows only, and a scroll every eighth
// key).
void BM_DropdownKey(benchmark::State& state) {
  if (!setup()) {
    state.SkipWithError("no simulated display");
    return;
  }
  menu_draw_page(&g_page);
  dropdown_rec* d = dropdown_open(g_table.x + 120, g_table.y, 140, kOptions, 20, 0);
  const dvr_message down = {msg_key_down, 0, 0, 0};
  for (auto _ : state) dropdown_key(d, &down);
  dropdown_close(d);
}
BENCHMARK(BM_DropdownKey)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
