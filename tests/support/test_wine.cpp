/*
 * Finds a usable Wine and Windows build, then runs the build's programs in the tree's shared Wine
 * prefix. spawn forks a child that sends its output to a log, changes to the given folder, adds
 * the extra environment and execs the program. Meanwhile the parent polls for the child's end and
 * kills it at the time limit. test_wine_prefix holds an exclusive flock on the prefix's lock file
 * for its lifetime and keeps one log per process id. When it ends, it stops the prefix's
 * wineserver before giving up the lock.
 */
#include "test_wine.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

const std::string kWinDir = std::string(DVR_BINARY_DIR) + "/win";
const char kWine32[] = "/usr/lib/wine/wine";
const char kWine64[] = "/usr/lib/wine/wine64";
const char kWineServer[] = "/usr/lib/wine/wineserver";

bool exists(const std::string& p) { return ::access(p.c_str(), F_OK) == 0; }

// Runs argv with extra environment and a current folder, its output
// appended to `log`; the exit status, or -1 when it did not end within
// `limit_s` (it is killed then).
int spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& cwd,
          const std::string& log, int limit_s) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // A failure before exec ends the child with 126 and a failed exec with 127; the parent returns
    // these as ordinary exit statuses.
    if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::unsetenv("DISPLAY");
    // putenv keeps pointers into these strings, which live in the child's copy of env until exec
    // replaces the process image.
    for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> v;
    for (const auto& a : argv) v.push_back(const_cast<char*>(a.c_str()));
    v.push_back(nullptr);
    ::execv(v[0], v.data());
    ::_exit(127);
  }
  if (pid < 0) return -1;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(limit_s);
  int ws = 0;
  // Polling with WNOHANG every 20 ms; a child ended by a signal gives -1.
  while (::waitpid(pid, &ws, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &ws, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
}

}  // namespace

bool test_wine_choose(test_wine* out, std::string* why) {
  // Running --version proves that the 32-bit half actually works, not only that it is installed.
  if (exists(kWine32) && spawn({kWine32, "--version"}, {}, "/", "/dev/null", 60) == 0) {
    *out = {kWine32, "i686", "syswow64", kWinDir + "/i686"};
  } else if (exists(kWine64)) {
    *out = {kWine64, "x86_64", "system32", kWinDir + "/x86_64"};
  } else {
    *why = "Wine is not installed (scripts/install-deps.sh)";
    return false;
  }
  if (!exists(out->build + "/codecinst.exe")) {
    *why = "no Windows " + out->arch + " build in this tree (the normal build makes one with g++-mingw-w64)";
    return false;
  }
  return true;
}

test_wine_prefix::test_wine_prefix(const test_wine& wine)
    : wine_(wine), prefix_(kWinDir + "/prefix"), log_(kWinDir + "/wine-" + std::to_string(::getpid()) + ".log") {
  std::filesystem::create_directories(kWinDir + "/home");
  lock_ = ::open((kWinDir + "/prefix.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // flock blocks until other test processes of the tree close their lock file; if the open fails,
  // the prefix is used without the lock.
  if (lock_ >= 0) ::flock(lock_, LOCK_EX);
  ::unlink(log_.c_str());
}

test_wine_prefix::~test_wine_prefix() {
  // Ending the prefix's Wine processes before the lock is closed keeps the next holder from
  // meeting them.
  spawn({kWineServer, "-k"}, {"WINEPREFIX=" + prefix_}, "/", log_, 60);
  ::unlink(log_.c_str());
  if (lock_ >= 0) ::close(lock_);
}

int test_wine_prefix::run(const std::string& exe, const std::string& cwd, int limit_s) {
  const std::vector<std::string> env = {"WINEPREFIX=" + prefix_, "WINELOADER=" + wine_.loader, "WINEDEBUG=-all",
                                        "HOME=" + kWinDir + "/home",
                                        // No Mono or Gecko installer, no desktop menu entries.
                                        "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d"};
  return spawn({wine_.loader, exe}, env, cwd, log_, limit_s);
}

std::string test_wine_prefix::system_folder() const { return prefix_ + "/drive_c/windows/" + wine_.sys_folder; }

std::string test_wine_prefix::log() const {
  std::ifstream in(log_);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
