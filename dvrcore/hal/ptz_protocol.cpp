// The twelve PTZ protocol builders and the protocol table.
#include "ptz_protocol.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <mutex>

#include "ptz_protocol_testing.h"

namespace {

// Remembered state of the builders that build a stop from what went before.
std::mutex s_state_lock;
// Both fields are read and written only under s_state_lock; one lock serves the AD, Panasonic,
// VCLTP and Kalatel state, while the other builders keep no state and take no lock.
struct ad_state {
  int last = 0;    // last command 1 to 14
  int toggle = 0;  // picks one of a diagonal's or a stop's two codes
} s_ad;
// The last Panasonic command that was not a stop; a stop reads it to choose between the lens stop
// and the pan/tilt stop.
int s_panasonic_last = 0;
// A single move sets only a, so b keeps a diagonal's second code until a stop clears both.
struct vcltp_state {
  uint8_t a = 0, b = 0;  // last pan/tilt codes
  uint8_t lens = 0;      // last lens code
} s_vcltp;
struct kalatel_state {
  uint8_t a = 0, b = 0;
} s_kalatel;

// Any command below 0 or above PTZ_CMD_LAST becomes PTZ_STOP, so every table indexed by the
// command is reached only with a value in range.
int norm_cmd(int cmd) { return cmd >= 0 && cmd <= PTZ_CMD_LAST ? cmd : PTZ_STOP; }
// Low byte of a wider value: 300 gives 44 and -1 gives 0xFF. Taking long long lets callers form
// products before truncating.
uint8_t lo(long long v) { return static_cast<uint8_t>(v & 0xFF); }
bool in(int v, int first, int last) { return v >= first && v <= last; }
// The four diagonals are consecutive from PTZ_LEFT_DOWN, which the diagonal tables rely on when
// indexed by cmd - PTZ_LEFT_DOWN (0 to 3).
bool is_diagonal(int cmd) { return in(cmd, PTZ_LEFT_DOWN, PTZ_RIGHT_UP); }
// Moves that carry a pan speed (left, right, diagonals) and a tilt speed
// (up, down, diagonals).
bool has_pan(int cmd) { return in(cmd, PTZ_LEFT, PTZ_RIGHT_UP); }
bool has_tilt(int cmd) { return cmd == PTZ_UP || cmd == PTZ_DOWN || is_diagonal(cmd); }

// Starts from empty; callers pass at most six bytes.
void put(ptz_out* out, std::initializer_list<uint8_t> bytes) {
  out->length = 0;
  for (uint8_t b : bytes) out->bytes[out->length++] = b;
}
// Adds after the current length; the builders set length to 0 first so that a frame never carries
// over bytes from an earlier call.
void append(ptz_out* out, const uint8_t* bytes, int n) {
  std::memcpy(out->bytes + out->length, bytes, static_cast<size_t>(n));
  out->length += n;
}
void append_text(ptz_out* out, const char* text, int n) { append(out, reinterpret_cast<const uint8_t*>(text), n); }
// Inclusive range, kept modulo 256: 0xFF + 0x02 gives 0x01.
uint8_t sum8(const uint8_t* b, int first, int last) {
  uint8_t s = 0;
  for (int i = first; i <= last; ++i) s = static_cast<uint8_t>(s + b[i]);
  return s;
}

// --- 1: the maker's 0xA0 frame -------------------------------------------

int torvale(int cmd, int param, int address, ptz_out* out) {
  uint8_t f[9] = {0xA0, 0x00, lo(address), 0, 0, 0, 0, 0, 0};
  // Scales param to a speed: 50 gives 3137 / 99 = 31, 99 gives 62, 0 gives 0.
  const uint8_t speed = lo((static_cast<long long>(param) * 62 + 37) / 99);
  // d4 d5 of the moves, stop and zoom (0 to 10).
  static const uint8_t kMove[11][2] = {{0x00, 0x00}, {0x00, 0x04}, {0x00, 0x08}, {0x00, 0x01},
                                       {0x00, 0x02}, {0x00, 0x09}, {0x00, 0x0A}, {0x00, 0x05},
                                       {0x00, 0x06}, {0x20, 0x00}, {0x40, 0x00}};
  // d3 d4 d5 of the camera menu and the functions (19 to 30).
  static const uint8_t kMenu[12][3] = {{0x03, 0x03, 0xFF}, {0x03, 0x09, 0xFF}, {0x03, 0x05, 0xFF}, {0x03, 0x07, 0xFF},
                                       {0x03, 0x18, 0xFF}, {0x03, 0x40, 0xFF}, {0x03, 0x17, 0x01}, {0x03, 0x17, 0x00},
                                       {0x03, 0x1A, 0x01}, {0x03, 0x1A, 0x00}, {0x03, 0x13, 0x01}, {0x03, 0x13, 0x00}};
  // Zoom and stop carry no speed; only pan moves fill byte 6 and tilt moves byte 7, so a diagonal
  // fills both.
  if (cmd <= PTZ_ZOOM_WIDE || cmd == PTZ_CMD_36) {
    f[3] = 0x01;
    f[4] = cmd == PTZ_CMD_36 ? 0x04 : kMove[cmd][0];
    f[5] = cmd == PTZ_CMD_36 ? 0x00 : kMove[cmd][1];
    if (has_pan(cmd)) f[6] = speed;
    if (has_tilt(cmd)) f[7] = speed;
  } else if (in(cmd, PTZ_PRESET_SET, PTZ_PRESET_GO)) {
    static const uint8_t kPreset[3] = {0x50, 0x51, 0x19};
    f[3] = 0x03;
    f[4] = kPreset[cmd - PTZ_PRESET_SET];
    f[5] = lo(param);
    f[6] = f[7] = 0xFF;
  } else if (in(cmd, PTZ_MENU_UP, PTZ_FUNC2_END) || cmd == PTZ_POSITION_QUERY) {
    if (cmd == PTZ_POSITION_QUERY) {
      f[3] = 0x50, f[4] = 0xFF, f[5] = 0xFF;
    } else {
      std::memcpy(f + 3, kMenu[cmd - PTZ_MENU_UP], 3);
    }
    f[6] = f[7] = 0xFF;
  } else if (cmd == PTZ_FUNC3_START || cmd == PTZ_FUNC3_END) {
    f[3] = 0x03, f[4] = 0x1B, f[5] = 0x01;
    f[6] = cmd == PTZ_FUNC3_START ? 1 : 0;
    f[7] = 0xFF;
  }
  // Bytes 1 to 8 then sum to 0xFF modulo 256. Example: stop to address 1 sums to 2, so the check
  // byte is 0xFD.
  f[8] = static_cast<uint8_t>(0xFF - sum8(f, 1, 7));
  out->length = 0;
  append(out, f, 9);
  return 0;
}

// --- 2: VICON ------------------------------------------------------------

int vicon(int cmd, int param, int, ptz_out* out) {
  // Rows are indexed by the command and give bytes 0 to 3; commands 18 and above keep all four at
  // 0.
  static const uint8_t kRow[18][4] = {
      {0, 0, 0, 0},    {0x10, 0, 0, 0}, {0x08, 0, 0, 0}, {0x40, 0, 0, 0}, {0x20, 0, 0, 0}, {0x48, 0, 0, 0},
      {0x28, 0, 0, 0}, {0x50, 0, 0, 0}, {0x30, 0, 0, 0}, {0, 0x20, 0, 0}, {0, 0x40, 0, 0}, {0, 0x08, 0, 0},
      {0, 0x10, 0, 0}, {0, 0x04, 0, 0}, {0, 0x02, 0, 0}, {0, 0, 0, 0x40}, {0, 0, 0, 0},    {0, 0, 0, 0x20}};
  uint8_t f[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  if (cmd < 18) std::memcpy(f, kRow[cmd], 4);
  if (in(cmd, PTZ_UP, PTZ_ZOOM_WIDE)) f[4] = 4, f[6] = 4;
  if (cmd == PTZ_PRESET_SET || cmd == PTZ_PRESET_GO) {
    f[4] = cmd == PTZ_PRESET_SET ? 0x11 : 0x10;
    f[5] = lo(param);
    // Numbers below 11 also set bits in byte 3 over its row's bits, while byte 5 carries the full
    // number.
    if (param < 11) f[3] |= lo(param);
  }
  out->length = 0;
  append(out, f, 8);
  return 0;
}

// --- 3: PANASONIC --------------------------------------------------------

int panasonic(int cmd, int param, int address, ptz_out* out) {
  // Table character of each command (0: none).
  static const char kChar[33] = {0, 'A', 'E', '8', 'C', 'F', 'D', '9', 'B', '8', 'C', 'E', 'A', 0,   0,   0,  0,
                                 0, 0,   '2', '4', '5', '3', 'A', 0,   '0', '1', '0', '1', '7', '1', '8', '1'};
  char body[24];
  const char* prefix = nullptr;
  if (in(cmd, PTZ_UP, PTZ_RIGHT_UP))
    prefix = "7:202132";
  else if (in(cmd, PTZ_ZOOM_TELE, PTZ_FOCUS_FAR))
    prefix = "7:202122";
  else if (in(cmd, PTZ_MENU_UP, PTZ_MENU_ENTER) || cmd == PTZ_MENU_START || cmd == PTZ_MENU_END)
    prefix = "7:002194";
  else if (cmd == PTZ_FUNC1_START || cmd == PTZ_FUNC1_END)
    prefix = "7:202130";
  else if (in(cmd, PTZ_FUNC2_START, PTZ_FUNC3_END))
    prefix = "7:202143";

  bool remember = true;
  // The lock is held until return, so the choice of stop and the update of s_panasonic_last happen
  // as one step.
  std::lock_guard<std::mutex> g(s_state_lock);
  if (prefix) {
    // A command whose table character is 0 writes a NUL, and strlen below stops there, so the body
    // is then the prefix alone.
    std::snprintf(body, sizeof body, "%s%c", prefix, kChar[cmd]);
  } else if (cmd == PTZ_PRESET_SET) {
    // Preset set sends param + 99 as two hex digits, so preset 1 becomes "64"; preset go sends
    // param - 1, so preset 1 becomes "00".
    std::snprintf(body, sizeof body, "F:00219F0:0022%02X0", lo(static_cast<long long>(param) + 99));
  } else if (cmd == PTZ_PRESET_GO) {
    std::snprintf(body, sizeof body, "F:2021400:2022%02X0", lo(static_cast<long long>(param) - 1));
  } else {
    // A stop ends a lens movement or a pan/tilt movement; it is not remembered.
    const bool lens = in(s_panasonic_last, PTZ_ZOOM_TELE, PTZ_FOCUS_FAR);
    std::snprintf(body, sizeof body, "%s", lens ? "7:2021224" : "7:2021324");
    remember = false;
  }
  if (remember) s_panasonic_last = cmd;

  char head[16];
  // STX, "AD", the address as two upper-case hex digits and ";GC": address 10 gives "AD0A;GC". The
  // ETX is added after the body.
  std::snprintf(head, sizeof head,
                "\x02"
                "AD%02X;GC",
                lo(address));
  out->length = 0;
  append_text(out, head, static_cast<int>(std::strlen(head)));
  append_text(out, body, static_cast<int>(std::strlen(body)));
  out->bytes[out->length++] = 0x03;
  return 0;
}

// --- 4: AD ---------------------------------------------------------------

int ad(int cmd, int param, int address, ptz_out* out) {
  // Indexed by the command; the zero rows of the diagonals are never used, because diagonals take
  // kDiagonal.
  static const uint8_t kCode[15] = {0, 0x84, 0x85, 0x81, 0x82, 0, 0, 0, 0, 0x8A, 0x8B, 0x87, 0x88, 0x90, 0x91};
  static const uint8_t kDiagonal[4][2] = {{0x85, 0x81}, {0x85, 0x82}, {0x84, 0x81}, {0x84, 0x82}};
  static const uint8_t kPresetSet[7] = {0xA8, 0xA9, 0xAA, 0xAB, 0xB9, 0xBA, 0xBB};
  static const uint8_t kPresetGo[7] = {0xB4, 0xB5, 0xB6, 0xB7, 0xBC, 0xBD, 0xBE};
  uint8_t code = 0;
  std::lock_guard<std::mutex> g(s_state_lock);
  if (in(cmd, PTZ_UP, PTZ_IRIS_CLOSE)) {
    if (is_diagonal(cmd)) {
      // Successive calls of the same diagonal alternate between its two codes, and the toggle is
      // shared with the stop codes.
      code = kDiagonal[cmd - PTZ_LEFT_DOWN][s_ad.toggle];
      s_ad.toggle ^= 1;
    } else {
      code = kCode[cmd];
    }
    s_ad.last = cmd;
  } else if (cmd == PTZ_PRESET_SET || cmd == PTZ_PRESET_GO) {
    // Only presets 1 to 7 have codes; any other number sends code 0.
    if (in(param, 1, 7)) code = (cmd == PTZ_PRESET_SET ? kPresetSet : kPresetGo)[param - 1];
  } else if (in(s_ad.last, PTZ_UP, PTZ_RIGHT_UP)) {
    // A stop after a move: its two codes alternate (the pre-step sends the
    // other one first).
    code = s_ad.toggle ? 0x86 : 0x83;
    s_ad.toggle ^= 1;
  } else if (s_ad.last == PTZ_ZOOM_TELE || s_ad.last == PTZ_ZOOM_WIDE) {
    code = 0x8C;
  } else if (s_ad.last == PTZ_FOCUS_NEAR || s_ad.last == PTZ_FOCUS_FAR) {
    code = 0x89;
  }
  const uint8_t a = lo(address);
  // The third byte makes all three bytes sum to 0 modulo 256: address 1 and code 0x84 give 0x7B.
  put(out, {a, code, static_cast<uint8_t>(0u - a - code)});
  return 0;
}

// --- 5: PHILIPS ----------------------------------------------------------

int philips(int cmd, int param, int address, ptz_out* out) {
  static const uint8_t kMove[11][2] = {{0x00, 0x00}, {0x08, 0x00}, {0x00, 0x08}, {0x10, 0x00},
                                       {0x00, 0x10}, {0x10, 0x08}, {0x00, 0x18}, {0x18, 0x00},
                                       {0x08, 0x10}, {0x00, 0x04}, {0x04, 0x00}};
  // Sent big-endian in bytes 1 and 2; address 0 wraps to 0xFFFF.
  const uint16_t a = static_cast<uint16_t>(address - 1);
  uint8_t f[7] = {0x86, static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a & 0xFF), 0, 0, 0, 0};
  if (cmd <= PTZ_ZOOM_WIDE) {
    f[3] = 2, f[4] = kMove[cmd][0], f[5] = kMove[cmd][1];
  } else if (in(cmd, PTZ_PRESET_SET, PTZ_PRESET_GO)) {
    static const uint8_t kPreset[3] = {0x04, 0x08, 0x05};
    f[3] = 7, f[4] = kPreset[cmd - PTZ_PRESET_SET], f[5] = static_cast<uint8_t>(param & 0x7F);
  }
  // Low 7 bits of the sum of bytes 0 to 5: a stop to address 1 sums to 0x88 and sends 0x08.
  f[6] = static_cast<uint8_t>(sum8(f, 0, 5) & 0x7F);
  out->length = 0;
  append(out, f, 7);
  return 0;
}

// --- 6: ERNA -------------------------------------------------------------

// One message: five bytes and their 8-bit sum.
void erna_message(ptz_out* out, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4) {
  const uint8_t m[6] = {b0, b1, b2, b3, b4, static_cast<uint8_t>(b0 + b1 + b2 + b3 + b4)};
  append(out, m, 6);
}

int erna(int cmd, int param, int address, ptz_out* out) {
  static const uint8_t kCode[11] = {0x00, 0x04, 0x08, 0x02, 0x01, 0x0A, 0x09, 0x06, 0x05, 0x20, 0x10};
  const uint8_t a = lo(address - 1);
  out->length = 0;
  if (cmd <= PTZ_ZOOM_WIDE) {
    // Only pan/tilt moves get a speed: param 50 gives 3137 / 30 + 30 = 134, and param 0 gives 31;
    // zoom sends 0.
    const uint8_t speed = in(cmd, PTZ_UP, PTZ_RIGHT_UP) ? lo((static_cast<long long>(param) * 62 + 37) / 30 + 30) : 0;
    // A direction message followed by a speed message, each of five bytes and their sum.
    erna_message(out, 0x02, a, 0x01, kCode[cmd], 0x00);
    erna_message(out, 0x02, a, 0x0E, has_pan(cmd) ? speed : 0, has_tilt(cmd) ? speed : 0);
  } else if (in(cmd, PTZ_PRESET_SET, PTZ_PRESET_GO)) {
    erna_message(out, 0x02, a, 0x05, cmd == PTZ_PRESET_SET ? 0x07 : 0x02, lo(param));
  } else {
    // Any other command sends just the two leading bytes, with no sum.
    const uint8_t m[2] = {0x02, a};
    append(out, m, 2);
  }
  return 0;
}

// --- 7 and 8: Pelco-D and Pelco-P ----------------------------------------

// The four data bytes both Pelco forms carry: command 1, command 2, pan
// speed, tilt speed (Pelco-D), or data 1 to 4 (Pelco-P).  The camera menu
// goes through presets.
void pelco_fields(int cmd, int param, bool pelco_p, uint8_t f[4]) {
  // The Pelco speed is fixed, whatever param the caller passes.
  constexpr uint8_t kSpeed = 0x32;
  constexpr uint8_t kSet = 0x03, kClear = 0x05, kGo = 0x07;
  f[0] = f[1] = f[2] = f[3] = 0;
  switch (cmd) {
    case PTZ_UP:
      f[1] = 0x08;
      break;
    case PTZ_DOWN:
      f[1] = 0x10;
      break;
    case PTZ_LEFT:
      f[1] = 0x04;
      break;
    case PTZ_RIGHT:
      f[1] = 0x02;
      break;
    case PTZ_LEFT_DOWN:
      f[1] = 0x14;
      break;
    case PTZ_RIGHT_DOWN:
      f[1] = 0x12;
      break;
    case PTZ_LEFT_UP:
      f[1] = 0x0C;
      break;
    case PTZ_RIGHT_UP:
      f[1] = 0x0A;
      break;
    case PTZ_ZOOM_TELE:
      f[1] = 0x20;
      break;
    case PTZ_ZOOM_WIDE:
      f[1] = 0x40;
      break;
    case PTZ_FOCUS_NEAR:
      f[0] = pelco_p ? 0x02 : 0x01;
      break;
    case PTZ_FOCUS_FAR:
      if (pelco_p)
        f[0] = 0x01;
      else
        f[1] = 0x80;
      break;
    case PTZ_IRIS_OPEN:
      f[0] = pelco_p ? 0x04 : 0x02;
      break;
    case PTZ_IRIS_CLOSE:
      f[0] = pelco_p ? 0x08 : 0x04;
      break;
    case PTZ_MENU_ENTER:
      f[0] = 0x04;
      break;
    case PTZ_CMD_24:
      f[1] = 0x0F;
      break;
    case PTZ_FUNC3_START:
      f[1] = 0x23;
      break;
    case PTZ_FUNC3_END:
      f[1] = 0x21;
      break;
    case PTZ_PRESET_SET:
      f[1] = kSet, f[3] = lo(param);
      break;
    case PTZ_PRESET_CLEAR:
      f[1] = kClear, f[3] = lo(param);
      break;
    case PTZ_PRESET_GO:
      f[1] = kGo, f[3] = lo(param);
      break;
    case PTZ_MENU_START:
      f[1] = kSet, f[3] = 95;
      break;
    case PTZ_MENU_END:
      f[1] = kGo, f[3] = 0;
      break;
    case PTZ_FUNC1_START:
      f[1] = kGo, f[3] = 99;
      break;
    // Both ends go to preset 96.
    case PTZ_FUNC1_END:
    case PTZ_FUNC2_END:
      f[1] = kGo, f[3] = 96;
      break;
    case PTZ_FUNC2_START:
      f[1] = kGo, f[3] = 98;
      break;
    default:
      break;
  }
  if (has_pan(cmd)) f[2] = kSpeed;
  // Sets the tilt speed after the switch, so for a move it replaces byte 3; the presets never
  // reach this line.
  if (has_tilt(cmd)) f[3] = kSpeed;
}

int pelcod(int cmd, int param, int address, ptz_out* out) {
  uint8_t d[4];
  pelco_fields(cmd, param, false, d);
  uint8_t f[7] = {0xFF, lo(address), d[0], d[1], d[2], d[3], 0};
  // The sum covers bytes 1 to 5 and excludes the 0xFF start byte: up to address 1 gives 1 + 0x08 +
  // 0x32 = 0x3B.
  f[6] = sum8(f, 1, 5);
  out->length = 0;
  append(out, f, 7);
  return 0;
}

int pelcop(int cmd, int param, int address, ptz_out* out) {
  uint8_t d[4];
  pelco_fields(cmd, param, true, d);
  uint8_t f[8] = {0xA0, lo(address - 1), d[0], d[1], d[2], d[3], 0xAF, 0};
  // XOR of bytes 0 to 6, the 0xA0 start byte and the 0xAF end byte included.
  for (int i = 0; i < 7; ++i) f[7] ^= f[i];
  out->length = 0;
  append(out, f, 8);
  return 0;
}

// --- 9: VCLTP ------------------------------------------------------------

enum move_kind { KIND_STOP = 0, KIND_MOVE = 1, KIND_LENS = 2, KIND_PRESET = 3, KIND_NONE = 4, KIND_DIAGONAL = 5 };
struct kind_code {
  uint8_t kind;
  uint8_t code;
};

int vcltp(int cmd, int param, int address, ptz_out* out) {
  static const kind_code kTable[24] = {{KIND_STOP, 0},     {KIND_MOVE, 'U'},   {KIND_MOVE, 'N'},   {KIND_MOVE, 'L'},
                                       {KIND_MOVE, 'R'},   {KIND_DIAGONAL, 0}, {KIND_DIAGONAL, 0}, {KIND_DIAGONAL, 0},
                                       {KIND_DIAGONAL, 0}, {KIND_LENS, ':'},   {KIND_LENS, ';'},   {KIND_LENS, '<'},
                                       {KIND_LENS, '='},   {KIND_LENS, '>'},   {KIND_LENS, '?'},   {KIND_PRESET, 'G'},
                                       {KIND_PRESET, 0},   {KIND_PRESET, 'B'}, {KIND_STOP, 0},     {KIND_STOP, 0},
                                       {KIND_STOP, 0},     {KIND_STOP, 0},     {KIND_STOP, 0},     {KIND_NONE, 0}};
  static const uint8_t kDiagonal[4][2] = {{'N', 'L'}, {'N', 'R'}, {'U', 'L'}, {'U', 'R'}};
  // Address minus 1 with the high bit set: address 1 gives 0x80 and address 5 gives 0x84.
  const uint8_t a = lo((address - 1) | 0x80);
  // Rows 18 to 22 are stops, and row 23 sends nothing.
  const kind_code k = cmd < 24 ? kTable[cmd] : kind_code{KIND_STOP, 0};
  std::lock_guard<std::mutex> g(s_state_lock);
  switch (k.kind) {
    case KIND_MOVE:
      put(out, {a, k.code, 0x40});
      s_vcltp.a = k.code;
      break;
    case KIND_DIAGONAL: {
      const uint8_t* d = kDiagonal[cmd - PTZ_LEFT_DOWN];
      put(out, {a, d[0], 0x40, a, d[1], 0x40});
      s_vcltp.a = d[0];
      s_vcltp.b = d[1];
      break;
    }
    case KIND_PRESET:
      put(out, {a, k.code, lo(param)});
      break;
    case KIND_LENS:
      put(out, {a, k.code});
      s_vcltp.lens = k.code;
      break;
    case KIND_NONE:
      out->length = 0;
      break;
    default:
      // A stop ends the zoom, else the pan/tilt movement.
      if (s_vcltp.lens == ':' || s_vcltp.lens == ';') {
        put(out, {a, static_cast<uint8_t>(s_vcltp.lens - 0x10)});
        s_vcltp.lens = 0;
      } else {
        // Each remembered code + 0x20, so 'U' becomes 'u'; a code of 0 (none remembered) becomes a
        // space.
        put(out, {a, static_cast<uint8_t>(s_vcltp.a + 0x20), a, static_cast<uint8_t>(s_vcltp.b + 0x20)});
        s_vcltp.a = s_vcltp.b = 0;
      }
      break;
  }
  return 0;
}

// --- 10: DIAMOND ---------------------------------------------------------

int diamond(int cmd, int param, int address, ptz_out* out) {
  // Three bytes per command from 0 up to PTZ_IRIS_CLOSE; 0x80 in a byte means no movement on that
  // axis.
  static const uint8_t kMove[15][3] = {{0x80, 0x80, 0x80}, {0x80, 0x40, 0x80}, {0x80, 0xC0, 0x80}, {0x40, 0x80, 0x80},
                                       {0xC0, 0x80, 0x80}, {0x40, 0xC0, 0x80}, {0xC0, 0xC0, 0x80}, {0x40, 0x40, 0x80},
                                       {0xC0, 0x40, 0x80}, {0x80, 0x80, 0xC0}, {0x80, 0x80, 0x40}, {0x80, 0x80, 0x80},
                                       {0x80, 0x80, 0x80}, {0x80, 0x80, 0x80}, {0x80, 0x80, 0x80}};
  // The table has no frame for the camera-menu enter: nothing is sent.
  if (cmd == PTZ_MENU_ENTER) {
    out->length = 0;
    return 0;
  }
  uint8_t f[6] = {0, lo(address - 1), 0, 0, 0, 0};
  // Commands past the presets keep bytes 0, 2, 3 and 4 at 0.
  if (cmd <= PTZ_IRIS_CLOSE) {
    std::memcpy(f + 2, kMove[cmd], 3);
  } else if (in(cmd, PTZ_PRESET_SET, PTZ_PRESET_GO)) {
    static const uint8_t kPreset[3] = {0x5B, 0x00, 0x50};
    f[0] = 0xB0, f[2] = kPreset[cmd - PTZ_PRESET_SET], f[3] = lo(param);
  }
  // Three parity bits over the 40 bits of bytes 0 to 4, interleaved by bit
  // number mod 3 (bit 0 of byte 0 is number 0).
  int parity[3] = {0, 0, 0};
  // Example: a stop to address 1 has bits 23, 31 and 39 set, which fall in groups 2, 1 and 0, so
  // byte 5 is 0xE0.
  for (int n = 0; n < 40; ++n) parity[n % 3] ^= (f[n / 8] >> (n % 8)) & 1;
  f[5] = static_cast<uint8_t>(parity[0] << 5 | parity[1] << 6 | parity[2] << 7);
  out->length = 0;
  append(out, f, 6);
  return 0;
}

// --- 11: KALATEL ---------------------------------------------------------

void kalatel_part(ptz_out* out, const char* lead, uint8_t code, int address) {
  char d[8];
  // The address is wrapped into 0 to 999: 5 gives "005", 1234 gives "234" and -1 gives "999". Each
  // part is 7 bytes: lead, code, three digits and '~'.
  std::snprintf(d, sizeof d, "%03d", (address % 1000 + 1000) % 1000);
  append_text(out, lead, 2);
  out->bytes[out->length++] = code;
  append_text(out, d, 3);
  out->bytes[out->length++] = '~';
}

int kalatel(int cmd, int param, int address, ptz_out* out) {
  static const kind_code kTable[18] = {{KIND_STOP, 0},     {KIND_MOVE, 'U'},   {KIND_MOVE, 'D'},   {KIND_MOVE, 'L'},
                                       {KIND_MOVE, 'R'},   {KIND_DIAGONAL, 0}, {KIND_DIAGONAL, 0}, {KIND_DIAGONAL, 0},
                                       {KIND_DIAGONAL, 0}, {KIND_LENS, 'I'},   {KIND_LENS, 'O'},   {KIND_LENS, 'N'},
                                       {KIND_LENS, 'F'},   {KIND_LENS, 'P'},   {KIND_LENS, 'C'},   {KIND_PRESET, 'Q'},
                                       {KIND_PRESET, 0},   {KIND_PRESET, 'E'}};
  static const uint8_t kDiagonal[4][2] = {{'D', 'L'}, {'D', 'R'}, {'U', 'L'}, {'U', 'R'}};
  // Commands 18 and above are stops.
  const kind_code k = cmd < 18 ? kTable[cmd] : kind_code{KIND_STOP, 0};
  out->length = 0;
  std::lock_guard<std::mutex> g(s_state_lock);
  switch (k.kind) {
    case KIND_MOVE:
    case KIND_LENS:
      // Lens codes are remembered like moves, so the next stop answers them too.
      kalatel_part(out, "15", k.code, address);
      s_kalatel.a = k.code;
      break;
    case KIND_DIAGONAL: {
      const uint8_t* d = kDiagonal[cmd - PTZ_LEFT_DOWN];
      kalatel_part(out, "15", d[0], address);
      kalatel_part(out, "15", d[1], address);
      s_kalatel.a = d[0];
      s_kalatel.b = d[1];
      break;
    }
    case KIND_PRESET: {
      char p[4];
      // The preset number is wrapped into 0 to 99 and written as the part's two-character lead: 7
      // gives "07".
      std::snprintf(p, sizeof p, "%02d", (param % 100 + 100) % 100);
      kalatel_part(out, p, k.code, address);
      break;
    }
    default:
      // Stops use the lead "00" and each code + 0x20; after a single move, b may be 0 and becomes
      // a space.
      kalatel_part(out, "00", static_cast<uint8_t>(s_kalatel.a + 0x20), address);
      kalatel_part(out, "00", static_cast<uint8_t>(s_kalatel.b + 0x20), address);
      s_kalatel.a = s_kalatel.b = 0;
      break;
  }
  return 0;
}

// --- 12 ------------------------------------------------------------------

struct p12_row {
  uint8_t kind;  // 0 no data, 1 move/lens with speeds, 3 menu and presets
  uint8_t c1, c2;
};

int protocol12(int cmd, int param, int address, ptz_out* out) {
  static const p12_row kTable[37] = {
      {1, 0x00, 0x00}, {1, 0x00, 0x08}, {1, 0x00, 0x10}, {1, 0x00, 0x04}, {1, 0x00, 0x02}, {1, 0x00, 0x14},
      {1, 0x00, 0x12}, {1, 0x00, 0x0C}, {1, 0x00, 0x0A}, {1, 0x00, 0x20}, {1, 0x00, 0x40}, {1, 0x02, 0x00},
      {1, 0x01, 0x00}, {0, 0x00, 0x00}, {0, 0x00, 0x00}, {3, 0x00, 0x03}, {3, 0x00, 0x05}, {3, 0x00, 0x07},
      {0, 0x00, 0x00}, {3, 0x00, 0x08}, {3, 0x00, 0x10}, {3, 0x00, 0x04}, {3, 0x00, 0x02}, {3, 0x01, 0x00},
      {3, 0x00, 0x0F}, {3, 0x00, 0xB1}, {3, 0x00, 0xB1}, {0, 0x1A, 0x01}, {0, 0x1A, 0x00}, {0, 0x13, 0x01},
      {0, 0x13, 0x00}, {0, 0x1B, 0x01}, {0, 0x1B, 0x00}, {0, 0x00, 0x00}, {0, 0x00, 0x00}, {0, 0xFF, 0xFF},
      {1, 0x00, 0x45}};
  // Commands 37 and above get a row of zeros: no speeds, and e stays 0.
  const p12_row r = cmd < 37 ? kTable[cmd] : p12_row{0, 0, 0};
  uint8_t g1 = 0, g2 = 0, g3 = 0, e = 0;
  if (r.kind == 1) {
    // Pan/tilt speed 0 to 63 (param 50 gives 32), lens speed 0 to 7 (50 gives 4); zoom puts the
    // lens speed in the low nibble of g3 and focus puts it in the high nibble.
    const uint8_t p = lo(static_cast<long long>(param) * 64 / 100);
    const uint8_t l = lo(static_cast<long long>(param) * 8 / 100);
    if (has_pan(cmd)) g1 = p;
    if (has_tilt(cmd)) g2 = p;
    if (cmd == PTZ_ZOOM_TELE || cmd == PTZ_ZOOM_WIDE) g3 = l & 0x0F;
    if (cmd == PTZ_FOCUS_NEAR || cmd == PTZ_FOCUS_FAR) g3 = static_cast<uint8_t>((l & 0x0F) << 4);
    e = 0xFF;
  } else if (r.kind == 3) {
    if (cmd == PTZ_MENU_LEFT || cmd == PTZ_MENU_RIGHT) g1 = 0x40;
    if (cmd == PTZ_MENU_UP || cmd == PTZ_MENU_DOWN) g2 = 0x40;
    e = 0xFF;
    // Presets send param - 1, so preset 1 becomes 0, and fill g2, g3 and e with 0xFF.
    if (in(cmd, PTZ_PRESET_SET, PTZ_PRESET_GO)) g1 = lo(param - 1), g2 = g3 = e = 0xFF;
    if (cmd == PTZ_MENU_START || cmd == PTZ_MENU_END) g1 = cmd == PTZ_MENU_START ? 0 : 1, g2 = g3 = e = 0xFF;
  }
  uint8_t f[11] = {0xA0, lo(address), 0x00, r.c1, r.c2, g1, g2, g3, e, 0xAF, 0};
  // The check covers bytes 1 to 8 and excludes 0xAF: a stop to address 1 sums to 0x100, so the
  // check byte is 0xFF.
  f[10] = static_cast<uint8_t>(0xFF - sum8(f, 1, 8));
  out->length = 0;
  append(out, f, 11);
  return 0;
}

// Every builder takes an out-of-range command as a stop.
template <int (*Build)(int, int, int, ptz_out*)>
int checked(int cmd, int param, int address, ptz_out* out) {
  return Build(norm_cmd(cmd), param, address, out);
}

}  // namespace

