#include "sim_board.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kshim.h"
#include "plat_clock.h"
#include "plat_cmd.h"
#include "plat_dev.h"
#include "plat_fs.h"
#include "plat_net.h"
#include "sim_at2041.h"
#include "sim_backup.h"
#include "sim_build_config.h"
#include "sim_clock.h"
#include "sim_codec.h"
#include "sim_commdev.h"
#include "sim_control.h"
#include "sim_disks.h"
#include "sim_display.h"
#include "sim_dns.h"
#include "sim_icmp.h"
#include "sim_micom.h"
#include "sim_monitor.h"
#include "sim_mounts.h"
#include "sim_net.h"
#include "sim_pc_utils.h"
#include "sim_ports.h"
#include "sim_ptz.h"
#include "sim_rtc_ds1307.h"
#include "sim_storage.h"
#include "sim_storage_cmds.h"
#include "sim_upgrade_cmds.h"
#include "sim_watchdog.h"
#include "sim_webs.h"

namespace {

// DVR_SIM_RTC_INVALID=1: the clock chip reads this month index (month 13)
// of this year since 1900.
constexpr int kSimRtcFlatMonth = 12;
constexpr int kSimRtcFlatYear = 126;
std::shared_ptr<plat_recording_runner> s_runner;

std::string absolute(const std::string& p) {
  if (!p.empty() && p[0] == '/') return p;
  char cwd[PATH_MAX];
  if (!::getcwd(cwd, sizeof cwd)) return p;
  return std::string(cwd) + "/" + p;
}

int write_text(const std::string& host_path, const std::string& text) {
  plat_file f(std::fopen(host_path.c_str(), "we"));
  if (!f) return -1;
  std::fputs(text.c_str(), f.get());
  return f.close();
}

int mkdirs_host(const std::string& p) {
  for (size_t i = 1; i <= p.size(); ++i)
    if (i == p.size() || p[i] == '/') {
      std::string part = p.substr(0, i);
      if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return -1;
    }
  return 0;
}

// Boot image of the simulated codec chip: 4 KiB of the project's own making,
// in the form the chip checks (sim_at2041.h).
int write_boot_image(const std::string& host_path) {
  plat_file f(std::fopen(host_path.c_str(), "wbe"));
  if (!f) return -1;
  const std::vector<uint8_t> image = sim_at2041_boot_image(1024);
  std::fwrite(image.data(), 1, image.size(), f.get());
  return f.close();
}

// File systems the simulated kernel offers (the disk preparation formats with
// dovrin when it is listed).
const char kFilesystems[] =
    "nodev\trootfs\nnodev\tbdev\nnodev\tproc\nnodev\tsockfs\nnodev\ttmpfs\nnodev\tpipefs\n"
    "\text3\n\text2\n\tvfat\n\tiso9660\n\tdovrin\nnodev\tdevpts\n";
#ifndef DVR_SIM_OSD_ASSETS_DIR
#define DVR_SIM_OSD_ASSETS_DIR "osd_assets"
#endif

// The on-screen display's pictures made at build time (DVR_SIM_OSD_ASSETS
// overrides their folder).
std::string osd_assets_dir() {
  const char* env = std::getenv("DVR_SIM_OSD_ASSETS");
  return env && *env ? env : DVR_SIM_OSD_ASSETS_DIR;
}

int copy_file(const std::string& from, const std::string& to) {
  plat_file in(std::fopen(from.c_str(), "rbe"));
  if (!in) return -1;
  plat_file out(std::fopen(to.c_str(), "wbe"));
  if (!out) {
    in.reset();
    return -1;
  }
  char buf[65536];
  size_t n;
  bool ok = true;
  while ((n = std::fread(buf, 1, sizeof buf, in.get())) > 0) ok = ok && std::fwrite(buf, 1, n, out.get()) == n;
  ok = ok && !std::ferror(in.get());
  return (out.close() == 0 && ok) ? 0 : -1;
}

// Copies every picture into the sandbox's /root/bmp, the place the board's
// root file system has them.  A missing picture folder is reported; the
// firmware then stops at its first missing picture.
int copy_osd_assets(const std::string& root) {
  const std::string from = osd_assets_dir();
  plat_dir d(::opendir(from.c_str()));
  if (!d) {
    std::fprintf(stderr, "simulated board: no display pictures in %s (build the osd_assets target)\n", from.c_str());
    return 0;
  }
  int rc = 0;
  while (const dirent* e = ::readdir(d.get())) {
    const std::string name = e->d_name;
    if (name.size() < 5 || name.compare(name.size() - 4, 4, ".bmp") != 0) continue;
    if (copy_file(from + "/" + name, root + "/root/bmp/" + name) != 0) rc = -1;
  }
  return rc;
}

bool has_pictures(const std::string& root) {
  plat_dir d(::opendir((root + "/root/bmp").c_str()));
  if (!d) return false;
  bool found = false;
  while (const dirent* e = ::readdir(d.get()))
    if (std::string(e->d_name).find(".bmp") != std::string::npos) found = true;
  return found;
}

// The program that runs as /root/splashdraw on the simulated board: the
// splashdraw of this build (through the emulator in the board build), or the
// one DVR_SIM_SPLASHDRAW names.
plat_argv splashdraw_argv() {
  const char* env = std::getenv("DVR_SIM_SPLASHDRAW");
  if (env && *env) return {env};
  static const char* const kBuilt[] = {DVR_SIM_SPLASHDRAW_ARGV nullptr};
  plat_argv argv;
  for (const char* const* a = kBuilt; *a; ++a) argv.push_back(*a);
  return argv;
}

// "/root/splashdraw <picture>": the boot picture program runs for real, on
// this sandbox, drawing into its video memory file (sim_display.h).
int run_splashdraw(const plat_argv& argv, std::string* output) {
  const plat_argv prog = splashdraw_argv();
  if (prog.empty() || ::access(prog.back().c_str(), X_OK) != 0) {
    std::fprintf(stderr, "simulated board: no splashdraw program (%s); build the splashdraw target\n",
                 prog.empty() ? "none" : prog.back().c_str());
    return 127;
  }
  plat_argv real{"env", "DVR_ROOT=" + plat_root()};
  real.insert(real.end(), prog.begin(), prog.end());
  real.insert(real.end(), argv.begin() + 1, argv.end());
  plat_exec_runner runner(false);
  const int rc = runner.run(real, output);
  return rc < 0 ? 127 : rc;
}

// Commands the host stand-in answers itself (the network's programs, pidof
// and kill are sim_net's).  Everything else is recorded and refused (127)
// until a stand-in or a real tool is wired for it.
void install_standins(plat_recording_runner& r) {
  r.on_status("reboot", 0);
  // mount, umount, mkfs.*, fsck.ext3, hdparm, cdrecord, dvd+rw-format, burners, DBconv
  sim_storage_install_commands(r);
  r.on("splashdraw", run_splashdraw);
  sim_upgrade_install_commands(r);  // tar, head, chown
}

// The clock of the simulated board's programs (DVR_SIM_TIME_SCALE).
// Board time follows the firmware's waits (gated) unless the free clock is
// asked for (sim_clock.h).
void install_clock(int scale, bool gated) {
  if (gated)
    plat_set_clock(std::make_shared<sim_gated_clock>(static_cast<unsigned>(scale)));
  else if (scale > 1)
    plat_set_clock(std::make_shared<sim_scaled_clock>(static_cast<unsigned>(scale)));
  else
    plat_set_clock(std::make_shared<plat_real_clock>(false));
}

// The sandbox at `root`, made when missing, with the display pictures.
int prepare_sandbox(const std::string& root, const sim_sandbox_options& opt) {
  if (sim_sandbox_create(root, opt) != 0) {
    std::fprintf(stderr, "simulated board: cannot prepare the sandbox %s\n", root.c_str());
    return -1;
  }
  // Sandboxes made before the display had pictures get them now.
  if (!has_pictures(root) && (mkdirs_host(root + "/root/bmp") != 0 || copy_osd_assets(root) != 0)) {
    std::fprintf(stderr, "simulated board: cannot copy the display pictures into %s\n", root.c_str());
    return -1;
  }
  // Sandboxes made before the PC player files were built get them now.
  if (sim_pc_utils_install(root, false) != 0) {
    std::fprintf(stderr, "simulated board: cannot copy the PC player files into %s/root/utils\n", root.c_str());
    return -1;
  }
  return 0;
}
}  // namespace

