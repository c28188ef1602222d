// codecinst as Windows runs it: the mingw-w64 build's form (a 32-bit console
// program importing from KERNEL32, USER32 and ole32 only), and the program
// itself under Wine installing the stand-in filters from a medium folder
// into the system folder of a Wine prefix under the build tree.
//
// Debian's Wine runs 32-bit programs with its i386 half (wine32), which
// needs a machine whose kernel runs 32-bit programs.  Where it cannot, the
// runs use the 64-bit build of the same sources under wine64 (and say so).
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"

namespace fs = std::filesystem;

namespace {

const std::string kWinDir = std::string(DVR_BINARY_DIR) + "/win";
const char kWine32[] = "/usr/lib/wine/wine";
const char kWine64[] = "/usr/lib/wine/wine64";
const char kWineServer[] = "/usr/lib/wine/wineserver";
const char kMarker[] = "vdecflt.registered";

bool exists(const std::string& p) { return ::access(p.c_str(), F_OK) == 0; }

// Runs argv with extra environment and a current folder, its output into
// `log`; the exit status, or -1 when it did not end within `limit_s`.
int spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& cwd,
          const std::string& log, int limit_s) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::unsetenv("DISPLAY");  // no X server: Wine shows no box and goes on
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

// Which Wine and which build: the 32-bit program where this machine runs
// Wine's 32-bit half.
struct wine_choice {
  std::string loader;
  std::string arch;        // build folder: i686 or x86_64
  std::string sys_folder;  // the system folder of such a program in a 64-bit prefix
};
bool choose_wine(wine_choice* out, std::string* why) {
  if (exists(kWine32) && spawn({kWine32, "--version"}, {}, "/", "/dev/null", 60) == 0) {
    *out = {kWine32, "i686", "syswow64"};
    return true;
  }
  if (exists(kWine64)) {
    *out = {kWine64, "x86_64", "system32"};
    return true;
  }
  *why = "Wine is not installed (scripts/install-deps.sh)";
  return false;
}

std::string objdump_p(const std::string& arch, const std::string& file) {
  std::string out;
  test_run({arch + "-w64-mingw32-objdump", "-p", file}, &out);
  return out;
}

TEST(CodecinstWindows, A32BitConsoleProgramImportingKernelUserOleOnly) {
  const std::string exe = kWinDir + "/i686/codecinst.exe";
  if (!exists(exe)) GTEST_SKIP() << "no Windows build (g++-mingw-w64-i686 missing)";
  DVR_REQUIRE_HOST_TOOL("i686-w64-mingw32-objdump");
  const std::string p = objdump_p("i686", exe);
  EXPECT_NE(p.find("file format pei-i386"), std::string::npos) << p;
  EXPECT_NE(p.find("Subsystem\t\t00000003\t(Windows CUI)"), std::string::npos) << p;
  std::set<std::string> dlls;
  for (const std::string& line : test_lines(p)) {
    const size_t at = line.find("DLL Name: ");
    if (at != std::string::npos) dlls.insert(line.substr(at + 10));
  }
  EXPECT_EQ(dlls, (std::set<std::string>{"KERNEL32.dll", "USER32.dll", "ole32.dll"}));
  // The stand-in filter exports its registration under its plain name.
  const std::string filter = objdump_p("i686", kWinDir + "/i686/vdecflt.ax");
  EXPECT_NE(filter.find("] DllRegisterServer\n"), std::string::npos) << filter;
  EXPECT_EQ(objdump_p("i686", kWinDir + "/i686/vdecflt_noexport.ax").find("DllRegisterServer"), std::string::npos);
}

TEST(CodecinstWindows, UnderWineItInstallsTheFilterBesideIt) {
  wine_choice wine;
  std::string why;
  if (!choose_wine(&wine, &why)) GTEST_SKIP() << why;
  const std::string build = kWinDir + "/" + wine.arch;
  if (!exists(build + "/codecinst.exe")) GTEST_SKIP() << "no Windows " << wine.arch << " build (g++-mingw-w64)";
  if (wine.arch != "i686")
    std::printf("this machine does not run Wine's 32-bit half: the 64-bit build runs under wine64\n");

  // One prefix per build tree, made on first use; the Wine runs of the tree
  // take turns on it.
  const std::string prefix = kWinDir + "/prefix";
  const int lock = ::open((kWinDir + "/prefix.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  struct unlock {
    int fd;
    ~unlock() { ::close(fd); }
  } unlock_at_end{lock};

  test_sandbox scratch(false);  // a temporary folder for the medium and the current folder
  const std::string medium = scratch.host("/medium");
  const std::string elsewhere = scratch.host("/elsewhere");
  const std::string home = kWinDir + "/home";
  for (const auto& d : {medium, elsewhere, home}) fs::create_directories(d);
  fs::copy_file(build + "/codecinst.exe", medium + "/codecinst.exe");
  const std::vector<std::string> env = {
      "WINEPREFIX=" + prefix, "WINELOADER=" + wine.loader, "WINEDEBUG=-all", "HOME=" + home,
      // No Mono or Gecko installer, no desktop menu entries.
      "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d"};
  const std::string log = scratch.host("/wine.log");
  const std::string sys = prefix + "/drive_c/windows/" + wine.sys_folder;

  struct row {
    const char* on_medium;  // "" = no filter on the medium
    const char* planted;    // a filter in the current folder, which must not be used
    bool clean;             // the system folder holds no copy before
    int status;
    const char* installed;  // what the system folder holds after
    bool marker;
  };
  const row rows[] = {
      {"vdecflt.ax", "vdecflt_noexport.ax", true, 1, "vdecflt.ax", true},
      {"vdecflt_fail.ax", "vdecflt.ax", true, 0, "vdecflt_fail.ax", false},
      {"vdecflt_noexport.ax", "vdecflt.ax", true, 0, "vdecflt_noexport.ax", false},
      // Nothing on the medium: the older copy left by the run before is not
      // registered.
      {"", "vdecflt.ax", false, 0, "vdecflt_noexport.ax", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string("medium: ") + r.on_medium + ", planted: " + r.planted);
    ::unlink((medium + "/vdecflt.ax").c_str());
    if (*r.on_medium) fs::copy_file(build + "/" + r.on_medium, medium + "/vdecflt.ax");
    fs::copy_file(build + "/" + r.planted, elsewhere + "/vdecflt.ax", fs::copy_options::overwrite_existing);
    if (r.clean) ::unlink((sys + "/vdecflt.ax").c_str());
    ::unlink((sys + "/" + kMarker).c_str());

    const int status = spawn({wine.loader, medium + "/codecinst.exe"}, env, elsewhere, log, 300);
    EXPECT_EQ(status, r.status) << test_sandbox::read_file(log);
    EXPECT_EQ(test_sandbox::read_file(sys + "/vdecflt.ax"), test_sandbox::read_file(build + "/" + r.installed));
    EXPECT_EQ(test_sandbox::read_file(sys + "/" + kMarker), r.marker ? "DllRegisterServer ran\r\n" : "");
  }
  // The prefix's Wine processes end with the test.
  spawn({kWineServer, "-k"}, env, "/", log, 60);
}

}  // namespace
