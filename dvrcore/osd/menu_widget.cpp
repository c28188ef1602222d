#include "menu_widget.h"
#include "menu_widget_testing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "mid_osg_bmp.h"
#include "mid_osg_draw.h"
#include "mid_osg_text.h"

namespace {

constexpr int kTextFont = 1;

// ---- spin box ----
constexpr int kBoxLine = 1;     // the decimal box's line below the y asked for
constexpr int kHexBoxLine = 2;  // the hexadecimal box's
constexpr int kBoxFillY = 1;    // fill from the line + 1 ...
constexpr int kBoxFillHeight = 27;
constexpr int kBoxTextY = 7;
constexpr int kValueText = 16;  // units of a formatted value

trimbox_rec s_box;
trimbox_rec s_hex_box;

void box_draw(const trimbox_rec* b) {
  char16_t formatted[kValueText];
  const char16_t* text = nullptr;
  int width = b->width;
  if (b->texts != nullptr) {
    text = b->texts[b->value];
  } else {
    char digits[kValueText];
    std::snprintf(digits, sizeof digits, b->format, b->value);
    wstr_from_str(formatted, kValueText, digits);
    text = formatted;
    wtext_size(text, kTextFont, &width, nullptr);
  }
  osg_fill_rect(b->x, b->y + kBoxFillY, width, kBoxFillHeight, b->open ? OSG_FOCUS : OSG_ITEM, 1);
  if (text != nullptr)
    draw_wtext(b->x, b->y + kBoxTextY, text, b->open ? OSG_PAGE : OSG_WHITE, OSG_NO_COLOUR, kTextFont, GLYPH_DRAW);
}

trimbox_rec* box_open(trimbox_rec* b, int x, int line, int min, int max, int value, int step, int digits,
                      const char16_t* const* texts, const char* format_of_digits) {
  b->open = 1;
  b->x = x;
  b->y = line;
  b->min = min;
  b->max = max;
  b->value = std::max(min, std::min(value, max));
  b->step = step;
  b->texts = texts;
  std::snprintf(b->format, sizeof b->format, format_of_digits, digits);
  if (texts != nullptr) {
    // The widest value text; a step below 1 still ends the walk.
    b->width = 0;
    for (long v = min; v <= max; v += step > 0 ? step : 1) {
      int w = 0;
      if (texts[v] != nullptr) wtext_size(texts[v], kTextFont, &w, nullptr);
      b->width = std::max(b->width, w);
    }
  } else {
    b->width = digits;
  }
  box_draw(b);
  return b;
}

// ---- dropdown ----
constexpr int kDropShift = 5;  // the list starts 5 pixels right of the x asked for
constexpr int kDropMaxWidth = 190;
constexpr int kBorder = 2;
constexpr int kRowFill = 30;
constexpr int kRowTextX = 10;
constexpr int kRowTextY = 7;
constexpr int kScrollBitmapUp = 100;   // "scroll_up.bmp"
constexpr int kScrollBitmapDown = 99;  // "scroll_down.bmp"
constexpr int kScrollColumn = 17;      // the bar's column: from x + width - 17
constexpr int kScrollLine = 247;       // the page-colour line left of the bar
constexpr int kScrollDownY = 231;
constexpr int kThumbTop = 16;
constexpr int kThumbX = 16;  // the thumb's column from x + width - 16, 15 wide
constexpr int kThumbWidth = 15;
constexpr int kTrackLines = 215;  // lines of the track for the whole list

dropdown_rec s_list;

int visible_rows(const dropdown_rec* d) { return d->scrolling ? DROPDOWN_ROWS : d->count; }

// Row i: its fill, its page-colour line and its option's text.
void list_draw_row(const dropdown_rec* d, int i) {
  const int w = d->width - 1 - (d->scrolling ? kScrollColumn - 1 : 0);
  const int fill_width = d->scrolling ? w - 2 : w - 3;
  const int line = d->y + DROPDOWN_ROW_PITCH * i;
  const int x = d->x + kBorder;
  osg_fill_rect(x, line, fill_width, kRowFill, i == d->cursor ? OSG_FOCUS : DROPDOWN_ROW_FILL, 1);
  if (i == 0) osg_draw_line(x, line, fill_width, 0, OSG_PAGE);
  if (i == visible_rows(d) - 1)
    osg_draw_line(x, line + kRowFill - 1, fill_width, 0, OSG_PAGE);
  else
    osg_draw_line(x, line + kRowFill, fill_width, 0, OSG_PAGE);
  osg_wait_idle();
  const char16_t* text = d->texts[d->top + i];
  if (text != nullptr)
    draw_wtext(d->x + kRowTextX, line + kRowTextY, text, OSG_PAGE, OSG_NO_COLOUR, kTextFont, GLYPH_DRAW);
}

// The scroll bar's thumb: the track above it, the thumb (white top and left
// edge, black bottom edge), the track below it unless the list shows its
// last options.
void list_draw_thumb(const dropdown_rec* d) {
  const int x = d->x + d->width - kThumbX;
  const int above = d->top * kTrackLines / d->count;
  const int thumb = DROPDOWN_ROWS * kTrackLines / d->count;
  const int y = d->y + kThumbTop + above;
  osg_fill_rect(x, d->y + kThumbTop, kThumbWidth, above, DROPDOWN_TRACK, 0);
  osg_fill_rect(x, y, kThumbWidth, thumb, DROPDOWN_ROW_FILL, 0);
  osg_fill_rect(x, y, kThumbWidth, 1, OSG_WHITE, 0);
  osg_fill_rect(x, y, 1, thumb, OSG_WHITE, 0);
  osg_fill_rect(x, y + thumb - 1, kThumbWidth, 1, OSG_BLACK, 0);
  if (d->top != d->last_top)
    osg_fill_rect(x, y + thumb, kThumbWidth, d->y + kScrollDownY - (y + thumb), DROPDOWN_TRACK, 0);
  osg_wait_idle();
}

void list_draw_rows(const dropdown_rec* d) {
  for (int i = 0; i < visible_rows(d); ++i) list_draw_row(d, i);
  if (d->scrolling) list_draw_thumb(d);
}

}  // namespace

