/*
 * Builds and inspects disk image files for the storage tests by running the real host tools on
 * them and parsing what they print. make_disk sizes an image and partitions it through sfdisk,
 * then reads the table back with sfdisk_dump. mkfs_at and mkfs_entry format a region given by byte
 * offset or by table entry. expect_ext and expect_fat turn blkid, dumpe2fs and a python3 reading
 * of the FAT boot sector into the values the recorder should report. patch_image, patch_le,
 * read_image and extract_part work on raw bytes at offsets; extract_part gives tools that take no
 * offset a file of their own.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "plat_fs.h"
#include "sim_storage.h"
#include "storage_images.h"

namespace {

// Parses blkid's "KEY=value" lines into a map: lines without '=' are skipped and a later duplicate
// key overwrites an earlier one.
std::map<std::string, std::string> parse_export(const std::string& text) {
  std::map<std::string, std::string> m;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Export values escape blanks and other characters with a backslash.
    std::string v;
    for (size_t i = eq + 1; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      v += line[i];
    }
    m[line.substr(0, eq)] = v;
  }
  return m;
}

// Returns the text after "name:" on the first line that starts with exactly that name, leading
// blanks removed, or "" when no line matches. A missing field therefore reads as 0 through atoll
// and atoi.
std::string field(const std::string& text, const std::string& name) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // The ':' must follow the name directly, so "Block count" does not match "Reserved block
    // count" or "Block count extra:".
    if (line.compare(0, name.size(), name) == 0 && line.size() > name.size() && line[name.size()] == ':') {
      size_t b = line.find_first_not_of(' ', name.size() + 1);
      return b == std::string::npos ? std::string() : line.substr(b);
    }
  }
  return std::string();
}

// The FAT size rules written again in python3, reading the image's own bytes.
const char* const kFatScript = R"PY(
import struct, sys
img, off, length = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
f = open(img, 'rb')
f.seek(off); b = f.read(1024)
bps = struct.unpack_from('<H', b, 11)[0]; spc = b[13]; res = struct.unpack_from('<H', b, 14)[0]
fat16 = b[38] == 0x29 and b[66] != 0x29
E = 2 if fat16 else 4
spf = struct.unpack_from('<H', b, 22)[0] if fat16 else struct.unpack_from('<I', b, 36)[0]
F = spf * bps; C = spc * bps; R = res * bps
n = None
if not fat16:
    fsi = struct.unpack_from('<H', b, 48)[0]
    f.seek(off + fsi * bps); s = f.read(512)
    if struct.unpack_from('<I', s, 488)[0] != 0xFFFFFFFF:
        n = struct.unpack_from('<I', s, 488)[0]
if n is None:
    f.seek(off + R); fat = f.read(max(0, min(F, length - R)))
    mask = 0xFFFF if fat16 else 0x0FFFFFFF
    n = sum(1 for i in range(0, len(fat) - E + 1, E) if int.from_bytes(fat[i:i+E], 'little') & mask == 0)
print(n * C // 2**20, int((F * C // 2**20) // E - R / 2**20))
)PY";

}  // namespace

tool_result run_tool(const plat_argv& argv) {
  plat_exec_runner r(false);
  tool_result t;
  t.status = r.run(argv, &t.out);
  return t;
}

// "sda" becomes <storage dir>/sda.img.
std::string image_path(const std::string& node) { return sim_storage_dir() + "/" + node + ".img"; }

// Returns an empty list when sfdisk fails. Only lines that begin with the image path and hold " :
// " are entries, e.g. "<image>1 : start= 2048, size= 4096, type=83".
std::vector<sfdisk_entry> sfdisk_dump(const std::string& image) {
  std::vector<sfdisk_entry> out;
  tool_result t = run_tool({"sfdisk", "-d", image});
  if (t.status != 0) return out;
  std::istringstream in(t.out);
  std::string line;
  while (std::getline(in, line)) {
    size_t colon = line.find(" : ");
    if (colon == std::string::npos || line.compare(0, image.size(), image) != 0) continue;
    sfdisk_entry e;
    // The partition number is the digits right after the image path.
    e.number = std::atoi(line.c_str() + image.size());
    std::string rest = line.substr(colon + 3);
    for (const char* key : {"start=", "size=", "type="}) {
      size_t p = rest.find(key);
      if (p == std::string::npos) continue;
      const char* v = rest.c_str() + p + std::string(key).size();
      while (*v == ' ') ++v;
      // The keys are told apart by one letter: 't' first is "type=" (hex), 't' second is "start=",
      // anything else is "size=" (both decimal).
      if (key[0] == 't')
        e.type = static_cast<unsigned>(std::strtoul(v, nullptr, 16));
      else if (key[1] == 't')
        e.start = std::strtoull(v, nullptr, 10);
      else
        e.size = std::strtoull(v, nullptr, 10);
    }
    out.push_back(e);
  }
  return out;
}

// Removes any old image first, so no earlier table or file system survives.
std::vector<sfdisk_entry> make_disk(const std::string& image, uint64_t size_mb, const std::string& script) {
  ::unlink(image.c_str());
  // After the unlink, truncate fails because the file is gone, and the file is then created empty.
  if (::truncate(image.c_str(), 0) != 0) {
    int fd = ::open(image.c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd >= 0) ::close(fd);
  }
  // size_mb << 20 gives bytes: 64 MiB is 67108864.
  if (::truncate(image.c_str(), static_cast<off_t>(size_mb << 20)) != 0) return {};
  // With an empty script the sized, unpartitioned image is left and no entries are returned.
  if (script.empty()) return {};
  // sfdisk reads its script on standard input.
  std::string cmd = "sfdisk -q '" + image + "' >/dev/null";
  // The image path is single-quoted for the shell that popen runs.
  FILE* p = ::popen(cmd.c_str(), "w");
  if (!p) return {};
  std::fputs(script.c_str(), p);
  // A non-zero status from sfdisk yields an empty list.
  if (::pclose(p) != 0) return {};
  return sfdisk_dump(image);
}

// Any fs other than "ext2" or "ext3" takes the vfat branch, whose FAT size is the text after
// "fat".
int mkfs_at(const std::string& image, const std::string& fs, const std::string& label, uint64_t offset, uint64_t bytes,
            const std::vector<std::string>& extra) {
  // bytes 0 means everything from the offset to the end of the image.
  if (bytes == 0) {
    struct stat st;
    if (::stat(image.c_str(), &st) != 0) return -1;
    bytes = static_cast<uint64_t>(st.st_size) - offset;
  }
  plat_argv argv;
  if (fs == "ext3" || fs == "ext2") {
    argv = {"mke2fs", "-q", "-F", "-t", fs, "-L", label, "-E", "offset=" + std::to_string(offset)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(image);
    // mke2fs gets its offset in bytes and its size in KiB with a "k" suffix.
    argv.push_back(std::to_string(bytes / 1024) + "k");
  } else {
    std::string bits = fs.substr(3);
    // mkfs.vfat gets its offset in 512-byte sectors: a partition at byte 1048576 gives
    // --offset=2048. Its size is a count of 1 KiB blocks.
    argv = {"mkfs.vfat", "-F", bits, "-n", label, "--offset=" + std::to_string(offset / 512)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(image);
    argv.push_back(std::to_string(bytes / 1024));
  }
  return run_tool(argv).status == 0 ? 0 : -1;
}

int mkfs_entry(const std::string& image, const sfdisk_entry& e, const std::string& fs, const std::string& label) {
  // Table entries count 512-byte sectors; they are turned into bytes here.
  return mkfs_at(image, fs, label, e.start * 512, e.size * 512);
}

fs_expect expect_ext(const std::string& image, uint64_t offset, uint64_t bytes) {
  fs_expect x;
  auto id = parse_export(
      run_tool({"blkid", "-p", "-o", "export", "-O", std::to_string(offset), "-S", std::to_string(bytes), image}).out);
  // Code 3 stands for the whole ext family; any other type leaves code 0.
  if (id["TYPE"] == "ext2" || id["TYPE"] == "ext3" || id["TYPE"] == "ext4") x.code = 3;
  x.label = id["LABEL"];
  std::string d = run_tool({"dumpe2fs", "-h", image + "?offset=" + std::to_string(offset)}).out;
  int64_t blocks = std::atoll(field(d, "Block count").c_str());
  int64_t reserved = std::atoll(field(d, "Reserved block count").c_str());
  int64_t free_blocks = std::atoll(field(d, "Free blocks").c_str());
  int64_t block = std::atoll(field(d, "Block size").c_str());
  // Reserved blocks are counted neither as total nor as free. Example: 25600 blocks, 1280
  // reserved, 1024-byte blocks gives 24320 * 1024 / 1048576 = 23 MB, the remainder dropped.
  x.total_mb = static_cast<int32_t>((blocks - reserved) * block / (1 << 20));
  x.free_mb = static_cast<int32_t>((free_blocks - reserved) * block / (1 << 20));
  x.mount_count = static_cast<uint32_t>(std::atoi(field(d, "Mount count").c_str()));
  x.max_mount_count = std::atoi(field(d, "Maximum mount count").c_str());
  if (x.label == "<none>") x.label.clear();
  return x;
}

fs_expect expect_fat(const std::string& image, uint64_t offset, uint64_t bytes) {
  fs_expect x;
  auto id = parse_export(
      run_tool({"blkid", "-p", "-o", "export", "-O", std::to_string(offset), "-S", std::to_string(bytes), image}).out);
  // Any non-vfat type leaves code 0.
  if (id["TYPE"] == "vfat") x.code = id["VERSION"] == "FAT32" ? 2 : 1;  // FAT12 and FAT16 both carry 0x29 at 38
  // The probes read the boot sector's label, which blkid shows apart when the
  // root folder holds another.
  x.label = id.count("LABEL_FATBOOT") ? id["LABEL_FATBOOT"] : id["LABEL"];
  std::istringstream sizes(
      run_tool({"python3", "-c", kFatScript, image, std::to_string(offset), std::to_string(bytes)}).out);
  // The script prints the free size first, then the total.
  sizes >> x.free_mb >> x.total_mb;
  return x;
}

std::vector<std::string> ext_labels(const std::string& image) {
  std::vector<std::string> out;
  for (const sfdisk_entry& p : sfdisk_dump(image)) {
    // The super block lies near the start: a slice is enough for the tool.
    const std::string part = extract_part(image, p.start * 512, std::min<uint64_t>(p.size * 512, 64 << 20));
    // The slice is at most 64 MiB of the partition. Its temporary file is removed at once, whether
    // or not the tool succeeded.
    tool_result t = run_tool({"e2label", part});
    ::unlink(part.c_str());
    // The trailing newline is dropped so that the label compares as plain text.
    if (!t.out.empty() && t.out.back() == '\n') t.out.pop_back();
    out.push_back(t.status == 0 ? t.out : std::string());
  }
  return out;
}

// O_CREAT without O_TRUNC keeps the rest of the image. Writing past the end lengthens the file.
void patch_image(const std::string& image, uint64_t offset, const std::vector<uint8_t>& bytes) {
  int fd = ::open(image.c_str(), O_WRONLY | O_CREAT, 0644);
  if (fd < 0) return;
  ssize_t w = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
  (void)w;
  ::close(fd);
}

void patch_le(const std::string& image, uint64_t offset, uint64_t value, int width) {
  std::vector<uint8_t> b(static_cast<size_t>(width));
  // Least significant byte first: 0x1234 with width 2 writes 0x34, 0x12.
  for (int i = 0; i < width; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
  patch_image(image, offset, b);
}

// Always returns n bytes. Bytes that could not be read, because the image is missing or too short,
// stay zero.
std::vector<uint8_t> read_image(const std::string& image, uint64_t offset, size_t n) {
  std::vector<uint8_t> out(n, 0);
  int fd = ::open(image.c_str(), O_RDONLY);
  if (fd < 0) return out;
  ssize_t r = ::pread(fd, out.data(), n, static_cast<off_t>(offset));
  (void)r;
  ::close(fd);
  return out;
}

std::string extract_part(const std::string& image, uint64_t offset, uint64_t bytes) {
  // The name carries the offset, so slices at different offsets can coexist. A second slice at the
  // same offset replaces the first.
  const std::string out = image + ".part@" + std::to_string(offset);
  int in = ::open(image.c_str(), O_RDONLY);
  int to = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  bool ok = in >= 0 && to >= 0;
  // Copies in chunks of up to 1 MiB with pread, so the image's own file offset is never moved.
  std::vector<char> buf(1 << 20);
  for (uint64_t done = 0; ok && done < bytes;) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), bytes - done));
    ssize_t r = ::pread(in, buf.data(), want, static_cast<off_t>(offset + done));
    if (r < 0) ok = false;
    // Stops at the image's end, or on an error; the ftruncate below still gives the file its full
    // length.
    if (r <= 0) break;
    ok = ::write(to, buf.data(), static_cast<size_t>(r)) == r;
    done += static_cast<uint64_t>(r);
  }
  if (to >= 0) ok = ::ftruncate(to, static_cast<off_t>(bytes)) == 0 && ok;  // holes past the image read as zeros
  if (in >= 0) ::close(in);
  if (to >= 0) ::close(to);
  // "" if either open failed, or a read, a write or the ftruncate failed.
  return ok ? out : std::string();
}
