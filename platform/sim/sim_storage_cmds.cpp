#include "sim_storage_cmds.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "plat_endian.h"
#include "plat_fs.h"
#include "sim_mounts.h"
#include "sim_storage.h"

namespace {

// Options and operands of a command line.  Options named in `with_value`
// take the next argument; "--name=value" options stay whole.
struct parsed_args {
  std::vector<std::pair<std::string, std::string>> options;  // name, value ("" for a flag)
  std::vector<std::string> operands;

  const std::string* value(const std::string& name) const {
    for (const auto& o : options)
      if (o.first == name) return &o.second;
    return nullptr;
  }
  bool has(const std::string& name) const { return value(name) != nullptr; }
};

parsed_args parse(const plat_argv& argv, const std::set<std::string>& with_value) {
  parsed_args p;
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    if (a.size() > 1 && a[0] == '-') {
      if (with_value.count(a) && i + 1 < argv.size()) {
        p.options.push_back({a, argv[++i]});
      } else {
        p.options.push_back({a, ""});
      }
    } else {
      p.operands.push_back(a);
    }
  }
  return p;
}

void say(const std::string& program, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", program.c_str(), text.c_str());
}

// Empties the twin folder of a device node (its files are gone with a new
// file system or a blanked disc).
void empty_twin(const std::string& device) {
  const std::string twin = sim_storage_twin(device);
  const std::string& root = plat_root();
  if (twin.compare(0, root.size(), root) == 0) plat_remove_all(twin.substr(root.size()).c_str());
}

// The disk node a mkfs program may format: 0, or the exit status of refusal.
int formattable(const std::string& program, const std::string& device, sim_storage_node* n) {
  if (sim_storage_locate(device, n) != 0 || n->drive) {
    say(program, "unable to open " + device + ": No such file or directory");
    return 1;
  }
  if (sim_mounts_device_mounted(device)) {
    say(program, device + " contains a mounted filesystem.");
    return 1;
  }
  return 0;
}

int run_real(const plat_argv& argv, std::string* output) {
  plat_exec_runner real(false);
  int rc = real.run(argv, output);
  if (rc < 0) say(argv[0], "cannot run the host's " + argv[0]);
  return rc < 0 ? 127 : rc;
}

// ------------------------------------------------------------------- dovrin

constexpr size_t kDovrinBlockCount = 8;
constexpr size_t kDovrinFreeBlocks = 12;
constexpr size_t kDovrinBlockPower = 24;
constexpr size_t kDovrinMountCount = 84;
constexpr size_t kDovrinMaxMountCount = 86;
constexpr size_t kDovrinMagicAt = 88;
constexpr size_t kDovrinLabel = 108;
constexpr size_t kDovrinLabelWidth = 16;
constexpr uint32_t kDovrinMagic = 0x5805;
constexpr uint32_t kDovrinPower = 12;  // 4096-byte blocks
constexpr int kDovrinMaxMounts = 20;
constexpr size_t kDovrinCleared = 64 * 1024;

int write_dovrin(const sim_storage_node& n, const std::string& label) {
  const uint64_t blocks = n.bytes >> kDovrinPower;
  if (blocks < 16) return -1;
  // Super block, block bitmap (one bit a block), and the root folder.
  const uint64_t bookkeeping = 1 + (blocks + 32767) / 32768 + 1;
  std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(kDovrinCleared, n.bytes)), 0);
  put_le32(&head[kDovrinBlockCount], static_cast<uint32_t>(blocks));
  put_le32(&head[kDovrinFreeBlocks], static_cast<uint32_t>(blocks - bookkeeping));
  put_le32(&head[kDovrinBlockPower], kDovrinPower);
  put_le16(&head[kDovrinMountCount], 0);
  put_le16(&head[kDovrinMaxMountCount], static_cast<uint32_t>(kDovrinMaxMounts));
  put_le16(&head[kDovrinMagicAt], kDovrinMagic);
  std::memcpy(&head[kDovrinLabel], label.data(), std::min(label.size(), kDovrinLabelWidth));
  int fd = ::open(n.image.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  ssize_t w = ::pwrite(fd, head.data(), head.size(), static_cast<off_t>(n.offset));
  int rc = w == static_cast<ssize_t>(head.size()) && ::fsync(fd) == 0 ? 0 : -1;
  ::close(fd);
  return rc;
}

// ------------------------------------------------------------------ discs

