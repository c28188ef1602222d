// Click-to-position: new pan, tilt and zoom from a camera's position report.
#include "ptz_position.h"

#include <cstdio>

#include "mid_serial_rtx.h"

namespace {

// Lens position : magnification of the fine form.
struct lens_point {
  int position;
  float mag;
};
// Sorted by lens position, both columns rising; ptz_zoom_magnification interpolates linearly
// between neighbouring points, and the last position equals PTZ_LENS_MAX.
const lens_point kLens[] = {{8, 1},     {1396, 2},  {1976, 3},  {2316, 4},  {2548, 5},  {2720, 6},
                            {2860, 7},  {2976, 8},  {3076, 9},  {3160, 10}, {3236, 11}, {3308, 12},
                            {3368, 13}, {3420, 14}, {3468, 15}, {3508, 16}, {3544, 17}, {3576, 18},
                            {3600, 19}, {3624, 20}, {3640, 21}, {3652, 22}};

constexpr int kZoomMin = 1;
constexpr int kZoomMax = 22;

bool point_ok(int x, int y) { return x >= -100 && x <= 100 && y >= -100 && y <= 100; }

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// A full turn is `turn`: a pan outside 0 .. turn - 1 comes back into it
// (a full turn itself is 0).
int wrap(int pan, int turn) { return (pan % turn + turn) % turn; }

// Byte 8 is set last because ptz_frame_checksum is handed the frame only after bytes 0 to 7 are
// filled.
void frame(int address, int p4, int p5, int p6, int p7, uint8_t* out) {
  out[0] = PTZ_FRAME_START;
  out[1] = PTZ_POSITION_SENDER;
  out[2] = static_cast<uint8_t>(address);
  out[3] = PTZ_POSITION_CMD;
  out[4] = static_cast<uint8_t>(p4);
  out[5] = static_cast<uint8_t>(p5);
  out[6] = static_cast<uint8_t>(p6);
  out[7] = static_cast<uint8_t>(p7);
  out[8] = ptz_frame_checksum(out);
}

}  // namespace

int ptz_calc_position_deg(int address, int kind, int x, int y, const uint8_t* report, uint8_t* out) {
  if (!point_ok(x, y)) return 0;
  // A zoom step outside the camera's range (a damaged report) is taken at
  // the nearest end, so no step is divided by 0.
  const int z = clamp(report[7], kZoomMin, kZoomMax);
  int zn;
  if (kind == PTZ_POS_ZOOM_IN)
    zn = z < kZoomMax ? z + 1 : z;
  else
    zn = z > kZoomMin ? z - 1 : z;
  // Steps shrink as the zoom step grows: y 50 at step 5 gives 50 * 0.3 / 5 = 3, so the tilt drops
  // 3 degrees, kept within 0 to 45.
  const int tilt_step = static_cast<int>(static_cast<float>(y) * 0.3f / static_cast<float>(zn));
  const int pan_step = static_cast<int>(static_cast<float>(x) * 0.3f / static_cast<float>(zn));
  const int tilt = clamp(report[6] - tilt_step, 0, 45);
  // Example: pan 10, x -100, new step 2 gives a step of -15, and wrap(-5, 360) = 355, sent as p4 1
  // and p5 99.
  const int pan = wrap(report[4] * 256 + report[5] + pan_step, 360);
  std::printf("Zoom = %d\n", zn);
  std::printf("Pan  = %d\n", pan_step);
  std::printf("Tilt = %d\n", tilt_step);
  frame(address, pan >= 256 ? 1 : 0, pan & 0xFF, tilt, zn, out);
  return 1;
}

ptz_fine_position ptz_decode_position(const uint8_t* r) {
  ptz_fine_position p;
  p.pan = r[4] << 3 | r[5] >> 5;
  p.tilt = (r[5] & 0x1F) << 4 | r[6] >> 4;
  p.lens = (r[6] & 0x0F) << 8 | r[7];
  return p;
}

// Example: 2000 lies between 1976 (3) and 2316 (4), giving 4 + (2000 - 2316) / 340, about 3.07.
float ptz_zoom_magnification(int v) {
  if (v < 9) return 1.0f;
  if (v > PTZ_LENS_MAX) return 22.0f;
  const int n = static_cast<int>(sizeof kLens / sizeof kLens[0]);
  for (int i = 0; i + 1 < n; ++i) {
    const lens_point& a = kLens[i];
    const lens_point& b = kLens[i + 1];
    if (a.position < v && v <= b.position)
      return b.mag + static_cast<float>(v - b.position) * (b.mag - a.mag) / static_cast<float>(b.position - a.position);
  }
  return 22.0f;
}

int ptz_calc_new_position(int address, int kind, int x, int y, const uint8_t* report, uint8_t* out) {
  if (!point_ok(x, y)) return 0;
  const ptz_fine_position p = ptz_decode_position(report);
  const float m = ptz_zoom_magnification(p.lens);
  // Steps are 0.2 degree units: x 100 at magnification 2 gives 67.5, truncated to 67; y is
  // negated, so a positive y lowers the tilt.
  const int pan_step = static_cast<int>(static_cast<float>(x) * 0.27f * 5.0f / m);
  const int tilt_step = static_cast<int>(static_cast<float>(-y) * 0.25f * 5.0f / m);
  int lens = p.lens;
  // Lens 1000 becomes 1000 + 2652 / 2 = 2326 when zooming in, or (1000 - 8) / 2 + 8 = 504 when
  // zooming out.
  if (kind == PTZ_POS_ZOOM_IN)
    lens = p.lens + (PTZ_LENS_MAX - p.lens) / 2;
  else if (kind == PTZ_POS_ZOOM_OUT)
    lens = (p.lens - PTZ_LENS_MIN) / 2 + PTZ_LENS_MIN;
  const int pan = wrap(p.pan + pan_step, 1800);
  const int tilt = clamp(p.tilt + tilt_step, 0, 225);
  lens = clamp(lens, PTZ_LENS_MIN, PTZ_LENS_MAX);
  // Inverse of ptz_decode_position: pan's low 3 bits sit above tilt's top 5 in p5, and tilt's low
  // 4 bits above lens's top 4 in p6.
  frame(address, pan >> 3, (pan << 5 | tilt >> 4) & 0xFF, (tilt << 4 | lens >> 8) & 0xFF, lens & 0xFF, out);
  return 1;
}
