// The paged channel tables' button row (menu_channel_table.h).
#include "menu_channel_table.h"

#include "menu_setup.h"
#include "mid_osg_text.h"

namespace {

// Indexed by whether `page` is non-zero: page 0 shows channels 1-8, so its button names the hidden
// "9-16"; any other page gets "1-8".
const char16_t* const kPageTexts[2] = {u"9-16", u"1-8"};

void draw_buttons(const button_rec* buttons, int focused) {
  // Passing -1 as `focused` matches no index, so every button is drawn unfocused.
  for (int i = 0; i < CHANNEL_BUTTONS; ++i) menu_draw_button(&buttons[i], i == focused);
}

}  // namespace

// Any non-zero page maps to index 1, so an out-of-range page never reads past the two texts.
const char16_t* channel_page_text(int page) { return kPageTexts[page != 0 ? 1 : 0]; }

void channel_place_buttons(button_rec* buttons, int page) {
  setup_place_buttons(buttons, CHANNEL_BUTTONS);
  buttons[CHANNEL_PAGE_BUTTON].text = channel_page_text(page);
}

int channel_button_move(table_rec* table, button_rec* buttons, const dvr_message* msg, int one_channel,
                        channel_cell_drawer draw) {
  if (table == nullptr || buttons == nullptr || msg == nullptr) return 0;
  const int old = table->cur_col;
  switch (msg->id) {
    case msg_key_left:
    case msg_key_right: {
      // LEFT adds CHANNEL_BUTTONS - 1 instead of subtracting 1, so the modulo never sees a
      // negative value: from button 0, (0 + 2) % 3 = 2 (Cancel); RIGHT from 2 gives (2 + 1) % 3 =
      // 0.
      const int step = msg->id == msg_key_left ? CHANNEL_BUTTONS - 1 : 1;
      table->cur_col = (old + step) % CHANNEL_BUTTONS;
      // Only the old and the new button are redrawn; the third keeps its look.
      menu_draw_button(&buttons[old], 0);
      menu_draw_button(&buttons[table->cur_col], 1);
      return 1;
    }
    case msg_key_up:
    case msg_key_down:
      // Leaving the button row: every button loses its focus look before the table takes the
      // focus.
      draw_buttons(buttons, -1);
      // One-channel mode lands on row 1 for either key; otherwise UP takes row_count - 1, the last
      // channel row (8 of 9), and DOWN row 0, the header.
      if (one_channel)
        table->cur_row = 1;
      else
        table->cur_row = msg->id == msg_key_up ? table->row_count - 1 : 0;
      table->cur_col = CHANNEL_FIRST_VALUE_COLUMN;
      // With a null `draw` the focus still moves but nothing is drawn.
      if (draw != nullptr) draw(table->cur_row, table->cur_col, CELL_DRAW_ALL, 1);
      return 1;
    default:
      // 0 leaves every other key to the caller.
      return 0;
  }
}

void channel_focus_buttons(table_rec* table, button_rec* buttons) {
  // Only the page button is redrawn; the other two keep whatever look they had.
  table->cur_col = CHANNEL_PAGE_BUTTON;
  menu_draw_button(&buttons[CHANNEL_PAGE_BUTTON], 1);
}