// Blanks the disc in a drive: nothing written, every block free.
int blank_disc(const std::string& drive, std::map<std::string, std::string>& medium) {
  const uint64_t last = std::strtoull(medium["last_lba"].c_str(), nullptr, 0);
  const uint64_t free_blocks = std::strtoull(medium["free_blocks"].c_str(), nullptr, 0);
  const bool written = medium["state"] != "blank";
  medium["state"] = "blank";
  medium["free_blocks"] = std::to_string(written ? last + 1 + free_blocks : free_blocks);
  medium["last_lba"] = "0";
  medium["last_track"] = "1";
  if (sim_storage_write_medium(drive, medium) != 0) return -1;
  empty_twin(drive);
  return 0;
}

uint32_t profile_of(std::map<std::string, std::string>& medium) {
  return static_cast<uint32_t>(std::strtoul(medium["profile"].c_str(), nullptr, 0));
}

}  // namespace

int sim_cmd_mount(const plat_argv& argv, std::string* output) {
  parsed_args a = parse(argv, {"-t", "-o"});
  if (a.operands.empty() && a.options.empty()) {
    std::string list = sim_mounts_listing();
    if (output)
      *output += list;
    else
      std::fputs(list.c_str(), stdout);
    return 0;
  }
  if (a.operands.size() != 2) {
    say("mount", "bad usage");
    return 1;
  }
  std::string options = a.value("-o") ? *a.value("-o") : std::string();
  if (options.empty() && a.has("-r")) options = "ro";
  std::string why;
  int rc = sim_mount(a.operands[0], a.operands[1], a.value("-t") ? *a.value("-t") : std::string(), options, &why);
  if (rc != 0) say("mount", a.operands[1] + ": " + why + ".");
  return rc;
}

int sim_cmd_umount(const plat_argv& argv, std::string* output) {
  (void)output;
  parsed_args a = parse(argv, {});
  if (a.operands.size() != 1) {
    say("umount", "bad usage");
    return 1;
  }
  if (sim_umount(a.operands[0]) == 0) return 0;
  say("umount", a.operands[0] + (errno == EBUSY    ? ": target is busy."
                                 : errno == EINVAL ? ": not mounted."
                                                   : ": failed."));
  return 32;
}

int sim_cmd_mkfs_vfat(const plat_argv& argv, std::string* output) {
  parsed_args a =
      parse(argv, {"-n", "-s", "-F", "-S", "-f", "-r", "-R", "-i", "-h", "-D", "-M", "-b", "-m", "-l", "-g"});
  if (a.operands.empty()) {
    say("mkfs.fat", "no device specified.");
    return 1;
  }
  sim_storage_node n;
  if (int refused = formattable("mkfs.fat", a.operands[0], &n)) return refused;
  uint64_t kib = n.bytes / 1024;
  if (a.operands.size() > 1) kib = std::min<uint64_t>(kib, std::strtoull(a.operands[1].c_str(), nullptr, 10));
  plat_argv real{"mkfs.vfat"};
  for (const auto& o : a.options) {
    if (o.first.compare(0, 9, "--offset=") == 0) continue;
    real.push_back(o.first);
    if (!o.second.empty()) real.push_back(o.second);
  }
  real.push_back("--offset=" + std::to_string(n.offset / 512));
  real.push_back(n.image);
  real.push_back(std::to_string(kib));
  int rc = run_real(real, output);
  if (rc == 0) empty_twin(a.operands[0]);
  return rc;
}

int sim_cmd_mkfs_ext3(const plat_argv& argv, std::string* output) {
  parsed_args a = parse(argv, {"-b", "-L", "-T", "-E", "-O", "-m", "-i", "-I", "-N", "-C", "-e",
                               "-g", "-G", "-J", "-M", "-o", "-r", "-t", "-U", "-l", "-d"});
  if (a.operands.empty()) {
    say("mke2fs", "no device specified");
    return 1;
  }
  sim_storage_node n;
  if (int refused = formattable("mke2fs", a.operands[0], &n)) return refused;
  plat_argv real{"mkfs.ext3"};
  std::string extended = "offset=" + std::to_string(n.offset);
  for (const auto& o : a.options) {
    if (o.first == "-E") {
      extended = o.second + "," + extended;
      continue;
    }
    real.push_back(o.first);
    if (!o.second.empty()) real.push_back(o.second);
  }
  if (!a.has("-F")) real.push_back("-F");  // the target is an image file, not a block device
  real.push_back("-E");
  real.push_back(extended);
  real.push_back(n.image);
  real.push_back(std::to_string(n.bytes / 1024) + "k");
  int rc = run_real(real, output);
  if (rc == 0) empty_twin(a.operands[0]);
  return rc;
}

