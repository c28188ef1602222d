// codecinst: installing the PC decoder filter (see codecinst.h).
#include "codecinst.h"

namespace {

const char kFilterName[] = "vdecflt.ax";
const char kRegisterExport[] = "DllRegisterServer";

const char kCaptionError[] = "error";
const char kCaptionOk[] = "OK";
const char kCaptionRegisterError[] = "DllRegisterServer Error";

// Room for a folder of the Windows calls, a "\" and the filter's name.
constexpr uint32_t kFilePathSize = CODECINST_PATH_SIZE + sizeof kFilterName;
// Room for the longest message with an 8-digit code.
constexpr uint32_t kTextSize = 64;

// A message box with the OK button, owned by the window that has the
// keyboard focus.
void show(const codecinst_winapi* win, const char* text, const char* caption) {
  win->MessageBoxA(win->GetFocus(), text, caption, CODECINST_MB_OK);
}

// A Windows error or COM result as "%lx" shows it (32 bits).
unsigned long code_of(uint32_t v) { return static_cast<unsigned long>(v); }

// The filter beside this program: its own folder, not the current folder
// (started from elsewhere, a file of that name in the current folder would
// be installed and run).  False when the program's path cannot be had.
bool filter_beside_program(const codecinst_winapi* win, char* out) {
  char self[CODECINST_PATH_SIZE];
  const uint32_t n = win->GetModuleFileNameA(nullptr, self, CODECINST_PATH_SIZE);
  if (n == 0 || n >= CODECINST_PATH_SIZE) return false;  // failed, or cut short
  uint32_t slash = n;
  for (uint32_t i = 0; i < n; ++i)
    if (self[i] == '\\' || self[i] == '/') slash = i;
  if (slash == n) return false;
  self[slash] = '\0';
  win->wsprintfA(out, "%s\\%s", self, kFilterName);
  return true;
}

// The filter's copy in the system folder.  False when the folder cannot be
// had (or does not fit a path).
bool filter_in_system_folder(const codecinst_winapi* win, char* out) {
  char folder[CODECINST_PATH_SIZE];
  const uint32_t n = win->GetSystemDirectoryA(folder, CODECINST_PATH_SIZE);
  if (n == 0 || n >= CODECINST_PATH_SIZE) return false;
  win->wsprintfA(out, "%s\\%s", folder, kFilterName);
  return true;
}

// Loads the installed copy and runs its registration.  The exit status.
int register_filter(const codecinst_winapi* win, const char* target) {
  const codecinst_module module = win->LoadLibraryA(target);
  if (!module) {
    show(win, "Fail to load file", kCaptionError);
    win->OleUninitialize();
    return 0;
  }
  uint32_t code;
  const codecinst_proc proc = win->GetProcAddress(module, kRegisterExport);
  if (proc) {
    const int32_t result = reinterpret_cast<codecinst_register_fn>(proc)();
    if (result >= 0) {
      win->FreeLibrary(module);
      win->OleUninitialize();
      show(win, "Success to install the codec", kCaptionOk);
      return 1;
    }
    code = static_cast<uint32_t>(result);
  } else {
    // A filter that cannot register itself is not installed.
    code = win->GetLastError();
  }
  char text[kTextSize];
  win->wsprintfA(text, "Fail to install the codec (%lx)", code_of(code));
  show(win, text, kCaptionRegisterError);
  win->FreeLibrary(module);
  win->OleUninitialize();
  return 0;
}

}  // namespace

int codecinst_main(const codecinst_winapi* win) {
  char target[kFilePathSize];
  char source[kFilePathSize];
  // A copy that fails stops here: registering an older copy already in the
  // system folder would report an install that did not happen.
  if (!filter_in_system_folder(win, target) || !filter_beside_program(win, source) ||
      !win->CopyFileA(source, target, 0)) {
    char text[kTextSize];
    win->wsprintfA(text, "Fail to copy file (%lx)", code_of(win->GetLastError()));
    show(win, text, kCaptionError);
    return 0;
  }
  if (win->OleInitialize(nullptr) < 0) {
    show(win, "Fail to initialize Ole", kCaptionError);
    return 0;
  }
  return register_filter(win, target);
}
