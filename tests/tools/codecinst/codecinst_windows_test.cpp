// codecinst as Windows runs it: the mingw-w64 build's form (a 32-bit console
// program importing from KERNEL32, USER32 and ole32 only), and the program
// itself under Wine installing the stand-in filters from a medium folder
// into the system folder of a Wine prefix under the build tree.
// Where this machine runs no 32-bit programs, Wine runs the 64-bit build of
// the same sources (test_wine.h).
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wine.h"

namespace fs = std::filesystem;

namespace {

const std::string kWinDir = std::string(DVR_BINARY_DIR) + "/win";
const char kMarker[] = "vdecflt.registered";

bool exists(const std::string& p) { return ::access(p.c_str(), F_OK) == 0; }

std::string objdump_p(const std::string& arch, const std::string& file) {
  std::string out;
  test_run({arch + "-w64-mingw32-objdump", "-p", file}, &out);
  return out;
}

TEST(CodecinstWindows, A32BitConsoleProgramImportingKernelUserOleOnly) {
  const std::string exe = kWinDir + "/i686/codecinst.exe";
  if (!exists(exe))
    GTEST_SKIP() << "no Windows build in this tree (the normal build makes one with g++-mingw-w64-i686)";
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

TEST(CodecinstWindows, ANewSandboxCarriesTheProgramAndTheStandInFilter) {
  const std::string build = kWinDir + "/i686";
  if (!exists(build + "/codecinst.exe"))
    GTEST_SKIP() << "no Windows build in this tree (the normal build makes one with g++-mingw-w64-i686)";
  test_sandbox sb(false);
  const std::string program = test_sandbox::read_file(sb.host("/root/utils/codecinst.exe"));
  EXPECT_FALSE(program.empty());
  EXPECT_EQ(program, test_sandbox::read_file(build + "/codecinst.exe"));
  EXPECT_EQ(test_sandbox::read_file(sb.host("/root/utils/vdecflt.ax")), test_sandbox::read_file(build + "/vdecflt.ax"));
}

TEST(CodecinstWindows, UnderWineItInstallsTheFilterBesideIt) {
  test_wine wine;
  std::string why;
  if (!test_wine_choose(&wine, &why)) GTEST_SKIP() << why;
  if (wine.arch != "i686")
    std::printf("this machine does not run Wine's 32-bit half: the 64-bit build runs under wine64\n");
  test_wine_prefix prefix(wine);

  test_sandbox scratch(false);  // a temporary folder for the medium and the current folder
  const std::string medium = scratch.host("/medium");
  const std::string elsewhere = scratch.host("/elsewhere");
  for (const auto& d : {medium, elsewhere}) fs::create_directories(d);
  fs::copy_file(wine.build + "/codecinst.exe", medium + "/codecinst.exe");
  const std::string sys = prefix.system_folder();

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
    if (*r.on_medium) fs::copy_file(wine.build + "/" + r.on_medium, medium + "/vdecflt.ax");
    fs::copy_file(wine.build + "/" + r.planted, elsewhere + "/vdecflt.ax", fs::copy_options::overwrite_existing);
    if (r.clean) ::unlink((sys + "/vdecflt.ax").c_str());
    ::unlink((sys + "/" + kMarker).c_str());

    EXPECT_EQ(prefix.run(medium + "/codecinst.exe", elsewhere), r.status) << prefix.log();
    EXPECT_EQ(test_sandbox::read_file(sys + "/vdecflt.ax"), test_sandbox::read_file(wine.build + "/" + r.installed));
    EXPECT_EQ(test_sandbox::read_file(sys + "/" + kMarker), r.marker ? "DllRegisterServer ran\r\n" : "");
  }
}

}  // namespace
