// The setup kit's date and time edited part by part (menu_setup_date.h).
#include "menu_setup_date.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "menu_widget.h"
#include "mid_osg_text.h"
#include "mid_util_string.h"

namespace {

// Font used to measure the shown text, so a box lands over its field's digits.
constexpr int kFont = 1;
// Room for one date/time text; the zero template "0000-00-00  00:00:00" is 20 characters plus its
// terminator.
constexpr size_t kText = 40;
// Gap used for the zero template when no text is given, matching the two spaces of the header's
// template.
const char* const kTemplateGap = "  ";

// The parts in field order, per date format.
constexpr int kOrder[3][DT_PARTS] = {{DT_YEAR, DT_MONTH, DT_DAY, DT_HOUR, DT_MINUTE, DT_SECOND},
                                     {DT_DAY, DT_MONTH, DT_YEAR, DT_HOUR, DT_MINUTE, DT_SECOND},
                                     {DT_MONTH, DT_DAY, DT_YEAR, DT_HOUR, DT_MINUTE, DT_SECOND}};
// Limits indexed by part, not by field; the day's 31 is replaced by the month's length whenever
// days_in_month gives a positive count.
constexpr int kMin[DT_PARTS] = {DT_FIRST_YEAR, 1, 1, 0, 0, 0};
constexpr int kMax[DT_PARTS] = {DT_LAST_YEAR, 12, 31, 23, 59, 59};

// Any format outside 0-2 counts as 0, so a kOrder row is always in range; format 5 reads as year,
// month, day.
int format_of(int date_format) { return date_format >= 0 && date_format <= 2 ? date_format : 0; }
// A field outside 0-5 counts as field 0, so -1 or 6 edits the first shown part.
int field_of(int field) { return field >= 0 && field < DT_PARTS ? field : 0; }

// Precondition: no box is open. Measures the text as shown (the value's own digits, or zeros when
// over_value is off) to place the box, then opens it on the field's part.
void open_box(setup_date_box* b) {
  char text[kText];
  // With fixed digit counts per part, the zero text has the same digit groups as any in-range
  // value.
  const int zeros[DT_PARTS] = {};
  date_parts_text(b->over_value ? b->parts : zeros, b->format, b->gap, text, sizeof text);
  b->box_x = b->x + date_field_lead_width(b->format, b->field, text);
  b->box = open_date_trimbox(b->box_x, b->y, b->format, b->field, b->parts);
}

}  // namespace

// gmtime_r counts years from 1900 and months from 0, hence the +1900 and +1; t = 0 gives year
// 1970, month 1, day 1, 00:00:00.
void date_parts_from(time_t t, int parts[DT_PARTS]) {
  std::tm b{};
  gmtime_r(&t, &b);
  parts[DT_YEAR] = b.tm_year + 1900;
  parts[DT_MONTH] = b.tm_mon + 1;
  parts[DT_DAY] = b.tm_mday;
  parts[DT_HOUR] = b.tm_hour;
  parts[DT_MINUTE] = b.tm_min;
  parts[DT_SECOND] = b.tm_sec;
}

// The inverse of date_parts_from; timegm, like mktime, normalises out-of-range fields rather than
// rejecting them.
time_t date_parts_time(const int parts[DT_PARTS]) {
  std::tm t{};
  t.tm_year = parts[DT_YEAR] - 1900;
  t.tm_mon = parts[DT_MONTH] - 1;
  t.tm_mday = parts[DT_DAY];
  t.tm_hour = parts[DT_HOUR];
  t.tm_min = parts[DT_MINUTE];
  t.tm_sec = parts[DT_SECOND];
  return timegm(&t);
}

// Format 0 prints year, month, day; formats 1 and 2 take their first two date parts from kOrder
// and always print the 4-digit year last.
void date_parts_text(const int p[DT_PARTS], int date_format, const char* gap, char* out, size_t room) {
  const int f = format_of(date_format);
  if (f == 0) {
    std::snprintf(out, room, "%04d-%02d-%02d%s%02d:%02d:%02d", p[DT_YEAR], p[DT_MONTH], p[DT_DAY], gap, p[DT_HOUR],
                  p[DT_MINUTE], p[DT_SECOND]);
    return;
  }
  std::snprintf(out, room, "%02d-%02d-%04d%s%02d:%02d:%02d", p[kOrder[f][0]], p[kOrder[f][1]], p[DT_YEAR], gap,
                p[DT_HOUR], p[DT_MINUTE], p[DT_SECOND]);
}

