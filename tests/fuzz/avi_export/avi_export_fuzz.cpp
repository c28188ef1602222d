// The AVI writer on packets of a recording as the copy loop hands them over:
// whatever their start codes, picture types, format bits, time stamps,
// times and payloads (layer headers of any size, none, or cut short), every
// AVI file it leaves on the medium is whole: its RIFF and movi lengths
// reach where they should, and every idx1 entry points at a chunk of its id
// and length; the temporary index files are gone and the index page ends
// with its closing line.
//
// Input: records {u8 channel | audio << 4 | picture type << 5, u8 format
// bits, u16 DTS step, u8 seconds on, chunk: the payload in stream order}.
#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bkup_avi_export.h"
#include "bkup_control.h"
#include "bkup_control_testing.h"
#include "bkup_data.h"
#include "bkup_index_page.h"
#include "fuzz_support.h"
#include "mid_fman_storage_api.h"
#include "mid_util_avpacket.h"
#include "plat_fs.h"

namespace {

constexpr uint32_t kBase = 1700002900;
constexpr size_t kMaxPackets = 400;

std::string read_all(const std::string& board_path) {
  std::string out;
  plat_file f(plat_fopen(board_path.c_str(), "rb"));
  if (!f) return out;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) out.append(buf, n);
  return out;
}

