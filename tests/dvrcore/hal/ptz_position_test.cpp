// Click-to-position: the coarse (degrees) and fine (0.2 degree, lens
// position) computations, the lens table, and the position command's bytes.
#include "ptz_position.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_rs485_client.h"

namespace {

// Holds a report's nine bytes so the calculators can take a plain pointer.
struct report_bytes {
  uint8_t b[9];
};

// In the coarse report, pan is split across two bytes, e.g. pan 350 gives 1 and 94 (256 + 94),
// followed by tilt and zoom.
report_bytes coarse(int pan, int tilt, int zoom) {
  const rs485_bytes f = rs485_frame(0x0C, 0, 0x60, pan >> 8, pan & 0xFF, tilt, zoom);
  report_bytes r;
  std::memcpy(r.b, f.data(), 9);
  return r;
}

// The fine form packed as the camera reports it.
report_bytes fine(int pan, int tilt, int lens) {
  // Packs an 11-bit pan, a 9-bit tilt and a 12-bit lens into four bytes: first pan's high 8 bits;
  // then its low 3 bits above tilt's high 5; then tilt's low 4 above lens's high 4; then lens's
  // low 8.
  const rs485_bytes f =
      rs485_frame(0x0C, 0, 0x70, pan >> 3, (pan << 5 | tilt >> 4) & 0xFF, (tilt << 4 | lens >> 8) & 0xFF, lens & 0xFF);
  report_bytes r;
  std::memcpy(r.b, f.data(), 9);
  return r;
}

// The command as "<to> <p4> <p5> <p6> <p7>" (client's naming, check byte
// verified).
std::string command(const uint8_t* out) {
  const std::vector<std::string> d = rs485_describe(rs485_bytes(out, out + 9));
  // Anything other than exactly one described frame becomes "?", so a malformed or badly checked
  // command fails the comparison.
  return d.size() == 1 ? d[0] : "?";
}
std::string fine_command(int to, int pan, int tilt, int lens) {
  report_bytes r = fine(pan, tilt, lens);
  // The expected command reuses fine()'s packing, sent from 0x11 to `to` with code 0x10.
  const rs485_bytes f = rs485_frame(0x11, to, 0x10, r.b[4], r.b[5], r.b[6], r.b[7]);
  return rs485_describe(f)[0];
}

TEST(PtzPositionCoarse, TurnsAndZoomsByThePickedPoint) {
  struct row {
    const char* what;
    int pan, tilt, zoom, kind, x, y;
    int want_pan, want_tilt, want_zoom;
  };
  // Each step is about x * 0.3 (pan) or -y * 0.3 (tilt) divided by the new zoom, truncated. Zoom 4
  // to 5 with (100, -100) gives 30 / 5 = 6 on both axes. Pan 359 + trunc(1.5) reaches 360 and
  // wraps to 0, and 10 - 30 wraps to 340. Tilt is held within 0 to 45.
  const std::vector<row> rows = {
      {"pan 350 + 30 wraps to 20", 350, 10, 1, PTZ_POS_MOVE, 100, 0, 20, 10, 1},
      {"zoom 22 stays 22 zooming in", 100, 20, 22, PTZ_POS_ZOOM_IN, 50, 50, 100, 20, 22},
      {"zoom 1 stays 1 zooming out", 100, 20, 1, PTZ_POS_ZOOM_OUT, 0, 0, 100, 20, 1},
      {"zoom in 4 -> 5, steps by 5", 100, 20, 4, PTZ_POS_ZOOM_IN, 100, -100, 106, 26, 5},
      {"tilt held at 0", 300, 5, 1, PTZ_POS_MOVE, 0, 100, 300, 0, 1},
      {"tilt held at 45", 300, 40, 1, PTZ_POS_MOVE, 0, -100, 300, 45, 1},
      {"centre, move only: zoom one step down", 200, 30, 5, PTZ_POS_MOVE, 0, 0, 200, 30, 4},
      {"exactly a full turn is 0", 359, 0, 1, PTZ_POS_ZOOM_IN, 10, 0, 0, 0, 2},
      {"negative pan wraps", 10, 0, 2, PTZ_POS_ZOOM_OUT, -100, 0, 340, 0, 1},
      {"pan 256 and more sets p4", 250, 0, 1, PTZ_POS_MOVE, 30, 0, 259, 0, 1},
      {"damaged zoom 0 counts as 1", 100, 10, 0, PTZ_POS_MOVE, 100, 0, 130, 10, 1},
      {"damaged zoom 40 counts as 22", 100, 10, 40, PTZ_POS_ZOOM_IN, 0, 0, 100, 10, 22},
  };
  for (const row& r : rows) {
    uint8_t out[9] = {};
    const report_bytes rep = coarse(r.pan, r.tilt, r.zoom);
    ASSERT_EQ(ptz_calc_position_deg(12, r.kind, r.x, r.y, rep.b, out), 1) << r.what;
    // p4 carries 1 for pans of 256 and more, and p5 carries the low byte.
    const rs485_bytes want =
        rs485_frame(0x11, 12, 0x10, r.want_pan >= 256 ? 1 : 0, r.want_pan & 0xFF, r.want_tilt, r.want_zoom);
    EXPECT_EQ(command(out), rs485_describe(want)[0]) << r.what;
  }
}

TEST(PtzPositionCoarse, PrintsTheZoomAndTheSteps) {
  uint8_t out[9];
  const report_bytes rep = coarse(100, 20, 2);
  testing::internal::CaptureStdout();
  ptz_calc_position_deg(1, PTZ_POS_MOVE, -70, 40, rep.b, out);
  // Zoom 1: pan step trunc(-70 * 0.3) = -21, tilt step trunc(40 * 0.3) = 12.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Zoom = 1\nPan  = -21\nTilt = 12\n");
}

TEST(PtzPositionFine, TurnsAndMovesTheLensByThePickedPoint) {
  struct row {
    const char* what;
    int pan, tilt, lens, kind, x, y;
    int want_pan, want_tilt, want_lens;
  };
  // Fine units are 0.2 degree, so pan runs 0 to 1799 and wraps: 1790 + 135 = 1925 becomes 125, and
  // 10 - 135 becomes 1675. Zooming moves the lens half way to the end, so (8 + 3652) / 2 = 1830.
  const std::vector<row> rows = {
      {"lens 8 zooming in goes half way to 3652", 900, 100, 8, PTZ_POS_ZOOM_IN, 0, 0, 900, 100, 1830},
      {"lens 3652 zooming out goes half way to 8", 900, 100, 3652, PTZ_POS_ZOOM_OUT, 0, 0, 900, 100, 1830},
      {"lens 8 zooming out stays", 900, 100, 8, PTZ_POS_ZOOM_OUT, 0, 0, 900, 100, 8},
      {"lens 3652 zooming in stays", 900, 100, 3652, PTZ_POS_ZOOM_IN, 0, 0, 900, 100, 3652},
      {"move only keeps the lens", 900, 100, 2000, PTZ_POS_MOVE, 0, 0, 900, 100, 2000},
      // At magnification 1: pan step trunc(100 * 0.27 * 5) = 135, tilt
      // step trunc(-y * 0.25 * 5) = -/+125.
      {"pan passes 1800", 1790, 100, 8, PTZ_POS_MOVE, 100, 0, 125, 100, 8},
      {"pan below 0", 10, 100, 8, PTZ_POS_MOVE, -100, 0, 1675, 100, 8},
      {"tilt held at 225", 900, 220, 8, PTZ_POS_MOVE, 0, -100, 900, 225, 8},
      {"tilt held at 0", 900, 10, 8, PTZ_POS_MOVE, 0, 100, 900, 0, 8},
      // Magnification 2 at lens 1396: 67.5 -> 67, -62.5 -> -62.
      {"steps divided by the magnification", 900, 100, 1396, PTZ_POS_MOVE, 100, 100, 967, 38, 1396},
      // Lens position past the table (a damaged report): magnification 22,
      // lens brought back to 3652.
      {"lens 4000", 900, 100, 4000, PTZ_POS_MOVE, 100, 0, 906, 100, 3652},
  };
  for (const row& r : rows) {
    uint8_t out[9] = {};
    const report_bytes rep = fine(r.pan, r.tilt, r.lens);
    ASSERT_EQ(ptz_calc_new_position(12, r.kind, r.x, r.y, rep.b, out), 1) << r.what;
    EXPECT_EQ(command(out), fine_command(12, r.want_pan, r.want_tilt, r.want_lens)) << r.what;
  }
}

TEST(PtzPosition, APointOutsideThePictureBuildsNothing) {
  const report_bytes c = coarse(100, 10, 3);
  const report_bytes f = fine(100, 10, 300);
  for (const auto& p : std::vector<std::pair<int, int>>{{101, 0}, {-101, 0}, {0, 101}, {0, -101}, {1000, -1000}}) {
    uint8_t out[9];
    // Filled with 0x55 so an unchanged first byte shows nothing was written for points past 100 on
    // either axis.
    std::memset(out, 0x55, sizeof out);
    EXPECT_EQ(ptz_calc_position_deg(1, PTZ_POS_MOVE, p.first, p.second, c.b, out), 0);
    EXPECT_EQ(ptz_calc_new_position(1, PTZ_POS_MOVE, p.first, p.second, f.b, out), 0);
    EXPECT_EQ(out[0], 0x55);
  }
  uint8_t out[9];
  // The corners (100, -100) and (-100, 100) still count as inside.
  EXPECT_EQ(ptz_calc_position_deg(1, PTZ_POS_MOVE, 100, -100, c.b, out), 1);
  EXPECT_EQ(ptz_calc_new_position(1, PTZ_POS_MOVE, -100, 100, f.b, out), 1);
}

// Decoding undoes fine(). All four data bytes at 0xFF give each field's maximum: 2047, 511 and
// 4095.
TEST(PtzPosition, FineReportFieldsDecode) {
  const report_bytes r = fine(1234, 321, 0xABC);
  const ptz_fine_position p = ptz_decode_position(r.b);
  EXPECT_EQ(p.pan, 1234);
  EXPECT_EQ(p.tilt, 321);
  EXPECT_EQ(p.lens, 0xABC);
  const uint8_t all[9] = {0xA0, 0, 0, 0x70, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  const ptz_fine_position m = ptz_decode_position(all);
  EXPECT_EQ(m.pan, 2047);
  EXPECT_EQ(m.tilt, 511);
  EXPECT_EQ(m.lens, 4095);
}

TEST(PtzPosition, LensTableIsInterpolated) {
  struct row {
    int position;
    float mag;
  };
  // Between listed points the magnification is linear: 702 lies half way from 8 (1.0) to 1396
  // (2.0), giving 1.5. Positions below 8 stay at 1, and positions above 3652 stay at 22.
  const std::vector<row> rows = {
      {-5, 1.0f},  {0, 1.0f},     {8, 1.0f},     {9, 2.0f + (9.0f - 1396.0f) / 1388.0f},
      {702, 1.5f}, {1396, 2.0f},  {2432, 4.5f},  {2548, 5.0f},
      {3640, 21},  {3646, 21.5f}, {3652, 22.0f}, {3653, 22.0f},
      {4095, 22},
  };
  for (const row& r : rows) EXPECT_FLOAT_EQ(ptz_zoom_magnification(r.position), r.mag) << r.position;
}

}  // namespace
