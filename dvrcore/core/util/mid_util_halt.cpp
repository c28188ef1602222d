/*
 * halt_program ends the program after writing why to stderr. For codes outside the reboot and
 * power-off range, it also writes a record file under /root/error named by code, source and line.
 * kill_process looks up a named program's process ids with pidof and sends each kill -9.
 */
#include "mid_util_halt.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mid_util_trace.h"
#include "plat_cmd.h"
#include "plat_exit.h"
#include "plat_fs.h"

void halt_program(int code, const char* file, int line, const char* text) {
  const char* source = dvr_base_name(file ? file : "");
  std::fprintf(stderr, "halt_program(%d) %s[%d] %s\n", code, source, line, text ? text : "");
  // These codes exit at once, with no record file and no reboot.
  if (code == HALT_REBOOT || (code >= HALT_POWER_OFF && code <= HALT_SERVICE)) plat_exit(code);

  char record[256];
  std::snprintf(record, sizeof record, "/root/error/%03d_%s[%d]", code, source, line);
  if (plat_file f{plat_fopen(record, "w+")}; f.ok() && text) std::fputs(text, f.get());
  // The exit below follows whether or not the reboot command could be run.
  if (code == HALT_PLAY_CODEC_ERROR) {
    std::printf("reboot soon... HALT_PLAY_CODEC_ERROR\n");
    if (plat_run({"reboot"}) != 0) std::fprintf(stderr, "reboot could not be run\n");
  }
  plat_exit(code);
}

int kill_process(const char* name) {
  TRACE("killing process [%s] .\n", name);
  const plat_argv pidof = {"pidof", name};
  std::string out;
  const int status = plat_run(pidof, &out);
  if (status < 0) {
    TRACE("popen(%s) error(%d)\n", plat_argv_text(pidof).c_str(), errno);
    return status;
  }
  // One line of at most 31 characters, as it has always been read.
  std::string line = out.substr(
      0, std::min(out.find('\n') == std::string::npos ? out.size() : out.find('\n') + 1, static_cast<size_t>(31)));
  if (line.empty()) {
    TRACE("Can't get pid of %s\n", name);
    return status;
  }
  TRACE("Deleted PID = %s : Len = %d\n", line.c_str(), static_cast<int>(line.size()));
  // A one-character line, such as a lone newline, holds no usable id.
  if (line.size() == 1) return status;

  const size_t end = line.find('\n');
  const std::string ids = line.substr(0, end);
  size_t pos = 0;
  // At most 10 non-empty words are taken. Runs of blanks give empty words, which neither count nor
  // stop the loop.
  for (int n = 0; n < 10 && pos < ids.size();) {
    const size_t blank = ids.find(' ', pos);
    const std::string word = ids.substr(pos, blank == std::string::npos ? std::string::npos : blank - pos);
    pos = blank == std::string::npos ? ids.size() : blank + 1;
    if (word.empty()) continue;
    ++n;
    // Only a plain positive process id is signalled: 0 or a negative number
    // would reach a whole process group or every process.
    bool digits = word.size() <= 9;
    for (char c : word) digits = digits && std::isdigit(static_cast<unsigned char>(c));
    // Example: "12a" is not all digits and becomes 0, so it is skipped like "0".
    const int pid = digits ? std::atoi(word.c_str()) : 0;
    if (pid <= 0) continue;
    TRACE("The Pid of %s pid = %d\n", name, pid);
    if (plat_run({"kill", "-9", std::to_string(pid)}) != 0) TRACE("kill -9 %d failed\n", pid);
  }
  // The pidof status is returned whatever the kills did.
  return status;
}