int sim_cmd_mkfs_dovrin(const plat_argv& argv, std::string* output) {
  (void)output;
  parsed_args a = parse(argv, {"-d", "-e", "-l"});
  if (a.operands.empty()) {
    say("mkfs.dovrin", "no device specified");
    return 1;
  }
  sim_storage_node n;
  if (int refused = formattable("mkfs.dovrin", a.operands[0], &n)) return refused;
  if (write_dovrin(n, a.value("-l") ? *a.value("-l") : std::string()) != 0) {
    say("mkfs.dovrin", "cannot write the super block of " + a.operands[0]);
    return 1;
  }
  empty_twin(a.operands[0]);
  return 0;
}

int sim_cmd_cdrecord(const plat_argv& argv, std::string* output) {
  (void)output;
  std::string blank, dev;
  bool eject = false;
  for (size_t i = 1; i < argv.size(); ++i) {
    if (argv[i].compare(0, 7, "-blank=") == 0) blank = argv[i].substr(7);
    if (argv[i].compare(0, 4, "dev=") == 0) dev = argv[i].substr(4);
    if (argv[i] == "-eject") eject = true;
  }
  unsigned host = 0, channel = 0, id = 0;
  char extra = 0;
  if (std::sscanf(dev.c_str(), "%u,%u,%u%c", &host, &channel, &id, &extra) != 3) {
    say("cdrecord", "Bad dev= option '" + dev + "'.");
    return 255;
  }
  const std::string drive = sim_storage_drive_at(host, channel, id);
  if (drive.empty()) {
    say("cdrecord", "No target found at " + dev + ".");
    return 255;
  }
  if (eject && blank.empty()) {
    sim_storage_node n;
    if (sim_storage_locate(drive, &n) != 0 || sim_storage_set_tray(n.disk, true) != 0) return 255;
    return 0;
  }
  if (blank != "fast" && blank != "all") {
    say("cdrecord", "Bad blanking type '" + blank + "'.");
    return 255;
  }
  std::map<std::string, std::string> medium;
  if (sim_storage_read_medium(drive, &medium) != 0 || medium["state"].empty() || medium["state"] == "none") {
    say("cdrecord", "No disk / Wrong disk!");
    return 255;
  }
  if (profile_of(medium) != 0x000A || (blank == "fast" && medium["blank_fast"] == "fail")) {
    say("cdrecord", "Cannot blank disk, aborting.");
    return 255;
  }
  return blank_disc(drive, medium) == 0 ? 0 : 255;
}

int sim_cmd_dvd_rw_format(const plat_argv& argv, std::string* output) {
  (void)output;
  std::string dev;
  for (size_t i = 1; i < argv.size(); ++i)
    if (argv[i][0] != '-') dev = argv[i];
  std::map<std::string, std::string> medium;
  if (dev.empty() || sim_storage_read_medium(dev, &medium) != 0) {
    say("dvd+rw-format", ":-( unable to open(\"" + dev + "\")");
    return 1;
  }
  const uint32_t profile = profile_of(medium);
  if (medium["state"].empty() || medium["state"] == "none" ||
      (profile != 0x12 && profile != 0x13 && profile != 0x14 && profile != 0x1A && profile != 0x2A)) {
    say("dvd+rw-format", ":-( mounted media doesn't appear to be DVD\xc2\xb1RW or DVD-RAM");
    return 1;
  }
  if (profile == 0x14) medium["profile"] = "0x0013";  // a sequential DVD-RW is formatted for overwriting
  return blank_disc(dev, medium) == 0 ? 0 : 1;
}

void sim_storage_install_commands(plat_recording_runner& runner) {
  sim_mounts_install();
  runner.on("mount", sim_cmd_mount);
  runner.on("umount", sim_cmd_umount);
  runner.on("mkfs.vfat", sim_cmd_mkfs_vfat);
  runner.on("mkfs.ext3", sim_cmd_mkfs_ext3);
  runner.on("mkfs.dovrin", sim_cmd_mkfs_dovrin);
  runner.on("cdrecord", sim_cmd_cdrecord);
  runner.on("dvd+rw-format", sim_cmd_dvd_rw_format);
}
