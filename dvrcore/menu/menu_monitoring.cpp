// The Monitoring screen (menu_monitoring.h): ten rows of the setup kit
// over a copy of m_monitoring, and the restart question of its OK.
#include "menu_monitoring.h"
#include "menu_monitoring_testing.h"

#include <cstddef>
#include <cstring>

#include "main_sysconf.h"
#include "main_sysconf_file.h"
#include "main_sysconf_update.h"
#include "main_sysstat.h"
#include "menu_popup_reboot.h"
#include "menu_setup.h"
#include "mid_osg_popup.h"

namespace {

constexpr int kRows = 10;
constexpr int kSubRows = 5;    // rows 0-4 carry a sub-label
constexpr int kOsgBarRow = 2;  // "OSG Display" spans rows 1-4: the bar over rows 2-4
enum : int { ROW_EVENT = 0, ROW_SPOT = 5, ROW_SPOT_EVENT = 6, ROW_MONITOR = 7, ROW_MULTI_SEQ = 9 };
enum : int { ASK_GRAPHIC = 1, ASK_CHANNEL = 2 };  // the question open
constexpr int kOkPlace = 0;

// Display mode 18 (one played tile among eight live ones) and the tiles
// PB Channel Position reserves.
constexpr int kPbLayout = DISPLAY_PB_1_LIVE_8;
constexpr int kPbTileRightDown = 8;
constexpr int kPbTileCenter = 4;

// The words the screen edits: all but only_one_channel.
constexpr size_t kEditedBytes = offsetof(monitoring_conf, only_one_channel);
static_assert(kEditedBytes == 40, "ten edited words");

const char16_t* const kLabelTexts[kRows] = {u"Event Monitoring",
                                            u"OSG Display",
                                            u"",
                                            u"",
                                            u"",
                                            u"Spot Out Channel",
                                            u"Spot Out Event Monitor",
                                            u"Monitor Out",
                                            u"PB Channel Position",
                                            u"Multi Channel Seq."};
const char16_t* const kSubTexts[kSubRows] = {u"Duration", u"Date", u"Time", u"Title", u"Status"};
const char16_t* const kDurTexts[7] = {u"Off", u"3sec", u"5sec", u"10sec", u"20sec", u"30sec", u"Continuous"};
const char16_t* const kSpotTexts[17] = {u"CH1",  u"CH2",  u"CH3",  u"CH4",  u"CH5",      u"CH6",
                                        u"CH7",  u"CH8",  u"CH9",  u"CH10", u"CH11",     u"CH12",
                                        u"CH13", u"CH14", u"CH15", u"CH16", u"Auto Seq."};
const char16_t* const kMonitorTexts[2] = {u"Composite Out", u"VGA Out"};
const char16_t* const kPbTexts[2] = {u"Right Down", u"Center"};
const char16_t* const kSeqTexts[6] = {u"Off", u" 3sec", u" 5sec", u"10sec", u"20sec", u"30sec"};
const char16_t* const kGraphicLines[1] = {u"Graphic mode changed. Need to restart."};
const char16_t* const kChannelLines[1] = {u"Channel mode changed. Need to restart."};
const lang_list_row kLabels = lang_same_list(kLabelTexts);
const lang_list_row kSubLabels = lang_same_list(kSubTexts);
const lang_list_row kDurations = lang_same_list(kDurTexts);
const lang_list_row kSpots = lang_same_list(kSpotTexts);
const lang_list_row kMonitors = lang_same_list(kMonitorTexts);
const lang_list_row kPbPlaces = lang_same_list(kPbTexts);
const lang_list_row kSeqs = lang_same_list(kSeqTexts);
const lang_list_row kGraphicChanged = lang_same_list(kGraphicLines);
const lang_list_row kChannelChanged = lang_same_list(kChannelLines);

monitoring_conf s_work;
const setup_slice kSlices[] = {{0, kEditedBytes, offsetof(sysconf_record, m_monitoring)}};
menu_getter s_reboot_popup = get_reboot_popup_menu;

constexpr setup_field word(uint16_t offset, size_t size, const lang_list_row* texts, int count, uint16_t flags = 0) {
  return setup_list_field(offset, size, texts, count, flags != 0 ? flags : uint16_t(SETUP_BEFORE_FILL));
}
// Rows 5 and 9 draw the whole cell plain under their list, the others its
// fill; Monitor Out's list is as wide as its cell.
const setup_field kFields[kRows] = {
    word(SETUP_AT(monitoring_conf, eve_dur), &kDurations, 7),
    word(SETUP_AT(monitoring_conf, osg_date), &setup_off_on_texts, SETUP_OFF_ON_COUNT),
    word(SETUP_AT(monitoring_conf, osg_time), &setup_off_on_texts, SETUP_OFF_ON_COUNT),
    word(SETUP_AT(monitoring_conf, osg_title), &setup_off_on_texts, SETUP_OFF_ON_COUNT),
    word(SETUP_AT(monitoring_conf, osg_status), &setup_off_on_texts, SETUP_OFF_ON_COUNT),
    word(SETUP_AT(monitoring_conf, spot_out), &kSpots, 17, SETUP_BEFORE_PLAIN),
    word(SETUP_AT(monitoring_conf, spot_eve_dur), &kDurations, 7),
    word(SETUP_AT(monitoring_conf, monitor_out), &kMonitors, 2, SETUP_BEFORE_FILL | SETUP_UNCAPPED),
    word(SETUP_AT(monitoring_conf, pb_channel), &kPbPlaces, 2),
    word(SETUP_AT(monitoring_conf, multi_channel), &kSeqs, 6, SETUP_BEFORE_PLAIN),
};
// Label, sub-label and value; label and value.  The labels are drawn with
// the page only: the "OSG Display" bar lies over theirs.
const setup_cell kSubRow[] = {setup_label(310, &kLabels, cell_state(2, 0), SETUP_CELL_STATIC),
                              setup_label(140, &kSubLabels, cell_state(1, 0)), setup_value(-451, 0)};
const setup_cell kPlainRow[] = {setup_label(310, &kLabels, cell_state(2, 0), SETUP_CELL_STATIC),
                                setup_value(-311, kSubRows)};
const setup_row kRowTemplates[] = {setup_plain(kSubRow, kSubRows), setup_plain(kPlainRow, kRows - kSubRows)};

// Rows 0, 5 and 6 are pale (still editable) in one-channel mode.
int pale_rows(const setup_screen*, int row, int) {
  const bool pale = row == ROW_EVENT || row == ROW_SPOT || row == ROW_SPOT_EVENT;
  return pale && s_work.only_one_channel != 0 ? SETUP_LOOK_PALE : SETUP_LOOK_NORMAL;
}

// The spot rows' lists open on the table's first row, the sequence's on
// row 4.
int list_row(const setup_screen*, int row, int, int) {
  if (row == ROW_SPOT || row == ROW_SPOT_EVENT) return 0;
  return row == ROW_MULTI_SEQ ? 4 : row;
}

void draw_bar(setup_screen* s) {
  menu_draw_cell_bar(s->table.x, s->table.y, kOsgBarRow, &s->cells[kOsgBarRow][0], nullptr, -1, CELL_DRAW_FILL, 0);
}

monitoring_conf* live() { return getconf_monitoring_ptr(); }

void ask(setup_screen* s, const lang_list_row& line, int tag) {
  setup_draw_place(s, kOkPlace, 0);
  setup_popup(s, lang_list(line), 1, POPUP_QUESTION, tag);
}

// A changed monitor output, or a channel mode changed elsewhere, asks to
// restart first.
void monitoring_ok(setup_screen* s) {
  monitoring_conf now;
  sysconf_copy_out(&now, live(), sizeof now);
  if (s_work.monitor_out != now.monitor_out) {
    ask(s, kGraphicChanged, ASK_GRAPHIC);
    return;
  }
  if (s_work.only_one_channel != now.only_one_channel) {
    ask(s, kChannelChanged, ASK_CHANNEL);
    return;
  }
  setup_commit(s);
  menu_back();
}

// The confirmed change.  Only the ten edited words go back: the channel
// mode may have been changed elsewhere since the copy was taken, and the
// question announced exactly that change.
void apply_confirmed(setup_screen* s) {
  monitoring_conf now;
  sysconf_copy_out(&now, live(), sizeof now);
  const bool channel_mode = s_work.only_one_channel != now.only_one_channel;
  if (std::memcmp(&s_work, &now, sizeof now) != 0) {
    (void)setup_write_back(s);
    save_video_out_env();
    send_message_menu_update(CONF_FROM_SETUP, CONF_MENU_MONITORING, 0);
  }
  if (!channel_mode) {
    setstat_enum_menu_reboot(REBOOT_MONITOR_OUT);
    menu_change(s_reboot_popup());
    return;
  }
  // The new mode is taken: a later OK does not ask again, and the rows it
  // makes pale are drawn so.
  s_work.only_one_channel = now.only_one_channel;
  for (int r : {ROW_EVENT, ROW_SPOT, ROW_SPOT_EVENT}) setup_draw_row(s, r, CELL_DRAW_ALL);
  send_message(msg_change_dvr_channel_num, 0, 0, 0, 0);
  setup_draw_place(s, kOkPlace, 1);
}

void question_done(setup_screen* s, int, int answer, const dvr_message* msg) {
  if (msg->id == msg_key_menu)
    setup_draw_place(s, kOkPlace, 1);
  else if (answer == 0)
    apply_confirmed(s);
  else
    menu_back();
}

void monitoring_init(setup_screen*) { sysconf_copy_out(&s_work, live(), sizeof s_work); }

void reset_pb_cursor(setup_screen*) {
  stat_word& cursor = getstat_ptr()->cursor_pos[kPbLayout];
  const int reserved = live()->pb_channel == 1 ? kPbTileCenter : kPbTileRightDown;
  if (cursor.load() == reserved) cursor = 0;
}

button_rec s_buttons[2];
const setup_def kDef = make_setup(&s_work, get_monitoring_menu)
                           .slices(kSlices)
                           .announce(CONF_MENU_MONITORING, 0)
                           .title(11)
                           .fields(kFields)
                           .rows(kRowTemplates)
                           .buttons(s_buttons, 2)
                           .init(monitoring_init)
                           .exit(reset_pb_cursor)
                           .draw(draw_bar)
                           .look(pale_rows)
                           .list_row(list_row)
                           .ok(monitoring_ok)
                           .popup_done(question_done);
setup_screen s_setup{&kDef};
menu_desc s_screen = SETUP_MENU(s_setup).title_icon(SETUP_ICON_MONITORING).tables(s_setup.tables).buttons(s_buttons, 2);

}  // namespace

menu_desc* get_monitoring_menu() { return &s_screen; }

monitoring_view monitoring_state() {
  monitoring_view v{};
  v.row = s_setup.table.cur_row;
  v.column = s_setup.table.cur_col;
  const dropdown_rec* d = s_setup.dropdown;
  v.dropdown_open = d != nullptr;
  if (d != nullptr) {
    v.dropdown_x = d->x;
    v.dropdown_y = d->y;
    v.dropdown_width = d->width;
    v.dropdown_count = d->count;
    v.dropdown_top = d->top;
  }
  v.popup_open = s_setup.popup != nullptr;
  return v;
}

const monitoring_conf& monitoring_work() { return s_work; }
void monitoring_set_reboot_popup(menu_getter getter) {
  s_reboot_popup = getter != nullptr ? getter : get_reboot_popup_menu;
}
