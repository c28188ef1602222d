// The serial line's option lists (menu_serial_options.h).
#include "menu_serial_options.h"

#include "menu_page.h"
#include "mid_osg_text.h"

namespace {

// These arrays serve every language and are returned as they are.
const char16_t* const kBaudTexts[] = {u"600", u"1200", u"2400", u"4800", u"9600", u"19200", u"38400"};
const char16_t* const kParityTexts[] = {u"None", u"Even", u"Odd"};
const char16_t* const kDataTexts[] = {u"7", u"8"};
const char16_t* const kStopTexts[] = {u"1", u"2"};
const char16_t* const kDuplexTexts[] = {u"Half Duplex", u"Full Duplex"};
// Language rows (translations follow slot 0 until they exist); baud, data
// and stop are the same in every language.
const lang_list_row kParities = lang_same_list(kParityTexts);
const lang_list_row kDuplexes = lang_same_list(kDuplexTexts);

// Gives the array's length from its type at compile time, so the counts follow the arrays;
// kBaudTexts gives 7.
template <int N>
constexpr int count_of(const char16_t* const (&)[N]) {
  return N;
}

}  // namespace

// Parity and duplex go through lang_list for the current language, and the other lists are
// returned as they are. A value not in the switch sets count to 0 and returns null.
const char16_t* const* serial_option_texts(serial_option what, int* count) {
  switch (what) {
    case SERIAL_BAUD:
      *count = count_of(kBaudTexts);
      return kBaudTexts;
    case SERIAL_PARITY:
      *count = count_of(kParityTexts);
      return lang_list(kParities);
    case SERIAL_DATA:
      *count = count_of(kDataTexts);
      return kDataTexts;
    case SERIAL_STOP:
      *count = count_of(kStopTexts);
      return kStopTexts;
    case SERIAL_DUPLEX:
      *count = count_of(kDuplexTexts);
      return lang_list(kDuplexes);
  }
  *count = 0;
  return nullptr;
}

// With no list open, Enter opens one and Menu returns 0. With a list open, Enter stores the
// selection in *value and Menu closes the list keeping the old value; both redraw the cell
// focused. Up and down go to an open list only.
int device_cell_list_key(dropdown_rec** list, const dvr_message* msg, int row, int column, int x, int table_y,
                         int width, const char16_t* const* texts, int count, int32_t* value,
                         void (*draw)(int row, int column, int flags, int focused)) {
  switch (msg->id) {
    case msg_key_enter:
    case msg_key_menu:
      if (*list == nullptr) {
        if (msg->id == msg_key_menu) return 0;
        // The cell is filled before the list opens over it.
        draw(row, column, CELL_DRAW_FILL, 0);
        *list = dropdown_open(x, table_y + scroll_top_row(row, count) * MENU_ROW_PITCH, width, texts, count, *value);
        return 1;
      }
      if (msg->id == msg_key_enter) *value = dropdown_get_selected(*list);
      dropdown_close(*list);
      *list = nullptr;
      draw(row, column, CELL_DRAW_ALL, 1);
      return 1;
    case msg_key_up:
    case msg_key_down:
      return *list != nullptr ? dropdown_key(*list, msg) : 0;
    default:
      return 0;
  }
}
