// The twelve PTZ protocol builders: every command of every protocol against
// golden bytes made by an independent generator (golden/make_ptz_golden.py),
// the stateful builders' runs included; the worked examples of the protocol
// descriptions; and Pelco-D and Pelco-P against their public frame
// definitions.
#include "ptz_protocol.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ptz_protocol_testing.h"
#include "test_dump.h"

namespace {

using bytes = std::vector<uint8_t>;

std::string hex(const bytes& b) { return b.empty() ? "-" : test_hex(b, " "); }

bytes build(int proto, int cmd, int param, int address) {
  ptz_out out;
  out.length = -1;
  EXPECT_EQ(ptz_protocol_table[proto].build(cmd, param, address, &out), 0);
  EXPECT_GE(out.length, 0);
  EXPECT_LE(out.length, PTZ_OUT_MAX);
  return bytes(out.bytes, out.bytes + std::max(out.length, 0));
}

TEST(PtzProtocol, TableNamesAndBuilders) {
  const char* names[] = {"NONE", "TORVALE", "VICON",  "PANASONIC", "AD",      "PHILIPS",
                         "ERNA", "PELCOD",  "PELCOP", "VCLTP",     "DIAMOND", "KALATEL"};
  for (int p = 0; p < 12; ++p) EXPECT_STREQ(ptz_protocol_table[p].name, names[p]);
  EXPECT_EQ(ptz_protocol_table[PTZ_PROTO_12].name, nullptr);
  EXPECT_EQ(ptz_protocol_table[PTZ_PROTO_NONE].build, nullptr);
  for (int p = 1; p < PTZ_PROTOCOL_COUNT; ++p) EXPECT_NE(ptz_protocol_table[p].build, nullptr) << p;
  EXPECT_EQ(ptz_protocol_table[PTZ_PROTO_PELCOD].build, ptz_cmd_pelcod);
}

TEST(PtzProtocol, EveryCommandOfEveryProtocolMatchesTheGoldenTable) {
  std::ifstream in(std::string(DVR_SOURCE_DIR) + "/tests/dvrcore/hal/golden/ptz_protocols.txt");
  ASSERT_TRUE(in.good());
  std::string line;
  int calls = 0, wrong = 0;
  bool seen[PTZ_PROTOCOL_COUNT][PTZ_CMD_LAST + 1] = {};
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line == "reset") {
      ptz_protocol_reset_state();
      continue;
    }
    int proto, cmd, param, address;
    std::istringstream w(line);
    std::string colon;
    ASSERT_TRUE(w >> proto >> cmd >> param >> address >> colon) << line;
    std::string expect;
    std::getline(w, expect);
    expect.erase(0, expect.find_first_not_of(' '));
    ASSERT_TRUE(proto >= 1 && proto < PTZ_PROTOCOL_COUNT) << line;
    const std::string got = hex(build(proto, cmd, param, address));
    ++calls;
    if (cmd >= 0 && cmd <= PTZ_CMD_LAST) seen[proto][cmd] = true;
    if (got != expect && ++wrong <= 20) ADD_FAILURE() << line << "\n   built: " << got;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(calls, 2000);
  for (int p = 1; p < PTZ_PROTOCOL_COUNT; ++p)
    for (int c = 0; c <= PTZ_CMD_LAST; ++c) EXPECT_TRUE(seen[p][c]) << "protocol " << p << " command " << c;
}

