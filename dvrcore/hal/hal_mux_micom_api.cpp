#include "hal_mux_micom_api.h"

// No frame is sent to the microcontroller yet.
int mux_reset_and_init() { return 0; }
int mux_board_init() { return 0; }

int get_mux_fps_index(int size_class, int n) {
  if (size_class == 1) return n <= 2 ? 0 : n <= 4 ? 1 : n <= 8 ? 2 : 3;
  if (size_class == 2) return n <= 4 ? 0 : n <= 8 ? 1 : 2;
  return 0;
}
int mux_update_event_config() { return 0; }
int mux_update_md_config() { return 0; }
