/*
 * Finds an upgrade package in a folder, copies it into the upload folder of the first hard disk
 * and stages it for the start-up scripts. s_image_class decides the road swupgrade_install takes,
 * so a scan or swupgrade_set_image_class must come first; a scan only yields the package class or
 * none. A package is unpacked with tar, its tools installed and a flag file touched. An image is
 * checked by trailer, size and CRC, unpacked from the bytes before its trailer and refused when
 * older than the installed version; then install_new_image swaps its prefixed files into /root,
 * keeping the old ones on the disk for roll-back.
 */
#include "bkup_swupgrade.h"

#include <dirent.h>
#include <fcntl.h>
#include <regex.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bkup_swupgrade_log.h"
#include "bkup_swupgrade_testing.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "mid_util_first_hdd.h"
#include "plat_cmd.h"
#include "plat_fs.h"

namespace {
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A name an outside program may be given: letters, digits and "._-()+".
bool package_name_safe(const char* name) {
  // An empty name fails, as does one longer than UPGRADE_NAME_MAX characters.
  if (!*name || std::strlen(name) > UPGRADE_NAME_MAX) return false;
  // Any '/', space or quote fails the name, so it stays one path component and one word when put
  // into paths and command arguments.
  for (const char* p = name; *p; ++p)
    if (!is_digit(*p) && !is_letter(*p) && !std::strchr("._-()+", *p)) return false;
  return true;
}

struct version {
  int major, minor, patch;
};

// Field by field with major first: 2.0.0 is higher than 1.9.9, and equal versions are not higher.
bool higher(const version& a, const version& b) {
  if (a.major != b.major) return a.major > b.major;
  if (a.minor != b.minor) return a.minor > b.minor;
  return a.patch > b.patch;
}

bool same(const version& a, const version& b) { return a.major == b.major && a.minor == b.minor && a.patch == b.patch; }
}  // namespace

// Takes the first key letter anywhere in text, in either case, then one digit of major (optional),
// a '.', one digit of minor, an optional '.' and one digit of patch, an optional letter, and after
// '-' or '_' up to UPGRADE_SUFFIX_MAX digits. "V2.1.3a" gives 2, 1, 3, 'a'. Returns 0, or 1 with
// every output zeroed and the trace "Unknown Version Format". Null outputs are skipped.
int parse_version(const char* text, char key, int* major, int* minor, int* patch, char* letter, char* suffix) {
  int ma = 0, mi = 0, pa = 0;
  char le = 0;
  char su[UPGRADE_SUFFIX_MAX + 1] = {};
  auto unknown = [&]() {
    std::printf("Unknown Version Format\n");
    if (major) *major = 0;
    if (minor) *minor = 0;
    if (patch) *patch = 0;
    if (letter) *letter = 0;
    if (suffix) suffix[0] = '\0';
    return 1;
  };
  if (!text) return unknown();
  // Clearing or setting bit 0x20 gives a letter's upper or lower case: key 'v' searches for 'V'
  // and 'v' alike.
  const char upper = static_cast<char>(key & ~0x20), lower = static_cast<char>(key | 0x20);
  const char* p = text;
  while (*p && *p != upper && *p != lower) ++p;
  if (!*p) return unknown();
  ++p;
  // Major may be left out: "V.5" reads as 0.5.0.
  if (is_digit(*p)) ma = *p++ - '0';
  if (*p != '.') return unknown();
  ++p;
  if (!is_digit(*p)) return unknown();
  mi = *p++ - '0';
  // The patch digit may follow the minor directly, so "V1.23" and "V1.2.3" both read as 1.2.3.
  if (*p == '.') ++p;
  if (is_digit(*p)) pa = *p++ - '0';
  if (is_letter(*p)) le = *p++;
  if (*p == '-' || *p == '_') {
    ++p;
    for (int i = 0; i < UPGRADE_SUFFIX_MAX && is_digit(*p); ++i) su[i] = *p++;
  } else {
    // Without a suffix it is UPGRADE_SUFFIX_MAX '0' characters; the extra zeroed byte of su keeps
    // it terminated.
    std::memset(su, '0', UPGRADE_SUFFIX_MAX);
  }
  if (major) *major = ma;
  if (minor) *minor = mi;
  if (patch) *patch = pa;
  if (letter) *letter = le;
  // Copies UPGRADE_SUFFIX_MAX + 1 bytes, so the caller's suffix buffer must hold that many.
  if (suffix) std::memcpy(suffix, su, sizeof su);
  return 0;
}