// The worked examples given with the protocols.
TEST(PtzProtocol, WorkedExamples) {
  ptz_protocol_reset_state();
  // Maker frame, left at speed 50 (31) on address 7.
  EXPECT_EQ(hex(build(1, PTZ_LEFT, 50, 7)), "a0 00 07 01 00 01 1f 00 d7");
  // Pelco-D go to preset 5 on address 1; Pelco-P up on address 1.
  EXPECT_EQ(hex(build(7, PTZ_PRESET_GO, 5, 1)), "ff 01 00 07 00 05 0d");
  EXPECT_EQ(hex(build(8, PTZ_UP, 50, 1)), "a0 00 00 08 00 32 af 35");

  // AD diagonal 5 from the start state, twice: the first build gives 0x85,
  // the second (the pre-step's, sent first) 0x81, and the state is back.
  for (int request = 0; request < 2; ++request) {
    EXPECT_EQ(build(4, PTZ_LEFT_DOWN, 50, 2)[1], 0x85) << request;
    EXPECT_EQ(build(4, PTZ_LEFT_DOWN, 50, 2)[1], 0x81) << request;
  }
  // A stop after a move: both 0x83 and 0x86 go out.
  EXPECT_EQ(build(4, PTZ_STOP, 50, 2)[1], 0x83);
  EXPECT_EQ(build(4, PTZ_STOP, 50, 2)[1], 0x86);
  // The three AD bytes always sum to 0.
  const bytes f = build(4, PTZ_ZOOM_TELE, 50, 200);
  EXPECT_EQ(uint8_t(f[0] + f[1] + f[2]), 0);

  // PANASONIC stop after zoom in and after a pan.
  auto text = [](const bytes& b) { return std::string(b.begin(), b.end()); };
  build(3, PTZ_ZOOM_TELE, 50, 0x1C);
  EXPECT_EQ(text(build(3, PTZ_STOP, 50, 0x1C)),
            "\x02"
            "AD1C;GC7:2021224\x03");
  build(3, PTZ_LEFT, 50, 0x1C);
  EXPECT_EQ(text(build(3, PTZ_STOP, 50, 0x1C)),
            "\x02"
            "AD1C;GC7:2021324\x03");
  EXPECT_EQ(build(3, PTZ_PRESET_SET, 5, 1).size(), 26u);

  // VCLTP stop after zoom out: {a, ';' - 0x10}.
  build(9, PTZ_ZOOM_WIDE, 50, 3);
  EXPECT_EQ(hex(build(9, PTZ_STOP, 50, 3)), "82 2b");
  EXPECT_TRUE(build(9, PTZ_MENU_ENTER, 50, 3).empty());

  // ERNA iris open: only {0x02, address - 1}.
  EXPECT_EQ(hex(build(6, PTZ_IRIS_OPEN, 50, 4)), "02 03");

  // DIAMOND has no frame for the camera-menu enter.
  EXPECT_TRUE(build(10, PTZ_MENU_ENTER, 50, 1).empty());

  // A command outside 0 to 49 is a stop.
  EXPECT_EQ(build(7, 50, 50, 1), build(7, PTZ_STOP, 50, 1));
  EXPECT_EQ(build(7, -3, 50, 1), build(7, PTZ_STOP, 50, 1));
}

// --- Pelco-D and Pelco-P from their public definitions --------------------
//
// Pelco-D: 7 bytes {0xFF sync, address, command 1, command 2, data 1 (pan
// speed), data 2 (tilt speed), checksum = sum of bytes 2 to 6 modulo 256}.
// Command 1: bit 2 iris close, bit 1 iris open, bit 0 focus near.
// Command 2: bit 7 focus far, bit 6 zoom wide, bit 5 zoom tele, bit 4 tilt
// down, bit 3 tilt up, bit 2 pan left, bit 1 pan right.
// Extended commands in command 2 with command 1 = 0: 0x03 set preset,
// 0x05 clear preset, 0x07 go to preset, data 2 = the preset number.
//
// Pelco-P: 8 bytes {0xA0 STX, address counted from 0, data 1, data 2,
// data 3 (pan speed), data 4 (tilt speed), 0xAF ETX, XOR of bytes 1 to 7}.
// Data 1: bit 3 iris close, bit 2 iris open, bit 1 focus near, bit 0 focus
// far.  Data 2: bit 6 zoom wide, bit 5 zoom tele, bit 4 tilt down, bit 3
// tilt up, bit 2 pan left, bit 1 pan right.  Presets as for Pelco-D, the
// number in data 4.

