#include "sim_storage_cmds.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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
#include "sim_host_tools.h"
#include "sim_mounts.h"
#include "sim_storage.h"

namespace {

// Options and operands of a command line.  Options named in `with_value`
// take the next argument; "--name=value" options stay whole.
struct parsed_args {
  struct option {
    std::string first, second;  // name, value ("" for a flag)
    bool has_value;             // it took the next argument (which may be empty)
  };
  std::vector<option> options;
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
        p.options.push_back({a, argv[i + 1], true});
        ++i;
      } else {
        p.options.push_back({a, "", false});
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

// Removes a host folder of the sandbox with everything in it.
void remove_host_tree(const std::string& host_dir) {
  const std::string& root = plat_root();
  if (!root.empty() && host_dir.compare(0, root.size(), root) == 0)
    plat_remove_all(host_dir.substr(root.size()).c_str());
}

// Empties the twin folder of a device node (its files are gone with a new
// file system or a blanked disc).
void empty_twin(const std::string& device) { remove_host_tree(sim_storage_twin(device)); }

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

// mkfs.vfat's errors without its warning that the image past the offset
// holds more than the partition's `kib` blocks it was told to format: on a
// board the partition is a device of its own size; here it is a stretch of
// the disk's image file, so the warning would come at every format.
std::string without_size_warning(const std::string& errors, uint64_t kib) {
  std::string kept;
  size_t start = 0;
  while (start < errors.size()) {
    size_t end = errors.find('\n', start);
    end = end == std::string::npos ? errors.size() : end + 1;
    const std::string line = errors.substr(start, end - start);
    unsigned long long found = 0, assuming = 0;
    char dot = 0;
    const bool size_warning = std::sscanf(line.c_str(), "Warning: block count mismatch: found %llu but assuming %llu%c",
                                          &found, &assuming, &dot) == 3 &&
                              dot == '.' && assuming == kib && found > kib;
    if (!size_warning) kept += line;
    start = end;
  }
  return kept;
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

// e2fsck's exit statuses.
constexpr int kFsckOperational = 8;
constexpr int kFsckUsage = 16;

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
  ::unlink(sim_storage_disc_image(drive).c_str());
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

uint64_t number_of(std::map<std::string, std::string>& medium, const char* key) {
  return std::strtoull(medium[key].c_str(), nullptr, 0);
}

// A disc is in the drive and the tray is closed.
bool disc_in(std::map<std::string, std::string>& medium) {
  return !medium["state"].empty() && medium["state"] != "none" && medium["tray"] != "open";
}

constexpr uint64_t kDiscBlock = 2048;

// Blocks of the disc's whole recordable area.
uint64_t disc_capacity(std::map<std::string, std::string>& medium) {
  const uint64_t free_blocks = number_of(medium, "free_blocks");
  return medium["state"] == "blank" ? free_blocks : number_of(medium, "last_lba") + 1 + free_blocks;
}

// Lets the owner change every file and folder of a tree (extracted discs keep
// the read-only modes of the disc).
void make_writable(const std::string& host_dir) {
  ::chmod(host_dir.c_str(), 0755);
  plat_dir d(::opendir(host_dir.c_str()));
  if (!d) return;
  while (struct dirent* e = ::readdir(d.get())) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    const std::string p = host_dir + "/" + e->d_name;
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      make_writable(p);
    else if (S_ISREG(st.st_mode))
      ::chmod(p.c_str(), (st.st_mode & 07777) | S_IWUSR | S_IRUSR);
  }
}

// Puts an ISO 9660 image (a host file, moved away) on the disc in a drive:
// the image becomes the disc's, its files the drive's twin folder (as the
// kernel shows them: Rock Ridge names, else plain names in lower case), and
// the medium description says what was written: the disc's new `state`
// ("written", or "appendable" for more sessions), and the blocks left free
// unless the disc was closed (`closed`).  0, or the writer's exit status
// `refusal` with a message.
int put_disc(const std::string& program, const std::string& drive, std::map<std::string, std::string>& medium,
             const std::string& iso, const std::string& state, bool closed, int refusal) {
  struct stat st;
  if (::stat(iso.c_str(), &st) != 0) {
    say(program, "no image to write");
    return refusal;
  }
  const uint64_t blocks = (static_cast<uint64_t>(st.st_size) + kDiscBlock - 1) / kDiscBlock;
  const uint64_t capacity = disc_capacity(medium);
  if (blocks == 0 || blocks > capacity) {
    ::unlink(iso.c_str());
    say(program, std::to_string(capacity) + " blocks are free, " + std::to_string(blocks) + " to be written!");
    return refusal;
  }
  const std::string image = sim_storage_disc_image(drive);
  if (::rename(iso.c_str(), image.c_str()) != 0) {
    say(program, "cannot write the disc");
    return refusal;
  }
  medium["state"] = state;
  medium["last_lba"] = std::to_string(blocks - 1);
  medium["free_blocks"] = std::to_string(closed ? 0 : capacity - blocks);
  medium["last_track"] = "1";
  if (sim_storage_write_medium(drive, medium) != 0) {
    say(program, "cannot write the medium description");
    return refusal;
  }
  empty_twin(drive);
  const std::string twin = sim_storage_twin(drive);
  std::string out;
  if (sim_host_run({"xorriso", "-report_about", "SORRY", "-osirrox", "on", "-ecma119_map", "lowercase", "-indev", image,
                    "-extract", "/", twin},
                   &out) != 0) {
    say(program, "cannot read the written disc back");
    return refusal;
  }
  make_writable(twin);
  return 0;
}

// A temporary host file beside the descriptions.
std::string temp_image(const std::string& drive) { return sim_storage_disc_image(drive) + ".new"; }

// The files of a new session on a disc that already holds some: the disc's
// files, then the new ones over them, copied into a staging folder.
int stage_session(const std::string& drive, const std::vector<std::string>& sources, const std::string& staging) {
  std::string out;
  remove_host_tree(staging);
  if (::mkdir(staging.c_str(), 0755) != 0) return -1;
  const std::string twin = sim_storage_twin(drive);
  std::vector<std::string> all;
  if (::access(twin.c_str(), F_OK) == 0) all.push_back(twin);
  all.insert(all.end(), sources.begin(), sources.end());
  for (const auto& src : all)
    if (sim_host_run({"cp", "-a", src + "/.", staging}, &out) != 0) return -1;
  return 0;
}

}  // namespace

int sim_cmd_mount(const plat_argv& argv, std::string* output) {
  parsed_args a = parse(argv, {"-t", "-o"});
  // Without operands (also "mount -l", which would add labels the table
  // does not keep): the listing.
  if (a.operands.empty() && (a.options.empty() || (a.options.size() == 1 && a.has("-l")))) {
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
    if (o.has_value) real.push_back(o.second);
  }
  real.push_back("--offset=" + std::to_string(n.offset / 512));
  real.push_back(n.image);
  real.push_back(std::to_string(kib));
  std::string errors;
  int rc = sim_host_run(real, output, false, &errors);
  std::fputs(without_size_warning(errors, kib).c_str(), stderr);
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
    if (o.has_value) real.push_back(o.second);
  }
  if (!a.has("-F")) real.push_back("-F");  // the target is an image file, not a block device
  real.push_back("-E");
  real.push_back(extended);
  real.push_back(n.image);
  real.push_back(std::to_string(n.bytes / 1024) + "k");
  int rc = sim_host_run(real, output);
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
  bool eject = false, load = false, track = false;
  for (size_t i = 1; i < argv.size(); ++i) {
    if (argv[i] == "-load") load = true;
    if (argv[i].compare(0, 7, "-blank=") == 0) blank = argv[i].substr(7);
    if (argv[i].compare(0, 4, "dev=") == 0) dev = argv[i].substr(4);
    if (argv[i] == "-eject") eject = true;
    if (argv[i] == "-") track = true;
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
  std::map<std::string, std::string> medium;
  if (sim_storage_read_medium(drive, &medium) != 0) return 255;
  int rc = 0;
  if (!blank.empty() || track) {
    if (!disc_in(medium)) {
      say("cdrecord", "No disk / Wrong disk!");
      rc = 255;
    } else if (!blank.empty()) {
      if (blank != "fast" && blank != "all") {
        say("cdrecord", "Bad blanking type '" + blank + "'.");
        rc = 255;
      } else if (profile_of(medium) != 0x000A || (blank == "fast" && medium["blank_fast"] == "fail")) {
        say("cdrecord", "Cannot blank disk, aborting.");
        rc = 255;
      } else {
        rc = blank_disc(drive, medium) == 0 ? 0 : 255;
      }
    } else {
      // One track from standard input, written track at once; without
      // -multi the disc is closed.
      const uint32_t profile = profile_of(medium);
      const std::string* data = plat_recording_runner::piped_input();
      if (profile != 0x0009 && profile != 0x000A) {
        say("cdrecord", "Found DVD media but this is not a DVD writer's CD mode: wrong disk.");
        rc = 255;
      } else if (medium["state"] != "blank") {
        say("cdrecord", "Cannot write disk: disk is not blank.");
        rc = 255;
      } else if (!data || data->empty()) {
        say("cdrecord", "No data on standard input.");
        rc = 255;
      } else {
        const std::string iso = temp_image(drive);
        plat_scope_exit remove_image([&iso] { ::unlink(iso.c_str()); });
        plat_file f(std::fopen(iso.c_str(), "wbe"));
        bool ok = f && std::fwrite(data->data(), 1, data->size(), f.get()) == data->size();
        if (f && f.close() != 0) ok = false;
        if (ok) remove_image.dismiss();
        rc = ok ? put_disc("cdrecord", drive, medium, iso, "written", true, 255) : 255;
      }
    }
    if (sim_storage_read_medium(drive, &medium) != 0) return 255;
  }
  if (eject) {  // the tray opens, with or without a disc
    medium["tray"] = "open";
    if (sim_storage_write_medium(drive, medium) != 0) return 255;
  } else if (load && medium.erase("tray") != 0) {  // the tray closes
    if (sim_storage_write_medium(drive, medium) != 0) return 255;
  }
  return rc;
}

int sim_cmd_mkisofs(const plat_argv& argv, std::string* output) {
  plat_argv real = plat_map_argv(argv);
  real[0] = "genisoimage";
  bool to_file = false;
  for (size_t i = 1; i < real.size(); ++i)
    if (real[i] == "-o") to_file = true;
  if (!to_file && !output) {
    say("mkisofs", "will not write an image to a terminal");
    return 1;
  }
  std::string image;
  const int rc = sim_host_run(real, to_file ? nullptr : &image);
  if (!to_file) *output += image;
  return rc;
}

int sim_cmd_growisofs(const plat_argv& argv, std::string* output) {
  (void)output;
  if (argv.size() < 3 || (argv[1] != "-Z" && argv[1] != "-M")) {
    say("growisofs", "-Z or -M and a device expected");
    return 1;
  }
  const bool append = argv[1] == "-M";
  const std::string drive = argv[2].substr(0, argv[2].find('='));
  std::map<std::string, std::string> medium;
  sim_storage_node n;
  if (sim_storage_locate(drive, &n) != 0 || !n.drive || sim_storage_read_medium(drive, &medium) != 0) {
    say("growisofs", ":-( unable to open64(\"" + drive + "\",O_RDONLY): No such file or directory");
    return 1;
  }
  if (!disc_in(medium)) {
    say("growisofs", ":-( " + drive + ": media is not present");
    return 1;
  }
  const uint32_t profile = profile_of(medium);
  const bool write_once = profile == 0x11 || profile == 0x15 || profile == 0x16 || profile == 0x1B || profile == 0x2B;
  const bool rewritable = profile == 0x12 || profile == 0x13 || profile == 0x14 || profile == 0x1A || profile == 0x2A;
  const std::string state = medium["state"];
  if (!write_once && !rewritable) {
    say("growisofs", ":-( " + drive + ": this media is not DVD recordable");
    return 1;
  }
  if (append && state == "blank") {
    say("growisofs", ":-( " + drive + ": media is blank; use -Z for the first session");
    return 1;
  }
  if (write_once && ((!append && state != "blank") || (append && state != "appendable"))) {
    say("growisofs", ":-( " + drive + ": media is not appendable");
    return 1;
  }
  // Everything after the device is for mkisofs: options, then the folders.
  plat_argv mk{"genisoimage"};
  std::vector<std::string> sources;
  for (size_t i = 3; i < argv.size(); ++i) {
    const plat_argv one = plat_map_argv({"x", argv[i]});
    const bool value = i > 3 && (argv[i - 1] == "-V" || argv[i - 1] == "-o" || argv[i - 1] == "-A" ||
                                 argv[i - 1] == "-p" || argv[i - 1] == "-P" || argv[i - 1] == "-sysid");
    if (argv[i][0] != '-' && !value)
      sources.push_back(one[1]);
    else
      mk.push_back(one[1]);
  }
  const std::string iso = temp_image(drive), staging = sim_storage_twin(drive) + ".session";
  if (append) {
    if (stage_session(drive, sources, staging) != 0) {
      remove_host_tree(staging);
      say("growisofs", "cannot read the previous session");
      return 1;
    }
    sources = {staging};
  }
  mk.push_back("-o");
  mk.push_back(iso);
  mk.insert(mk.end(), sources.begin(), sources.end());
  std::string out;
  const int made = sim_host_run(mk, &out);
  if (append) remove_host_tree(staging);
  if (made != 0) {
    ::unlink(iso.c_str());
    return made;
  }
  if (!append && rewritable) {  // a new disc: the whole of it is free again
    const uint64_t capacity = disc_capacity(medium);
    medium["state"] = "blank";
    medium["free_blocks"] = std::to_string(capacity);
  }
  // Sessions stay open on a write-once disc; a rewritable one is overwritten
  // in place by the next session.
  return put_disc("growisofs", drive, medium, iso, write_once ? "appendable" : "written", false, 1);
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

int sim_cmd_fsck_ext3(const plat_argv& argv, std::string* output) {
  parsed_args a = parse(argv, {"-b", "-B", "-C", "-E", "-j", "-l", "-L"});
  if (a.operands.size() != 1) {
    say("fsck.ext3", "one device expected");
    return kFsckUsage;
  }
  const std::string& device = a.operands[0];
  sim_storage_node n;
  if (sim_storage_locate(device, &n) != 0 || n.drive) {
    say("fsck.ext3", "No such file or directory while trying to open " + device);
    return kFsckOperational;
  }
  // The kernel's own dovrin file system has nothing for e2fsck: answered as
  // a clean check.
  uint8_t super[kDovrinMagicAt + 2] = {};
  int fd = ::open(n.image.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    if (::pread(fd, super, sizeof super, static_cast<off_t>(n.offset)) != static_cast<ssize_t>(sizeof super))
      std::memset(super, 0, sizeof super);
    ::close(fd);
  }
  if (get_le16(super + kDovrinMagicAt) == kDovrinMagic) return 0;
  plat_argv real{"e2fsck"};
  for (const auto& o : a.options) {
    real.push_back(o.first);
    if (o.has_value) real.push_back(o.second);
  }
  real.push_back(n.image + "?offset=" + std::to_string(n.offset));
  return sim_host_run(real, output);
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
  runner.on("mkisofs", sim_cmd_mkisofs);
  runner.on("growisofs", sim_cmd_growisofs);
  runner.on_status("DBconv", 0);
  runner.on("fsck.ext3", sim_cmd_fsck_ext3);
  runner.on_status("hdparm", 0);  // disk power settings: recorded
}
