// The project's Windows programs (tools/codecinst/win, built with mingw-w64
// into <build>/win/<arch>) run under Wine, for the tests.
//
// Debian's Wine runs 32-bit programs with its i386 half (wine32), which needs
// a machine whose kernel runs 32-bit programs.  Where it cannot, the tests
// use the 64-bit build of the same sources under wine64: test_wine_choose()
// says which.  Each build tree has one Wine prefix (<build>/win/prefix, made
// on first use); a test_wine_prefix holds it for one test at a time, since
// the runs share its system folder.
//
//   test_wine wine;
//   std::string why;
//   if (!test_wine_choose(&wine, &why)) GTEST_SKIP() << why;
//   test_wine_prefix prefix(wine);
//   int status = prefix.run(folder + "/codecinst.exe", some_other_folder);
#pragma once

#include <string>

struct test_wine {
  std::string loader;      // /usr/lib/wine/wine or /usr/lib/wine/wine64
  std::string arch;        // the build it runs: i686 or x86_64
  std::string sys_folder;  // such a program's system folder in a 64-bit prefix: syswow64 or system32
  std::string build;       // <build>/win/<arch>
};

// Chooses Wine and the build it runs (the 32-bit one where this machine
// runs Wine's 32-bit half).  False, with the reason for a skip, when Wine or
// that Windows build is missing.
bool test_wine_choose(test_wine* out, std::string* why);

// The build tree's Wine prefix, held (waiting for other tests of the tree)
// from construction to destruction; the prefix's Wine processes are ended
// at the end.
class test_wine_prefix {
 public:
  explicit test_wine_prefix(const test_wine& wine);
  ~test_wine_prefix();
  test_wine_prefix(const test_wine_prefix&) = delete;
  test_wine_prefix& operator=(const test_wine_prefix&) = delete;

  // Runs a Windows program (a host path) with `cwd` as its current folder,
  // without a display (Wine shows no message box and the program goes on).
  // Its exit status, or -1 when it did not end within `limit_s` seconds.
  int run(const std::string& exe, const std::string& cwd, int limit_s = 300);
  // Host path of the system folder the chosen build's programs see.
  std::string system_folder() const;
  // What Wine printed in this prefix's runs so far.
  std::string log() const;

 private:
  test_wine wine_;
  std::string prefix_;
  std::string log_;
  int lock_ = -1;
};
