/*
 * Helpers shared by the fuzz targets. fuzz_input hands out the input's bytes front to back.
 * fuzz_root makes one scratch root per process that board paths map under, and on each later call
 * empties /mnt/hda1 and remakes its etc, log and cdbackup folders. fuzz_make_clients opens the
 * socket pairs that fuzz_feed_clients then writes to and drains between serve() calls.
 */
#include "fuzz_support.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "mid_util_first_hdd.h"
#include "plat_fs.h"

uint8_t fuzz_input::u8() {
  // An exhausted input returns 0 without moving, so u16() and u32() near the end fill their high
  // bytes with zeros.
  if (n_ == 0) return 0;
  --n_;
  return *p_++;
}

uint16_t fuzz_input::u16() {
  const uint16_t lo = u8();
  // The low byte is read first, so the bytes 0x34 0x12 give 0x1234.
  return static_cast<uint16_t>(lo | u8() << 8);
}

uint32_t fuzz_input::u32() {
  const uint32_t lo = u16();
  return lo | static_cast<uint32_t>(u16()) << 16;
}

std::string fuzz_input::bytes(size_t n) {
  if (n > n_) n = n_;
  std::string s(reinterpret_cast<const char*>(p_), n);
  p_ += n;
  n_ -= n;
  return s;
}

std::string fuzz_input::chunk(size_t max) {
  // The two length bytes are taken even when max is 0; a length of 0x0400 with max 256 takes 256
  // bytes and leaves the rest for later reads.
  size_t n = u16();
  return bytes(n < max ? n : max);
}

std::string fuzz_input::rest() { return bytes(n_); }

namespace {

std::string s_root;

void remove_root() {
  // The root is cleared first so that s_root, already a host path, is not mapped under itself.
  plat_set_root("");
  plat_remove_all(s_root.c_str());
}

// Removes every file of a board folder (the folder stays).
void empty_folder(const char* board_path) {
  plat_dir d(plat_opendir(board_path));
  if (!d) return;
  while (struct dirent* e = ::readdir(d.get())) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    const std::string p = std::string(board_path) + "/" + e->d_name;
    plat_remove_all(p.c_str());
  }
}

}  // namespace

const std::string& fuzz_root() {
  if (!s_root.empty()) {
    empty_folder("/mnt/hda1");
    for (const char* f : {"/mnt/hda1/etc", "/mnt/hda1/log", "/mnt/hda1/cdbackup"}) plat_mkdirs(f, 0755);
    return s_root;
  }
  // Memory-backed when the machine has it: each input writes files.
  const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string tmpl = std::string(base) + "/dvrfuzz.XXXXXX";
  if (!::mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  s_root = tmpl;
  plat_set_root(s_root);
  std::atexit(remove_root);
  plat_mkdirs("/root", 0755);
  plat_mkdirs("/mnt/hda1", 0755);
  // first_hdd_init runs only after this file exists.
  fuzz_write_file("/root/first_hdd", "/mnt/hda\n");
  first_hdd_init();
  return s_root;
}

void fuzz_write_file(const char* board_path, const std::string& bytes) {
  plat_fd fd(plat_open(board_path, O_WRONLY | O_CREAT | O_TRUNC, 0600));
  if (!fd.ok() || plat_write(fd.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    std::perror(board_path);
    std::abort();
  }
}

void fuzz_check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

void fuzz_feed_clients(fuzz_input& in, const std::vector<int>& far, size_t max_chunk, void (*serve)()) {
  if (far.empty()) return;
  while (in.left() > 0) {
    // A byte of 7 with 3 clients picks client 1.
    const size_t k = in.u8() % far.size();
    const std::string chunk = in.chunk(max_chunk);
    if (!chunk.empty()) ::send(far[k], chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    serve();
    char sink[4096];
    for (int fd : far)
      while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
      }
  }
}

std::vector<int> fuzz_make_clients(int n, void (*take)(int sock, const struct sockaddr_in* peer)) {
  std::vector<int> far;
  for (int i = 0; i < n; ++i) {
    int sv[2];
    // The loop stops at the first failed pair, so fewer than n ends may come back.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) break;
    struct sockaddr_in peer = {};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    take(sv[0], &peer);
    far.push_back(sv[1]);
  }
  return far;
}
