// Console lines and NVRAM "MAC_ADDRESS" texts through the diagnostics
// screen's MAC parse: the first byte picks the road, the rest is the text.
// Six bytes always come out, each the value of its own hexadecimal pair (a
// character that is not a digit counting 0) or 0 past the text's end; a
// console line is taken only at 13 bytes.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "menu_diag.h"

namespace {

int nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// The expected byte of a pair starting at `at` of a NUL-ended text of `len`.
uint8_t pair_at(const std::string& text, size_t at) {
  if (at >= text.size() || text[at] == '\0') return 0;
  const char lo = at + 1 < text.size() ? text[at + 1] : '\0';
  return static_cast<uint8_t>(nibble(text[at]) << 4 | nibble(lo));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool console = data[0] & 1;
  // Exactly the input's bytes in a buffer of their own, so a read past the
  // end is seen by the sanitizers.
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  uint8_t mac[6];
  std::memset(mac, 0xEE, sizeof mac);
  if (console) {
    char* line = new char[bytes.size() + 1];
    std::memcpy(line, bytes.data(), bytes.size());
    line[bytes.size()] = '\0';
    const int rc = diag_mac_from_console_line(line, bytes.size(), mac);
    if (bytes.size() != 13) {
      fuzz_check(rc == -1, "a line of another length is refused");
      for (uint8_t b : mac) fuzz_check(b == 0xEE, "a refused line leaves the bytes");
    } else {
      fuzz_check(rc == 0, "a 13-byte line is taken");
      for (size_t i = 0; i < 6; ++i) fuzz_check(mac[i] == pair_at(bytes, 2 * i), "each byte from its pair or 0");
    }
    delete[] line;
    return 0;
  }
  // The NVRAM text ends at its first NUL.
  const std::string text = bytes.substr(0, std::strlen(bytes.c_str()));
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  diag_mac_from_nvram_text(copy, mac);
  for (size_t i = 0; i < 6; ++i) fuzz_check(mac[i] == pair_at(text, 3 * i), "each byte from its pair or 0");
  delete[] copy;
  return 0;
}
