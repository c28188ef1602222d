// Stand-in of the PC decoder filter "vdecflt.ax" that backup media carry
// beside codecinst.exe (the real filter, a DirectShow decoder, is not part of
// this system).  A Windows DLL built with mingw-w64 without a C run-time
// (tools/codecinst/win), in three variants chosen at build time:
//   SIM_VDECFLT_REGISTERS  DllRegisterServer writes "vdecflt.registered"
//                          ("DllRegisterServer ran" and CR LF) in the DLL's
//                          own folder and answers S_OK
//   SIM_VDECFLT_FAIL       DllRegisterServer answers E_FAIL, writes nothing
//   SIM_VDECFLT_NOEXPORT   no DllRegisterServer at all
#include <windows.h>

namespace {
HMODULE s_self;
}

// The DLL's entry point (ours: there is no C run-time to call DllMain).
extern "C" BOOL WINAPI sim_vdecflt_entry(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) s_self = self;
  return TRUE;
}

#if defined(SIM_VDECFLT_REGISTERS)
namespace {
const char kMarkerName[] = "vdecflt.registered";
const char kMarkerText[] = "DllRegisterServer ran\r\n";
}  // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI DllRegisterServer() {
  char path[MAX_PATH + sizeof kMarkerName];
  const DWORD n = GetModuleFileNameA(s_self, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return E_FAIL;
  DWORD slash = 0;
  for (DWORD i = 0; i < n; ++i)
    if (path[i] == '\\') slash = i + 1;
  for (DWORD i = 0; i < sizeof kMarkerName; ++i) path[slash + i] = kMarkerName[i];
  const HANDLE f = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return E_FAIL;
  DWORD written = 0;
  const BOOL ok = WriteFile(f, kMarkerText, sizeof kMarkerText - 1, &written, nullptr);
  CloseHandle(f);
  return ok && written == sizeof kMarkerText - 1 ? S_OK : E_FAIL;
}
#elif defined(SIM_VDECFLT_FAIL)
extern "C" __declspec(dllexport) HRESULT WINAPI DllRegisterServer() { return E_FAIL; }
#endif
