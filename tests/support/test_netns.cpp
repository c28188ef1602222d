/*
 * Runs the test program again inside new network, process and mount namespaces and lets the re-run
 * tests recognise that they are inside. Availability is checked first: host build, root, the three
 * tools, and a trial unshare that runs true. The parent hands the child an environment flag and
 * ns_init.py becomes the namespace's first process; the inside check needs both.
 */
#include "test_netns.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "test_target.h"
#include "test_tools.h"

namespace {

std::string read_link(const char* path) {
  char buf[256];
  // readlink does not terminate the text, so its returned length builds the string; a failure
  // gives an empty string.
  const ssize_t n = ::readlink(path, buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// --fork makes the command a child of unshare so it becomes the first process of the new process
// namespace, and --mount-proc remounts /proc to show that namespace.
plat_argv base_argv() { return {"unshare", "--net", "--pid", "--mount", "--fork", "--mount-proc"}; }

}  // namespace

std::string test_namespaces_unavailable() {
  if (test_emulated()) return "runs in the host builds only";
  if (::geteuid() != 0) return "making network namespaces needs root";
  for (const char* tool : {"unshare", "ip", "python3"}) {
    std::string why;
    if (!test_host_tool(tool, &why)) return why;
  }
  plat_argv probe = base_argv();
  probe.push_back("true");
  if (test_run(probe) != 0) return "network, process and mount namespaces cannot be made here";
  return "";
}

int test_run_in_namespaces(const std::string& filter, const char* var, std::string* out) {
  plat_argv argv = base_argv();
  const plat_argv inside = {"python3",
                            std::string(DVR_SOURCE_DIR) + "/tests/dvrcore/net/ns_init.py",
                            read_link("/proc/self/ns/net"),
                            read_link("/proc/self/ns/mnt"),
                            read_link("/proc/self/exe"),
                            "--gtest_filter=" + filter,
                            "--gtest_also_run_disabled_tests"};
  argv.insert(argv.end(), inside.begin(), inside.end());
  ::setenv(var, "1", 1);
  const int rc = test_run(argv, out);
  ::unsetenv(var);
  return rc;
}

bool test_inside_namespaces(const char* var) {
  const char* v = std::getenv(var);
  if (!v || std::string(v) != "1" || ::getppid() != 1) return false;
  std::ifstream cmd("/proc/1/cmdline");
  const std::string text((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
  return text.find("ns_init.py") != std::string::npos;
}
