/*
 * Helpers that let tests run outside programs and talk to the board. test_run runs an argument
 * vector through plat_exec_runner and swaps a leading "python3" for /usr/bin/python3 when that
 * file is executable; test_python, test_dvrctl_script and the schedule writer all go through it.
 * test_dvrctl speaks the control socket's line protocol itself, and test_frame_hex and
 * test_wait_frame parse and poll its "frames" answer. test_write_schedule_hours patches in place
 * the settings file that test_write_settings has just written, so it needs that write first.
 * test_local_zone saves TZ, sets it and puts it back, calling tzset after each change.
 */
#include "test_tools.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "main_sysconf.h"
#include "main_sysconf_default.h"
#include "plat_fs.h"
#include "test_wait.h"

namespace {
// Debian's python3 when there is one: a python of its own earlier on the
// path (pyenv's shims, a virtual environment) lacks the packages Debian
// installed, and a shim can take seconds to start on a busy machine, which
// whole-program tests that ask the board for its clock cannot afford.
const char* python3() { return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }
}  // namespace

int test_run(const plat_argv& argv, std::string* out) {
  // Cleared before the run, so a reused string holds only this run's output, even when the program
  // cannot start.
  if (out) out->clear();
  // Only an exact "python3" is swapped; a path or "python3.11" runs as given.
  if (!argv.empty() && argv[0] == "python3") {
    plat_argv debian = argv;
    debian[0] = python3();
    return plat_exec_runner(false).run(debian, out);
  }
  return plat_exec_runner(false).run(argv, out);
}

namespace {
std::string run_python(const char* interpreter, const std::string& script, const plat_argv& args) {
  plat_argv argv = {interpreter, std::string(DVR_SOURCE_DIR) + "/" + script};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  const int rc = test_run(argv, &out);
  // The status is appended right after the output with no separator, so output "ok\n" and status 3
  // give "ok\nexit status 3", while output without a final newline runs into it.
  if (rc != 0) out += "exit status " + std::to_string(rc);
  return out;
}
}  // namespace

std::string test_python(const std::string& script, const plat_argv& args) {
  return run_python(python3(), script, args);
}

std::vector<std::string> test_lines(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) v.push_back(l);
  return v;
}

std::vector<std::string> test_names_ending(const std::string& host_folder, const std::string& suffix) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(host_folder.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      // The name must be strictly longer than the suffix: "x.ts" matches ".ts", but ".ts" itself
      // does not.
      if (n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
        names.push_back(n);
    }
    ::closedir(d);
  }
  // readdir gives no particular order; sorting makes the result the same from run to run.
  std::sort(names.begin(), names.end());
  return names;
}

