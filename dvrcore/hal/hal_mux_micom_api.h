// Display multiplexer requests to the board microcontroller.
#pragma once

// Resets the multiplexer and sends its initial configuration.  0.
int mux_reset_and_init();
// Board request that does nothing in this build.  0.
int mux_board_init();
