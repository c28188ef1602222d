// The setup kit's record table, shared by the three Record Mode screens: a
// header row and eight camera rows of six cells (camera r in cells 0-2,
// camera r + 8 in cells 3-5: the camera's number, then two of its values),
// a caption on the header above each value column that sets the column's
// half from its first camera on, and the button row's line below (the
// screens' own cells, then OK and Cancel).  The screens are setup kit
// screens with SETUP_HALVES (setup_screen is the table's record).
//
// Threads: the main thread only (screen callbacks).
#pragma once

#include "main_sysconf_update.h"
#include "menu_setup.h"

constexpr int REC_TABLE_ROWS = 9;  // header and eight camera rows; row 9 is the button line
constexpr int REC_TABLE_CELLS = 6;
constexpr int REC_TABLE_LINE = REC_TABLE_ROWS;
constexpr uint16_t REC_TABLE_FLAGS = SETUP_OK_ALWAYS | SETUP_KEEP_COLUMN | SETUP_HALVES | SETUP_FILL_ENABLED;
// A disabled camera's cells and the line's pale cells.
constexpr uint32_t REC_PALE_STATE = cell_state(0, 0);

using rec_table = setup_screen;

// The caption of the camera-number columns: "Cam" in the current language;
// the earlier build shows the fixed text "CAM" in every language.  Set by
// rec_table_init, the screens' init hook.
extern lang_text_row rec_cam_caption;
void rec_table_init(setup_screen* s);

// A Record Mode screen's def: its working copy and getter, the table's
// flags, its announcement (written back without comparing: {81, 3, 0}),
// the caption set as it opens.
constexpr setup_maker make_rec_setup(void* work, menu_getter desc) {
  return make_setup(work, desc).announce(CONF_MENU_RECORD, 0).flags(REC_TABLE_FLAGS).init(rec_table_init);
}

// The six cells of the header (the value captions above fields 0 and 1)
// and of a camera row (`number` the field of the camera's number).
struct rec_cells {
  setup_cell cells[REC_TABLE_CELLS];
};
constexpr rec_cells rec_header(const lang_text_row* first, const lang_text_row* second) {
  return {{setup_caption(0, &rec_cam_caption), setup_caption(0, first, 0), setup_caption(0, second, 1),
           setup_caption(0, &rec_cam_caption), setup_cell{0, SETUP_HEADER, 0, first, SETUP_CELL_HALF, nullptr},
           setup_cell{0, SETUP_HEADER, 1, second, SETUP_CELL_HALF, nullptr}}};
}
constexpr rec_cells rec_camera(int number) {
  return {{setup_value(0, number, SETUP_NUMBER), setup_value(0, 0), setup_value(0, 1),
           setup_value(0, number, SETUP_NUMBER, SETUP_CELL_HALF), setup_value(0, 0, SETUP_VALUE, SETUP_CELL_HALF),
           setup_value(0, 1, SETUP_VALUE, SETUP_CELL_HALF)}};
}

// The working copy of the quality and rate screens (the normal and the
// event recording settings of each camera, and the record video's), its
// slices, and the two value columns' captions.
struct rec_work {
  record_mode_conf mode;
  record_video_conf video;
  event_record_conf event;
};
extern const setup_slice rec_work_slices[3];
extern const lang_text_row rec_normal_caption;  // "Normal"
extern const lang_text_row rec_event_caption;   // "Event"

// A label 30 pixels above the button line at x.
void rec_label_text(int x, const char16_t* text);