int ptz_cmd_torvale(int cmd, int param, int address, ptz_out* out) {
  return checked<torvale>(cmd, param, address, out);
}
int ptz_cmd_vicon(int cmd, int param, int address, ptz_out* out) { return checked<vicon>(cmd, param, address, out); }
int ptz_cmd_panasonic(int cmd, int param, int address, ptz_out* out) {
  return checked<panasonic>(cmd, param, address, out);
}
int ptz_cmd_ad(int cmd, int param, int address, ptz_out* out) { return checked<ad>(cmd, param, address, out); }
int ptz_cmd_philips(int cmd, int param, int address, ptz_out* out) {
  return checked<philips>(cmd, param, address, out);
}
int ptz_cmd_erna(int cmd, int param, int address, ptz_out* out) { return checked<erna>(cmd, param, address, out); }
int ptz_cmd_pelcod(int cmd, int param, int address, ptz_out* out) { return checked<pelcod>(cmd, param, address, out); }
int ptz_cmd_pelcop(int cmd, int param, int address, ptz_out* out) { return checked<pelcop>(cmd, param, address, out); }
int ptz_cmd_vcltp(int cmd, int param, int address, ptz_out* out) { return checked<vcltp>(cmd, param, address, out); }
int ptz_cmd_diamond(int cmd, int param, int address, ptz_out* out) {
  return checked<diamond>(cmd, param, address, out);
}
int ptz_cmd_kalatel(int cmd, int param, int address, ptz_out* out) {
  return checked<kalatel>(cmd, param, address, out);
}
int ptz_cmd_protocol12(int cmd, int param, int address, ptz_out* out) {
  return checked<protocol12>(cmd, param, address, out);
}

