#include "hal_mux_micom_api.h"

// No frame is sent to the microcontroller yet.
int mux_reset_and_init() { return 0; }
int mux_board_init() { return 0; }
