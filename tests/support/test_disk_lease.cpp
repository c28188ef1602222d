/*
 * Shares the free space among test processes through a text ledger of "pid id bytes" lines. The
 * ledger is read and rewritten whole under an exclusive flock, which a locked_ledger holds for one
 * scope. The constructor polls until its request fits beside the live leases and then appends its
 * line. The destructor rewrites the ledger without that line. Every read drops the lines of ended
 * processes, so they vanish at the next rewrite.
 */
#include "test_disk_lease.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

namespace {

std::string sandbox_parent() {
  const char* tmp = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp.
  return tmp && *tmp ? tmp : "/tmp";
}

struct lease_line {
  long pid;
  uint64_t id;
  uint64_t bytes;
};

// Signal 0 only probes whether the process exists. EPERM still means it exists, so only ESRCH
// counts as ended.
bool alive(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH; }

// The ledger's live leases (those of ended processes are dropped).
std::vector<lease_line> read_ledger(int fd) {
  std::string text;
  char buf[4096];
  ::lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  std::vector<lease_line> lines;
  std::istringstream in(text);
  lease_line l{};
  // Parsing stops at the first line that is not three numbers.
  while (in >> l.pid >> l.id >> l.bytes)
    if (alive(l.pid)) lines.push_back(l);
  return lines;
}

void write_ledger(int fd, const std::vector<lease_line>& lines) {
  std::string text;
  for (const lease_line& l : lines)
    text += std::to_string(l.pid) + " " + std::to_string(l.id) + " " + std::to_string(l.bytes) + "\n";
  // Truncating first means shorter new text leaves no tail of the old lines.
  if (::ftruncate(fd, 0) != 0) return;
  ::lseek(fd, 0, SEEK_SET);
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// The ledger, open and locked for as long as it lives.
class locked_ledger {
 public:
  explicit locked_ledger(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~locked_ledger() {
    if (fd_ >= 0) ::close(fd_);  // also unlocks
  }
  locked_ledger(const locked_ledger&) = delete;
  locked_ledger& operator=(const locked_ledger&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Ids tell apart the leases of one process, which may hold several at once; the pid alone could
// not.
std::atomic<uint64_t> s_next_id{1};

}  // namespace

uint64_t test_disk_lease::free_bytes() {
  struct statvfs st;
  if (::statvfs(sandbox_parent().c_str(), &st) != 0) return 0;
  return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

test_disk_lease::test_disk_lease(uint64_t bytes)
    : ledger_(sandbox_parent() + "/dvrtest-disk-leases"), id_(s_next_id++) {
  bool told = false;
  for (;;) {
    {
      locked_ledger ledger(ledger_);
      if (ledger.fd() < 0) return;  // no ledger: run unmanaged
      std::vector<lease_line> lines = read_ledger(ledger.fd());
      uint64_t claimed = 0;
      for (const lease_line& l : lines) claimed += l.bytes;
      const uint64_t free = free_bytes();
      // With no live lease the request is granted even when it exceeds the free space. The free >
      // claimed test keeps the unsigned subtraction from wrapping. For example, with 10 GiB free
      // and 4 GiB claimed, a 5 GiB request fits because 6 ≥ 5.
      if (lines.empty() || (free > claimed && free - claimed >= bytes)) {
        if (lines.empty() && free < bytes)
          std::fprintf(stderr, "test_disk_lease: %llu MiB wanted, only %llu MiB free\n",
                       static_cast<unsigned long long>(bytes >> 20), static_cast<unsigned long long>(free >> 20));
        lines.push_back({static_cast<long>(::getpid()), id_, bytes});
        write_ledger(ledger.fd(), lines);
        return;
      }
      if (!told) {
        std::fprintf(stderr, "test_disk_lease: waiting for %llu MiB (%llu MiB free, %llu MiB leased)\n",
                     static_cast<unsigned long long>(bytes >> 20), static_cast<unsigned long long>(free >> 20),
                     static_cast<unsigned long long>(claimed >> 20));
        told = true;
      }
    }
    // The sleep comes after the inner block closes, so the lock is released while waiting and
    // other processes can grant and end leases.
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

test_disk_lease::~test_disk_lease() {
  locked_ledger ledger(ledger_);
  if (ledger.fd() < 0) return;
  std::vector<lease_line> lines = read_ledger(ledger.fd());
  std::vector<lease_line> kept;
  for (const lease_line& l : lines)
    if (l.pid != static_cast<long>(::getpid()) || l.id != id_) kept.push_back(l);
  write_ledger(ledger.fd(), kept);
}