std::string sim_default_root() {
  const char* env = std::getenv("DVR_ROOT");
  return absolute(env && *env ? env : "run/root");
}

// A stand-in of the board's /root/startup.sh.
constexpr const char* kStartupScript =
    "#!/bin/sh\n"
    "# start-up of the recorder: disks, then the main program\n"
    "/root/hddwarden\n"
    "/root/dvrcore &\n";

int sim_sandbox_create(const std::string& root_in, const sim_sandbox_options& opt) {
  const std::string root = absolute(root_in);
  struct stat st;
  if (::stat((root + "/.sandbox").c_str(), &st) == 0) return 0;
  static const char* const kDirs[] = {"/root",     "/root/bmp", "/root/error", "/dev", "/proc", "/proc/net",
                                      "/proc/eth", "/etc",      "/etc/ppp",    "/tmp", "/mnt",  "/sim"};
  for (const char* d : kDirs)
    if (mkdirs_host(root + d) != 0) return -1;
  if (write_text(root + "/proc/filesystems", kFilesystems) != 0) return -1;
  if (opt.first_disk) {
    std::string text = opt.disks;
    if (text.empty()) {
      const char* env = std::getenv("DVR_SIM_DISKS");
      text = env ? env : SIM_DEFAULT_DISKS;
    }
    std::vector<sim_disk_spec> disks;
    std::string why;
    if (sim_disks_parse(text, &disks, &why) != 0) {
      std::fprintf(stderr, "simulated board: DVR_SIM_DISKS: %s\n", why.c_str());
      return -1;
    }
    if (sim_disks_create(root, disks, opt.booted) != 0) return -1;
  }
  if (write_boot_image(root + "/root/at2041.bin") != 0) return -1;
  // The board's root file system carries its start script; the factory's
  // optical drive test burns it.
  if (write_text(root + "/root/startup.sh", kStartupScript) != 0) return -1;
  if (copy_osd_assets(root) != 0) return -1;
  if (write_text(root + "/sim/display.desc", SIM_DISPLAY_DEFAULT_DESC) != 0) return -1;
  if (sim_pc_utils_install(root, true) != 0) return -1;
  return write_text(root + "/.sandbox", "dvr sandbox\n");
}