// Time fields 3-5 map to themselves in every format; in format 1, field 0 is DT_DAY and field 2 is
// DT_YEAR.
int date_field_part(int date_format, int field) { return kOrder[format_of(date_format)][field_of(field)]; }

int date_field_lead_width(int date_format, int field, const char* text) {
  char line[kText] = {};
  if (text != nullptr) {
    std::snprintf(line, sizeof line, "%s", text);
  } else {
    const int zeros[DT_PARTS] = {};
    date_parts_text(zeros, date_format, kTemplateGap, line, sizeof line);
  }
  // Cut before the field's group of digits.
  int groups = 0;
  // A group starts at a digit whose left neighbour is not a digit. In "0000-00-00  00:00:00"
  // groups start at 0, 5, 8 and 12, so field 3 cuts the text to "0000-00-00  ".
  for (size_t i = 0; line[i] != 0; ++i) {
    const bool starts = std::isdigit(static_cast<unsigned char>(line[i])) != 0 &&
                        (i == 0 || std::isdigit(static_cast<unsigned char>(line[i - 1])) == 0);
    // The comparison uses the count before the increment; field 0 leaves an empty text (width 0),
    // and a text with fewer groups is measured whole.
    if (starts && groups++ == field_of(field)) {
      line[i] = 0;
      break;
    }
  }
  int w = 0;
  text_size(line, kFont, &w, nullptr);
  return w;
}

trimbox_rec* open_date_trimbox(int x, int y, int date_format, int field, const int parts[DT_PARTS]) {
  const int part = date_field_part(date_format, field);
  const int days = days_in_month(parts[DT_YEAR], parts[DT_MONTH]);
  // Only the day takes a month-dependent maximum, from the year and month currently held in parts.
  const int max = part == DT_DAY && days > 0 ? days : kMax[part];
  // Step 1, with 4 digits for the year and 2 for every other part.
  return trimbox_open(x, y, kMin[part], max, parts[part], 1, part == DT_YEAR ? 4 : 2, nullptr);
}

// A null box changes nothing. Otherwise the box's value lands in the field's part, then the day is
// pulled into 1 to the month's length, which matters after the month or year was changed.
void exit_date_trimbox(trimbox_rec* box, int date_format, int field, int parts[DT_PARTS]) {
  if (box == nullptr) return;
  parts[date_field_part(date_format, field)] = trimbox_close(box);
  const int days = days_in_month(parts[DT_YEAR], parts[DT_MONTH]);
  if (days > 0 && parts[DT_DAY] > days) parts[DT_DAY] = days;
  if (parts[DT_DAY] < 1) parts[DT_DAY] = 1;
  std::fprintf(stderr, "[%s]%d:tday = %d\n", __func__, __LINE__, parts[DT_DAY]);
  std::fprintf(stderr, "[%s]%d:thour = %d\n", __func__, __LINE__, parts[DT_HOUR]);
}

// ---- the editor ----

void setup_date_open(setup_date_box* b, int field) {
  // Closing first drops an open box's value, so only one box exists at a time.
  setup_date_close(b, false);
  b->field = field_of(field);
  open_box(b);
}

setup_spin_key setup_date_key(setup_date_box* b, const dvr_message* msg, uint16_t flags) {
  // With no box open, every key is reported unused.
  if (b->box == nullptr) return setup_spin_key::none;
  int next = b->field;
  const setup_spin_key k = setup_spin_rule(msg, b->field, DT_PARTS, flags, &next);
  switch (k) {
    case setup_spin_key::step:
      trimbox_key(b->box, msg);
      break;
    case setup_spin_key::move:
      // Taking first may clamp the day, and the next box then takes its day maximum and position
      // from the updated parts.
      setup_date_close(b, true);
      b->field = next;
      open_box(b);
      break;
    case setup_spin_key::end_take:
    case setup_spin_key::end_drop:
      // ENTER always takes; MENU takes unless the flags make it drop.
      setup_date_close(b, k == setup_spin_key::end_take);
      break;
    default:
      break;
  }
  return k;
}

// Clearing box either way makes later keys report none until a box is opened again.
void setup_date_close(setup_date_box* b, bool take) {
  if (b->box == nullptr) return;
  if (take)
    exit_date_trimbox(b->box, b->format, b->field, b->parts);
  else
    trimbox_close(b->box);
  b->box = nullptr;
}
