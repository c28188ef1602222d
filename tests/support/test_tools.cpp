#include "test_tools.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <sstream>

int test_run(const plat_argv& argv, std::string* out) {
  if (out) out->clear();
  return plat_exec_runner(false).run(argv, out);
}

namespace {
std::string run_python(const char* interpreter, const std::string& script, const plat_argv& args) {
  plat_argv argv = {interpreter, std::string(DVR_SOURCE_DIR) + "/" + script};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  const int rc = test_run(argv, &out);
  if (rc != 0) out += "exit status " + std::to_string(rc);
  return out;
}
}  // namespace

std::string test_python(const std::string& script, const plat_argv& args) {
  return run_python("python3", script, args);
}

std::string test_python_debian(const std::string& script, const plat_argv& args) {
  // A python of its own earlier on the path (pyenv, a virtual environment)
  // does not see the packages Debian installed.
  return run_python(::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3", script, args);
}

std::vector<std::string> test_lines(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) v.push_back(l);
  return v;
}

int test_count(const std::string& text, const std::string& needle) {
  if (needle.empty()) return 0;
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

std::string test_dvrctl(const std::string& sock, const std::string& args, int* status) {
  plat_argv argv = {"python3", std::string(DVR_SOURCE_DIR) + "/scripts/dvrctl", "--socket", sock};
  std::istringstream words(args);
  for (std::string w; words >> w;) argv.push_back(w);
  std::string out;
  const int rc = test_run(argv, &out);
  if (status) *status = rc;
  return out;
}

test_local_zone::test_local_zone(const char* tz) {
  const char* old = std::getenv("TZ");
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