int sim_board_install(const std::string& root_in, const sim_sandbox_options& opt) {
  const std::string root = absolute(root_in);
  const int scale = sim_time_scale_from_env();
  if (scale < 0) {
    std::fprintf(stderr, "simulated board: DVR_SIM_TIME_SCALE must be a whole number from 1 to 1000\n");
    return -1;
  }
  const int gated = sim_clock_gated_from_env();
  if (gated < 0) {
    std::fprintf(stderr, "simulated board: DVR_SIM_CLOCK must be gated or free\n");
    return -1;
  }
  const int64_t start_time = sim_start_time_from_env();
  if (start_time < 0) {
    std::fprintf(stderr, "simulated board: DVR_SIM_START_TIME must be seconds since 1970 from 1 to 2^31 - 1\n");
    return -1;
  }
  if (prepare_sandbox(root, opt) != 0) return -1;
  plat_set_root(root);
  plat_dev_clear();
  if (sim_storage_refresh() < 0) {
    std::fprintf(stderr, "simulated board: cannot set up the storage devices in %s\n", root.c_str());
    return -1;
  }
  const std::shared_ptr<sim_ds1307> rtc = sim_rtc_register(root);
  // A clock chip whose battery ran flat: its time reads month 13 until the
  // firmware sets it.
  if (const char* env = std::getenv("DVR_SIM_RTC_INVALID"); env != nullptr && std::strcmp(env, "1") == 0) {
    const sim_rtc_time flat{0, 0, 0, 1, kSimRtcFlatMonth, kSimRtcFlatYear, 0, 0, 0};
    rtc->force_time(&flat);
  }
  if (!sim_display_install_from(root)) return -1;
  sim_watchdog_install(root + "/sim/watchdog");
  s_runner = std::make_shared<plat_recording_runner>();
  s_runner->set_log_file(root + "/sim/commands.log");
  install_standins(*s_runner);
  plat_set_runner(s_runner);
  sim_net_install(*s_runner);
  sim_icmp_install_on_link();  // the factory jig behind the cable
  sim_webs_install(*s_runner);
  plat_net_set_policy(PLAT_NET_LOOPBACK);  // nothing leaves this machine
  sim_ports_install();                     // a refused port is explained once
  sim_dns_install(root);                   // a board without a name server: names given by hand
  // Board time follows the firmware's waits unless the free clock is asked
  // for (sim_clock.h).
  install_clock(scale, gated != 0);
  // The board's boot sets the system time from the clock chip; a start
  // time asked for in the environment is set after it.
  if (const int64_t shift = rtc->take_boot_shift()) {
    struct timeval tv;
    plat_gettimeofday(&tv);
    tv.tv_sec += static_cast<time_t>(shift);
    plat_get_clock()->set_wall(&tv);
  }
  if (start_time > 0) {
    const struct timeval start = {static_cast<time_t>(start_time), 0};
    plat_settimeofday(&start);
  }
  if (sim_clock_stall_from_env() != 0) {
    std::fprintf(stderr, "simulated board: DVR_SIM_STALL must be <thread>:<ms>[@<board seconds>]\n");
    return -1;
  }
  kshim_set_log_file(root + "/sim/kernel.log");
  if (sim_codec_install() != 0) {
    std::fprintf(stderr, "simulated board: the codec driver did not load (see %s/sim/kernel.log)\n", root.c_str());
    return -1;
  }
  const std::shared_ptr<sim_micom> micom = sim_micom_install();
  // The microcontroller repeats its status once a board second.
  micom->set_report_period_ms(std::max(1000 / scale, 1));
  sim_codec_follow_micom(micom);
  sim_monitor_follow(micom);
  sim_commdev_follow(sim_commdev_install(root + "/sim/display.desc"), micom, sim_codec_chip(0));
  sim_control_register_micom();
  sim_control_register_codec();
  sim_control_register_commdev();
  sim_ptz_install(root + "/sim/rs485");
  sim_control_register_ptz();
  sim_control_register_display();
  sim_control_register_post();
  sim_control_register_backup();
  sim_control_register_upgrade();
  sim_control_register_clock();
  // The board still runs without its control socket; only the outside
  // driving is lost.
  if (sim_control_start(root + "/sim/control.sock") != 0) std::fprintf(stderr, "simulated board: no control socket\n");
  return 0;
}

