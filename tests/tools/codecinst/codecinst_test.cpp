// codecinst's logic over a recording stand-in of the Windows calls: for
// every road through the installer, the calls in their order (with paths,
// texts, captions, owner window and button type) and the exit status.
#include "codecinst.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// What the stand-in Windows answers, and what the program asked of it.
struct fake_windows {
  // The system folder the fake reports; the default yields the destination
  // C:\WINDOWS\system32\vdecflt.ax that every expected CopyFileA line names.
  std::string system_folder = "C:\\WINDOWS\\system32";
  // A nonzero value is returned in place of the length, so a row can report more than the 260-byte
  // buffer holds (300 in the rows below), which the program then treats as a failure.
  uint32_t system_folder_result = 0;  // 0: the folder's length
  std::string program = "E:\\codecinst.exe";
  uint32_t program_result = 0;  // 0: the path's length
  bool copy_ok = true;
  int32_t ole_result = 0;  // S_OK
  bool load_ok = true;
  bool has_export = true;
  int32_t register_result = 0;
  uint32_t last_error = 0;
  // A non-null owner whose "%p" text the expected box lines compare against kBoxOwner.
  void* focus = reinterpret_cast<void*>(0x1234);

  // One line per fake call, in the order the program made them; each test compares this list
  // whole.
  std::vector<std::string> calls;
  bool registered = false;
};
// The fakes are plain functions with no context argument, so they reach the current fake through
// this pointer, which run sets for exactly one codecinst_main call.
fake_windows* s_win = nullptr;

// Only its address matters: the fakes compare a handle against &s_module to print "filter" or
// "other".
int s_module;  // the loaded filter's handle points here

void call(const std::string& c) { s_win->calls.push_back(c); }

// snprintf cuts the copy to size-1 bytes and terminates it; an empty string therefore returns 0
// unless result overrides it, which is how the empty-folder row fails.
uint32_t copy_out(const std::string& s, uint32_t result, char* buf, uint32_t size) {
  std::snprintf(buf, size, "%s", s.c_str());
  return result ? result : static_cast<uint32_t>(s.size());
}

uint32_t fake_system_directory(char* buf, uint32_t size) {
  call("GetSystemDirectoryA " + std::to_string(size));
  return copy_out(s_win->system_folder, s_win->system_folder_result, buf, size);
}
uint32_t fake_module_file_name(codecinst_module module, char* buf, uint32_t size) {
  // The program asks with a null module, that is for its own path, as kPrefix expects.
  call(std::string("GetModuleFileNameA ") + (module ? "module" : "null") + " " + std::to_string(size));
  return copy_out(s_win->program, s_win->program_result, buf, size);
}
int fake_copy_file(const char* from, const char* to, int fail_if_exists) {
  call(std::string("CopyFileA ") + from + " -> " + to + " " + std::to_string(fail_if_exists));
  return s_win->copy_ok;
}
codecinst_module fake_load_library(const char* path) {
  call(std::string("LoadLibraryA ") + path);
  return s_win->load_ok ? &s_module : nullptr;
}
int32_t fake_register_server() {
  call("DllRegisterServer");
  s_win->registered = true;
  return s_win->register_result;
}
codecinst_proc fake_get_proc_address(codecinst_module module, const char* name) {
  call(std::string("GetProcAddress ") + (module == &s_module ? "filter " : "other ") + name);
  // Only the name DllRegisterServer resolves, and nothing resolves when has_export is false.
  if (!s_win->has_export || std::strcmp(name, "DllRegisterServer") != 0) return nullptr;
  // The program calls this back through codecinst_proc, so the fake keeps the same no-argument,
  // int32_t-returning form.
  return reinterpret_cast<codecinst_proc>(fake_register_server);
}
int fake_free_library(codecinst_module module) {
  call(std::string("FreeLibrary ") + (module == &s_module ? "filter" : "other"));
  return 1;
}
uint32_t fake_last_error() {
  call("GetLastError");
  return s_win->last_error;
}
codecinst_hwnd fake_get_focus() {
  call("GetFocus");
  return s_win->focus;
}
int fake_message_box(codecinst_hwnd owner, const char* text, const char* caption, uint32_t type) {
  char owner_text[32];
  std::snprintf(owner_text, sizeof owner_text, "%p", owner);
  call(std::string("MessageBoxA ") + (owner ? owner_text : "null") + " [" + text + "] [" + caption + "] " +
       std::to_string(type));
  // Every box is confirmed at once, so no road waits on a button.
  return 1;  // IDOK
}
// Not recorded: a formatted text shows up only inside the MessageBoxA line it feeds.
int fake_wsprintf(char* out, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  // wsprintfA writes at most 1024 bytes.
  const int n = std::vsnprintf(out, 1024, format, ap);
  va_end(ap);
  return n;
}
int32_t fake_ole_initialize(void* reserved) {
  call(std::string("OleInitialize ") + (reserved ? "reserved" : "null"));
  // The rows show 1 (S_FALSE) is taken as success and the install goes on.
  return s_win->ole_result;
}
void fake_ole_uninitialize() { call("OleUninitialize"); }