enum pelco_action {
  PAN_RIGHT = 1,
  PAN_LEFT = 2,
  TILT_UP = 4,
  TILT_DOWN = 8,
  ZOOM_TELE = 16,
  ZOOM_WIDE = 32,
  FOCUS_NEAR = 64,
  FOCUS_FAR = 128,
  IRIS_OPEN = 256,
  IRIS_CLOSE = 512
};

struct pelco_request {
  int actions = 0;    // pelco_action bits
  int preset_op = 0;  // 0, or 3 set / 5 clear / 7 go to
  int preset = 0;
  int pan_speed = 0, tilt_speed = 0;
};

bytes pelco_d_public(int address, const pelco_request& r) {
  uint8_t c1 = 0, c2 = 0;
  if (r.actions & IRIS_CLOSE) c1 |= 1 << 2;
  if (r.actions & IRIS_OPEN) c1 |= 1 << 1;
  if (r.actions & FOCUS_NEAR) c1 |= 1 << 0;
  if (r.actions & FOCUS_FAR) c2 |= 1 << 7;
  if (r.actions & ZOOM_WIDE) c2 |= 1 << 6;
  if (r.actions & ZOOM_TELE) c2 |= 1 << 5;
  if (r.actions & TILT_DOWN) c2 |= 1 << 4;
  if (r.actions & TILT_UP) c2 |= 1 << 3;
  if (r.actions & PAN_LEFT) c2 |= 1 << 2;
  if (r.actions & PAN_RIGHT) c2 |= 1 << 1;
  uint8_t d1 = static_cast<uint8_t>(r.pan_speed), d2 = static_cast<uint8_t>(r.tilt_speed);
  if (r.preset_op) c1 = 0, c2 = static_cast<uint8_t>(r.preset_op), d1 = 0, d2 = static_cast<uint8_t>(r.preset);
  bytes f = {0xFF, static_cast<uint8_t>(address), c1, c2, d1, d2};
  f.push_back(static_cast<uint8_t>(f[1] + f[2] + f[3] + f[4] + f[5]));
  return f;
}

bytes pelco_p_public(int address, const pelco_request& r) {
  uint8_t d1 = 0, d2 = 0;
  if (r.actions & IRIS_CLOSE) d1 |= 1 << 3;
  if (r.actions & IRIS_OPEN) d1 |= 1 << 2;
  if (r.actions & FOCUS_NEAR) d1 |= 1 << 1;
  if (r.actions & FOCUS_FAR) d1 |= 1 << 0;
  if (r.actions & ZOOM_WIDE) d2 |= 1 << 6;
  if (r.actions & ZOOM_TELE) d2 |= 1 << 5;
  if (r.actions & TILT_DOWN) d2 |= 1 << 4;
  if (r.actions & TILT_UP) d2 |= 1 << 3;
  if (r.actions & PAN_LEFT) d2 |= 1 << 2;
  if (r.actions & PAN_RIGHT) d2 |= 1 << 1;
  uint8_t d3 = static_cast<uint8_t>(r.pan_speed), d4 = static_cast<uint8_t>(r.tilt_speed);
  if (r.preset_op) d1 = 0, d2 = static_cast<uint8_t>(r.preset_op), d3 = 0, d4 = static_cast<uint8_t>(r.preset);
  bytes f = {0xA0, static_cast<uint8_t>(address - 1), d1, d2, d3, d4, 0xAF};
  uint8_t x = 0;
  for (uint8_t v : f) x ^= v;
  f.push_back(x);
  return f;
}

