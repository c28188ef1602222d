#include "hal_audio_micom.h"

#include <atomic>

namespace {
std::atomic<int> s_alarm_indicator{-1};
std::atomic<int> s_rec_indicator{-1};
}

// The board's beeper device is not driven yet.
int audio_init() { return 0; }
int buzzer_on() { return 0; }
int buzzer_off() { return 0; }
// The strap is not read yet: NTSC, as when the device cannot be opened.
int get_video_std_strap() { return 0; }

// No frame reaches the microcontroller yet; the requested state is kept.
void micom_alarm_indicator(int on) { s_alarm_indicator = on; }
int micom_alarm_indicator_last() { return s_alarm_indicator; }

// The indicator device is not driven yet; the requested state is kept.
void rec_indicator(int on) { s_rec_indicator = on ? 1 : 0; }
int rec_indicator_state() { return s_rec_indicator; }
