// The Camera Configuration screen (menu_camera_config.h): a paged channel
// table of the setup kit over a copy of m_camera_config.cams; the title is
// typed on the virtual keyboard, and only cameras 1-4 have audio.
#include "menu_camera_config.h"
#include "menu_camera_config_testing.h"

#include <cstdio>

#include "main_sysconf.h"
#include "main_sysconf_update.h"
#include "menu_setup.h"

namespace {

// Indices into kFields, in the same order as its entries; F_NUMBER is the camera number shown in
// the first column.
enum : int { F_VIDEO, F_AUDIO, F_TITLE, F_SEQ, F_NUMBER };
// Columns whose widths set_widths changes for some languages.
constexpr int kColVideo = 1, kColAudio = 2;
constexpr int kAudioCams = 4;  // cameras with an audio input
// Languages whose Video or Audio texts need other widths.
constexpr int kLangNarrowVideo = 9;
constexpr int kLangWideTexts = 11;

const lang_text_row kCam = lang_same_text(u"Cam");
const lang_text_row kVideo = lang_same_text(u"Video");
const lang_text_row kAudio = lang_same_text(u"Audio");
const lang_text_row kTitle = lang_same_text(u"Title");
const lang_text_row kAutoSeq = lang_same_text(u"Auto Seq");
const char16_t* const kVideoTexts[] = {u"Off", u"On", u"Covert1", u"Covert2"};
const char16_t* const kAutoSeqTexts[] = {u"Off", u" 3sec", u" 5sec", u"10sec", u"20sec", u"30sec"};
const lang_list_row kVideoOptions = lang_same_list(kVideoTexts);
const lang_list_row kAutoSeqOptions = lang_same_list(kAutoSeqTexts);

camera_cam s_work[CONF_CAMS];
// One slice maps the whole working array of CONF_CAMS cameras onto m_camera.m_camera_config.cams.
const setup_slice kSlices[] = {{0, sizeof s_work, offsetof(sysconf_record, m_camera.m_camera_config.cams)}};

// A per-camera list field: the offset names a member of camera_cam and the stride
// sizeof(camera_cam) steps from one camera's member to the next.
constexpr setup_field cam_list(uint16_t offset, size_t size, const lang_list_row* texts, int count) {
  return setup_per_channel(setup_list_field(offset, size, texts, count, SETUP_BEFORE_FILL), sizeof(camera_cam));
}
// The option counts 4 and 6 match kVideoTexts and kAutoSeqTexts; audio is limited to the first
// kAudioCams cameras, and the title takes one character fewer than CONF_TITLE_LEN.
const setup_field kFields[] = {
    cam_list(SETUP_AT(camera_cam, video), &kVideoOptions, 4),
    setup_channels(cam_list(SETUP_AT(camera_cam, audio), &setup_off_on_texts, SETUP_OFF_ON_COUNT), kAudioCams),
    setup_per_channel(setup_text_field(SETUP_AT(camera_cam, title), CONF_TITLE_LEN - 1), sizeof(camera_cam)),
    cam_list(SETUP_AT(camera_cam, auto_seq), &kAutoSeqOptions, 6),
    setup_number_field("%3d"),
};
// Only the Video, Audio and Auto Seq captions carry a field, the ones that can fill their column;
// Cam and Title carry none.
const setup_cell kHeader[] = {setup_caption(0, &kCam), setup_caption(0, &kVideo, F_VIDEO),
                              setup_caption(0, &kAudio, F_AUDIO), setup_caption(0, &kTitle),
                              setup_caption(0, &kAutoSeq, F_SEQ)};
const setup_cell kCamera[] = {setup_value(0, F_NUMBER, SETUP_NUMBER), setup_value(0, F_VIDEO), setup_value(0, F_AUDIO),
                              setup_value(0, F_TITLE), setup_value(0, F_SEQ)};
const setup_row kRows[] = {setup_header(kHeader), setup_channel_rows(kCamera)};
const int16_t kWidths[] = {56, 125, 77, 210, 0};

// A camera counts as on for every Video value but Off (0), that is On, Covert1 or Covert2.
bool video_on(const setup_screen*, int cam) { return s_work[cam].video != 0; }

// Only languages 9 and 11 change anything; every other language keeps kWidths. Language 11 sets
// both the Video and the Audio width through the comma.
void set_widths(setup_screen* s) {
  if (cur_lang == kLangNarrowVideo) s->widths[kColVideo] = 90;
  if (cur_lang == kLangWideTexts) s->widths[kColVideo] = 112, s->widths[kColAudio] = 90;
}

// At init, prints camera 1's dwell as its list index (0 Off up to 5 for 30sec).
void trace_first_dwell(setup_screen*) {
  std::fprintf(stderr, "getconf_camera_ptr()->m_camera_config.autoseq = %d\n", s_work[0].auto_seq);
}

button_rec s_buttons[3];
const setup_def kDef =
    make_setup(s_work, get_camera_config_menu)
        .slices(kSlices)
        .announce(CONF_MENU_CAMERA, CONF_CAMERA_CONFIG)
        .title(8)
        .flags(SETUP_KEEP_COLUMN | SETUP_PAGED | SETUP_ONE_CHANNEL | SETUP_CENTRED_HEADER | SETUP_LIST_SCROLL)
        .fields(kFields)
        .rows(kRows)
        .widths(kWidths)
        .buttons(s_buttons, 3)
        .choice(kColVideo)
        .channel_on(video_on)
        .layout(set_widths)
        .init(trace_first_dwell);
setup_screen s_setup{&kDef};
menu_desc s_screen = SETUP_MENU(s_setup).title_icon(SETUP_ICON_CAMERA).tables(s_setup.tables).buttons(s_buttons, 3);

}  // namespace

menu_desc* get_camera_config_menu() { return &s_screen; }

// Test accessors: the working copy, the page index and the focus table read straight from the
// screen's records.
camera_cam* camera_config_work() { return s_work; }
int camera_config_page() { return s_setup.page; }
table_rec* camera_config_table() { return &s_setup.table; }
