/*
 * Reads back what the whole-program backup tests check, from captured text: the storage trace's id
 * words in the recorder output, the per-camera times that bu_check.py's "times" prints for a
 * stream file, and message 128 among the backup's posted messages. Each function walks the lines
 * from test_lines.
 */
#include "backup_program_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "test_tools.h"

std::string storage_device_words(const std::string& output, const std::string& node) {
  // Packs the node's first three characters into one word; for "hda" that is 'h'<<16 | 'd'<<8 |
  // 'a'.
  const unsigned letters = static_cast<unsigned>(node[0]) << 16 | static_cast<unsigned>(node[1]) << 8 | node[2];
  for (const std::string& l : test_lines(output)) {
    unsigned w0, w1, w2;
    const size_t at = l.find("deivce_info: [0:");
    // Only the trace line whose word 2 equals those letters counts, so other devices' lines are
    // skipped.
    if (at != std::string::npos && std::sscanf(l.c_str() + at, "deivce_info: [0:%x][1:%x][2:%x]", &w0, &w1, &w2) == 3 &&
        w2 == letters) {
      char b[64];
      std::snprintf(b, sizeof b, "0x%x,0x%x,0x%x", w0, w1, w2);
      return b;
    }
  }
  ADD_FAILURE() << "no id of " << node << " in the output";
  return "0,0,0";
}

std::map<int, std::pair<uint32_t, uint32_t>> backup_recorded_times(const std::string& stream) {
  std::map<int, std::pair<uint32_t, uint32_t>> out;
  // A camera printed twice keeps its last line's times.
  for (const std::string& l : test_lines(test_python("tests/dvrcore/backup/bu_check.py", {"times", stream}))) {
    int ch;
    unsigned first, last;
    if (std::sscanf(l.c_str(), "%d %u %u", &ch, &first, &last) == 3) out[ch] = {first, last};
  }
  return out;
}

bool backup_result(const std::string& messages, unsigned* p1) {
  for (const std::string& l : test_lines(messages)) {
    unsigned long long n;
    double t;
    unsigned id = 0, v = 0;
    // Lines with fewer than four numbers or another id are skipped; the first message 128 gives
    // p1.
    if (std::sscanf(l.c_str(), "%llu %lf %u %u", &n, &t, &id, &v) == 4 && id == 128) {
      *p1 = v;
      return true;
    }
  }
  return false;
}
