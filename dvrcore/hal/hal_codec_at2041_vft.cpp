#include "hal_codec_at2041_vft.h"

// Nothing plays back yet: the table is not kept.
int add_vft(const uint8_t* packet) {
  (void)packet;
  return 0;
}