TEST(PtzProtocol, PelcoFramesFollowThePublicDefinitions) {
  constexpr int S = 0x32;  // the recorder's fixed pan and tilt speed
  struct row {
    int cmd, param;
    pelco_request req;
  };
  const row rows[] = {
      {PTZ_STOP, 50, {}},
      {PTZ_UP, 50, {TILT_UP, 0, 0, 0, S}},
      {PTZ_DOWN, 50, {TILT_DOWN, 0, 0, 0, S}},
      {PTZ_LEFT, 50, {PAN_LEFT, 0, 0, S, 0}},
      {PTZ_RIGHT, 50, {PAN_RIGHT, 0, 0, S, 0}},
      {PTZ_LEFT_DOWN, 50, {PAN_LEFT | TILT_DOWN, 0, 0, S, S}},
      {PTZ_RIGHT_DOWN, 50, {PAN_RIGHT | TILT_DOWN, 0, 0, S, S}},
      {PTZ_LEFT_UP, 50, {PAN_LEFT | TILT_UP, 0, 0, S, S}},
      {PTZ_RIGHT_UP, 50, {PAN_RIGHT | TILT_UP, 0, 0, S, S}},
      {PTZ_ZOOM_TELE, 50, {ZOOM_TELE}},
      {PTZ_ZOOM_WIDE, 50, {ZOOM_WIDE}},
      {PTZ_FOCUS_NEAR, 50, {FOCUS_NEAR}},
      {PTZ_FOCUS_FAR, 50, {FOCUS_FAR}},
      {PTZ_IRIS_OPEN, 50, {IRIS_OPEN}},
      {PTZ_IRIS_CLOSE, 50, {IRIS_CLOSE}},
      {PTZ_PRESET_SET, 12, {0, 3, 12}},
      {PTZ_PRESET_CLEAR, 12, {0, 5, 12}},
      {PTZ_PRESET_GO, 12, {0, 7, 12}},
      // The camera menu through the presets the cameras reserve for it.
      {PTZ_MENU_START, 50, {0, 3, 95}},
      {PTZ_MENU_END, 50, {0, 7, 0}},
      {PTZ_FUNC1_START, 50, {0, 7, 99}},
      {PTZ_FUNC1_END, 50, {0, 7, 96}},
      {PTZ_FUNC2_START, 50, {0, 7, 98}},
      {PTZ_FUNC2_END, 50, {0, 7, 96}},
  };
  for (int address : {1, 2, 31, 255}) {
    for (const row& r : rows) {
      EXPECT_EQ(hex(build(PTZ_PROTO_PELCOD, r.cmd, r.param, address)), hex(pelco_d_public(address, r.req)))
          << "Pelco-D command " << r.cmd << " address " << address;
      EXPECT_EQ(hex(build(PTZ_PROTO_PELCOP, r.cmd, r.param, address)), hex(pelco_p_public(address, r.req)))
          << "Pelco-P command " << r.cmd << " address " << address;
    }
  }
  // Every frame of both, whatever the command, is well formed.
  for (int cmd = 0; cmd <= PTZ_CMD_LAST; ++cmd) {
    const bytes d = build(PTZ_PROTO_PELCOD, cmd, 50, 9);
    ASSERT_EQ(d.size(), 7u);
    EXPECT_EQ(d[0], 0xFF);
    EXPECT_EQ(d[1], 9);
    EXPECT_EQ(d[6], uint8_t(d[1] + d[2] + d[3] + d[4] + d[5])) << cmd;
    // Bit 0 of command 2 marks an extended command, whose command 1 is 0.
    if (d[3] & 1) {
      EXPECT_EQ(d[2], 0) << cmd;
    }
    const bytes p = build(PTZ_PROTO_PELCOP, cmd, 50, 9);
    ASSERT_EQ(p.size(), 8u);
    EXPECT_EQ(p[0], 0xA0);
    EXPECT_EQ(p[1], 8);
    EXPECT_EQ(p[6], 0xAF);
    EXPECT_EQ(p[7], uint8_t(p[0] ^ p[1] ^ p[2] ^ p[3] ^ p[4] ^ p[5] ^ p[6])) << cmd;
  }
}

}  // namespace
