// codecinst on Windows: the real table of Windows calls and the program's
// entry point.  Built without a C run-time (-nostdlib), so the program
// imports from KERNEL32, USER32 and ole32 only: the entry point is our own,
// and the status goes to ExitProcess.
#include <ole2.h>
#include <windows.h>

#include "codecinst.h"

namespace {

uint32_t win_get_system_directory(char* buf, uint32_t size) { return ::GetSystemDirectoryA(buf, size); }
uint32_t win_get_module_file_name(codecinst_module module, char* buf, uint32_t size) {
  return ::GetModuleFileNameA(static_cast<HMODULE>(module), buf, size);
}
int win_copy_file(const char* from, const char* to, int fail_if_exists) {
  return ::CopyFileA(from, to, fail_if_exists);
}
codecinst_module win_load_library(const char* path) { return ::LoadLibraryA(path); }
codecinst_proc win_get_proc_address(codecinst_module module, const char* name) {
  // Any function pointer type holds any other; the caller casts it back to
  // the export's own type.
  return reinterpret_cast<codecinst_proc>(
      reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name)));
}
int win_free_library(codecinst_module module) { return ::FreeLibrary(static_cast<HMODULE>(module)); }
uint32_t win_get_last_error() { return ::GetLastError(); }
codecinst_hwnd win_get_focus() { return ::GetFocus(); }
int win_message_box(codecinst_hwnd owner, const char* text, const char* caption, uint32_t type) {
  return ::MessageBoxA(static_cast<HWND>(owner), text, caption, type);
}
int32_t win_ole_initialize(void* reserved) { return ::OleInitialize(reserved); }
void win_ole_uninitialize() { ::OleUninitialize(); }

const codecinst_winapi kWindows = {
    win_get_system_directory,  // GetSystemDirectoryA
    win_get_module_file_name,  // GetModuleFileNameA
    win_copy_file,             // CopyFileA
    win_load_library,          // LoadLibraryA
    win_get_proc_address,      // GetProcAddress
    win_free_library,          // FreeLibrary
    win_get_last_error,        // GetLastError
    win_get_focus,             // GetFocus
    win_message_box,           // MessageBoxA
    ::wsprintfA,               // wsprintfA (USER32's own, variadic)
    win_ole_initialize,        // OleInitialize
    win_ole_uninitialize,      // OleUninitialize
};

}  // namespace

// The process starts here (the linker's entry point): no arguments are read.
extern "C" __attribute__((force_align_arg_pointer)) void codecinst_entry() {
  ::ExitProcess(static_cast<UINT>(codecinst_main(&kWindows)));
}
