// What an upgrade package must be before anything of it is unpacked or
// trusted: the image trailer with its CRC-32 checks, and the walk over the
// package's gzip stream and tar members.  tar itself would apply whatever
// names and kinds a member carries, so the walk refuses every member it
// could not vouch for.
#include <fcntl.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "bkup_swupgrade.h"
#include "plat_endian.h"
#include "plat_fs.h"

namespace {

// Offsets of the stored trailer.
constexpr size_t kTrailerHeaderVersion = 44;
constexpr size_t kTrailerHeaderCrc = 48;
constexpr size_t kTrailerTail = 16;  // Header Version .. second magic

uint32_t crc32_of(const uint8_t* p, size_t n) {
  return static_cast<uint32_t>(::crc32(::crc32(0L, Z_NULL, 0), p, static_cast<uInt>(n)));
}

// ---- the tar walk ---------------------------------------------------------------

constexpr size_t kBlock = 512;
constexpr size_t kNameAt = 0, kNameLen = 100;
constexpr size_t kSizeAt = 124, kSizeLen = 12;
constexpr size_t kSumAt = 148, kSumLen = 8;
constexpr size_t kTypeAt = 156;
constexpr size_t kMagicAt = 257;
constexpr size_t kPrefixAt = 345, kPrefixLen = 155;
constexpr uint64_t kMemberMax = 1ull << 33;  // what 11 octal digits hold

// Reads an octal field (spaces and nulls around the digits).  false for
// anything else, base-256 numbers included.
bool octal_field(const uint8_t* p, size_t n, uint64_t* out) {
  size_t i = 0;
  while (i < n && p[i] == ' ') ++i;
  uint64_t v = 0;
  size_t digits = 0;
  for (; i < n && p[i] >= '0' && p[i] <= '7'; ++i, ++digits) v = v * 8 + (p[i] - '0');
  for (; i < n; ++i)
    if (p[i] != ' ' && p[i] != 0) return false;
  if (!digits) return false;
  *out = v;
  return true;
}

bool header_sum_ok(const uint8_t* h) {
  uint64_t stored = 0;
  if (!octal_field(h + kSumAt, kSumLen, &stored)) return false;
  uint64_t sum = 0;
  for (size_t i = 0; i < kBlock; ++i) sum += (i >= kSumAt && i < kSumAt + kSumLen) ? ' ' : h[i];
  return sum == stored;
}

// A member name tar may write: relative, no ".." component, no control
// characters, at most the two name fields.
bool member_name_safe(const std::string& name) {
  if (name.empty() || name[0] == '/') return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

std::string field_text(const uint8_t* p, size_t n) {
  size_t len = 0;
  while (len < n && p[len]) ++len;
  return std::string(reinterpret_cast<const char*>(p), len);
}

// Walks the tar stream a byte source hands over, block by block.
class tar_walk {
 public:
  explicit tar_walk(uint64_t room) : room_(room) {}

  // Takes the next decompressed bytes.  false once refused.
  bool feed(const uint8_t* p, size_t n) {
    while (n && !failed_) {
      if (skip_) {
        const size_t k = static_cast<size_t>(std::min<uint64_t>(skip_, n));
        skip_ -= k;
        p += k;
        n -= k;
        continue;
      }
      const size_t k = std::min(kBlock - fill_, n);
      std::memcpy(block_ + fill_, p, k);
      fill_ += k;
      p += k;
      n -= k;
      if (fill_ == kBlock) {
        fill_ = 0;
        header();
      }
    }
    return !failed_;
  }
  // After the last byte: an archive must have ended with its zero block and
  // left no member cut short.
  bool finish() {
    if (failed_) return false;
    if (!ended_ || skip_ || fill_) return refuse("the archive is cut short");
    return true;
  }
  const char* why() const { return why_; }

 private:
  bool refuse(const char* why) {
    failed_ = true;
    why_ = why;
    return false;
  }
  void header() {
    bool zero = true;
    for (uint8_t b : block_) zero = zero && b == 0;
    if (zero) {
      ended_ = true;  // the end; what follows must be zero blocks too
      return;
    }
    if (ended_) {
      refuse("data after the end of the archive");
      return;
    }
    if (!header_sum_ok(block_)) {
      refuse("a member header is damaged");
      return;
    }
    std::string name = field_text(block_ + kNameAt, kNameLen);
    // Only the POSIX form has a name prefix; the old GNU form keeps other
    // fields there.
    if (std::memcmp(block_ + kMagicAt, "ustar\0", 6) == 0) {
      const std::string prefix = field_text(block_ + kPrefixAt, kPrefixLen);
      if (!prefix.empty()) name = prefix + "/" + name;
    }
    const uint8_t type = block_[kTypeAt];
    uint64_t size = 0;
    if (!octal_field(block_ + kSizeAt, kSizeLen, &size) || size >= kMemberMax) {
      refuse("a member size is unreadable");
      return;
    }
    if (type == '5' && size) {
      refuse("a folder carries data");
      return;
    }
    if (type != '5' && type != '0' && type != 0) {
      refuse("a member is neither a file nor a folder");
      return;
    }
    if (!member_name_safe(name)) {
      refuse("a member name leaves the upload folder");
      return;
    }
    total_ += size + kBlock;
    if (total_ > room_) {
      refuse("the unpacked files do not fit the disk");
      return;
    }
    skip_ = (size + kBlock - 1) / kBlock * kBlock;
  }

  uint8_t block_[kBlock] = {};
  size_t fill_ = 0;
  uint64_t skip_ = 0;
  uint64_t total_ = 0;
  uint64_t room_;
  bool ended_ = false;
  bool failed_ = false;
  const char* why_ = "";
};

// Inflates one gzip stream from `read` (which fills a buffer, answering the
// count, 0 at the end, -1 on an error) into the walk.  The stream must end
// exactly with the input: a second member or trailing bytes are refused too,
// as gzip would read them on.
template <typename Reader>
int walk_gzip(Reader read, uint64_t room) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return -1;
  plat_scope_exit end([&] { inflateEnd(&z); });
  tar_walk walk(room);
  std::vector<uint8_t> in(16384), out(65536);
  bool stream_end = false;
  for (;;) {
    const long got = read(in.data(), in.size());
    if (got < 0) {
      std::printf("# package: read error\n");
      return -1;
    }
    if (got == 0) break;
    if (stream_end) {
      std::printf("# package: bytes after the compressed stream\n");
      return -1;
    }
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(got);
    while (z.avail_in && !stream_end) {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      const int rc = inflate(&z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
        std::printf("# package: the compressed stream is damaged\n");
        return -1;
      }
      if (!walk.feed(out.data(), out.size() - z.avail_out)) {
        std::printf("# package: %s\n", walk.why());
        return -1;
      }
      if (rc == Z_STREAM_END) stream_end = true;
      if (rc == Z_BUF_ERROR) break;
    }
    if (stream_end && z.avail_in) {
      std::printf("# package: bytes after the compressed stream\n");
      return -1;
    }
  }
  // Output still held inside zlib after the input ended.
  while (!stream_end) {
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    if (!walk.feed(out.data(), out.size() - z.avail_out)) {
      std::printf("# package: %s\n", walk.why());
      return -1;
    }
    if (rc == Z_STREAM_END) {
      stream_end = true;
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      std::printf("# package: the compressed stream is damaged\n");
      return -1;
    } else if (z.avail_out) {
      std::printf("# package: the compressed stream is cut short\n");
      return -1;
    }
  }
  if (!walk.finish()) {
    std::printf("# package: %s\n", walk.why());
    return -1;
  }
  return 0;
}

}  // namespace

