// The simulated board: what the host build of the firmware runs against.
// It prepares a sandbox root with the tree that the board's root file system
// and a previous boot would have left, and installs the host seams:
// board paths mapped under the root, the simulated devices, a command runner
// that records every command, and the real clock (time changes kept as an
// offset).  The simulated devices are registered in the device table
// (/dev/micom: sim_micom.h; /dev/rtc: sim_rtc_ds1307.h; /dev/ptz, the RS-485
// line with its far end linked as sim/rs485 under the root: sim_ptz.h; disks
// and drives: sim_storage.h), the codec driver is loaded over two simulated
// codec chips (sim_codec.h) with its kernel log in sim/kernel.log under the
// root, the network link with its DHCP server and PPPoE peer answers the
// network programs (sim_net.h), and a control socket at
// $DVR_ROOT/sim/control.sock lets a person or a test drive
// the board (sim_control.h).  The display's pictures, made at build time by
// scripts/make-osd-assets.py, are copied into the sandbox's /root/bmp.
// DVR_SIM_TIME_SCALE=N runs the board's clock N times faster than real time
// (sim_clock.h).
#pragma once

#include <memory>
#include <string>

class plat_recording_runner;

struct sim_sandbox_options {
  // The sandbox's disks and drives (sim_disks.h): with first_disk, those of
  // `disks`, or when it is empty those of DVR_SIM_DISKS, else "hda:4G" (a
  // first disk hda).  Without first_disk: none.
  bool first_disk = true;
  std::string disks;
  // false: the disks as a previous boot left them (not mounted), for a boot
  // to prepare; true: as the boot's disk preparation leaves them (mounted,
  // USAGE, HDDSIZE, /root/first_hdd), for tests that start no boot.
  bool booted = false;
};

// Creates the sandbox tree under `root` (a host folder) when it does not
// hold one yet, with its disks made as `opt` says.  0 or -1.
int sim_sandbox_create(const std::string& root, const sim_sandbox_options& opt = {});

// Installs the simulated board on `root` (made absolute).  0 or -1.
int sim_board_install(const std::string& root, const sim_sandbox_options& opt = {});

// Installs the board as the boot-time programs (hddwarden, splashdraw) see it
// before the recorder starts: the sandbox (made when missing), its storage
// devices and RAM disks, the mount table, the display with its video memory
// file, /dev/commdev, the command runner with its stand-ins (commands logged
// in sim/commands.log) and the clock (DVR_SIM_TIME_SCALE).  No codec,
// microcontroller, network or control socket.  0 or -1.
int sim_board_install_boot(const std::string& root);

// The power cycle that starts every boot of the simulated board: every
// partition unmounted (its files back in their twins, sim_mounts.h) and the
// RAM disks emptied, on the sandbox of plat_root().  0 or -1.
int sim_board_power_cycle();
// Wakes and removes the simulated devices.
void sim_board_shutdown();

// The command runner the simulated board installed.
std::shared_ptr<plat_recording_runner> sim_runner();
// Sandbox root given by DVR_ROOT, else "./run/root"; always absolute.
std::string sim_default_root();
