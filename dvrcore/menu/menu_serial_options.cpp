// The serial line's option lists (menu_serial_options.h).
#include "menu_serial_options.h"

#include "mid_osg_text.h"

namespace {

const char16_t* const kBaudTexts[] = {u"600", u"1200", u"2400", u"4800", u"9600", u"19200", u"38400"};
const char16_t* const kParityTexts[] = {u"None", u"Even", u"Odd"};
const char16_t* const kDataTexts[] = {u"7", u"8"};
const char16_t* const kStopTexts[] = {u"1", u"2"};
const char16_t* const kDuplexTexts[] = {u"Half Duplex", u"Full Duplex"};
// Language rows (translations follow slot 0 until they exist); baud, data
// and stop are the same in every language.
const lang_list_row kParities = lang_same_list(kParityTexts);
const lang_list_row kDuplexes = lang_same_list(kDuplexTexts);

template <int N>
constexpr int count_of(const char16_t* const (&)[N]) {
  return N;
}

}  // namespace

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