uint32_t le32(const std::string& d, size_t at) {
  return static_cast<uint8_t>(d[at]) | static_cast<uint8_t>(d[at + 1]) << 8 | static_cast<uint8_t>(d[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(d[at + 3])) << 24;
}

// A stored header of the record's fields.
void make_header(uint8_t* h, int ch, bool audio, int type, int fmt, uint64_t dts, uint32_t t, uint32_t len) {
  std::memset(h, 0, PKT_HEADER_SIZE);
  h[2] = static_cast<uint8_t>((audio ? 0xC0 : 0xE0) + ch);
  h[3] = 1;
  h[15] = static_cast<uint8_t>(((dts >> 30) & 7) << 1 | 0x11);
  h[14] = static_cast<uint8_t>(dts >> 22);
  h[17] = static_cast<uint8_t>(((dts >> 15) & 0x7F) << 1 | 1);
  h[16] = static_cast<uint8_t>(dts >> 7);
  h[19] = static_cast<uint8_t>((dts & 0x7F) << 1 | 1);
  h[24] = static_cast<uint8_t>(((len >> 11) & 0xF) << 4 | ((len >> 8) & 7));
  h[25] = static_cast<uint8_t>((len >> 15) & 0x7F);
  h[27] = static_cast<uint8_t>(len);
  pkt_set_format_bits(fmt, h);
  h[26] = static_cast<uint8_t>((h[26] & ~3) | (type & 3));
  pkt_set_time(t, h);
}

// One AVI file: its lengths, and every index entry at a chunk of its id.
void check_avi(const std::string& d) {
  fuzz_check(d.size() >= 340 && d.compare(0, 4, "RIFF") == 0 && d.compare(8, 4, "AVI ") == 0, "a RIFF AVI file");
  fuzz_check(le32(d, 4) == d.size() - 8, "the RIFF length");
  const uint32_t hdrl = le32(d, 16);
  fuzz_check(hdrl == 296 || hdrl == 400, "the header list");
  const size_t movi = 20 + hdrl;
  fuzz_check(d.compare(movi, 4, "LIST") == 0 && d.compare(movi + 8, 4, "movi") == 0, "the movi list");
  const size_t idx1 = movi + 8 + le32(d, movi + 4);
  fuzz_check(idx1 + 8 <= d.size() && d.compare(idx1, 4, "idx1") == 0, "the movi length reaches idx1");
  const uint32_t n = le32(d, idx1 + 4);
  fuzz_check(n % 16 == 0 && idx1 + 8 + n == d.size(), "the index fills the rest");
  size_t expect = movi + 12;
  for (size_t e = idx1 + 8; e < d.size(); e += 16) {
    const size_t at = movi + 8 + le32(d, e + 8);
    fuzz_check(at == expect && at + 8 <= idx1, "entries in order, back to back");
    fuzz_check(d.compare(at, 4, d, e, 4) == 0, "an entry points at its chunk's id");
    fuzz_check(le32(d, at + 4) == le32(d, e + 12), "and its length");
    expect = at + 8 + le32(d, e + 12);
  }
  fuzz_check(expect < idx1 && idx1 - expect <= 4, "1 to 4 zero bytes before idx1");
}

void check_folder(const std::string& dir, int* files) {
  plat_dir d(plat_opendir(dir.c_str()));
  if (!d) return;
  while (const dirent* e = ::readdir(d.get())) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    fuzz_check(name.size() < 4 || name.compare(name.size() - 4, 4, ".tmp") != 0, "no temporary index is left");
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".avi") == 0) {
      check_avi(read_all(path));
      ++*files;
    } else if (name.find('.') == std::string::npos) {
      check_folder(path, files);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_root();
  plat_remove_all("/mnt/hda1/out");
  plat_mkdirs("/mnt/hda1/out", 0755);
  bkup_test_stop_task();  // a cleared record
  backup_info* bi = get_backup_info();
  bi->para.format = BACKUP_FORMAT_AVI;
  bi->para.dev_kind = STORAGE_KIND_USB_MEM;
  std::snprintf(bi->para.file_name, sizeof bi->para.file_name, "f");
  std::snprintf(bi->b_path, sizeof bi->b_path, "/mnt/hda1/out");
  bi->file_limit = 1 << 20;
  static std::vector<uint8_t> buffer(BACKUP_PACKET_BUFFER + 64);
  bi->buffer = buffer.data();
  open_index_page(bi);
  init_avi_backup(bi);

  fuzz_input in(data, size);
  uint64_t dts = 0;
  uint32_t t = kBase;
  for (size_t k = 0; k < kMaxPackets && in.left() > 0; ++k) {
    const uint8_t kind = in.u8();
    const int fmt = in.u8() & 7;
    dts = (dts + in.u16() * 8u) & ((uint64_t{1} << 33) - 1);
    t += in.u8() % 8;
    std::string payload = in.chunk(8192);
    const bool audio = (kind & 0x10) != 0;
    const uint32_t len = PKT_HEADER_SIZE + static_cast<uint32_t>(payload.size());
    make_header(bi->header, kind & 15, audio, (kind >> 5) & 3, fmt, dts, t, len);
    payload.resize((payload.size() + 31) / 32 * 32, 0);
    for (size_t i = 0; i + 1 < payload.size(); i += 2) std::swap(payload[i], payload[i + 1]);  // stored order
    std::memcpy(buffer.data(), payload.data(), payload.size());
    bi->length = PKT_HEADER_SIZE + static_cast<uint32_t>(payload.size());
    bi->time = static_cast<int32_t>(pkt_time_sec(bi->header));
    const int64_t n = avi_frame_write(bi, buffer.data());
    fuzz_check(n >= 0, "a medium that takes every write");
  }
  fuzz_check(end_avi_backup(bi) == 0, "every file finishes");
  close_index_page(bi);
  int files = 0;
  check_folder("/mnt/hda1/out", &files);
  const std::string page = read_all("/mnt/hda1/out/INDEX.xml");
  fuzz_check(page.size() >= 10 && page.compare(page.size() - 10, 10, "</backup>\n") == 0, "the page is closed");
  size_t items = 0;
  for (size_t at = page.find("<item>"); at != std::string::npos; at = page.find("<item>", at + 1)) ++items;
  fuzz_check(items == static_cast<size_t>(files), "an item per AVI file");
  bi->buffer = nullptr;
  plat_remove_all("/mnt/hda1/out");
  return 0;
}
