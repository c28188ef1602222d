// Names as a USB stick's export folder may hold them (any bytes, up to 128
// names, one per line): the listing filter keeps only names that fit a slot
// and end in ".dat", and the proposed export name over the kept names, and
// over raw names that fill their slots without an end, is empty or eight
// digits; nothing is read past the last slot.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "main_conf_export_import.h"
#include "menu_export_import_testing.h"

namespace {

bool eight_digits_or_empty(const char* s) {
  const size_t n = strnlen(s, 13);
  if (n == 0) return true;
  if (n != 8) return false;
  for (size_t i = 0; i < n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

void propose(const std::vector<std::string>& names, const uint8_t* date) {
  // Exactly the slots: a read past the last one leaves the allocation.
  std::vector<char> slots(names.size() * EXIM_COMPARE_SLOT);
  for (size_t i = 0; i < names.size(); ++i)
    std::memcpy(&slots[i * EXIM_COMPARE_SLOT], names[i].data(), std::min<size_t>(names[i].size(), EXIM_COMPARE_SLOT));
  char out[13];
  std::memset(out, 0x55, sizeof out);
  exim_propose_name(slots.empty() ? nullptr : slots.data(), static_cast<int>(names.size()), 100 + date[0] % 38,
                    1 + date[1] % 12, 1 + date[2] % 31, out);
  fuzz_check(eight_digits_or_empty(out), "the proposal is empty or eight digits");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t* date = data;
  std::vector<std::string> raw, kept;
  std::string cur;
  for (size_t i = 3; i <= size && raw.size() < CONF_EXPORT_MAX_FILES; ++i) {
    if (i == size || data[i] == '\n') {
      raw.push_back(cur);
      cur.clear();
    } else if (cur.size() < 255) {
      cur.push_back(static_cast<char>(data[i]));
    }
  }
  for (const std::string& n : raw) {
    if (n.find('\0') != std::string::npos) continue;  // a directory entry's name has none
    if (!conf_export_name_listed(n.c_str())) continue;
    fuzz_check(n.size() <= 12 && n.size() > 4 && n.compare(n.size() - 4, 4, ".dat") == 0,
               "a listed name fits its slot");
    kept.push_back(n);
  }
  propose(kept, date);
  // Raw names padded to fill their slots, without an ending zero.
  for (std::string& n : raw) n.resize(EXIM_COMPARE_SLOT, '7');
  propose(raw, date);
  return 0;
}
