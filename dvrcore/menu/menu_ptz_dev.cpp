// The PTZ Device screen (menu_ptz_dev.h): a paged channel table of the
// setup kit over a copy of m_ptz_dev (every camera row editable), with the
// serial-mode cell first on the button row.
#include "menu_ptz_dev.h"
#include "menu_ptz_dev_testing.h"

#include "main_sysconf.h"
#include "main_sysconf_update.h"
#include "menu_setup.h"
#include "mid_osg_draw.h"
#include "mid_osg_tvia.h"

namespace {

// Field indexes in kFields order; the cells and places name fields by these, so the enum and
// kFields must stay in step.
enum : int { F_ID, F_PROTOCOL, F_BAUD, F_PARITY, F_DATA, F_STOP, F_SERIAL, F_NUMBER };
// Must equal the number of kProtocolTexts entries, because both the array bound and the protocol
// list's count use it.
constexpr int kProtocolCount = 13;
constexpr int kSerialLabelUp = 103;  // lines above the screen's bottom
constexpr uint32_t kSerialLabelColour = OSG_CELL_TEXT0;

const lang_text_row kCam = lang_same_text(u"Cam");
const lang_text_row kId = lang_same_text(u" ID");
const lang_text_row kProtocol = lang_same_text(u"Protocol");
const lang_text_row kBaud = lang_same_text(u"Baudrate");
const lang_text_row kParity = lang_same_text(u"Parity");
const lang_text_row kData = lang_same_text(u"Data");
const lang_text_row kStop = lang_same_text(u"Stop");
const char16_t* const kProtocolTexts[kProtocolCount] = {u"None", u"Torvale", u"Vic.",  u"Pan.",  u"AD",
                                                        u"Phi.", u"Ern.",    u"Pel-D", u"Pel-P", u"Vcl.",
                                                        u"Dia.", u"Kal.",    u"Vexa "};
const lang_list_row kProtocols = lang_same_list(kProtocolTexts);
const lang_text_row kSerialLabel = lang_same_text(u"Serial Mode    :");

// The single slice below copies sizeof s_work bytes, so a change in ptz_dev_conf's size stops the
// build here instead of silently copying a different span.
static_assert(sizeof(ptz_dev_conf) == 388, "the screen copies the whole block");
ptz_dev_conf s_work;
// One slice: the whole working copy, from its offset 0, against m_camera.m_ptz_dev of the stored
// record.
const setup_slice kSlices[] = {{0, sizeof s_work, offsetof(sysconf_record, m_camera.m_ptz_dev)}};

// A per-camera list field: the offset is into the first ptz_cam, and each later camera's value
// lies sizeof(ptz_cam) further on.
constexpr setup_field cam_list(uint16_t offset, size_t size, const lang_list_row* texts, int count) {
  return setup_per_channel(setup_list_field(offset, size, texts, count, SETUP_BEFORE_FILL), sizeof(ptz_cam));
}
// The six ptz_cam fields repeat per camera, with the ID spinning over 0-255 in steps of 1 and
// shown in three digits; the serial mode is a single ptz_dev_conf field, and the last field prints
// the camera number.
const setup_field kFields[] = {
    setup_per_channel(setup_spin_field(SETUP_AT(ptz_cam, id), 0, 255, 1, 3, SETUP_BEFORE_FILL), sizeof(ptz_cam)),
    cam_list(SETUP_AT(ptz_cam, protocol), &kProtocols, kProtocolCount),
    cam_list(SETUP_AT(ptz_cam, baudrate), &setup_baud_texts, SETUP_BAUD_COUNT),
    cam_list(SETUP_AT(ptz_cam, parity), &setup_parity_texts, SETUP_PARITY_COUNT),
    cam_list(SETUP_AT(ptz_cam, data), &setup_data_texts, SETUP_DATA_COUNT),
    cam_list(SETUP_AT(ptz_cam, stop), &setup_stop_texts, SETUP_STOP_COUNT),
    setup_list_field(SETUP_AT(ptz_dev_conf, serial_mode), &setup_duplex_texts, SETUP_DUPLEX_COUNT),
    setup_number_field("%d"),
};
const setup_cell kHeader[] = {setup_caption(0, &kCam),
                              setup_caption(0, &kId),
                              setup_caption(0, &kProtocol, F_PROTOCOL),
                              setup_caption(0, &kBaud, F_BAUD),
                              setup_caption(0, &kParity, F_PARITY),
                              setup_caption(0, &kData, F_DATA),
                              setup_caption(0, &kStop, F_STOP)};
const setup_cell kCamera[] = {setup_value(0, F_NUMBER, SETUP_NUMBER, SETUP_CELL_CENTRED),
                              setup_value(0, F_ID),
                              setup_value(0, F_PROTOCOL),
                              setup_value(0, F_BAUD),
                              setup_value(0, F_PARITY),
                              setup_value(0, F_DATA),
                              setup_value(0, F_STOP)};
const setup_row kRows[] = {setup_header(kHeader), setup_channel_rows(kCamera)};
// The serial-mode cell, 130 wide, is the only place, so it comes before the three buttons on the
// button row.
const setup_cell kPlaces[] = {setup_value(130, F_SERIAL)};
// Seven entries for the seven columns; set_widths replaces only the first six (Cam .. Data), so
// the Stop entry of 0 stays.
const int16_t kWidths[] = {58, 65, 120, 105, 82, 77, 0};

// Column widths (Cam .. Data) of the languages whose texts need others.
struct width_row {
  int slot;
  int16_t w[6];
};
constexpr width_row kWidthRows[] = {
    {2, {56, 64, 115, 107, 88, 77}},
    {8, {55, 55, 120, 70, 130, 77}},
    {9, {56, 62, 120, 105, 87, 77}},
};

// Layout hook: when cur_lang is 2, 8 or 9, the matching row overwrites widths 0-5; for any other
// slot the widths are left untouched.
void set_widths(setup_screen* s) {
  for (const width_row& row : kWidthRows)
    if (row.slot == cur_lang)
      for (int c = 0; c < 6; ++c) s->widths[c] = row.w[c];
}

// Draws the serial-mode caption at the table's left edge, kSerialLabelUp lines above the screen's
// bottom, so its place follows the screen height and not the table's rows.
void draw_serial_label(setup_screen* s) {
  draw_wtext(s->table.x, osg_get_height() - kSerialLabelUp, lang_text(kSerialLabel), kSerialLabelColour, OSG_NO_COLOUR,
             1, GLYPH_DRAW);
}

// The page button, OK and Cancel; with the serial-mode place in front, they are columns 1-3 of the
// button row.
button_rec s_buttons[3];
// Ties the working copy, its slice, fields, rows, widths, places and buttons together; set_widths
// runs as the layout hook and draw_serial_label as the extra drawing step.
const setup_def kDef =
    make_setup(&s_work, get_ptz_dev_menu)
        .slices(kSlices)
        .announce(CONF_MENU_CAMERA, CONF_CAMERA_PTZ)
        .title(9)
        .flags(SETUP_OK_SAVES | SETUP_KEEP_COLUMN | SETUP_PAGED | SETUP_ONE_CHANNEL | SETUP_LIST_SCROLL)
        .fields(kFields)
        .rows(kRows)
        .widths(kWidths)
        .places(kPlaces)
        .buttons(s_buttons, 3)
        .first_row(1)
        .layout(set_widths)
        .draw(draw_serial_label);
setup_screen s_setup{&kDef};
menu_desc s_screen = SETUP_MENU(s_setup).title_icon(SETUP_ICON_CAMERA).tables(s_setup.tables).buttons(s_buttons, 3);

}  // namespace

menu_desc* get_ptz_dev_menu() { return &s_screen; }

ptz_dev_conf* ptz_dev_work() { return &s_work; }
int ptz_dev_page() { return s_setup.page; }
table_rec* ptz_dev_table() { return &s_setup.table; }
bool ptz_dev_editing() { return setup_editing(&s_setup); }
// Returns -1 when no dropdown is open, so a test can tell a closed list from one whose top row is
// 0.
int ptz_dev_dropdown_y() { return s_setup.dropdown != nullptr ? s_setup.dropdown->y : -1; }
