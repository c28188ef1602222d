// Helpers shared by the record database tests: key and data records in the
// system's little-endian word form, an independent reader (python3 struct),
// and a memory-backed "disk" whose reads and writes can be made to fail.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "plat_dev.h"

// A record made of little-endian 32-bit words.
template <size_t N>
std::array<uint8_t, 4 * N> le_words(const std::array<uint32_t, N>& w) {
  std::array<uint8_t, 4 * N> out{};
  for (size_t i = 0; i < N; ++i)
    for (int b = 0; b < 4; ++b) out[4 * i + b] = static_cast<uint8_t>(w[i] >> (8 * b));
  return out;
}
inline std::array<uint8_t, 8> key8(uint32_t s, uint32_t us) { return le_words<2>({s, us}); }
inline std::array<uint8_t, 4> key4(uint32_t n) { return le_words<1>({n}); }
inline std::array<uint8_t, 16> data16(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return le_words<4>({a, b, c, d});
}
inline std::array<uint8_t, 8> data8(uint32_t a, uint32_t b) { return le_words<2>({a, b}); }
uint32_t word_at(const uint8_t* p, int i);

std::string hex(const uint8_t* p, size_t n);
template <size_t N>
std::string hex(const std::array<uint8_t, N>& a) {
  return hex(a.data(), N);
}

// Output of tests/dvrcore/storage/db/db2_dump.py for a host path.
std::string db2_dump(const std::string& host_path);

// Raw header words of a host file (zeros when it is shorter).
std::array<uint32_t, 8> header_words(const std::string& host_path);
// Writes a 32-byte header (and `tail` bytes of 0xEE after it) to a host file.
void write_db2(const std::string& host_path, const std::array<uint32_t, 8>& words, size_t tail);

// A disk in memory, registered as a device so the engine's file calls reach it.
class mem_disk : public plat_device {
 public:
  ssize_t read(plat_dev_file& f, void* buf, size_t n) override;
  ssize_t write(plat_dev_file& f, const void* buf, size_t n) override;
  off_t size(plat_dev_file& f) override;

  std::mutex lock;
  std::vector<uint8_t> bytes;
  bool fail_writes = false;
  bool fail_reads = false;
  long long refuse_offset = -1;  // a write that begins there fails
  long long claimed_size = -1;   // size fstat reports when >= 0
  int writes = 0;
  std::vector<std::pair<long long, size_t>> write_log;  // offset and length of each write taken
};
