/*
 * Builds and reads RS-485 frames for tests: rs485_frame fills the nine bytes and the check,
 * rs485_key wraps it for the key command 0x1A, rs485_describe cuts a captured byte run into frames
 * and names each through name_of, and rs485_tx_of_log collects the sent bytes from the board's log
 * text.
 */
#include "test_rs485_client.h"

#include <cstdio>
#include <sstream>

namespace {

// The frame must hold at least 9 bytes; keyboard 1 to recorder 2 with key 3 sums 01+02+1A+03 =
// 0x20, giving check 0xDF.
uint8_t check_of(const rs485_bytes& f) {
  unsigned sum = 0;
  for (int i = 1; i <= 7; ++i) sum += f[i];
  return static_cast<uint8_t>(0xFF - (sum & 0xFF));
}

std::string hex2(int v) {
  char b[4];
  std::snprintf(b, sizeof b, "%02x", v & 0xFF);
  return b;
}

// Branches are tried in order, so an 0x1C frame not shaped like an item falls through to the later
// tests or to "frame".
std::string name_of(const rs485_bytes& f) {
  const int from = f[1], to = f[2], cmd = f[3];
  std::ostringstream o;
  if (cmd == 0x1C && f[4] == 0 && f[7] == 0xFF) {
    o << "item " << int(f[5]) << "=" << int(f[6]) << " " << from << "->" << to;
  } else if (cmd == 0x1D && f[4] == 0xF0) {
    o << "status";
    for (int i = 5; i <= 7; ++i) o << " " << (f[i] >> 4) << " " << (f[i] & 15);
    o << " " << from << "->" << to;
  } else if (cmd == 0x1E || cmd == 0x1F) {
    o << (cmd == 0x1E ? "model" : "version");
    for (int i = 4; i <= 7; ++i) o << " " << hex2(f[i]);
  } else if (cmd >= 0xC0) {
    // Bits 4 and 5 of the command give the group, the low nibble the bits: 0xD5 gives "cams 1 bits
    // 5".
    o << "cams " << ((cmd >> 4) & 3) << " bits " << (cmd & 15);
    for (int i = 4; i <= 7; ++i) o << " " << int(f[i]);
  } else if (cmd == 0x10 && from == 0x11) {
    o << "position " << to;
    for (int i = 4; i <= 7; ++i) o << " " << hex2(f[i]);
  } else {
    o << "frame " << rs485_hex(f);
  }
  // The check is tested for every kind of frame, named or not.
  if (f[8] != check_of(f)) o << " BAD-CHECK";
  return o.str();
}

}  // namespace

rs485_bytes rs485_frame(int sender, int receiver, int command, int d4, int d5, int d6, int d7) {
  rs485_bytes f = {0xA0,
                   static_cast<uint8_t>(sender),
                   static_cast<uint8_t>(receiver),
                   static_cast<uint8_t>(command),
                   static_cast<uint8_t>(d4),
                   static_cast<uint8_t>(d5),
                   static_cast<uint8_t>(d6),
                   static_cast<uint8_t>(d7),
                   0};
  f[8] = check_of(f);
  return f;
}

rs485_bytes rs485_key(int kbd, int dvr, int d4, int d5, int d6, int d7) {
  return rs485_frame(kbd, dvr, 0x1A, d4, d5, d6, d7);
}

std::vector<std::string> rs485_describe(const rs485_bytes& sent) {
  std::vector<std::string> out;
  rs485_bytes loose;
  auto flush = [&] {
    if (!loose.empty()) out.push_back("bytes " + rs485_hex(loose));
    loose.clear();
  };
  size_t i = 0;
  while (i < sent.size()) {
    // A frame starts only at 0xA0 with nine bytes left; an 0xA0 in the last eight bytes is
    // reported among loose bytes, and an 0xA0 inside a frame's data is skipped with it.
    if (sent[i] == 0xA0 && i + 9 <= sent.size()) {
      flush();
      out.push_back(name_of(rs485_bytes(sent.begin() + i, sent.begin() + i + 9)));
      i += 9;
    } else {
      loose.push_back(sent[i++]);
    }
  }
  flush();
  return out;
}

std::string rs485_hex(const rs485_bytes& b) {
  std::string s;
  for (size_t i = 0; i < b.size(); ++i) s += (i ? " " : "") + hex2(b[i]);
  return s;
}

rs485_bytes rs485_tx_of_log(const std::string& log) {
  rs485_bytes out;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream w(line);
    std::string n, t, kind;
    int len = 0;
    // Lines whose third word is not "tx" or without a length are skipped.
    if (!(w >> n >> t >> kind) || kind != "tx" || !(w >> len)) continue;
    std::string h;
    w >> h;  // two hex digits a byte, no blanks
    // An odd last hex digit is dropped; a pair that is not hex makes std::stoul throw.
    for (size_t i = 0; i + 1 < h.size(); i += 2)
      out.push_back(static_cast<uint8_t>(std::stoul(h.substr(i, 2), nullptr, 16)));
  }
  return out;
}
