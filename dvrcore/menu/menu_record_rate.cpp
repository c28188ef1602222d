// The record rate and video size screen (menu_record_rate.h): the record
// table of the setup kit over the rates, with the video size on the button
// line; the rates offered follow the size and the cameras on.
#include "menu_record_rate.h"
#include "menu_record_rate_testing.h"

#include <algorithm>
#include <cstdio>

#include "hal_codec_at2041_enc.h"
#include "main_sysconf.h"
#include "main_sysconf_update.h"
#include "menu_record_table.h"
#include "mid_osg_popup.h"
#include "mid_util_trace.h"

namespace {

// Field indexes in kFields order; rate_of treats every field other than F_NORMAL as the event
// rate, so it is only called with the two rate fields.
enum : int { F_NORMAL, F_EVENT, F_SIZE, F_NUMBER };
constexpr int kRateIndexes = 7;  // 0-5 the full rate / 2^k, 6 no recording
constexpr int kRateTextLen = 16;
constexpr int kSizes = 2;
constexpr int kFpsList = 8;
constexpr int kSizePlace = 0;

const char16_t* const kSizeTexts[kSizes] = {u"Half D1(N)", u"CIF(C)"};
const lang_list_row kSizeList = lang_same_list(kSizeTexts);
const lang_text_row kTitle = lang_same_text(u"Record Rate & Video Size");
const lang_text_row kLabel = lang_same_text(u"Video Size:");
const lang_text_row kIps = lang_same_text(u"ips");
const lang_text_row kOff = lang_same_text(u" Off");
const lang_text_row kWarnHalfD1 = lang_same_text(u"The ips is changed into maximum ips of Half D1.");
const lang_text_row kWarnCif = lang_same_text(u"The ips is changed into maximum ips of CIF.");

rec_work s_work;
// Records which cameras had video on when the screen opened, and how many; the count chooses the
// codec's rate budget.
bool s_enabled[CONF_CAMS];
int s_enabled_count = 0;
// Holds up to six rate texts plus the Off text; each has room for 15 characters and a terminator.
char16_t s_rate_texts[kRateIndexes][kRateTextLen];
// Seven texts at most, plus a null after the last, hence kRateIndexes + 1 entries.
const char16_t* s_rate_list[kRateIndexes + 1];
setup_list s_rates = {s_rate_list, 0, 0};  // the choice of rate index i is i - offset

// The rate fields start with no list of their own; setup_run_list hands them s_rates, which is
// rebuilt on each size change. The size list is based at 1, so the stored sizes 1 and 2 map to its
// two entries.
const setup_field kFields[] = {
    setup_per_channel(
        setup_run_list(setup_list_field(SETUP_AT(rec_work, mode.cams[0].rate), nullptr, 0, SETUP_BEFORE_FILL),
                       &s_rates),
        sizeof(record_mode_cam)),
    setup_per_channel(
        setup_run_list(setup_list_field(SETUP_AT(rec_work, event.cams[0].rate), nullptr, 0, SETUP_BEFORE_FILL),
                       &s_rates),
        sizeof(event_record_cam)),
    setup_base(setup_list_field(SETUP_AT(rec_work, video.rec_size), &kSizeList, kSizes, SETUP_BEFORE_FILL), 1),
    setup_number_field("%3d"),
};
const rec_cells kHeader = rec_header(&rec_normal_caption, &rec_event_caption);
const rec_cells kCamera = rec_camera(F_NUMBER);
const setup_row kRows[] = {setup_header(kHeader.cells), setup_channel_rows(kCamera.cells)};
const int16_t kWidths[] = {60, 114, 114, 60, 114, 0};
const setup_cell kPlaces[] = {setup_value(100, F_SIZE)};

int& rate_of(int cam, int field) {
  return field == F_NORMAL ? s_work.mode.cams[cam].rate : s_work.event.cams[cam].rate;
}
bool enabled(const setup_screen*, int cam) { return cam >= 0 && cam < CONF_CAMS && s_enabled[cam]; }

// A disabled camera shows " Off"; an index past " Off" (a damaged record)
// shows nothing.
const char16_t* rate_text(const setup_screen* s, int field, int cam) {
  // Only the two rate fields are handled here; the result is null for other fields and for enabled
  // cameras, after asserting that the stored index is not below the first offered index.
  if (field != F_NORMAL && field != F_EVENT) return nullptr;
  // s_rates.count - 1 is the Off entry, the last text of the list.
  if (!enabled(s, cam)) return s_rate_list[s_rates.count - 1];
  SETUP_ASSERT(rate_of(cam, field) - s_rates.base >= 0);
  return nullptr;
}

int list_row(const setup_screen*, int row, int, int count) { return rate_dropdown_start(row, count); }

void open_warning(setup_screen* s, int size) {
  static const char16_t* lines[2];
  lines[0] = lang_text(size == 1 ? kWarnHalfD1 : kWarnCif);
  lines[1] = u"";
  setup_popup(s, lines, size == 1 ? 1 : 2, POPUP_WARNING, 0);
}

// A new size: the rates it allows, the table drawn again, and a warning
// when a rate was raised.
void size_changed(setup_screen* s, int field, int) {
  // Order matters: the list is rebuilt and the rates are raised before the table redraws, so the
  // cells show the new texts and values, and the warning opens last over the redrawn screen.
  if (field != F_SIZE) return;
  const int raised = init_frame_rate_strings(s_work.video.rec_size);
  for (int r = 0; r < REC_TABLE_ROWS; ++r)
    for (int c = 0; c < REC_TABLE_CELLS; ++c) setup_draw_cell(s, r, c, CELL_DRAW_ALL, 0);
  setup_draw_place(s, kSizePlace, 1);
  if (raised) open_warning(s, s_work.video.rec_size);
}

// Init hook: the kit's record-table setup runs first, then the enabled cameras are read from the
// stored camera config. They are counted before init_frame_rate_strings because get_fps_list takes
// that count.
void rate_init(setup_screen* s) {
  rec_table_init(s);
  const camera_conf* cams = getconf_camera_ptr();
  s_enabled_count = 0;
  for (int c = 0; c < CONF_CAMS; ++c) {
    s_enabled[c] = cams->m_camera_config.cams[c].video != 0;
    if (s_enabled[c]) ++s_enabled_count;
  }
  // The raised flag is dropped here, so rates raised on opening show no warning.
  init_frame_rate_strings(s_work.video.rec_size);
}

void draw_label(setup_screen* s) { rec_label_text(s->table.x, lang_text(kLabel)); }

button_rec s_buttons[2];
const setup_def kDef = make_rec_setup(&s_work, get_record_rate_menu)
                           .slices(rec_work_slices)
                           .title(&kTitle)
                           .fields(kFields)
                           .rows(kRows)
                           .widths(kWidths)
                           .places(kPlaces)
                           .buttons(s_buttons, 2)
                           .init(rate_init)
                           .channel_on(enabled)
                           .text(rate_text)
                           .list_row(list_row)
                           .changed(size_changed)
                           .draw(draw_label);
setup_screen s_setup{&kDef};
menu_desc s_screen =
    SETUP_MENU(s_setup).title_icon(SETUP_ICON_RECORD_MODE).tables(s_setup.tables).buttons(s_buttons, 2);

}  // namespace