// Only entries that begin with UPGRADE_PACKAGE_PREFIX and pass package_name_safe count. Each is
// read with key 'V', and the highest version wins. The name is written with a bound of 256, but
// package_name_safe already holds it to UPGRADE_NAME_MAX characters, the size of the callers'
// buffers here.
int scan_upgrade_packages(const char* folder, char* name) {
  plat_dir d(plat_opendir(folder));
  if (!d) return UPGRADE_CLASS_NONE;
  int cls = UPGRADE_CLASS_NONE;
  version best = {0, 0, 0};
  const size_t prefix_len = std::strlen(UPGRADE_PACKAGE_PREFIX);
  while (struct dirent* e = readdir(d.get())) {
    std::printf("scaned file = %s\n", e->d_name);
    if (std::strncmp(e->d_name, UPGRADE_PACKAGE_PREFIX, prefix_len) != 0 || !package_name_safe(e->d_name)) continue;
    version v = {0, 0, 0};
    parse_version(e->d_name, 'V', &v.major, &v.minor, &v.patch, nullptr, nullptr);
    // The second test lets the first entry be chosen even when its version reads as 0.0.0; among
    // equal versions the first in the folder's order stays.
    if (higher(v, best) || (same(v, best) && cls == UPGRADE_CLASS_NONE)) {
      best = v;
      cls = UPGRADE_CLASS_PACKAGE;
      if (name) std::snprintf(name, 256, "%s", e->d_name);
    }
  }
  return cls;
}

// ---- installing ---------------------------------------------------------------