int test_count(const std::string& text, const std::string& needle) {
  // With an empty needle, find would match at the same position forever, because the search moves
  // on by the needle's length.
  if (needle.empty()) return 0;
  int n = 0;
  // The search resumes after the end of each match, so "aaa" holds "aa" once.
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

std::vector<std::string> test_group_processes(pid_t pgid) {
  std::vector<std::string> found;
  DIR* proc = ::opendir("/proc");
  if (!proc) return found;
  while (const dirent* e = ::readdir(proc)) {
    // Process folders start with a digit 1-9; entries such as "self" are skipped.
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    // /proc/<pid>/stat: pid (command) state ppid pgrp ...; the command may
    // hold blanks and parentheses, so the fields are read after its last ')'.
    std::ifstream f(std::string("/proc/") + e->d_name + "/stat");
    std::string stat;
    // A process that ended after readdir gives no line and is skipped.
    if (!std::getline(f, stat)) continue;
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    long ppid = 0, group = 0;
    // For "12 (a b) S 1 12 ...", this reads state S, ppid 1 and group 12, and the entry becomes
    // "12 a b".
    if (!(rest >> state >> ppid >> group)) continue;
    if (group == pgid && state != 'Z')
      found.push_back(std::string(e->d_name) + " " + stat.substr(open + 1, close - open - 1));
  }
  ::closedir(proc);
  return found;
}

std::string test_dvrctl_script(const std::string& sock, const std::string& args, int* status) {
  plat_argv argv = {"python3", std::string(DVR_SOURCE_DIR) + "/scripts/dvrctl", "--socket", sock};
  std::istringstream words(args);
  // Words are split on blanks only; quotes are not honoured.
  for (std::string w; words >> w;) argv.push_back(w);
  std::string out;
  const int rc = test_run(argv, &out);
  if (status) *status = rc;
  return out;
}

std::string test_dvrctl(const std::string& sock, const std::string& args, int* status, int limit_s) {
  std::string out, line;
  std::istringstream words(args);
  // Words are joined by single blanks and the line ends in a newline, so "  frames   all " is sent
  // as "frames all\n".
  for (std::string w; words >> w;) line += (line.empty() ? "" : " ") + w;
  line += '\n';
  // The status stays 2 unless an "ok" or "error" line arrives; a failure to create the socket,
  // connect, send or read leaves it at 2.
  int rc = 2;
  const plat_fd sock_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int fd = sock_fd.get();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // A board that stops answering fails the call instead of hanging the test.
  const timeval limit{limit_s, 0};
  // sun_path must hold the path and its NUL, so a longer path gives status 2 without any attempt
  // to connect.
  if (fd >= 0 && sock.size() < sizeof addr.sun_path) {
    std::memcpy(addr.sun_path, sock.c_str(), sock.size() + 1);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    bool sent = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    for (size_t at = 0; sent && at < line.size();) {
      // MSG_NOSIGNAL makes a closed peer fail the send instead of raising SIGPIPE in the test
      // program.
      const ssize_t n = ::send(fd, line.data() + at, line.size() - at, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      sent = n > 0;
      if (sent) at += static_cast<size_t>(n);
    }
    std::string pending;
    char buf[4096];
    while (sent && rc == 2) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      pending.append(buf, static_cast<size_t>(n));
      // One read may bring several lines or only part of one; the unfinished tail waits in pending
      // for the next read. Lines after the first "ok" or "error" are ignored.
      for (size_t nl = pending.find('\n'); nl != std::string::npos && rc == 2; nl = pending.find('\n')) {
        const std::string answer = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        if (answer == "ok") {
          rc = 0;
        } else if (answer.rfind("error", 0) == 0) {
          std::fprintf(stderr, "%s\n", answer.c_str());
          rc = 1;
        } else {
          out += answer + "\n";
        }
      }
    }
  }
  if (rc == 2) std::fprintf(stderr, "dvrctl: no answer from the board at %s\n", sock.c_str());
  if (status) *status = rc;
  return out;
}

std::vector<std::string> test_frame_hex(const std::string& frames_answer) {
  std::vector<std::string> out;
  for (const std::string& line : test_lines(frames_answer)) {
    std::istringstream w(line);
    std::string seq, time, kind, len, hex;
    // Lines with fewer than five words, or whose third word is not "frame", are skipped.
    if (w >> seq >> time >> kind >> len >> hex && kind == "frame") out.push_back(hex);
  }
  return out;
}

bool test_wait_frame(const std::string& sock, const std::string& prefix) {
  return test_eventually(
      [&] {
        int status = 0;
        // Each poll opens a new connection; its status is not checked, so a failed call just
        // yields no frames for that poll.
        for (const std::string& f : test_frame_hex(test_dvrctl(sock, "frames", &status)))
          if (f.compare(0, prefix.size(), prefix) == 0) return true;
        return false;
      },
      std::chrono::seconds(60), std::chrono::milliseconds(100));
}

uint32_t test_encoders_on(const std::string& codec_report) {
  uint32_t mask = 0;
  int encoding = 0;
  for (const std::string& line : test_lines(codec_report)) {
    int ch = -1, on = 0;
    // sscanf returns 2 only when both numbers were read, and channels outside 0-15 are ignored;
    // "channel 3 on 1" sets mask 0x8.
    if (std::sscanf(line.c_str(), "channel %d on %d", &ch, &on) == 2 && on && ch >= 0 && ch < 16) mask |= 1u << ch;
    std::sscanf(line.c_str(), "encoding %d", &encoding);
  }
  // Without an "encoding" line with a nonzero value, the result is 0 whatever the channel lines
  // say.
  return encoding ? mask : 0;
}

test_local_zone::test_local_zone(const char* tz) {
  const char* old = std::getenv("TZ");
  // Whether TZ was set is kept apart from its value, so an unset TZ is unset again instead of
  // being set to empty.
  had_ = old != nullptr;
  if (had_) old_ = old;
  set(tz);
}

test_local_zone::~test_local_zone() {
  if (had_)
    ::setenv("TZ", old_.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

void test_local_zone::set(const char* tz) {
  ::setenv("TZ", tz, 1);
  ::tzset();
}

time_t test_local_time(int y, int mo, int d, int h, int mi, int s) {
  struct tm tm = {};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // -1 leaves mktime to decide summer time from the zone's rules.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

void test_write_settings(const std::string& root, const std::function<void(sysconf_record*)>& edit) {
  // Without settings copies the program would take the factory settings and
  // remove every binary copy, the separate schedule files too.
  static sysconf_record rec;
  load_default_sysconf(&rec);
  if (edit) edit(&rec);
  // The buffer is the record's full encoded size and zero-filled before sysconf_encode writes into
  // it.
  std::string data(SYSCONF_SIZE, '\0');
  sysconf_encode(rec, reinterpret_cast<uint8_t*>(&data[0]));
  // mkdir -p creates the missing parents; its status is not checked.
  test_run({"mkdir", "-p", root + "/mnt/hda1/etc"});
  std::ofstream(root + "/mnt/hda1/etc/sysconf.dat", std::ios::binary | std::ios::trunc) << data;
}

void test_write_record_schedule(const std::string& root, unsigned char cell) {
  test_write_settings(
      root, [cell](sysconf_record* c) { std::memset(c->m_schedule.sched, cell, sizeof c->m_schedule.sched); });
}

int test_write_schedule_hours(const std::string& root, const std::vector<int>& hours) {
  // The factory settings are written first, so the file has its full size and the patch below
  // lands inside an encoded record.
  test_write_settings(root, nullptr);
  // Cells for 16 cameras × 8 day kinds × 24 hours make 3072 bytes; hours {5} sets bytes 5, 29, 53,
  // ..., 173 for camera 0.
  const char* script =
      "import struct, sys\n"
      "cells = bytearray(16 * 8 * 24)\n"
      "for cam, hour in enumerate(int(h) for h in sys.argv[2:]):\n"
      "    for day in range(8):\n"
      "        cells[(cam * 8 + day) * 24 + hour] = 1\n"
      "with open(sys.argv[1], 'r+b') as f:\n"
      "    f.seek(3784)\n"
      "    f.write(struct.pack('3072B', *cells))\n";
  plat_argv argv = {"python3", "-c", script, root + "/mnt/hda1/etc/sysconf.dat"};
  for (int h : hours) argv.push_back(std::to_string(h));
  // Any nonzero status, or a failure to start python, becomes -1.
  return test_run(argv) == 0 ? 0 : -1;
}
