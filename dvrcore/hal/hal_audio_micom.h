// Beeper, indicators and audio outputs of the board.
#pragma once

int audio_init();
int buzzer_on();
int buzzer_off();
// Video standard of the board's strap: 0 NTSC, 1 PAL.
int get_video_std_strap();
// Switches the alarm indicator output on (1) or off (0).
void micom_alarm_indicator(int on);
// Switches the front panel's record indicator on (1) or off (0).
void rec_indicator(int on);

// --- for tests -----------------------------------------------------------
// The value of the last micom_alarm_indicator call (-1 before the first).
int micom_alarm_indicator_last();
// The state of the record indicator (-1 before the first rec_indicator call).
int rec_indicator_state();