// Positional initialisation, so the entries must follow codecinst_winapi's member order.
const codecinst_winapi kFake = {
    fake_system_directory, fake_module_file_name, fake_copy_file,      fake_load_library,
    fake_get_proc_address, fake_free_library,     fake_last_error,     fake_get_focus,
    fake_message_box,      fake_wsprintf,         fake_ole_initialize, fake_ole_uninitialize,
};

// Returns the program's status: 1 on every success road below, 0 on every failure road.
int run(fake_windows& w) {
  s_win = &w;
  const int status = codecinst_main(&kFake);
  s_win = nullptr;
  return status;
}

// The three calls every road past the copy begins with: buffers of 260, the program's own path,
// and the source made from E:\codecinst.exe by replacing the file name with vdecflt.ax.
const std::vector<std::string> kPrefix = {
    "GetSystemDirectoryA 260",
    "GetModuleFileNameA null 260",
    "CopyFileA E:\\vdecflt.ax -> C:\\WINDOWS\\system32\\vdecflt.ax 0",
};
// rest is taken by value so head can be put in front without touching the caller's list.
std::vector<std::string> with_prefix(std::vector<std::string> rest, const std::vector<std::string>& head = kPrefix) {
  rest.insert(rest.begin(), head.begin(), head.end());
  return rest;
}

const char kBoxOwner[] = "MessageBoxA 0x1234 ";

// On success the filter is freed and OLE shut down before the box is shown, and the box type is 0.
TEST(Codecinst, ARegisteringFilterIsInstalled) {
  fake_windows w;
  EXPECT_EQ(run(w), 1);
  EXPECT_TRUE(w.registered);
  EXPECT_EQ(w.calls, with_prefix({
                         "OleInitialize null",
                         "LoadLibraryA C:\\WINDOWS\\system32\\vdecflt.ax",
                         "GetProcAddress filter DllRegisterServer",
                         "DllRegisterServer",
                         "FreeLibrary filter",
                         "OleUninitialize",
                         "GetFocus",
                         std::string(kBoxOwner) + "[Success to install the codec] [OK] 0",
                     }));
}