namespace {

// Of the last scan; the installation acts on it.  The USB road of the board's
// service tools may run beside the controller's.
std::atomic<int> s_image_class{UPGRADE_CLASS_NONE};

constexpr const char* kRootFolder = "/root/";
constexpr const char* kPackageFlag = "/root//PKG_UPGRADE_NOW";
constexpr const char* kImageFlag = "/root//UPGRADE_NOW";
constexpr const char* kImageLink = "/root//zrk738x-img.tgz";
constexpr const char* kToolsFolder = "uptools";
constexpr const char* kUpgrader = "swupgrader";
constexpr const char* kImagePrefix = "zrk738x";
// Picks the application version out of a listing line ("ls /root/*").
constexpr const char* kInstalledVersion = ".*ZRK738X[_-]\\([vV][0-9]\\+\\..*\\)[-_].*$";
constexpr int kCopyChunk = 65536;

std::string upload_folder() { return first_hdd_path("upload"); }

bool starts_with(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// The names of a folder, without "." and "..", in the folder's own order.
bool list_folder(const std::string& folder, std::vector<std::string>* names) {
  plat_dir d(plat_opendir(folder.c_str()));
  if (!d) return false;
  while (struct dirent* e = readdir(d.get()))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names->push_back(e->d_name);
  return true;
}

// "rm -rf <folder>/*": every entry not beginning with '.'.
void empty_folder(const std::string& folder) {
  std::vector<std::string> names;
  list_folder(folder, &names);
  for (const std::string& n : names)
    if (n[0] != '.') plat_remove_all((folder + "/" + n).c_str());
}

// "cp -a": files with their mode, folders with what they hold.  Through the
// descriptor calls of the file seam, so a failing write fails the copy.
int copy_entry(const std::string& from, const std::string& to) {
  // lstat does not follow links, so a link (neither folder nor regular file) fails the copy. A
  // folder that already exists is accepted. The first failing entry ends the walk and leaves a
  // partial copy.
  struct stat st;
  if (plat_lstat(from.c_str(), &st) != 0) return -1;
  if (S_ISDIR(st.st_mode)) {
    if (plat_mkdir(to.c_str(), st.st_mode & 07777) != 0 && !plat_exists(to.c_str())) return -1;
    std::vector<std::string> names;
    if (!list_folder(from, &names)) return -1;
    for (const std::string& n : names)
      if (copy_entry(from + "/" + n, to + "/" + n) != 0) return -1;
    return 0;
  }
  if (!S_ISREG(st.st_mode)) return -1;
  plat_fd in(plat_open(from.c_str(), O_RDONLY));
  if (!in.ok()) return -1;
  plat_fd out(plat_open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, st.st_mode & 07777));
  if (!out.ok()) return -1;
  std::vector<char> buf(kCopyChunk);
  for (;;) {
    const ssize_t got = plat_read(in.get(), buf.data(), buf.size());
    if (got < 0) return -1;
    if (got == 0) break;
    if (plat_write(out.get(), buf.data(), static_cast<size_t>(got)) != got) return -1;
  }
  // Mode bits are set again after writing because open's mode is cut by the umask and is not
  // applied to a file that already existed.
  plat_chmod(to.c_str(), st.st_mode & 07777);
  // The result of closing is the copy's result, so a late write error still fails it.
  return out.close();
}

// The copy must be there as the same kind, a file with the same size (or a
// link, as "ls -l" would show it).
bool copy_verified(const std::string& from, const std::string& to) {
  struct stat src, dst;
  if (plat_lstat(from.c_str(), &src) != 0 || plat_lstat(to.c_str(), &dst) != 0) return false;
  // A link at the destination is accepted without comparing anything.
  if (S_ISLNK(dst.st_mode)) return true;
  if (S_ISDIR(src.st_mode)) return S_ISDIR(dst.st_mode);
  return S_ISREG(dst.st_mode) && dst.st_size == src.st_size;
}

// What "ls <folder>/*" lists: the entries that are not folders as
// "<folder>/<name>", then each folder as "<folder>/<name>:" and its names.
std::vector<std::string> listing_of(const std::string& folder) {
  // Names are sorted, files come before folders, and each folder's names are given bare, one level
  // deep.
  std::vector<std::string> names, lines, dirs;
  list_folder(folder, &names);
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    if (n[0] == '.') continue;
    struct stat st;
    const std::string path = folder + "/" + n;
    if (plat_stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      dirs.push_back(path);
    else
      lines.push_back(path);
  }
  for (const std::string& d : dirs) {
    lines.push_back(d + ":");
    std::vector<std::string> inner;
    list_folder(d, &inner);
    std::sort(inner.begin(), inner.end());
    for (const std::string& n : inner)
      if (n[0] != '.') lines.push_back(n);
  }
  return lines;
}

// The version a folder's listing names (the first line the expression
// matches), read as parse_version reads it: 0.0.0 when none.
void listed_version(const std::string& folder, int* major, int* minor, int* patch) {
  std::string found;
  regex_t re;
  if (regcomp(&re, kInstalledVersion, 0) == 0) {
    for (const std::string& line : listing_of(folder)) {
      regmatch_t m[2];
      if (regexec(&re, line.c_str(), 2, m, 0) == 0 && m[1].rm_so >= 0) {
        found = line.substr(static_cast<size_t>(m[1].rm_so), static_cast<size_t>(m[1].rm_eo - m[1].rm_so));
        break;
      }
    }
    regfree(&re);
  }
  // With no matching line, parse_version gets null: it traces the unknown format and gives 0.0.0.
  parse_version(found.empty() ? nullptr : found.c_str(), 'V', major, minor, patch, nullptr, nullptr);
}

// Installs the tools a package brings: every entry of its "uptools" folder,
// else "swupgrader".  Results are not looked at: the staged package is what
// the start-up scripts act on.
void install_tools(const std::string& upload) {
  // Each non-dot entry of uptools becomes a prefix for install_new_image, so it replaces every
  // /root entry whose name begins with it.
  const std::string tools = upload + "/" + kToolsFolder;
  std::vector<std::string> names;
  if (list_folder(tools, &names)) {
    std::printf("Found New Upgrade Tools in the Package\n");
    for (const std::string& n : names)
      if (n[0] != '.') (void)install_new_image(kRootFolder, tools.c_str(), n.c_str());
    return;
  }
  (void)install_new_image(kRootFolder, upload.c_str(), kUpgrader);
}

// Free bytes of the upload folder's file system.
uint64_t upload_room(const std::string& upload) {
  struct statfs st;
  if (plat_statfs(upload.c_str(), &st) != 0) return 0;
  // Returns 0 when statfs fails; that 0 is what the package check then gets as the room.
  return static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_bsize);
}

std::string text_of(const plat_argv& argv) { return plat_argv_text(argv); }

// Walks the package, then unpacks it with tar (from the bytes before the
// trailer of an image).  The upload folder is emptied when either refuses.
int unpack(const std::string& upload, const char* name, int64_t length) {
  const std::string package = upload + "/" + name;
  // With a length, tar reads "-", standard input, fed by head with the first length bytes, so an
  // image's trailer never reaches tar.
  const plat_argv tar = {"tar", "-zxvf", length < 0 ? package : "-", "-C", upload};
  // The check runs before anything is unpacked; its refusal empties the upload folder just as a
  // tar failure does.
  if (upgrade_package_check(package.c_str(), length, upload_room(upload)) != 0) {
    std::printf("Uncompressed Failed(%s)\n", text_of(tar).c_str());
    empty_folder(upload);
    return -1;
  }
  const int rc = length < 0 ? plat_run(tar) : plat_run_pipe({"head", "-c", std::to_string(length), package}, tar);
  if (rc != 0) {
    std::printf("Uncompressed Failed(%s)\n", text_of(tar).c_str());
    empty_folder(upload);
    return -1;
  }
  return 0;
}

