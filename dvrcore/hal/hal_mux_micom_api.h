// Multiplexer requests (temporary minimal declarations until they land).
#pragma once

// Frame-rate index for a record size class and a channel count.
int get_mux_fps_index(int size_class, int count);
// Send the alarm/sensor configuration and the motion settings to the microcontroller.
int mux_update_event_config();
int mux_update_md_config();
