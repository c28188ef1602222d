// Event inputs of the board microcontroller: alarm inputs, motion, video
// loss and the fan.
#pragma once

// 1 once the fan reader has read a first fan status, else 0.
int fan_status_ready();
