// The Record Mode screens' table (menu_record_table.h).
#include "menu_record_table.h"

#include "mid_osg_draw.h"
#include "mid_util_variant.h"

namespace {

constexpr uint32_t kLabelColour = 0xBFC9EA;
// Labels are drawn this many pixels above setup_line_y(), so they sit over the button line.
constexpr int kLabelAbove = 30;
constexpr int kFont = 1;

}  // namespace

// Left non-const because rec_table_init reassigns it as each Record Mode screen opens.
lang_text_row rec_cam_caption = lang_same_text(u"Cam");
const lang_text_row rec_normal_caption = lang_same_text(u"Normal");
const lang_text_row rec_event_caption = lang_same_text(u"Event");
// Pairs each member of rec_work with its configuration section.
const setup_slice rec_work_slices[3] = {
    SETUP_SLICE(rec_work, mode, m_record.m_record_mode),
    SETUP_SLICE(rec_work, video, m_record.m_record_video),
    SETUP_SLICE(rec_work, event, m_event.m_event_record),
};

// The earlier build shows the fixed "CAM"; any other build shows "Cam".
void rec_table_init(setup_screen*) { rec_cam_caption = lang_same_text(dvr_build_is_earlier() ? u"CAM" : u"Cam"); }

void rec_label_text(int x, const char16_t* text) {
  draw_wtext(x, setup_line_y() - kLabelAbove, text, kLabelColour, 0, kFont, 2);
}
