/*
 * Finds and runs host programs for the simulated board. sim_host_program searches PATH and then
 * the system folders, and sim_host_run executes what it finds through plat_exec_runner. When
 * nothing is found, sim_host_missing_line builds a message naming the Debian package from a fixed
 * table.
 */
#include "sim_host_tools.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

const char kSimSystemFolders[] = "/usr/local/sbin:/usr/sbin:/sbin";

namespace {

// Every host program the board runs, with the Debian package that brings
// it (scripts/install-deps.sh installs those a machine may lack).
const std::map<std::string, std::string>& packages() {
  static const std::map<std::string, std::string> m = {
      {"mkfs.vfat", "dosfstools"}, {"mkfs.ext3", "e2fsprogs"}, {"e2fsck", "e2fsprogs"}, {"genisoimage", "genisoimage"},
      {"xorriso", "xorriso"},      {"cp", "coreutils"},        {"head", "coreutils"},   {"tar", "tar"},
  };
  return m;
}

std::string base_name(const std::string& p) {
  const size_t s = p.rfind('/');
  // Paths are cut to their last component, so "/sbin/e2fsck" finds the same package as "e2fsck".
  return s == std::string::npos ? p : p.substr(s + 1);
}

}  // namespace

std::string sim_host_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  // With PATH unset or empty, only the system folders are searched; otherwise they are appended
  // after a colon.
  dirs += std::string(dirs.empty() ? "" : ":") + kSimSystemFolders;
  return plat_find_program(name, dirs);
}

std::string sim_host_package(const std::string& name) {
  const auto it = packages().find(base_name(name));
  return it == packages().end() ? "" : it->second;
}

std::string sim_host_missing_line(const std::string& name) {
  const std::string package = sim_host_package(name);
  std::string line = name + ": cannot run the host's " + name + " (not on PATH nor in " + kSimSystemFolders + ")";
  if (!package.empty()) line += ": install Debian's " + package + ", e.g. with scripts/install-deps.sh";
  return line;
}

int sim_host_run(const plat_argv& argv, std::string* output, bool map_paths, std::string* errors) {
  // An empty command is treated as a missing program (127), with no message.
  if (argv.empty()) return 127;
  plat_argv real = argv;
  // Only argv[0] is replaced by the found file; the messages below still use the name as it was
  // asked for.
  real[0] = sim_host_program(argv[0]);
  if (real[0].empty()) {
    std::fprintf(stderr, "%s\n", sim_host_missing_line(argv[0]).c_str());
    return 127;
  }
  plat_exec_runner runner(map_paths);
  const int rc = errors ? runner.run_keeping_errors(real, output, errors) : runner.run(real, output);
  // A negative result means the program could not be started, and errno is read at once for the
  // message.
  if (rc < 0) {
    std::fprintf(stderr, "%s: cannot run the host's %s: %s\n", argv[0].c_str(), real[0].c_str(), std::strerror(errno));
    return 127;
  }
  return rc;
}
