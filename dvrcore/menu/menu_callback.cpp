// The call-back screen: m_network.m_callback edited in a copy on the setup
// kit and handed to apply_network_callback on OK.
#include "menu_callback.h"
#include "menu_callback_testing.h"

#include "main_net_apply.h"
#include "main_sysconf.h"
#include "menu_setup.h"

namespace {

// The four editable rows (0-3), so kLabelTexts and kFields both have one entry per row and the
// button row (4) has neither.
constexpr int kRows = CALLBACK_ROW_BUTTONS;
constexpr int kOn = 1;
constexpr int kLabelWidth = 320;

const char16_t* const kLabelTexts[kRows] = {u"On / Off", u"IP Address", u"Port (UDP)", u"Retry"};
const lang_list_row kLabels = lang_same_list(kLabelTexts);

net_callback_conf s_copy;
const setup_slice kSlices[] = {{0, sizeof s_copy, offsetof(sysconf_record, m_network.m_callback)}};
// The switch greys the other rows: all drawn again when it is taken.
const setup_field kFields[kRows] = {
    setup_redraws(setup_list_field(SETUP_AT(net_callback_conf, onoff), &setup_off_on_texts, SETUP_OFF_ON_COUNT,
                                   SETUP_BEFORE_PLAIN),
                  0, kRows - 1),
    setup_parts_field(SETUP_AT(net_callback_conf, ip[0]), 4, 4, 0, 255, 3, "000.000.000.000"),
    setup_spin_field(SETUP_AT(net_callback_conf, ipport), 7900, 7999, 1, 4, SETUP_LR_STORES, "%02d"),
    setup_spin_field(SETUP_AT(net_callback_conf, retry), 1, 20, 1, 2, SETUP_LR_STORES, "%02d"),
};
const setup_cell kCells[] = {setup_label(kLabelWidth, &kLabels), setup_value(-kLabelWidth, CALLBACK_ROW_ONOFF)};
const setup_row kRowTemplates[] = {setup_plain(kCells, kRows)};

// Row 0 (the switch) is always active, and rows 1-3 only while the copy's onoff is 1; the button
// row and any row outside 0-3 are not. For example, with onoff 0, row 2 gives false and is drawn
// with the inactive look.
bool row_active(int row) { return row == CALLBACK_ROW_ONOFF || (row > 0 && row < kRows && s_copy.onoff == kOn); }
int callback_look(const setup_screen*, int row, int) {
  return row_active(row) ? SETUP_LOOK_NORMAL : SETUP_LOOK_INACTIVE;
}

// The result of apply_network_callback is discarded, so OK always goes back a screen whatever it
// returns.
void callback_ok(setup_screen*) {
  (void)apply_network_callback(&s_copy);
  menu_back();
}

// The same two buttons are handed to the setup definition and to the menu description, so both
// work on one array.
button_rec s_buttons[2];
const setup_def kDef = make_setup(&s_copy, get_callback_menu)
                           .slices(kSlices)
                           .title(32)
                           .fields(kFields)
                           .rows(kRowTemplates)
                           .buttons(s_buttons, 2)
                           .lists(6, 0)
                           .look(callback_look)
                           .ok(callback_ok);
setup_screen s_setup{&kDef};
menu_desc s_screen = SETUP_MENU(s_setup).title_icon(SETUP_ICON_NETWORK).buttons(s_buttons, 2);

}  // namespace

menu_desc* get_callback_menu() { return &s_screen; }

// The spin box's value and x are read only when a box is open, otherwise 0; value_width is the
// width of row 0's value cell.
callback_state callback_get_state() {
  const trimbox_rec* box = s_setup.box;
  return callback_state{s_setup.table.cur_row,       s_setup.table.cur_col, setup_editing(&s_setup),
                        s_setup.dropdown != nullptr, box != nullptr,        box != nullptr ? trimbox_value(box) : 0,
                        box != nullptr ? box->x : 0, s_setup.edit_part,     s_setup.cells[0][1].width};
}

const net_callback_conf& callback_copy() { return s_copy; }
// The value cell is column 0 of the field's text, narrowed to bytes.
const char* callback_value_text(int row) { return setup_text8(setup_field_text(&s_setup, row, 0)); }
bool callback_row_active(int row) { return row_active(row); }
table_rec* callback_focus_table() { return &s_setup.table; }