// ---- spin box ------------------------------------------------------------------

trimbox_rec* trimbox_open(int x, int y, int min, int max, int value, int step, int digits,
                          const char16_t* const* texts) {
  return box_open(&s_box, x, y + kBoxLine, min, max, value, step, digits, texts, "%%0%dd");
}

trimbox_rec* trimbox_open_hex(int x, int y, int min, int max, int value, int digits, const char16_t* const* texts) {
  return box_open(&s_hex_box, x, y + kHexBoxLine, min, max, value, 1, digits, texts, "%%0%dX");
}

int trimbox_key(trimbox_rec* box, const dvr_message* msg) {
  if (msg->id == msg_key_up) {
    if (box->value >= box->max) {
      box->value = box->min;
    } else {
      box->value += box->step;
      if (box->value > box->max) box->value = box->min;
    }
  } else if (msg->id == msg_key_down) {
    if (box->value <= box->min) {
      box->value = box->max;
    } else {
      box->value -= box->step;
      if (box->value < box->min) box->value = box->max;
    }
  } else {
    return 0;
  }
  box_draw(box);
  return 1;
}

int trimbox_value(const trimbox_rec* box) { return box->value; }

int trimbox_close(trimbox_rec* box) {
  box->open = 0;
  box_draw(box);
  return box->value;
}

// ---- dropdown --------------------------------------------------------------------

dropdown_rec* dropdown_open(int x, int y, int width, const char16_t* const* texts, int count, int selected) {
  if (count <= 0) return nullptr;
  // The selection comes from configuration words that imports and the web
  // bridge write: kept inside the list.
  selected = std::max(0, std::min(selected, count - 1));
  dropdown_rec* d = &s_list;
  d->x = x + kDropShift;
  d->y = y;
  d->width = width < 0 ? -width - kDropShift : std::min(width - kDropShift, kDropMaxWidth);
  d->count = count;
  d->texts = texts;
  d->scrolling = count > DROPDOWN_ROWS ? 1 : 0;
  d->last_top = count - DROPDOWN_ROWS;
  d->top = selected / DROPDOWN_ROWS * DROPDOWN_ROWS;
  d->cursor = selected % DROPDOWN_ROWS;
  if (d->scrolling && d->top > d->last_top) {
    d->cursor += d->top - d->last_top;
    d->top = d->last_top;
  }
  const int height = visible_rows(d) * DROPDOWN_ROW_PITCH - 1;
  osg_push_region(d->x, d->y, d->width, height);
  const int bar = d->x + d->width - kScrollColumn;
  if (d->scrolling) {
    draw_cached_bmp(bar, d->y, kScrollBitmapUp);
    osg_draw_line(bar, d->y, 0, kScrollLine, OSG_PAGE);
    draw_cached_bmp(bar, d->y + kScrollDownY, kScrollBitmapDown);
  }
  osg_fill_rect(d->x, d->y, kBorder, height, OSG_PAGE, 0);
  if (!d->scrolling) osg_fill_rect(d->x + d->width - kBorder, d->y, kBorder, height, OSG_PAGE, 0);
  list_draw_rows(d);
  return d;
}

int dropdown_key(dropdown_rec* d, const dvr_message* msg) {
  const int before = d->cursor;
  const int top = d->top;
  const int last_row = visible_rows(d) - 1;
  if (msg->id == msg_key_up) {
    if (d->cursor > 0) {
      --d->cursor;
    } else if (!d->scrolling) {
      d->cursor = last_row;
    } else if (d->top > 0) {
      --d->top;
    } else {
      d->top = d->last_top;
      d->cursor = last_row;
    }
  } else if (msg->id == msg_key_down) {
    if (d->cursor < last_row) {
      ++d->cursor;
    } else if (!d->scrolling) {
      d->cursor = 0;
    } else if (d->top < d->last_top) {
      ++d->top;
    } else {
      d->top = 0;
      d->cursor = 0;
    }
  } else {
    return 0;
  }
  // A scroll changes every row's option (and the thumb); otherwise only the
  // two cursor rows change.
  if (d->top != top) {
    list_draw_rows(d);
  } else {
    list_draw_row(d, before);
    list_draw_row(d, d->cursor);
  }
  return 1;
}

int dropdown_get_selected(const dropdown_rec* d) { return d->top + d->cursor; }

void dropdown_close(dropdown_rec* d) { osg_pop_region(d->x, d->y); }

int scroll_top_row(int row, int rows) {
  // Lists beside a table end by its row 10.
  constexpr int kLastRow = 10;
  return row + rows <= kLastRow ? row : std::max(1, row + 1 - rows);
}

void menu_widget_reset() {
  s_box = trimbox_rec{};
  s_hex_box = trimbox_rec{};
  s_list = dropdown_rec{};
}
