// The event record duration screen (menu_event_duration.h): the record
// table of the setup kit over a copy of m_event_record's pre and post.
#include "menu_event_duration.h"
#include "menu_event_duration_testing.h"

#include "main_sysconf.h"
#include "main_sysconf_update.h"
#include "menu_record_table.h"
#include "mid_util_trace.h"

namespace {

enum : int { F_PRE, F_POST, F_NUMBER };
constexpr int kPreCount = 5;
constexpr int kPostCount = 10;
constexpr int kLowRows = 5;  // rows 5-8 open the pre-event list on row 4

const char16_t* const kPre[kPreCount] = {u"Off", u" 5sec", u"10sec", u"20sec", u"30sec"};
const char16_t* const kPost[kPostCount] = {u"Off",   u" 5sec", u"10sec", u"20sec", u"30sec",
                                           u" 1min", u" 3min", u" 5min", u"10min", u"20min"};
const lang_list_row kPreList = lang_same_list(kPre);
const lang_list_row kPostList = lang_same_list(kPost);
const lang_text_row kTitle = lang_same_text(u"Event Record Duration");
const lang_text_row kPreCaption = lang_same_text(u"PreEve.");
const lang_text_row kPostCaption = lang_same_text(u"PostEve.");

event_record_conf s_work;
// One slice maps the whole of s_work, from byte 0 for its full size, onto m_event.m_event_record
// inside sysconf_record.
const setup_slice kSlices[] = {{0, sizeof s_work, offsetof(sysconf_record, m_event.m_event_record)}};

// The list field is made per channel with a stride of sizeof(event_record_cam), so each camera row
// edits its own pre or post.
constexpr setup_field cam_list(uint16_t offset, size_t size, const lang_list_row* texts, int count) {
  return setup_per_channel(setup_list_field(offset, size, texts, count, SETUP_BEFORE_FILL), sizeof(event_record_cam));
}
const setup_field kFields[] = {
    cam_list(SETUP_AT(event_record_cam, pre), &kPreList, kPreCount),
    cam_list(SETUP_AT(event_record_cam, post), &kPostList, kPostCount),
    setup_number_field("%3d"),
};
const rec_cells kHeader = rec_header(&kPreCaption, &kPostCaption);
const rec_cells kCamera = rec_camera(F_NUMBER);
const setup_row kRows[] = {setup_header(kHeader.cells), setup_channel_rows(kCamera.cells)};
const int16_t kWidths[] = {60, 114, 114, 60, 114, 0};

void set_widths(setup_screen* s) {
  static constexpr int16_t kSlot8[5] = {60, 124, 104, 60, 124};
  static constexpr int16_t kSlot4[5] = {60, 104, 124, 60, 104};
  // Only languages 8 and 4 override the first five column widths; every other language keeps
  // kWidths.
  const int16_t* w = cur_lang == 8 ? kSlot8 : cur_lang == 4 ? kSlot4 : nullptr;
  for (int c = 0; w != nullptr && c < 5; ++c) s->widths[c] = w[c];
}

// Pre-event lists on rows 5 and below open on row 4, so row 6 gives 4; every other list, and the
// post lists on every row, open on row 1.
int list_row(const setup_screen*, int row, int field, int) { return field == F_PRE && row >= kLowRows ? 4 : 1; }

void traced(setup_screen* s, int, int row) {
  if (row != 0) return;
  // Changes on row 0 trace a range of 0 to 8 when the current column is 2 or less, and 8 to 16
  // when it is past 2.
  const int first = s->table.cur_col > 2 ? 8 : 0;
  TRACE("start = %d, end = %d\n", first, first + 8);
}

button_rec s_buttons[2];
const setup_def kDef = make_rec_setup(&s_work, get_event_duration_menu)
                           .slices(kSlices)
                           .title(&kTitle)
                           .fields(kFields)
                           .rows(kRows)
                           .widths(kWidths)
                           .buttons(s_buttons, 2)
                           .layout(set_widths)
                           .list_row(list_row)
                           .changed(traced);
setup_screen s_setup{&kDef};
menu_desc s_screen =
    SETUP_MENU(s_setup).title_icon(SETUP_ICON_RECORD_MODE).tables(s_setup.tables).buttons(s_buttons, 2);

}  // namespace

menu_desc* get_event_duration_menu() { return &s_screen; }

// The same static screen that get_event_duration_menu wraps, handed out as its rec_table.
rec_table* event_duration_table() { return &s_setup; }
