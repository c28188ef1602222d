#include "hal_audio_micom.h"

// The board's beeper device is not driven yet.
int audio_init() { return 0; }
int buzzer_on() { return 0; }
int buzzer_off() { return 0; }
