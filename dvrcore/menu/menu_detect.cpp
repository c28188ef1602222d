// The Motion Detection Setup and Video Loss Detection Setup screens
// (menu_detect.h): two paged channel tables of the setup kit over copies of
// m_event_motion.cams and m_event_videoloss.cams, with the alarm-out
// chooser; the motion screen's Area cell opens the motion area editor.
#include "menu_detect.h"
#include "menu_detect_testing.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "hal_mux_micom_api.h"
#include "main_mux_state.h"
#include "main_sysconf.h"
#include "main_sysconf_file.h"
#include "main_sysconf_update.h"
#include "main_sysstat.h"
#include "menu_alarm.h"
#include "menu_motion_area.h"
#include "menu_setup.h"
#include "plat_clock.h"
#include "plat_thread.h"

namespace {

constexpr int kColState = 1;
constexpr int kStateField = 0;                    // the first field of both tables
constexpr int kMotionTitle = 1, kVlossTitle = 2;  // of detection_title_list
constexpr int kSensCount = 3;
constexpr unsigned kApplyGapMs = 100;

const lang_text_row kCam = lang_same_text(u"Cam");
const lang_text_row kCamSpaced = lang_same_text(u" Cam");
const lang_text_row kMdState = lang_same_text(u"M.D State");
const lang_text_row kArea = lang_same_text(u"Area");
const lang_text_row kSens = lang_same_text(u"Sensitivity");
const lang_text_row kVlossState = lang_same_text(u"Video Loss State");
const lang_text_row kSet = lang_same_text(u"Set");
const char16_t* const kSensTexts[kSensCount] = {u" Low", u" Medium", u"Very High"};
const lang_list_row kSensOptions = lang_same_list(kSensTexts);

// ---- what both screens share: the state as the choice, the alarm-out chooser ----

constexpr setup_field list_field(uint16_t offset, size_t size, const lang_list_row* texts, int count) {
  // Every list field of both tables is built with SETUP_BEFORE_FILL, so the fill-down and the list
  // editing behave the same in each column.
  return setup_list_field(offset, size, texts, count, SETUP_BEFORE_FILL);
}

// Given to .channel_on in detect_def. Field 0 of both tables is the state list, so any nonzero
// stored state counts as a camera that is on.
bool camera_on(const setup_screen* s, int cam) { return s->get(cam, kStateField) != 0; }

// The chooser shows its mask, the Area cell "Set".
const char16_t* detect_text(const setup_screen* s, int field, int cam) {
  // The text is static, so the returned pointer stays valid after the call, and each call
  // overwrites the previous mask text.
  static char16_t text[ALARM_MASK_TEXT_LEN];
  // The field's edit kind picks the text: a chooser field shows its alarm-out mask, the own-edit
  // Area field shows "Set", and every other field gets null.
  const setup_edit e = s->def->fields[field].edit;
  if (e == setup_edit::chooser) return alarm_out_mask_text(uint32_t(s->get(cam, field)), text);
  return e == setup_edit::own ? lang_text(kSet) : nullptr;
}

// The kit hands over the address of the field's value, so the alarm-out popup edits the camera's
// int32_t mask in the working copy itself.
popup_rec* choose_outputs(setup_screen*, int, void* value) {
  return open_alarm_out_popup(static_cast<int32_t*>(value));
}

// The builder shared by both screens, which differ only in working copy, getter, title index and
// announced item. first_row(1) keeps the header row, which is row 0, out of the first focus.
constexpr setup_maker detect_def(void* work, menu_getter desc, int title, int item) {
  return make_setup(work, desc)
      .announce(CONF_MENU_EVENT, item)
      .title(&detection_title_list[title])
      .flags(SETUP_KEEP_COLUMN | SETUP_PAGED | SETUP_ONE_CHANNEL | SETUP_CENTRED_HEADER | SETUP_LIST_SCROLL)
      .first_row(1)
      .choice(kColState)
      .channel_on(camera_on)
      .text(detect_text)
      .chooser(choose_outputs);
}

// ---- motion ----

enum : int { M_STATE, M_AREA, M_SENS, M_OUT, M_DURATION, M_NUMBER };
// The motion working copy. Its one slice maps the whole array, at offset 0 of the copy, onto
// m_event_motion.cams in the record.
motion_cam s_motion[CONF_CAMS];
const setup_slice kMotionSlices[] = {{0, sizeof s_motion, offsetof(sysconf_record, m_event.m_event_motion.cams)}};
constexpr setup_field motion_field(setup_field f) { return setup_per_channel(f, sizeof(motion_cam)); }
// The order follows M_STATE..M_NUMBER, because the cells name fields by these indices. M_NUMBER
// belongs to no camera and only prints the camera number with "%3d".
const setup_field kMotionFields[] = {
    motion_field(list_field(SETUP_AT(motion_cam, state), &setup_off_on_texts, SETUP_OFF_ON_COUNT)),
    motion_field(setup_edit_kind(setup_shown_field(SETUP_AT(motion_cam, area), nullptr), setup_edit::own)),
    motion_field(list_field(SETUP_AT(motion_cam, sens), &kSensOptions, kSensCount)),
    motion_field(setup_chooser_field(SETUP_AT(motion_cam, alarm_out))),
    motion_field(list_field(SETUP_AT(motion_cam, beep_out), &detection_duration_list, DETECTION_DURATION_COUNT)),
    setup_number_field("%3d"),
};
// Each caption after "Cam" names the field it heads, which lets ENTER on a header cell fill that
// column down. The Cam caption has no field.
const setup_cell kMotionHeader[] = {setup_caption(0, &kCam),
                                    setup_caption(0, &kMdState, M_STATE),
                                    setup_caption(0, &kArea, M_AREA),
                                    setup_caption(0, &kSens, M_SENS),
                                    setup_caption(0, &detection_alarm_out, M_OUT),
                                    setup_caption(0, &detection_duration, M_DURATION)};
const setup_cell kMotionCamera[] = {setup_value(0, M_NUMBER, SETUP_NUMBER),
                                    setup_value(0, M_STATE),
                                    setup_value(0, M_AREA),
                                    setup_value(0, M_SENS),
                                    setup_value(0, M_OUT),
                                    setup_value(0, M_DURATION)};
const setup_row kMotionRows[] = {setup_header(kMotionHeader), setup_channel_rows(kMotionCamera)};
// One width per cell of the motion rows, Cam to Duration, followed by the final 0.
const int16_t kMotionWidths[] = {58, 100, 90, 115, 109, 0};

// Column widths (Cam .. Alarm-Out) of the language slots whose texts need
// others.
struct width_row {
  // Compared with cur_lang.
  int slot;
  // Widths of the first five columns only. The memcpy in motion_widths copies sizeof w, ten bytes,
  // so the Duration width is left unchanged.
  int16_t w[5];
};
constexpr width_row kMotionWidthRows[] = {
    {2, {55, 108, 85, 115, 109}},
    {3, {55, 108, 85, 115, 109}},
    {6, {56, 100, 80, 115, 114}},
};

// The layout callback. When the current language slot matches a row, its five widths overwrite the
// start of s->widths. Any other slot keeps the widths the screen already holds.
void motion_widths(setup_screen* s) {
  for (const width_row& row : kMotionWidthRows)
    if (row.slot == cur_lang) std::memcpy(s->widths, row.w, sizeof row.w);
}

// The motion area editor, open over one camera's picture, and the display
// it took over.
void* s_editor = nullptr;
// The display state saved before the area editor takes over, and restored by close_area_editor.
int s_saved_channel = 0;
int s_saved_mux_mode = 0;
// Set by note_area_fill and cleared at each opening. motion_ok reads it to decide whether the
// grids are sent.
bool s_area_changed = false;

// Runs at each opening of the screen, so a flag or an editor pointer left from an earlier visit
// does not carry over.
void motion_init(setup_screen*) {
  s_area_changed = false;
  s_editor = nullptr;
}

// The changed callback. Only the Area field matters here, because only its grids need sending to
// the microcontroller after OK.
void note_area_fill(setup_screen*, int field, int) {
  if (field == M_AREA) s_area_changed = true;
}

// The editor works on the grid in the working copy. The channel and mux mode are read before they
// are switched to a single view of cam, so closing can restore them.
void open_area_editor(int cam) {
  s_editor = init_md(s_motion[cam].area);
  s_saved_channel = getstat_single_channel();
  s_saved_mux_mode = getstat_mux_mode();
  setstat_single_channel(cam);
  setstat_mux_mode(DISPLAY_SINGLE);
  static_cast<void>(mux_set_motion_view(cam));
}

// The editor has ended with `result`: the display as it was; a grid saved
// in the editor reaches the configuration and the microcontroller at once.
void close_area_editor(int cam, int result) {
  // Teardown runs in reverse order: editor closed, the saved channel and mode put back, and the
  // motion view left with -1.
  md_area_close();
  s_editor = nullptr;
  setstat_single_channel(s_saved_channel);
  setstat_mux_mode(s_saved_mux_mode);
  static_cast<void>(mux_set_motion_view(-1));
  // A grid saved in the editor goes through save_md_area, is read back from the live record and is
  // sent. It takes effect even if the screen is later left with Cancel.
  if (result == MD_ENDED_SAVE) {
    save_md_area(cam);
    uint8_t area[CONF_MOTION_AREA];
    sysconf_copy_out(area, getconf_event_ptr()->m_event_motion.cams[cam].area, sizeof area);
    if (mux_md_area(cam, area) != 0) std::fprintf(stderr, "motion area of camera %d not sent\n", cam + 1);
    if (save_sysconf() != 0) std::fprintf(stderr, "settings not saved\n");
  }
  // The whole page is redrawn because the editor covered it.
  menu_draw_page(get_motion_menu());
}

// The camera rows' own keys: the area editor, while open, takes every
// message; ENTER on an Area cell opens it.
int event_motion_row_action(setup_screen* s, dvr_message* msg) {
  // setup_channel gives the camera of the focused cell, or a negative value when the cell belongs
  // to no camera (the header row, for example).
  const int row = s->table.cur_row, cam = setup_channel(s, row, s->table.cur_col);
  // While the editor is open every message is consumed here. A negative result from md_area_action
  // means the editor has ended, with that result.
  if (s_editor != nullptr) {
    const int result = md_area_action(msg);
    if (result < 0) close_area_editor(cam, result);
    return 1;
  }
  // Only ENTER on the Area cell of a camera opens the editor. Any other message returns 0 so the
  // kit handles it.
  if (msg->id != msg_key_enter || cam < 0 || setup_field_at(s, row, s->table.cur_col) != M_AREA) return 0;
  open_area_editor(cam);
  return 1;
}

// OK: after an Area fill-down the sixteen grids go to the microcontroller
// from a thread, so that OK returns at once.
void motion_ok(setup_screen* s) {
  // The grids are sent and the change announced only when setup_write_back reports a write.
  // menu_back runs in every case.
  if (setup_write_back(s)) {
    if (s_area_changed) {
      // The code returned by plat_start_detached is treated as an errno value for strerror. When
      // no thread starts, the grids are only logged as not sent.
      if (const int rc = plat_start_detached(motion_apply_thread); rc != 0)
        std::fprintf(stderr, "no thread for the motion areas (%s): not sent\n", std::strerror(rc));
    }
    static_cast<void>(send_message_menu_update(CONF_FROM_SETUP, CONF_MENU_EVENT, CONF_EVENT_MOTION));
  }
  menu_back();
}

// Three buttons: the page switch, OK and Cancel.
button_rec s_motion_buttons[3];
const setup_def kMotionDef = detect_def(s_motion, get_motion_menu, kMotionTitle, CONF_EVENT_MOTION)
                                 .slices(kMotionSlices)
                                 .fields(kMotionFields)
                                 .rows(kMotionRows)
                                 .widths(kMotionWidths)
                                 .buttons(s_motion_buttons, 3)
                                 .layout(motion_widths)
                                 .init(motion_init)
                                 .changed(note_area_fill)
                                 .key(event_motion_row_action)
                                 .ok(motion_ok);
// The kit's per-screen state (focus, page, tables) for the motion screen. Its tables are shared
// with the menu descriptor below.
setup_screen s_motion_setup{&kMotionDef};
menu_desc s_motion_screen = SETUP_MENU(s_motion_setup)
                                .title_icon(SETUP_ICON_EVENT_RECORD)
                                .tables(s_motion_setup.tables)
                                .buttons(s_motion_buttons, 3);

// ---- video loss ----

enum : int { V_STATE, V_OUT, V_DURATION, V_NUMBER };
// The video loss working copy, laid out like the motion copy. This screen has no editor, no layout
// hook and no OK handler of its own.
videoloss_cam s_vloss[CONF_CAMS];
const setup_slice kVlossSlices[] = {{0, sizeof s_vloss, offsetof(sysconf_record, m_event.m_event_videoloss.cams)}};
constexpr setup_field vloss_field(setup_field f) { return setup_per_channel(f, sizeof(videoloss_cam)); }
const setup_field kVlossFields[] = {
    vloss_field(list_field(SETUP_AT(videoloss_cam, state), &setup_off_on_texts, SETUP_OFF_ON_COUNT)),
    vloss_field(setup_chooser_field(SETUP_AT(videoloss_cam, alarm_out))),
    vloss_field(list_field(SETUP_AT(videoloss_cam, beep_out), &detection_duration_list, DETECTION_DURATION_COUNT)),
    setup_number_field("%3d"),
};
const setup_cell kVlossHeader[] = {setup_caption(0, &kCamSpaced), setup_caption(0, &kVlossState, V_STATE),
                                   setup_caption(0, &detection_alarm_out, V_OUT),
                                   setup_caption(0, &detection_duration, V_DURATION)};
const setup_cell kVlossCamera[] = {setup_value(0, V_NUMBER, SETUP_NUMBER), setup_value(0, V_STATE),
                                   setup_value(0, V_OUT), setup_value(0, V_DURATION)};
const setup_row kVlossRows[] = {setup_header(kVlossHeader), setup_channel_rows(kVlossCamera)};
// One width per cell of the video loss rows, followed by the final 0. This screen has no
// per-language widths.
const int16_t kVlossWidths[] = {62, 180, 170, 0};

button_rec s_vloss_buttons[3];
const setup_def kVlossDef = detect_def(s_vloss, get_videoloss_menu, kVlossTitle, CONF_EVENT_VIDEO_LOSS)
                                .slices(kVlossSlices)
                                .fields(kVlossFields)
                                .rows(kVlossRows)
                                .widths(kVlossWidths)
                                .buttons(s_vloss_buttons, 3);
setup_screen s_vloss_setup{&kVlossDef};
menu_desc s_vloss_screen = SETUP_MENU(s_vloss_setup)
                               .title_icon(SETUP_ICON_EVENT_RECORD)
                               .tables(s_vloss_setup.tables)
                               .buttons(s_vloss_buttons, 3);

}  // namespace

menu_desc* get_motion_menu() { return &s_motion_screen; }
menu_desc* get_videoloss_menu() { return &s_vloss_screen; }

// The grids are copied under the configuration mutex and sent afterwards. The mutex is therefore
// not held across the microcontroller calls or the 100 ms sleeps between them.
void motion_apply_thread() {
  uint8_t grids[CONF_CAMS][CONF_MOTION_AREA];
  {
    std::lock_guard<std::recursive_mutex> g(sysconf_mutex());
    for (int c = 0; c < CONF_CAMS; ++c)
      std::memcpy(grids[c], getconf_event_ptr()->m_event_motion.cams[c].area, CONF_MOTION_AREA);
  }
  // A grid that fails to send is logged and the loop goes on to the next camera.
  for (int c = 0; c < CONF_CAMS; ++c) {
    if (mux_md_area(c, grids[c]) != 0) std::fprintf(stderr, "motion area of camera %d not sent\n", c + 1);
    plat_msleep(kApplyGapMs);
  }
}

// Page 0 shows cameras 1-8 and page 1 shows cameras 9-16.
int detect_page(bool motion) { return motion ? s_motion_setup.page : s_vloss_setup.page; }
bool motion_area_changed() { return s_area_changed; }
