// Beeper, indicators and audio outputs of the board.
#pragma once

int audio_init();
int buzzer_on();
int buzzer_off();
