// The Alarm Detection Setup screen (menu_alarm.h): a paged channel table of
// the setup kit over a copy of m_event_alarm.sensor, whose Cam and
// Alarm-Out cells open the two choosers; the choosers and the mask texts
// the motion and video-loss screens share.
#include "menu_alarm.h"
#include "menu_alarm_testing.h"

#include "main_sysconf.h"
#include "main_sysconf_update.h"
#include "menu_setup.h"
#include "mid_osg_popup.h"
#include "mid_util_variant.h"

namespace {

enum : int { F_STATE, F_CAMS, F_OUT, F_DURATION, F_NUMBER };
enum : int { COL_SENSOR = 0, COL_STATE = 1, COL_CAM = 2 };
constexpr int kTitleEntry = 0;  // "Alarm Detection Setup"
constexpr int kStateCount = 3;
// The earlier build: Sensor and Cam wider, Duration narrower by as much.
constexpr int kSensorWidthEarlier = 95;
constexpr int kCamWidthEarlier = 110;

const lang_text_row kSensor = lang_same_text(u"  Sensor");
const lang_text_row kState = lang_same_text(u"State");
const lang_text_row kCam = lang_same_text(u"Cam");
const lang_text_row kNone = lang_same_text(u"None");
const lang_text_row kAll = lang_same_text(u" All");
const lang_text_row kBeep = lang_same_text(u"Beep");
const char16_t* const kStateTexts[kStateCount] = {u"Off", u"N.O", u"N.C"};
const char16_t* const kDurationTexts[DETECTION_DURATION_COUNT] = {u"Off",   u"3sec",  u"5sec",      u"10sec",
                                                                  u"20sec", u"30sec", u"Continuous"};
const lang_list_row kStateOptions = lang_same_list(kStateTexts);

// ---- the choosers ----
constexpr int kChooserCellWidth = 88;
constexpr int kCamRows = 4, kCamColumns = 4;
constexpr int kCamAllItem = kCamRows * kCamColumns;  // beyond the grid: the " All" button
const char16_t* const kCamCells[CONF_CAMS] = {u"CH01", u"CH02", u"CH03", u"CH04", u"CH05", u"CH06", u"CH07", u"CH08",
                                              u"CH09", u"CH10", u"CH11", u"CH12", u"CH13", u"CH14", u"CH15", u"CH16"};
constexpr int kOutRows = 2, kOutColumns = 3;
constexpr uint32_t kOutToggles = 0x3F;  // the four outputs, Beep and the " All" cell
constexpr int kOutAllItem = 5;          // the " All" cell
const char16_t* const kOutCells[kOutRows * kOutColumns] = {u"1", u"2", u"3", u"4", u"Beep", u" All"};

// The one chooser description, filled anew before each chooser opens.
table_popup_desc s_chooser = {};

popup_rec* open_chooser(int rows, int columns, uint32_t* word, uint32_t toggles, uint32_t all_mask, int all_item,
                        int require_one, const char16_t* const* texts) {
  s_chooser = table_popup_desc{};
  s_chooser.rows = rows;
  s_chooser.columns = columns;
  for (int c = 0; c < columns; ++c) s_chooser.widths[c] = kChooserCellWidth;
  s_chooser.value = word;
  s_chooser.check_mask = toggles;
  s_chooser.all_mask = all_mask;
  s_chooser.all_index = all_item;
  s_chooser.require_one = require_one;
  s_chooser.texts = texts;
  return popup_init(nullptr, 0, &s_chooser, POPUP_TABLE, -1);
}

// ---- the screen ----

alarm_sensor s_work[CONF_SENSORS];
const setup_slice kSlices[] = {{0, sizeof s_work, offsetof(sysconf_record, m_event.m_event_alarm.sensor)}};

constexpr setup_field sensor_field(setup_field f) { return setup_per_channel(f, sizeof(alarm_sensor)); }
const setup_field kFields[] = {
    sensor_field(setup_list_field(SETUP_AT(alarm_sensor, state), &kStateOptions, kStateCount, SETUP_BEFORE_FILL)),
    sensor_field(setup_chooser_field(SETUP_AT(alarm_sensor, cams))),
    sensor_field(setup_chooser_field(SETUP_AT(alarm_sensor, alarm_out))),
    sensor_field(setup_list_field(SETUP_AT(alarm_sensor, beep_out), &detection_duration_list, DETECTION_DURATION_COUNT,
                                  SETUP_BEFORE_FILL)),
    setup_number_field("%3d"),
};
const setup_cell kHeader[] = {setup_caption(0, &kSensor), setup_caption(0, &kState, F_STATE),
                              setup_caption(0, &kCam, F_CAMS), setup_caption(0, &detection_alarm_out, F_OUT),
                              setup_caption(0, &detection_duration, F_DURATION)};
const setup_cell kSensorRow[] = {setup_value(0, F_NUMBER, SETUP_NUMBER), setup_value(0, F_STATE),
                                 setup_value(0, F_CAMS), setup_value(0, F_OUT), setup_value(0, F_DURATION)};
const setup_row kRows[] = {setup_header(kHeader), setup_channel_rows(kSensorRow)};
const int16_t kWidths[] = {90, 125, 103, 138, 0};

bool sensor_on(const setup_screen*, int sensor) { return s_work[sensor].state != 0; }

// One-channel mode: the Cam column pale and passed over.
int cam_look(const setup_screen* s, int, int column) {
  return s->one_channel && column == COL_CAM ? SETUP_LOOK_INACTIVE : SETUP_LOOK_NORMAL;
}

const char16_t* mask_text(const setup_screen*, int field, int sensor) {
  static char16_t text[ALARM_MASK_TEXT_LEN];
  if (field == F_CAMS) return alarm_cam_mask_text(s_work[sensor].cams, text);
  if (field == F_OUT) return alarm_out_mask_text(uint32_t(s_work[sensor].alarm_out), text);
  return nullptr;
}

popup_rec* open_chooser_of(setup_screen*, int field, void* value) {
  if (field == F_CAMS)
    return open_chooser(kCamRows, kCamColumns, static_cast<uint32_t*>(value), ALARM_CAMS_ALL, ALARM_CAMS_ALL,
                        kCamAllItem, 1, kCamCells);
  return open_alarm_out_popup(static_cast<int32_t*>(value));
}

void set_widths(setup_screen* s) {
  if (!dvr_build_is_earlier()) return;
  s->widths[COL_SENSOR] = kSensorWidthEarlier;
  s->widths[COL_CAM] = kCamWidthEarlier;
}

button_rec s_buttons[3];
const setup_def kDef =
    make_setup(s_work, get_alarm_menu)
        .slices(kSlices)
        .announce(CONF_MENU_EVENT, CONF_EVENT_ALARM)
        .title(&detection_title_list[kTitleEntry])
        .flags(SETUP_KEEP_COLUMN | SETUP_PAGED | SETUP_ONE_CHANNEL | SETUP_CENTRED_HEADER | SETUP_LIST_SCROLL)
        .fields(kFields)
        .rows(kRows)
        .widths(kWidths)
        .buttons(s_buttons, 3)
        .first_row(1)
        .choice(COL_STATE)
        .channel_on(sensor_on)
        .look(cam_look)
        .text(mask_text)
        .layout(set_widths)
        .chooser(open_chooser_of);
setup_screen s_setup{&kDef};
menu_desc s_screen =
    SETUP_MENU(s_setup).title_icon(SETUP_ICON_EVENT_RECORD).tables(s_setup.tables).buttons(s_buttons, 3);

// Appends the decimal text of n (1 to 16) and a comma.
char16_t* put_number(char16_t* p, int n) {
  if (n >= 10) *p++ = static_cast<char16_t>(u'0' + n / 10);
  *p++ = static_cast<char16_t>(u'0' + n % 10);
  *p++ = u',';
  return p;
}

char16_t* put_text(char16_t* p, const char16_t* text) {
  while (*text != 0) *p++ = *text++;
  return p;
}

}  // namespace

