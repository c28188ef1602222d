/*
 * Answers the programs a firmware upgrade runs on the simulated board, and registers a control
 * command that drives the USB upgrade poster. When tar is the second program of a pipe, the first
 * program's output is written to a temporary file under the sandbox's /tmp, put in place of each
 * "-" argument, and removed once tar returns.
 */
#include "sim_upgrade_cmds.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "plat_board.h"
#include "plat_fs.h"
#include "sim_control.h"
#include "sim_host_tools.h"

namespace {

int run_mapped(const plat_argv& argv, std::string* output) { return sim_host_run(argv, output, true); }

// Writes bytes to a new file of the sandbox's /tmp; its host path, or "".
std::string stash(const std::string& bytes) {
  std::string path = plat_path("/tmp") + "/sim_tar_input.XXXXXX";
  // mkstemp fills in the XXXXXX of path itself, so the string must be writable.
  const int fd = ::mkstemp(&path[0]);
  if (fd < 0) return "";
  size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
  ::close(fd);
  // A short write leaves no file behind, so tar never reads a truncated archive.
  if (at != bytes.size()) {
    ::unlink(path.c_str());
    return "";
  }
  return path;
}

// tar: the archive "-" of a pipe is read from what the first program wrote.
int cmd_tar(const plat_argv& argv, std::string* output) {
  const std::string* piped = plat_recording_runner::piped_input();
  if (!piped) return run_mapped(argv, output);
  const std::string file = stash(*piped);
  if (file.empty()) return 2;
  plat_argv real = plat_map_argv(argv);
  // Starting at 1 keeps the program name; every later "-" becomes the stashed file.
  for (size_t i = 1; i < real.size(); ++i)
    if (real[i] == "-") real[i] = file;
  const int rc = sim_host_run(real, output);
  ::unlink(file.c_str());
  return rc;
}

int cmd_usb_upgrade(const std::vector<std::string>& args, std::string& out, std::string& err) {
  const bool check = args.size() == 1 && args[0] == "check";
  if (!args.empty() && !check) {
    err = "usage: usb-upgrade [check]";
    return -1;
  }
  // Zeroed so that a poster that writes nothing reads as empty, answering "version none".
  char text[40] = {};
  const int rc = plat_post_usb_upgrade(check ? 1 : 0, text);
  if (check)
    out += std::string("version ") + (rc == 0 && text[0] ? text : "none") + "\n";
  else
    out += "result " + std::to_string(rc) + "\n";
  // The poster's result goes into the answer text; the command itself succeeds.
  return 0;
}

}  // namespace

void sim_control_register_upgrade() {
  sim_control_register({"usb-upgrade", "[check]",
                        "the System Information screen's USB upgrade: the package version (check) or the upgrade",
                        cmd_usb_upgrade});
}

void sim_upgrade_install_commands(plat_recording_runner& runner) {
  runner.on("tar", cmd_tar);
  runner.on("head", run_mapped);
  runner.on_status("chown", 0);
}