menu_desc* get_record_rate_menu() { return &s_screen; }

// Builds the list for the given size and raises low rates in the working copy; it runs at opening
// and on every size change.
int init_frame_rate_strings(int size) {
  float fps[kFpsList] = {};
  // Capped at six so that index 6 stays the Off entry.
  const int n = std::min(get_fps_list(size, s_enabled_count, fps), kRateIndexes - 1);
  for (int i = 0; i < n; ++i) {
    // Tenths, truncated: 7.5 fps gives t = 75 and the text " 7.5 " before the ips unit; the % 100
    // keeps the whole part to two digits.
    const int t = static_cast<int>(fps[i] * 10);
    char digits[kRateTextLen];
    std::snprintf(digits, sizeof digits, "%2d.%01d ", (t / 10) % 100, t % 10);
    wstr_from_str(s_rate_texts[i], kRateTextLen, digits);
    wstr_cat(s_rate_texts[i], kRateTextLen, lang_text(kIps));
    s_rate_list[i] = s_rate_texts[i];
  }
  wstr_copy(s_rate_texts[n], kRateTextLen, lang_text(kOff));
  s_rate_list[n] = s_rate_texts[n];
  s_rate_list[n + 1] = nullptr;
  // Worked case: four rates give count 5 and base 2, so stored index 2 shows the first rate, index
  // 6 shows Off, and indexes 0 and 1 are raised to 2 below.
  s_rates.count = int16_t(n + 1);
  s_rates.base = int16_t(kRateIndexes - s_rates.count);
  TRACE("%s(%d):count=%d,diff=%d\n", "init_frame_rate_strings", size, s_rates.count, s_rates.base);
  int raised = 0;
  for (int c = 0; c < CONF_CAMS; ++c)
    for (int f : {F_NORMAL, F_EVENT})
      if (rate_of(c, f) < s_rates.base) {
        rate_of(c, f) = s_rates.base;
        raised = 1;
      }
  return raised;
}

// Rows up to 4 open at row 0, or at row 1 when there are exactly four choices; later rows open at
// their own row, pulled up so that count rows still fit within REC_TABLE_ROWS.
int rate_dropdown_start(int row, int count) {
  int start = 0;
  if (row <= 4) {
    start = count == 4 ? 1 : 0;
  } else {
    start = std::min(row, REC_TABLE_ROWS - count);
  }
  TRACE("row=%d,count=%d --> start=%d\n", row, count, start);
  return start;
}

rec_table* record_rate_table() { return &s_setup; }
int record_rate_texts(const char16_t* const** texts, int* offset) {
  *texts = s_rate_list;
  *offset = s_rates.base;
  return s_rates.count;
}
bool record_rate_warning_open() { return s_setup.popup != nullptr; }
bool record_rate_size_list_open() { return s_setup.dropdown != nullptr && s_setup.edit_field == F_SIZE; }
