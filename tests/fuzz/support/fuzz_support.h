// Helpers of the fuzz targets (tests/fuzz/<target>/<target>_fuzz.cpp).
//
// A target defines LLVMFuzzerTestOneInput(data, size): it splits the input
// with fuzz_input into the parameters and the bytes it feeds to the code
// under test, runs that code, and calls fuzz_check() on every property that
// must hold for any input.  It must not keep state from one input to the
// next (files it wrote are removed, handles closed).  Board paths map under a
// scratch root made once per process (fuzz_root()), with a first disk at
// /mnt/hda1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Reads an input front to back; past its end every value is 0 and every
// string empty, so a short input is still a valid one.
class fuzz_input {
 public:
  fuzz_input(const uint8_t* data, size_t size) : p_(data), n_(size) {}
  size_t left() const { return n_; }
  uint8_t u8();
  uint16_t u16();  // little-endian
  uint32_t u32();  // little-endian
  // A value from 0 to n - 1 (n > 0).
  uint32_t below(uint32_t n) { return u32() % n; }
  // Up to n bytes.
  std::string bytes(size_t n);
  // Bytes of a length read first as a 16-bit value, cut to `max`.
  std::string chunk(size_t max);
  // Everything not read yet.
  std::string rest();

 private:
  const uint8_t* p_;
  size_t n_;
};

// Makes the scratch root (once) and returns it; every call after the first
// also empties /mnt/hda1 of what the previous input left.
const std::string& fuzz_root();

// Writes bytes to a board path (created or replaced).
void fuzz_write_file(const char* board_path, const std::string& bytes);

// Stops the process with a message when a property does not hold: the
// fuzzer keeps the input that did it.
void fuzz_check(bool ok, const char* what);

// Makes `n` connected clients: each is a socket pair whose one end `take`
// gets with the peer address 127.0.0.1 (the code under test owns it from
// then on); the other ends, the clients' own, in order.  Fewer when a pair
// cannot be made.
struct sockaddr_in;
std::vector<int> fuzz_make_clients(int n, void (*take)(int sock, const struct sockaddr_in* peer));

// Feeds the rest of the input to connected clients: records {client byte
// (taken modulo the number of clients), chunk of at most max_chunk bytes}
// are each sent to that client's end in `far`, then `serve` runs and every
// client's end is drained of what came back (so a client never blocks the
// code under test).
void fuzz_feed_clients(fuzz_input& in, const std::vector<int>& far, size_t max_chunk, void (*serve)());