// Indexed by protocol number; entry 0 has no builder, and entry 12 has a builder but no name.
const ptz_protocol ptz_protocol_table[PTZ_PROTOCOL_COUNT] = {
    {"NONE", nullptr},                 // 0: no PTZ
    {"TORVALE", ptz_cmd_torvale},      // 1
    {"VICON", ptz_cmd_vicon},          // 2
    {"PANASONIC", ptz_cmd_panasonic},  // 3
    {"AD", ptz_cmd_ad},                // 4
    {"PHILIPS", ptz_cmd_philips},      // 5
    {"ERNA", ptz_cmd_erna},            // 6
    {"PELCOD", ptz_cmd_pelcod},        // 7
    {"PELCOP", ptz_cmd_pelcop},        // 8
    {"VCLTP", ptz_cmd_vcltp},          // 9
    {"DIAMOND", ptz_cmd_diamond},      // 10
    {"KALATEL", ptz_cmd_kalatel},      // 11
    {nullptr, ptz_cmd_protocol12},     // 12: no name
};

// Clears the remembered state of all four stateful builders under their lock, so a stop that comes
// next finds no earlier move: AD sends code 0, and Panasonic sends the pan/tilt stop.
void ptz_protocol_reset_state() {
  std::lock_guard<std::mutex> g(s_state_lock);
  s_ad = ad_state{};
  s_panasonic_last = 0;
  s_vcltp = vcltp_state{};
  s_kalatel = kalatel_state{};
}
