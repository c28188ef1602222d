// Command frames to the board microcontroller.
#pragma once

// Resets the microcontroller (kind 0 at start-up, 1 after it stopped
// answering).
void micom_reset(int kind);