void upgrade_trailer_decode(const uint8_t* b, upgrade_trailer* t) {
  t->magic_first = get_le32(b + 0);
  t->file_version = get_le32(b + 4);
  t->file_class = get_le32(b + 8);
  t->file_size = get_le32(b + 12);
  t->file_crc = get_le32(b + 16);
  std::memcpy(t->file_model, b + 20, UPGRADE_MODEL_SIZE);
  t->header_version = static_cast<int32_t>(get_le32(b + kTrailerHeaderVersion));
  t->header_crc = get_le32(b + kTrailerHeaderCrc);
  t->header_size = get_le32(b + 52);
  t->magic_second = get_le32(b + 56);
}

void upgrade_trailer_encode(const upgrade_trailer& t, uint8_t* b) {
  put_le32(b + 0, t.magic_first);
  put_le32(b + 4, t.file_version);
  put_le32(b + 8, t.file_class);
  put_le32(b + 12, t.file_size);
  put_le32(b + 16, t.file_crc);
  std::memcpy(b + 20, t.file_model, UPGRADE_MODEL_SIZE);
  put_le32(b + kTrailerHeaderVersion, static_cast<uint32_t>(t.header_version));
  put_le32(b + kTrailerHeaderCrc, t.header_crc);
  put_le32(b + 52, t.header_size);
  put_le32(b + 56, t.magic_second);
}