// The chown result is the return value, but the tools, the log entry and the flag file are done
// whatever it is.
int install_package(const std::string& upload, const char* name) {
  const plat_argv tar = {"tar", "-zxvf", upload + "/" + name, "-C", upload};
  if (unpack(upload, name, -1) != 0) return -1;
  std::printf("Uncompressed Successful(%s)\n", text_of(tar).c_str());
  const int rc = plat_run({"chown", "-R", "root.root", upload});
  install_tools(upload);
  swupgrade_log_staged();
  plat_touch(kPackageFlag);
  return rc;
}

// An image's trailer, and (beyond the header's own checks) File Size and File
// CRC against the bytes before it.  0, -1 or -2.
int check_image(const std::string& path, upgrade_trailer* t) {
  plat_file fp(plat_fopen(path.c_str(), "rb"));
  if (!fp) {
    std::printf("# fopen error: %s\n", path.c_str());
    return -1;
  }
  const int cls = CheckUpgradeHeader(fp.get(), t);
  if (cls < 0) return -1;
  if (cls != UPGRADE_CLASS_IMAGE) {
    std::printf("# invalid header info: %s\n", path.c_str());
    return -2;
  }
  print_upgrade_header(t);
  struct stat st;
  int rc = -1;
  if (plat_stat(path.c_str(), &st) != 0 ||
      static_cast<uint64_t>(st.st_size) != uint64_t{t->file_size} + UPGRADE_TRAILER_SIZE ||
      upgrade_crc32_file(path.c_str(), t->file_size, &rc) != t->file_crc || rc != 0) {
    std::printf("# invalid header info: %s\n", path.c_str());
    return -2;
  }
  return 0;
}

int install_image(const std::string& upload, const char* name) {
  upgrade_trailer t{};
  const int checked = check_image(upload + "/" + name, &t);
  if (checked != 0) return checked;
  if (unpack(upload, name, t.file_size) != 0) return -1;
  const plat_argv chown = {"chown", "-R", "root.root", upload};
  (void)plat_run(chown);
  std::printf("Uncompressed Successful(%s)\n", text_of(chown).c_str());

  int flash[3], disk[3];
  listed_version("/root", &flash[0], &flash[1], &flash[2]);
  std::printf("Flash(%d.%d.%d)\n", flash[0], flash[1], flash[2]);
  listed_version(upload, &disk[0], &disk[1], &disk[2]);
  std::printf("Disk(%d.%d.%d)\n", disk[0], disk[1], disk[2]);
  // Refused (-5) when the unpacked version is lower than the installed one: disk 1.2.9 against
  // flash 1.3.0 gives -5. An equal version goes ahead.
  if (std::lexicographical_compare(disk, disk + 3, flash, flash + 3)) return -5;

  plat_mkdirs(kRootFolder, 0755);
  install_tools(upload);
  int rc = 0;
  if (install_new_image(kRootFolder, upload.c_str(), kImagePrefix) != 0) {
    std::printf("Upgrade Failed\n");
    rc = -4;
  } else {
    // The link holds the bare package name, so it resolves inside /root.
    plat_symlink(name, kImageLink);
    swupgrade_log_staged();
    plat_touch(kImageFlag);
  }
  // The upload folder is emptied whether or not the image was installed; -4 marks a failed swap.
  empty_folder(upload);
  return rc;
}

}  // namespace

void swupgrade_set_image_class(int cls) { s_image_class = cls; }
int swupgrade_image_class() { return s_image_class; }

