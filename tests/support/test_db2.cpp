/*
 * Byte-level tools for the record database tests: 32-bit words decoded and encoded little-endian,
 * a header read from or written to a host file, a dump made by an outside Python reader, and a
 * device held in memory. The device's read, write and size calls take one mutex, and the test sets
 * failure switches and inspects the bytes under that same mutex.
 */
#include "test_db2.h"
#include "test_dump.h"
#include "test_tools.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

uint32_t word_at(const uint8_t* p, int i) {
  p += 4 * i;
  // Byte 0 is the least significant, so the bytes 01 02 00 00 give 0x0201 = 513.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

std::string hex(const uint8_t* p, size_t n) { return test_hex(p, n); }

std::string db2_dump(const std::string& host_path) {
  return test_python("tests/dvrcore/storage/db/db2_dump.py", {host_path});
}

std::array<uint32_t, 8> header_words(const std::string& host_path) {
  std::array<uint32_t, 8> w{};
  std::ifstream in(host_path, std::ios::binary);
  uint8_t raw[32] = {};
  in.read(reinterpret_cast<char*>(raw), 32);
  for (int i = 0; i < 8; ++i) w[i] = word_at(raw, i);
  return w;
}

void write_db2(const std::string& host_path, const std::array<uint32_t, 8>& words, size_t tail) {
  std::string s;
  auto bytes = le_words<8>(words);
  s.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  s.append(tail, static_cast<char>(0xEE));
  std::ofstream out(host_path, std::ios::binary | std::ios::trunc);
  out << s;
}

ssize_t mem_disk::read(plat_dev_file& f, void* buf, size_t n) {
  std::lock_guard<std::mutex> g(lock);
  if (fail_reads) return -EIO;
  // A read at or past the end returns 0 bytes, like end of file.
  if (f.pos >= static_cast<off_t>(bytes.size())) return 0;
  // The copy stops at the end of the bytes: with 10 bytes, pos 8 and n 4, k is 2.
  size_t k = std::min(n, bytes.size() - static_cast<size_t>(f.pos));
  std::memcpy(buf, bytes.data() + f.pos, k);
  f.pos += static_cast<off_t>(k);
  return static_cast<ssize_t>(k);
}

ssize_t mem_disk::write(plat_dev_file& f, const void* buf, size_t n) {
  std::lock_guard<std::mutex> g(lock);
  // The refused offset is compared only with the position where a write begins, so a write that
  // starts earlier and runs across it succeeds.
  if (fail_writes || f.pos == refuse_offset) return -ENOSPC;
  // Writing past the end grows the buffer and zero-fills any gap between the old end and pos.
  if (bytes.size() < static_cast<size_t>(f.pos) + n) bytes.resize(static_cast<size_t>(f.pos) + n);
  std::memcpy(bytes.data() + f.pos, buf, n);
  write_log.push_back({static_cast<long long>(f.pos), n});
  f.pos += static_cast<off_t>(n);
  ++writes;
  return static_cast<ssize_t>(n);
}

off_t mem_disk::size(plat_dev_file&) {
  std::lock_guard<std::mutex> g(lock);
  // A claimed size lets a test report a large device while only a few bytes are held.
  return claimed_size >= 0 ? static_cast<off_t>(claimed_size) : static_cast<off_t>(bytes.size());
}
