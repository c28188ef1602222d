// Display multiplexer requests to the board microcontroller.
#pragma once

// Resets the multiplexer and sends its initial configuration.  0.
int mux_reset_and_init();
// Board request that does nothing in this build.  0.
int mux_board_init();
// Frame-rate index of a record size class (0..2) for `count` recorded channels.
int get_mux_fps_index(int size_class, int count);
// Sends the camera/sensor configuration (0x10) and the motion settings (0x11)
// built from the current configuration and status.
int mux_update_event_config();
int mux_update_md_config();