int CheckUpgradeHeader(FILE* fp, upgrade_trailer* out) {
  if (!fp) {
    std::printf("[CheckUpgradeHeader] fp is NULL\n");
    return -1;
  }
  uint8_t tail[kTrailerTail];
  if (std::fseek(fp, -static_cast<long>(kTrailerTail), SEEK_END) != 0 ||
      std::fread(tail, 1, sizeof tail, fp) != sizeof tail)
    return -1;
  const int32_t header_version = static_cast<int32_t>(get_le32(tail));
  if (get_le32(tail + 12) != UPGRADE_MAGIC_SECOND || header_version > UPGRADE_HEADER_VERSION_MAX ||
      get_le32(tail + 8) != UPGRADE_TRAILER_SIZE)
    return -1;
  uint8_t bytes[UPGRADE_TRAILER_SIZE];
  if (std::fseek(fp, -static_cast<long>(UPGRADE_TRAILER_SIZE), SEEK_END) != 0 ||
      std::fread(bytes, 1, sizeof bytes, fp) != sizeof bytes || get_le32(bytes) != UPGRADE_MAGIC_FIRST)
    return -1;
  // The Header CRC covers the trailer with its own field zeroed.
  const uint32_t read_crc = get_le32(bytes + kTrailerHeaderCrc);
  put_le32(bytes + kTrailerHeaderCrc, 0);
  const uint32_t calc_crc = crc32_of(bytes, sizeof bytes);
  put_le32(bytes + kTrailerHeaderCrc, read_crc);
  if (read_crc != calc_crc) {
    std::printf("Miss match CRC : Read CRc(0x%x) Cal CRC(0x%x)\n", read_crc, calc_crc);
    return -1;
  }
  upgrade_trailer t;
  upgrade_trailer_decode(bytes, &t);
  if (out) *out = t;
  return static_cast<int>(t.file_class);
}

void print_upgrade_header(const upgrade_trailer* t) {
  char model[UPGRADE_MODEL_SIZE + 1] = {};
  std::memcpy(model, t->file_model, UPGRADE_MODEL_SIZE);
  std::printf("Header Version 0x%x\n", static_cast<unsigned>(t->header_version));
  std::printf("Header Size %d Byte\n", static_cast<int>(t->header_size));
  std::printf("Header CRC 0x%x\n", t->header_crc);
  std::printf("File Class 0x%x\n", t->file_class);
  std::printf("File Version %d\n", static_cast<int>(t->file_version));
  std::printf("File CRC 0x%x\n", t->file_crc);
  std::printf("File Size %d Byte\n", static_cast<int>(t->file_size));
  std::printf("File Model %s\n", model);
}

int upgrade_package_check(const char* path, int64_t length, uint64_t room) {
  plat_fd fd(plat_open(path, O_RDONLY));
  if (!fd.ok()) {
    std::printf("# package: cannot open %s\n", path);
    return -1;
  }
  uint64_t left = length < 0 ? UINT64_MAX : static_cast<uint64_t>(length);
  return walk_gzip(
      [&](uint8_t* buf, size_t n) -> long {
        if (!left) return 0;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(n, left));
        const ssize_t got = plat_read(fd.get(), buf, want);
        if (got < 0) return -1;
        if (length >= 0 && got == 0) return -1;  // shorter than the trailer said
        left -= static_cast<uint64_t>(got);
        return got;
      },
      room);
}

int upgrade_package_check_bytes(const uint8_t* data, size_t size, uint64_t room) {
  size_t at = 0;
  return walk_gzip(
      [&](uint8_t* buf, size_t n) -> long {
        const size_t k = std::min(n, size - at);
        std::memcpy(buf, data + at, k);
        at += k;
        return static_cast<long>(k);
      },
      room);
}

uint32_t upgrade_crc32_file(const char* path, uint64_t length, int* rc) {
  *rc = -1;
  plat_fd fd(plat_open(path, O_RDONLY));
  if (!fd.ok()) return 0;
  uLong crc = ::crc32(0L, Z_NULL, 0);
  std::vector<uint8_t> buf(65536);
  while (length) {
    const ssize_t got = plat_read(fd.get(), buf.data(), static_cast<size_t>(std::min<uint64_t>(buf.size(), length)));
    if (got <= 0) return 0;
    crc = ::crc32(crc, buf.data(), static_cast<uInt>(got));
    length -= static_cast<uint64_t>(got);
  }
  *rc = 0;
  return static_cast<uint32_t>(crc);
}
