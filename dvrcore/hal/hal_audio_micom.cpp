#include "hal_audio_micom.h"

int get_video_std_strap() { return 0; }
