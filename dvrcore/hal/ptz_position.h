// Click-to-position for the maker's cameras (protocol 1): from a camera's
// position report and a point picked in its picture, the position command
// that turns (and zooms) the camera onto that point.
//
// Report (a 0xA0 frame from the camera), by byte 3:
//   0x60 coarse: pan = byte 4 * 256 + byte 5 degrees, tilt = byte 6 degrees,
//        zoom = byte 7, a magnification step 1 to 22;
//   0x70 fine: pan 11 bits (byte 4 << 3 | byte 5 >> 5) and tilt 9 bits
//        ((byte 5 & 0x1F) << 4 | byte 6 >> 4) in 0.2 degree steps, lens
//        position 12 bits ((byte 6 & 0x0F) << 8 | byte 7).
// Command: {A0, 11, address, 10, p4, p5, p6, p7, check}, p4 to p7 in the
// form of the report that triggered it.
//
// The point x, y runs from -100 to 100 each (0 = the picture's centre); kind
// is PTZ_POS_ZOOM_IN (1), PTZ_POS_ZOOM_OUT (-1) or PTZ_POS_MOVE (0).  All
// arithmetic is single precision, steps truncated toward zero.
#pragma once

#include <cstdint>

constexpr int PTZ_POS_ZOOM_IN = 1;
constexpr int PTZ_POS_ZOOM_OUT = -1;
constexpr int PTZ_POS_MOVE = 0;

constexpr uint8_t PTZ_REPORT_COARSE = 0x60;
constexpr uint8_t PTZ_REPORT_FINE = 0x70;
constexpr uint8_t PTZ_POSITION_CMD = 0x10;
constexpr uint8_t PTZ_POSITION_SENDER = 0x11;

constexpr int PTZ_LENS_MIN = 8;
constexpr int PTZ_LENS_MAX = 3652;

// A fine report's position.
struct ptz_fine_position {
  int pan;   // 0.2 degree steps, 1800 = 360 degrees
  int tilt;  // 0.2 degree steps
  int lens;  // lens position
};

// Coarse form: fills the 9-byte command `out` and returns 1; 0 (nothing
// built) when x or y is outside -100 to 100.  Prints "Zoom = %d", "Pan  = %d"
// and "Tilt = %d" (the new zoom step and the two steps).
int ptz_calc_position_deg(int address, int kind, int x, int y, const uint8_t* report, uint8_t* out);
// Fine form: the same contract.
int ptz_calc_new_position(int address, int kind, int x, int y, const uint8_t* report, uint8_t* out);
// The pan, tilt and lens position of a fine report.
ptz_fine_position ptz_decode_position(const uint8_t* report);
// The magnification of a lens position, interpolated in the lens table:
// 1.0 below 9, 22.0 above 3652.
float ptz_zoom_magnification(int position);
