// Outside tools from tests: programs run as argument vectors (no shell) and
// the project's python3 checkers of the source tree.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "plat_cmd.h"

// Runs a program to its end; its exit status (-1 when it could not start).
// Its standard output goes to `out` (cleared first) when given.
int test_run(const plat_argv& argv, std::string* out = nullptr);

// Runs python3 on `script` (a path relative to the source tree) with `args`;
// its standard output, followed by "exit status <n>" when it failed.  Here
// and in test_run, "python3" is Debian's interpreter (/usr/bin/python3)
// where it exists: it has Debian's python packages (python3-pil).
std::string test_python(const std::string& script, const plat_argv& args);

// The non-empty lines of a text, without their newlines.
std::vector<std::string> test_lines(const std::string& text);

// The names in a host folder that end in `suffix`, sorted (none when the
// folder cannot be read).
std::vector<std::string> test_names_ending(const std::string& host_folder, const std::string& suffix);

// How often `needle` occurs in `text` (non-overlapping).
int test_count(const std::string& text, const std::string& needle);

// The processes of process group `pgid` that have not ended (a zombie,
// ended but not yet collected, is not counted), as "pid command" lines.
std::vector<std::string> test_group_processes(pid_t pgid);

// One command of the board's control socket `sock` (the words of `args`),
// spoken as the operator's client (scripts/dvrctl) speaks it, without
// starting a program: the answer's lines, and the client's exit status (0
// "ok", 1 "error ...", printed on standard error, 2 no answer within
// `limit_s` seconds).
std::string test_dvrctl(const std::string& sock, const std::string& args, int* status, int limit_s = 60);

// The same through the operator's client itself (scripts/dvrctl): its
// standard output, and its exit status.
std::string test_dvrctl_script(const std::string& sock, const std::string& args, int* status);

// Channels whose encoder is on in the board's codec report (dvrctl codec:
// lines "channel <n> on <0|1> ..."), 0 while the chip does not encode
// ("encoding 0").
uint32_t test_encoders_on(const std::string& codec_report);

// The microcontroller frames of a "frames" answer (lines "<n> <time> frame
// <len> <hex>"), each as its hex bytes, in order.
std::vector<std::string> test_frame_hex(const std::string& frames_answer);

// Waits (at most a minute) until the board's frame log (control socket
// `sock`) holds a frame whose hex begins with `prefix`.
bool test_wait_frame(const std::string& sock, const std::string& prefix);

// Pins the local time zone (a TZ value such as "CET-1CEST,M3.5.0,M10.5.0/3")
// for its lifetime; the earlier zone comes back at the end.
class test_local_zone {
 public:
  explicit test_local_zone(const char* tz);
  ~test_local_zone();
  test_local_zone(const test_local_zone&) = delete;
  test_local_zone& operator=(const test_local_zone&) = delete;
  void set(const char* tz);

 private:
  bool had_ = false;
  std::string old_;
};

// Seconds since 1970 of a local date and time (month 1-12) in the zone in
// force (see test_local_zone), summer time as the zone says.
time_t test_local_time(int y, int mo, int d, int h, int mi = 0, int s = 0);

// Writes the first disk's settings copy of the sandbox at `root` before the
// program's start ("/mnt/hda1/etc/sysconf.dat"), which the program loads in
// place of the factory settings: the factory settings as `edit` changes
// them.
struct sysconf_record;
void test_write_settings(const std::string& root, const std::function<void(sysconf_record*)>& edit);
// The same with every camera's schedule cell at every hour and day kind set
// to `cell` (1: recording continuously).
void test_write_record_schedule(const std::string& root, unsigned char cell);
// The same with a record schedule of one hour per camera: camera i (0-based)
// records at hour `hours[i]` of every day kind, the cameras beyond the list
// never.  The cells ([camera][day kind][hour] bytes at offset 3784 of the
// record) are written with python struct, not the program's own encoder.
// Returns 0, -1 when python3 failed.
int test_write_schedule_hours(const std::string& root, const std::vector<int>& hours);