// Needs a first hard disk and at least one src entry beginning with prefix, else 1. Old prefixed
// entries of dest are moved into "bkimg" on that disk, or deleted when the move fails. The new
// entries are then copied and verified one by one. On success the prefixed backups are deleted and
// 0 is returned; otherwise the new entries come out, the backups are moved back and 1 is returned.
int install_new_image(const char* dest, const char* src, const char* prefix) {
  char first[16];
  if (get_first_hdd(first) < 0) {
    std::printf("there's no available HDD\n");
    return 1;
  }
  const std::string backup = first_hdd_path("bkimg");
  plat_mkdirs(backup.c_str(), 0755);
  std::vector<std::string> fresh, old;
  if (!list_folder(src, &fresh)) {
    std::printf("Fail to open directory %s\n", src);
    return 1;
  }
  fresh.erase(
      std::remove_if(fresh.begin(), fresh.end(), [&](const std::string& f) { return !starts_with(f.c_str(), prefix); }),
      fresh.end());
  if (fresh.empty()) {
    std::printf("Fail to find new image %s\n", prefix);
    return 1;
  }
  // Only the first match is named here; every match is copied below.
  std::printf("Found new file %s/%s\n", src, fresh[0].c_str());
  if (!list_folder(dest, &old)) {
    std::printf("Fail to open directory %s\n", dest);
    return 1;
  }
  std::printf("Destination is %s\n", dest);
  const std::string d = dest, s = src;
  for (const std::string& f : old) {
    if (!starts_with(f.c_str(), prefix)) continue;
    if (plat_move((d + "/" + f).c_str(), (backup + "/" + f).c_str()) == 0) {
      std::printf("Success to make backup of %s/%s\n", dest, f.c_str());
      continue;
    }
    std::printf("Fail to make backup of %s/%s, so that try to remove it\n", dest, f.c_str());
    if (plat_remove_all((d + "/" + f).c_str()) == 0)
      std::printf("Success to remove %s/%s; CAUTION: This file will never be recovered\n", dest, f.c_str());
    else
      std::printf("Fail to remove %s/%s; Anyway it is going on\n", dest, f.c_str());
  }
  bool copied = true;
  for (const std::string& f : fresh) {
    if (copy_entry(s + "/" + f, d + "/" + f) != 0) {
      std::printf("Fail to copy new file into the directory %s contains old file\n", dest);
      copied = false;
      break;
    }
    if (!copy_verified(s + "/" + f, d + "/" + f)) {
      std::printf("Fail to copy new file %s into the directory %s\n", f.c_str(), dest);
      copied = false;
      break;
    }
    std::printf("Success to copy new file %s into the directory %s\n", f.c_str(), dest);
  }
  std::vector<std::string> kept;
  // kept lists the whole backup folder, so prefixed entries left there by earlier runs are deleted
  // or moved back as well.
  list_folder(backup, &kept);
  if (copied) {
    bool removed = true;
    for (const std::string& f : kept)
      if (starts_with(f.c_str(), prefix) && plat_remove_all((backup + "/" + f).c_str()) != 0) removed = false;
    std::printf(removed ? "Success to remove the backup(s) of old file(s)\n"
                        : "Fail to remove the backup(s) of old file(s); Remove the file(s) manually\n");
    std::printf("Success to refresh the file(s) within the pattern \"%s\"\n", prefix);
    return 0;
  }
  // Roll-back: the new files out, the old ones back.
  std::vector<std::string> now;
  list_folder(dest, &now);
  for (const std::string& f : now)
    if (starts_with(f.c_str(), prefix)) plat_remove_all((d + "/" + f).c_str());
  for (const std::string& f : kept)
    if (starts_with(f.c_str(), prefix)) (void)plat_move((backup + "/" + f).c_str(), (d + "/" + f).c_str());
  std::printf("Fail to refresh the file(s) within the pattern \"%s\"\n", prefix);
  return 1;
}

int swupgrade_install(const char* name) {
  // The name is checked again here because it goes into paths and tar arguments; a bad name and an
  // unknown class both give -2.
  if (!name || !package_name_safe(name)) {
    std::printf("Unknown Image Class \"%s\"\n", name ? name : "");
    return -2;
  }
  const std::string upload = upload_folder();
  switch (s_image_class) {
    case UPGRADE_CLASS_PACKAGE:
      return install_package(upload, name);
    case UPGRADE_CLASS_IMAGE:
      return install_image(upload, name);
    default:
      std::printf("Unknown Image Class \"%s\"\n", name);
      return -2;
  }
}