const lang_text_row detection_title_list[DETECTION_TITLE_COUNT] = {
    lang_same_text(u"Alarm Detection Setup"),
    lang_same_text(u"Motion Detection Setup"),
    lang_same_text(u"Video Loss Detection Setup"),
};
const lang_list_row detection_duration_list = lang_same_list(kDurationTexts);
const lang_text_row detection_alarm_out = lang_same_text(u"Alarm-Out");
const lang_text_row detection_duration = lang_same_text(u"Duration");

menu_desc* get_alarm_menu() { return &s_screen; }

const char16_t* alarm_out_mask_text(uint32_t mask, char16_t* buffer) {
  if (mask == 0) return lang_text(kNone);
  if (mask == ALARM_OUT_ALL) return lang_text(kAll);
  char16_t* p = buffer;
  for (uint32_t k = 0; k < ALARM_OUT_OUTPUTS; ++k)
    if ((mask >> k & 1u) != 0) p = put_number(p, static_cast<int>(k) + 1);
  if ((mask & ALARM_OUT_BEEP) != 0)
    p = put_text(p, lang_text(kBeep));
  else if (p != buffer)
    --p;  // the last comma
  *p = 0;
  return buffer;
}

const char16_t* alarm_cam_mask_text(uint32_t mask, char16_t* buffer) {
  mask &= ALARM_CAMS_ALL;
  if (mask == 0) return lang_text(kNone);
  if (mask == ALARM_CAMS_ALL) return lang_text(kAll);
  constexpr int kShown = 3;
  char16_t* p = buffer;
  int shown = 0;
  for (int c = 0; c < CONF_CAMS; ++c) {
    if ((mask >> c & 1u) == 0) continue;
    if (shown == kShown) {
      p = put_text(p, u"...");
      *p = 0;
      return buffer;
    }
    p = put_number(p, c + 1);
    ++shown;
  }
  *--p = 0;  // the last comma
  return buffer;
}

popup_rec* open_alarm_out_popup(int32_t* word) {
  if (word == nullptr) return nullptr;
  // Only outputs 1-4 and the beeper exist; the " All" cell's own tick must
  // never come back as a sixth bit.
  *word &= static_cast<int32_t>(ALARM_OUT_ALL);
  return open_chooser(kOutRows, kOutColumns, reinterpret_cast<uint32_t*>(word), kOutToggles, ALARM_OUT_ALL, kOutAllItem,
                      0, kOutCells);
}

alarm_sensor* alarm_work() { return s_work; }
int alarm_page() { return s_setup.page; }
table_rec* alarm_table() { return &s_setup.table; }
popup_rec* alarm_chooser() { return s_setup.popup; }
