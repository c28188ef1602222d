// The PC player files of the board's root file system: /root/utils holds
// "codecinst.exe" (the Windows installer of the decoder filter) and
// "vdecflt.ax" (the filter), which an AVI backup copies onto its medium.  On
// the simulated board they are this build's 32-bit codecinst.exe and the
// project's stand-in filter (a DLL whose registration writes a marker file
// beside itself; the real filter is not part of this system), both made with
// mingw-w64 (tools/codecinst).  /root/xml holds the stylesheet of the AVI
// backups' index page, "TORVALE.xsl" (this project's own, from
// platform/sim/root/xml), which the backup copies beside the page.
#pragma once

#include <string>

// Copies whichever of the three files the sandbox at `root` (a host folder)
// lacks from the build and the sources; `report` names a file the build has not made yet.  A
// build without the Windows programs (no mingw-w64, or a sanitizer or board
// tree) leaves /root/utils as it is.  0, or -1 when a copy failed.
int sim_pc_utils_install(const std::string& root, bool report);
