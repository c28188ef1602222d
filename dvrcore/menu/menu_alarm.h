// The Alarm Detection Setup screen: for each of the 16 alarm sensor inputs
// its state (Off, N.O, N.C), the cameras its event concerns, the alarm
// outputs and beeper it drives and for how long.  Eight sensors a page
// under a header row whose cells fill their column down from the page's
// first sensor.  Cameras and outputs are picked in two choosers (table
// popups of check boxes).  Everything is edited in a working copy of
// m_event_alarm.sensor that OK writes back and announces
// (send_message_menu_update(0, 4, 1)) when it changed; MENU and Cancel
// leave without writing.
//
// The alarm-out chooser, the mask texts, the titles and the duration texts
// also serve the motion and video-loss screens.
//
// Threads: the main thread only (screen callbacks).
#pragma once

#include <cstdint>

#include "menu_control.h"
#include "mid_osg_text.h"

struct popup_rec;

menu_desc* get_alarm_menu();

// The detection screens' titles: 0 "Alarm Detection Setup", 1 "Motion
// Detection Setup", 2 "Video Loss Detection Setup".
constexpr int DETECTION_TITLE_COUNT = 3;
extern const lang_text_row detection_title_list[DETECTION_TITLE_COUNT];
// The duration options (beep_out) of the three screens: "Off", "3sec",
// "5sec", "10sec", "20sec", "30sec", "Continuous"; and their captions
// "Alarm-Out" and "Duration".
constexpr int DETECTION_DURATION_COUNT = 7;
extern const lang_list_row detection_duration_list;
extern const lang_text_row detection_alarm_out;
extern const lang_text_row detection_duration;

// Alarm-output mask bits (alarm_out of the alarm, motion and video-loss
// records): outputs 1-4, then the beeper.
constexpr uint32_t ALARM_OUT_OUTPUTS = 4;
constexpr uint32_t ALARM_OUT_BEEP = 1u << 4;
constexpr uint32_t ALARM_OUT_ALL = 0x1F;
constexpr uint32_t ALARM_CAMS_ALL = 0xFFFF;

// Buffers handed to the mask texts hold at least this many characters.
constexpr int ALARM_MASK_TEXT_LEN = 16;

// The text of an alarm-output mask: "None" for 0, " All" for 0x1F, else
// the numbers of outputs 1-4 that are set joined by "," with "Beep" last
// when the beeper is set (0x05 "1,3", 0x12 "2,Beep").  Built in `buffer`
// (ALARM_MASK_TEXT_LEN characters) except the two fixed texts.
const char16_t* alarm_out_mask_text(uint32_t mask, char16_t* buffer);
// The text of a camera mask: "None" for 0, " All" for all 16, else the
// numbers of the cameras set from camera 1 upwards joined by ",", at most
// three; a fourth camera set adds "..." after the third number's comma
// (cameras 1-4 "1,2,3,...", cameras 2 and 11 "2,11").
const char16_t* alarm_cam_mask_text(uint32_t mask, char16_t* buffer);

// Opens the alarm-out chooser (a table popup: outputs 1-4, "Beep" and
// " All") on `word` and returns its handle.  The caller hands it every
// message with popup_key and closes it with popup_close once popup_key
// answers 1.  The chooser writes the word only when its OK is chosen, and
// then only bits 0-4 (" All" reads 0x1F); bits above 4 that the word held
// are dropped as it opens, since no output answers to them.
popup_rec* open_alarm_out_popup(int32_t* word);
