// codecinst: the Windows console program that backup media carry beside the
// recordings ("codecinst.exe", with the PC decoder filter "vdecflt.ax").  Run
// on a PC from the medium, it copies the filter from its own folder into the
// Windows system folder and registers it through the filter's
// DllRegisterServer export, and shows the outcome in a message box owned by
// the window that has the keyboard focus.  Exit status 1 when the filter was
// installed, 0 otherwise.
//
// The logic reaches Windows only through the table below: the program fills
// it with the real KERNEL32, USER32 and ole32 calls (win/codecinst_win.cpp,
// cross-built with mingw-w64 without a C run-time), the tests on Linux with a
// recording stand-in.  This file and codecinst.cpp therefore use no C or C++
// library function.
#pragma once

#include <stdint.h>

// Windows handles, opaque here.
using codecinst_hwnd = void*;
using codecinst_module = void*;
// What GetProcAddress finds: any function, cast to its real type to call it.
using codecinst_proc = void (*)();

// The filter's registration export takes nothing and answers a COM result
// (negative: failure).  It is a WINAPI (__stdcall) function: on 32-bit x86
// Windows it must be called as one.
#if defined(_WIN32) && !defined(_WIN64)
#define CODECINST_STDCALL __stdcall
#else
#define CODECINST_STDCALL
#endif
using codecinst_register_fn = int32_t(CODECINST_STDCALL*)();

// The Windows calls codecinst makes, with their Windows names and meanings
// (BOOL results as int, DWORD as uint32_t, HRESULT as int32_t).
struct codecinst_winapi {
  // KERNEL32
  uint32_t (*GetSystemDirectoryA)(char* buf, uint32_t size);
  uint32_t (*GetModuleFileNameA)(codecinst_module module, char* buf, uint32_t size);
  int (*CopyFileA)(const char* from, const char* to, int fail_if_exists);
  codecinst_module (*LoadLibraryA)(const char* path);
  codecinst_proc (*GetProcAddress)(codecinst_module module, const char* name);
  int (*FreeLibrary)(codecinst_module module);
  uint32_t (*GetLastError)();
  // USER32
  codecinst_hwnd (*GetFocus)();
  int (*MessageBoxA)(codecinst_hwnd owner, const char* text, const char* caption, uint32_t type);
  int (*wsprintfA)(char* out, const char* format, ...);
  // ole32
  int32_t (*OleInitialize)(void* reserved);
  void (*OleUninitialize)();
};

// Longest path of the Windows calls (MAX_PATH, the null included).
constexpr uint32_t CODECINST_PATH_SIZE = 260;
// MessageBoxA's type: the OK button only (MB_OK).
constexpr uint32_t CODECINST_MB_OK = 0;

// Installs the filter: the exit status (1 installed, 0 not).
[[nodiscard]] int codecinst_main(const codecinst_winapi* win);