int sim_board_install_boot(const std::string& root_in) {
  const std::string root = absolute(root_in);
  const int scale = sim_time_scale_from_env();
  if (scale < 0) {
    std::fprintf(stderr, "simulated board: DVR_SIM_TIME_SCALE must be a whole number from 1 to 1000\n");
    return -1;
  }
  if (prepare_sandbox(root, {}) != 0) return -1;
  plat_set_root(root);
  plat_dev_clear();
  if (sim_storage_refresh() < 0) {
    std::fprintf(stderr, "simulated board: cannot set up the storage devices in %s\n", root.c_str());
    return -1;
  }
  if (!sim_display_install_from(root)) return -1;
  sim_commdev_install(root + "/sim/display.desc");
  s_runner = std::make_shared<plat_recording_runner>();
  s_runner->set_log_file(root + "/sim/commands.log");
  install_standins(*s_runner);
  plat_set_runner(s_runner);
  plat_net_set_policy(PLAT_NET_LOOPBACK);
  install_clock(scale, sim_clock_gated_from_env() != 0);
  return 0;
}

int sim_board_power_cycle() {
  int rc = sim_mounts_reset();
  if (sim_storage_clear_ram_disks() != 0) rc = -1;
  return rc;
}

void sim_board_shutdown() {
  sim_control_stop();
  sim_webs_remove();
  sim_dns_remove();
  plat_net_set_bind_explainer(nullptr);
  sim_icmp_remove();
  sim_net_remove();
  sim_codec_remove();
  sim_monitor_follow(nullptr);
  plat_dev_clear();
}

std::shared_ptr<plat_recording_runner> sim_runner() { return s_runner; }
