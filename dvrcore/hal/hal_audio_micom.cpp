#include "hal_audio_micom.h"

#include <fcntl.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "plat_fs.h"

namespace {
std::atomic<int> s_alarm_indicator{-1};
}

// The board's beeper device is not driven yet.
int audio_init() { return 0; }
int buzzer_on() { return 0; }
int buzzer_off() { return 0; }
// The board device's ioctl 0 fills a 32-bit word with the video-standard
// strap: non-zero for NTSC.  Without the device the board counts as NTSC.
int get_video_std_strap() {
  constexpr unsigned long kGetVideoStd = 0;
  plat_fd fd(plat_open("/dev/commdev", O_RDONLY));
  if (!fd.ok()) return 0;
  uint32_t word = 0;
  plat_ioctl(fd.get(), kGetVideoStd, &word);
  std::printf("IS_NTSC = %d\n", static_cast<int>(word));
  return word != 0 ? 0 : 1;
}

// No frame reaches the microcontroller yet; the requested state is kept.
void micom_alarm_indicator(int on) { s_alarm_indicator = on; }
int micom_alarm_indicator_last() { return s_alarm_indicator; }
