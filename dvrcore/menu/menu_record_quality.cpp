// The record quality and auto deletion screen (menu_record_quality.h): the
// record table of the setup kit, with the auto-deletion switch, its days
// and their unit on the button line.
#include "menu_record_quality.h"
#include "menu_record_quality_testing.h"

#include "main_sysconf.h"
#include "main_sysconf_update.h"
#include "menu_record_table.h"
#include "mid_util_variant.h"

namespace {

// Field indexes in kFields order; F_NUMBER formats the camera number for rec_camera's row.
enum : int { F_NORMAL, F_EVENT, F_SWITCH, F_DAYS, F_NUMBER };
constexpr int kQualities = 4;
constexpr int kLowRows = 5;  // rows 5-8 open their list on row 5
// Places of the button line.
enum : int8_t { kSwitch = 0, kDays = 1, kOk = 2, kCancel = 3 };

const char16_t* const kQuality[kQualities] = {u"Very High", u"High", u"Standard", u"Low"};
const lang_list_row kQualityList = lang_same_list(kQuality);
const lang_text_row kTitle = lang_same_text(u"Record Quality & Auto Deletion");
const lang_text_row kLabel = lang_same_text(u"Auto Deletion :");
const lang_text_row kDay = lang_same_text(u"Day");

rec_work s_work;

// The two quality lists step per camera by their own record struct sizes, which differ between the
// normal and event arrays; the switch and days are single fields shown on the button line.
const setup_field kFields[] = {
    setup_per_channel(
        setup_list_field(SETUP_AT(rec_work, mode.cams[0].quality), &kQualityList, kQualities, SETUP_BEFORE_FILL),
        sizeof(record_mode_cam)),
    setup_per_channel(
        setup_list_field(SETUP_AT(rec_work, event.cams[0].quality), &kQualityList, kQualities, SETUP_BEFORE_FILL),
        sizeof(event_record_cam)),
    setup_list_field(SETUP_AT(rec_work, video.auto_del_onoff), &setup_off_on_texts, SETUP_OFF_ON_COUNT,
                     SETUP_BEFORE_FILL),
    // MENU keeps the days chosen so far, as ENTER does; LEFT/RIGHT go back
    // to the last taken value.
    setup_spin_field(SETUP_AT(rec_work, video.auto_del_date), 1, 99, 1, 2, SETUP_BEFORE_PLAIN | SETUP_LR_REVERTS),
    setup_number_field("%3d"),
};
const rec_cells kHeader = rec_header(&rec_normal_caption, &rec_event_caption);
const rec_cells kCamera = rec_camera(F_NUMBER);
const setup_row kRows[] = {setup_header(kHeader.cells), setup_channel_rows(kCamera.cells)};
const int16_t kWidths[] = {52, 117, 117, 52, 117, 0};
// The switch and days widths given here are overwritten by set_widths on every layout.
const setup_cell kPlaces[] = {setup_value(50, F_SWITCH), setup_value(40, F_DAYS)};
int s_unit_width = 60;  // the days' unit, drawn right of them
// LEFT from OK goes to the switch, past the days.
const int8_t kPlaceLeft[] = {kCancel, kSwitch, kSwitch, kOk};

// Any non-zero auto_del_onoff counts as on.
bool deleting() { return s_work.video.auto_del_onoff != 0; }

// Layout hook: earlier builds take the kEarlier column widths; then, whatever the build, cur_lang
// picks the switch, days and unit widths, so the unit's x in draw_line follows the same choice.
void set_widths(setup_screen* s) {
  static constexpr int16_t kEarlier[5] = {60, 114, 114, 60, 114};
  if (dvr_build_is_earlier())
    for (int c = 0; c < 5; ++c) s->widths[c] = kEarlier[c];
  // Switch, days, unit.
  static constexpr int16_t kSlot6[3] = {60, 50, 70};
  static constexpr int16_t kSlot11[3] = {90, 40, 60};
  static constexpr int16_t kSlot4[3] = {50, 40, 65};
  static constexpr int16_t kOthers[3] = {50, 40, 60};
  // Slot 6 takes 60/50/70, slots 11 and 12 take 90/40/60, slot 4 takes 50/40/65, and any other
  // slot takes 50/40/60.
  const int16_t* w = cur_lang == 6                        ? kSlot6
                     : (cur_lang == 11 || cur_lang == 12) ? kSlot11
                     : cur_lang == 4                      ? kSlot4
                                                          : kOthers;
  s->place_widths[kSwitch] = w[0];
  s->place_widths[kDays] = w[1];
  s_unit_width = w[2];
}

// The days are pale and passed over while the deletion is off.
int days_look(const setup_screen*, int row, int place) {
  // Only the days place can turn inactive; table cells (row 0 and up) and the switch always look
  // normal.
  return row < 0 && place == kDays && !deleting() ? SETUP_LOOK_INACTIVE : SETUP_LOOK_NORMAL;
}

// Example: a list opened from row 2 starts on row 1, and one opened from row 7 starts on row 5.
int list_row(const setup_screen*, int row, int, int) { return row >= kLowRows ? 5 : 1; }

// Only the switch triggers a redraw, and only of the days place, so days_look's pale or normal
// state shows at once after a toggle.
void switch_changed(setup_screen* s, int field, int) {
  if (field == F_SWITCH) setup_draw_place(s, kDays, 0);
}

// Draws the label, then the unit at the switch and days widths past the table's x: with the
// default 50 and 40 the unit sits 90 to the right, and 110 for slot 6.
void draw_line(setup_screen* s) {
  rec_label_text(s->table.x, lang_text(kLabel));
  // The unit cell uses REC_PALE_STATE regardless of the switch.
  const cell_rec unit{SETUP_CELL_MARGIN, s_unit_width, REC_PALE_STATE};
  const int x = s->table.x + s->place_widths[kSwitch] + s->place_widths[kDays];
  menu_draw_cell(x, setup_line_y(), 0, &unit, lang_text(kDay), -1, CELL_DRAW_ALL, 0);
}

button_rec s_buttons[2];
// kPlaceLeft replaces LEFT moves on the button line; days_look, list_row, switch_changed and
// draw_line hook the kit's look, list placement, change and drawing steps.
const setup_def kDef = make_rec_setup(&s_work, get_record_quality_menu)
                           .slices(rec_work_slices)
                           .title(&kTitle)
                           .fields(kFields)
                           .rows(kRows)
                           .widths(kWidths)
                           .places(kPlaces)
                           .buttons(s_buttons, 2)
                           .place_left(kPlaceLeft)
                           .layout(set_widths)
                           .look(days_look)
                           .list_row(list_row)
                           .changed(switch_changed)
                           .draw(draw_line);
setup_screen s_setup{&kDef};
menu_desc s_screen =
    SETUP_MENU(s_setup).title_icon(SETUP_ICON_RECORD_MODE).tables(s_setup.tables).buttons(s_buttons, 2);

}  // namespace

menu_desc* get_record_quality_menu() { return &s_screen; }

rec_table* record_quality_table() { return &s_setup; }
const char16_t* record_quality_days_text() { return setup_field_text(&s_setup, F_DAYS, 0); }
trimbox_rec* record_quality_spin() { return s_setup.box; }
// True only while the open dropdown is the switch's; the days are edited in a spin box, not a
// dropdown.
bool record_quality_switch_open() { return s_setup.dropdown != nullptr && s_setup.edit_field == F_SWITCH; }