int swupgrade_from_usb(const char* usb_path) {
  char name[UPGRADE_NAME_MAX + 1] = {};
  s_image_class = scan_upgrade_packages(usb_path, name);
  if (s_image_class == UPGRADE_CLASS_NONE) {
    std::printf("Can't Find Image from USB Memory\n");
    return -2;
  }
  const std::string upload = upload_folder();
  plat_mkdirs(upload.c_str(), 0755);
  // The upload folder is emptied before the copy, so only this package is there to unpack.
  empty_folder(upload);
  const std::string from = std::string(usb_path) + "/" + name, to = upload + "/" + name;
  // The command text only goes into the trace; copy_entry does the copying.
  const std::string cmd = "cp -a \"" + from + "\" " + upload;
  if (copy_entry(from, to) != 0) {
    // A partial copy is removed before returning -3.
    plat_unlink(to.c_str());
    std::printf("COPY Failed(%s)\n", cmd.c_str());
    return -3;
  }
  std::printf("COPY Successful(%s)\n", cmd.c_str());
  return swupgrade_install(name);
}

int swupgrade_from_upload() {
  char name[UPGRADE_NAME_MAX + 1] = {};
  const std::string upload = upload_folder();
  s_image_class = scan_upgrade_packages(upload.c_str(), name);
  if (s_image_class == UPGRADE_CLASS_NONE) {
    std::printf("Can't Find Image from the Upload Path\n");
    return -2;
  }
  return swupgrade_install(name);
}

namespace {
// Appends "<key>M.mp[l]-" of the name's "(<key>" part, else of the running
// version; true when it came from the name.
bool append_part(const char* name, const char* running, char key, std::string* text) {
  // Only for the package class is the name searched: "_V" for the application and "(B" or "(K" for
  // the others. Either case is accepted, and the earlier occurrence is used. Otherwise, or when
  // that part does not parse, the running version text is read instead.
  int ma = 0, mi = 0, pa = 0;
  char le = 0;
  char su[UPGRADE_SUFFIX_MAX + 1] = {};
  const char low = static_cast<char>(key | 0x20);
  bool from_name = false;
  const char* at = nullptr;
  if (s_image_class == UPGRADE_CLASS_PACKAGE) {
    // The application version follows "_V", the others "(B" and "(K".
    const char lead = key == 'V' ? '_' : '(';
    const char up[3] = {lead, key, 0}, lo[3] = {lead, low, 0};
    const char* a = std::strstr(name, up);
    const char* b = std::strstr(name, lo);
    at = a && b ? std::min(a, b) : (a ? a : b);
  }
  if (at && parse_version(at, key, &ma, &mi, &pa, &le, su) == 0)
    from_name = true;
  else
    parse_version(running, key, &ma, &mi, &pa, &le, su);
  char part[UPGRADE_VERSION_SIZE];
  // Minor and patch are written with no dot between them: 2.1.3 with suffix "0045" gives
  // "V2.13_0045", and key 'B' with 1.0.2 gives "B1.02-".
  if (key == 'V' && le)
    std::snprintf(part, sizeof part, "V%d.%d%d%c_%s", ma, mi, pa, le, su);
  else if (key == 'V')
    std::snprintf(part, sizeof part, "V%d.%d%d_%s", ma, mi, pa, su);
  else if (le)
    std::snprintf(part, sizeof part, "%c%d.%d%d%c-", key, ma, mi, pa, le);
  else
    std::snprintf(part, sizeof part, "%c%d.%d%d-", key, ma, mi, pa);
  *text += part;
  return from_name;
}
}  // namespace

int swupgrade_get_version(const char* usb_path, char* text) {
  // Needs a hard disk; the scan below also sets s_image_class for a later install.
  if (getstat_no_hdd()) {
    std::printf("for swupgrade you need available HDD!\n");
    return -1;
  }
  char name[UPGRADE_NAME_MAX + 1] = {};
  s_image_class = scan_upgrade_packages(usb_path, name);
  if (s_image_class == UPGRADE_CLASS_NONE) {
    std::printf("Can't Find Image from USB Memory\n");
    return -1;
  }
  char running[CONF_VERSION_LEN + 1] = {};
  // The running version is copied into a buffer one byte longer, so it stays terminated.
  std::memcpy(running, getconf_system_ptr()->version, CONF_VERSION_LEN);
  std::string out;
  int found = 0;
  // Parts come in the order B, K, V. found counts only the parts taken from the package name; -2
  // when none was.
  for (char key : {'B', 'K', 'V'})
    if (append_part(name, running, key, &out)) ++found;
  if (!found) {
    std::printf("Can't Obtain Version\n");
    return -2;
  }
  // The text is cut to UPGRADE_VERSION_SIZE bytes, so the caller's buffer must hold that many.
  std::snprintf(text, UPGRADE_VERSION_SIZE, "%s", out.c_str());
  return 0;
}