// Each row gets a fresh fake, so no answer or call list carries over between roads.
TEST(Codecinst, EveryRoadItsCallsAndStatus) {
  struct row {
    const char* what;
    void (*setup)(fake_windows&);
    int status;
    std::vector<std::string> calls;
  };
  // Every failing registration box starts this way; the row adds the code in hex.
  const std::string fail_box = std::string(kBoxOwner) + "[Fail to install the codec (";
  const std::vector<row> rows = {
      {"S_FALSE from the registration is a success", [](fake_windows& w) { w.register_result = 1; }, 1,
       with_prefix({"OleInitialize null", "LoadLibraryA C:\\WINDOWS\\system32\\vdecflt.ax",
                    "GetProcAddress filter DllRegisterServer", "DllRegisterServer", "FreeLibrary filter",
                    "OleUninitialize", "GetFocus", std::string(kBoxOwner) + "[Success to install the codec] [OK] 0"})},
      {"OLE already initialised on this thread (S_FALSE) goes on", [](fake_windows& w) { w.ole_result = 1; }, 1,
       with_prefix({"OleInitialize null", "LoadLibraryA C:\\WINDOWS\\system32\\vdecflt.ax",
                    "GetProcAddress filter DllRegisterServer", "DllRegisterServer", "FreeLibrary filter",
                    "OleUninitialize", "GetFocus", std::string(kBoxOwner) + "[Success to install the codec] [OK] 0"})},
      {"a failing registration shows its own result, not the last error",
       [](fake_windows& w) {
         // The box shows 80004005, not 7e, and on this road it comes before FreeLibrary and
         // OleUninitialize.
         w.register_result = static_cast<int32_t>(0x80004005u);  // E_FAIL
         w.last_error = 0x7E;
       },
       0,
       with_prefix({"OleInitialize null", "LoadLibraryA C:\\WINDOWS\\system32\\vdecflt.ax",
                    "GetProcAddress filter DllRegisterServer", "DllRegisterServer", "GetFocus",
                    fail_box + "80004005)] [DllRegisterServer Error] 0", "FreeLibrary filter", "OleUninitialize"})},
      {"a filter without the export is not installed",
       [](fake_windows& w) {
         w.has_export = false;
         // GetLastError is asked only when the export is missing; 127 shows as 7f.
         w.last_error = 127;  // ERROR_PROC_NOT_FOUND
       },
       0,
       with_prefix({"OleInitialize null", "LoadLibraryA C:\\WINDOWS\\system32\\vdecflt.ax",
                    "GetProcAddress filter DllRegisterServer", "GetLastError", "GetFocus",
                    fail_box + "7f)] [DllRegisterServer Error] 0", "FreeLibrary filter", "OleUninitialize"})},
      {"a filter that does not load",
       [](fake_windows& w) {
         w.load_ok = false;
         // The load failure box carries no code, so GetLastError is never called and 193 never
         // appears.
         w.last_error = 193;
       },
       0,
       with_prefix({"OleInitialize null", "LoadLibraryA C:\\WINDOWS\\system32\\vdecflt.ax", "GetFocus",
                    std::string(kBoxOwner) + "[Fail to load file] [error] 0", "OleUninitialize"})},
      {"OLE that does not initialise", [](fake_windows& w) { w.ole_result = static_cast<int32_t>(0x8007000Eu); }, 0,
       with_prefix({"OleInitialize null", "GetFocus", std::string(kBoxOwner) + "[Fail to initialize Ole] [error] 0"})},
      // A copy that fails stops: an older copy in the system folder is
      // neither loaded nor registered.
      {"a filter missing beside the program",
       [](fake_windows& w) {
         // A failed copy ends before OLE is touched: no OleInitialize or OleUninitialize is
         // recorded.
         w.copy_ok = false;
         w.last_error = 2;  // ERROR_FILE_NOT_FOUND
       },
       0, with_prefix({"GetLastError", "GetFocus", std::string(kBoxOwner) + "[Fail to copy file (2)] [error] 0"})},
      {"a system folder that cannot be had",
       [](fake_windows& w) {
         // The length comes back 0, so the program stops before asking for its own path.
         w.system_folder = "";
         w.last_error = 5;
       },
       0,
       {"GetSystemDirectoryA 260", "GetLastError", "GetFocus",
        std::string(kBoxOwner) + "[Fail to copy file (5)] [error] 0"}},
      {"a system folder longer than a path",
       [](fake_windows& w) {
         // 300 exceeds the 260-byte buffer; 122 then shows as 7a.
         w.system_folder_result = 300;
         w.last_error = 122;
       },
       0,
       {"GetSystemDirectoryA 260", "GetLastError", "GetFocus",
        std::string(kBoxOwner) + "[Fail to copy file (7a)] [error] 0"}},
      {"a program path cut short",
       [](fake_windows& w) {
         // A length equal to the buffer size counts as a cut-off path, even though the text fits.
         w.program_result = 260;
         w.last_error = 122;
       },
       0,
       {"GetSystemDirectoryA 260", "GetModuleFileNameA null 260", "GetLastError", "GetFocus",
        std::string(kBoxOwner) + "[Fail to copy file (7a)] [error] 0"}},
      {"no window has the focus: the box has no owner",
       [](fake_windows& w) {
         // With no focus window the owner is printed as "null".
         w.focus = nullptr;
         w.copy_ok = false;
         w.last_error = 32;
       },
       0, with_prefix({"GetLastError", "GetFocus", "MessageBoxA null [Fail to copy file (20)] [error] 0"})},
  };
  for (const row& r : rows) {
    fake_windows w;
    r.setup(w);
    EXPECT_EQ(run(w), r.status) << r.what;
    EXPECT_EQ(w.calls, r.calls) << r.what;
  }
}

TEST(Codecinst, TheFilterIsTakenFromTheProgramsOwnFolder) {
  // Started from a medium's folder (the current folder elsewhere): the
  // filter beside the program is copied, never a "vdecflt.ax" of the current
  // folder, which the program never names.
  struct row {
    const char* program;
    const char* source;
  };
  // Backslash, UNC and forward-slash paths; the third row shows the folder is kept up to its last
  // separator and a backslash and the name are appended.
  const row rows[] = {
      {"F:\\backup\\2024\\codecinst.exe", "F:\\backup\\2024\\vdecflt.ax"},
      {"\\\\server\\share\\codecinst.exe", "\\\\server\\share\\vdecflt.ax"},
      {"Z:/media/stick/codecinst.exe", "Z:/media/stick\\vdecflt.ax"},
  };
  for (const row& r : rows) {
    fake_windows w;
    w.program = r.program;
    EXPECT_EQ(run(w), 1) << r.program;
    // Guards the index below, which would read past the end on a shorter list.
    ASSERT_GE(w.calls.size(), 3u);
    // Index 2 is CopyFileA, the third call in kPrefix.
    EXPECT_EQ(w.calls[2], std::string("CopyFileA ") + r.source + " -> C:\\WINDOWS\\system32\\vdecflt.ax 0");
    // A leading space before vdecflt.ax would mean a bare name resolved against the current
    // folder.
    for (const auto& c : w.calls) EXPECT_EQ(c.find(" vdecflt.ax"), std::string::npos) << c;
  }
  // A program path without a folder cannot name the filter's folder.
  fake_windows w;
  // No separator at all: the copy fails, error 2 shows in the last box, and the status is 0.
  w.program = "codecinst.exe";
  w.last_error = 2;
  EXPECT_EQ(run(w), 0);
  EXPECT_EQ(w.calls.back(), std::string(kBoxOwner) + "[Fail to copy file (2)] [error] 0");
}

}  // namespace
