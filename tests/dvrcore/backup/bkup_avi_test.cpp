// The AVI form of a backup fed packet by packet as the copy loop feeds it:
// the container's bytes at every offset the layout fixes (NTSC and PAL,
// with and without audio), the index and the closing, read here at fixed
// offsets and by the independent reader avi_check.py, decoded by ffmpeg;
// the rules that begin and end a channel's files, the empty frame slots and
// captions of the media time, the SAMI file and the index page (golden
// texts written from their descriptions), and the page's files on the
// medium.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bkup_avi_export.h"
#include "bkup_avi_file.h"
#include "bkup_control.h"
#include "bkup_control_testing.h"
#include "bkup_data.h"
#include "bkup_index_page.h"
#include "main_sysconf.h"
#include "mid_fman_storage_api.h"
#include "mid_storage_main.h"
#include "mid_storage_main_testing.h"
#include "mid_util_first_hdd.h"
#include "plat_fs.h"
#include "sim_disks.h"
#include "sim_media.h"
#include "sim_storage.h"
#include "sim_storage_cmds.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"

namespace {

const std::string kChecker = "tests/dvrcore/backup/avi_check.py";
constexpr uint32_t kT0 = 1'700'008'790;  // 2023-11-15 00:39:50 (UTC, the recorder's local seconds)

// ---- packets as the recorder stores them, built from the packet layout -----

void swap_pairs(std::vector<uint8_t>* v) {
  if (v->size() % 2) v->push_back(0);
  for (size_t i = 0; i + 1 < v->size(); i += 2) std::swap((*v)[i], (*v)[i + 1]);
}

// A stored packet: header (start code, DTS, length, picture type, format
// bits, time in their stored bytes), then the payload swapped, padded to
// whole 32-byte units.
std::vector<uint8_t> stored_packet(int ch, bool audio, int type, uint32_t t, uint64_t dts, std::vector<uint8_t> data,
                                   int fmt) {
  const uint32_t len = 32 + static_cast<uint32_t>(data.size());
  std::vector<uint8_t> p(32, 0);
  p[2] = static_cast<uint8_t>((audio ? 0xC0 : 0xE0) + ch);
  p[3] = 1;
  if (!audio) {
    p[15] = static_cast<uint8_t>(((dts >> 30) & 7) << 1 | 0x11);
    p[14] = static_cast<uint8_t>(dts >> 22);
    p[17] = static_cast<uint8_t>(((dts >> 15) & 0x7F) << 1 | 1);
    p[16] = static_cast<uint8_t>(dts >> 7);
    p[19] = static_cast<uint8_t>((dts & 0x7F) << 1 | 1);
  }
  p[24] = static_cast<uint8_t>(((len >> 11) & 0xF) << 4 | ((len >> 8) & 7));
  p[25] = static_cast<uint8_t>((len >> 15) & 0x7F);
  p[27] = static_cast<uint8_t>(len);
  p[26] = static_cast<uint8_t>(0x80 | ((t >> 25) & 0x60) | (fmt & 7) << 2 | (audio ? 0 : type));
  p[28] = static_cast<uint8_t>(t >> 15);
  p[29] = static_cast<uint8_t>(0x80 | ((t >> 23) & 0x7F));
  p[30] = static_cast<uint8_t>(t);
  p[31] = static_cast<uint8_t>(0x80 | ((t >> 8) & 0x7F));
  swap_pairs(&data);
  p.insert(p.end(), data.begin(), data.end());
  p.resize((p.size() + 31) / 32 * 32, 0);
  return p;
}

// Bits into bytes, most significant first.
struct bits {
  std::vector<uint8_t> out;
  int n = 0;
  void put(int count, uint32_t v) {
    for (int i = count - 1; i >= 0; --i) {
      if (n % 8 == 0) out.push_back(0);
      if ((v >> i) & 1) out.back() |= static_cast<uint8_t>(0x80 >> (n % 8));
      ++n;
    }
  }
};

// An elementary-stream I-picture in the chip's form: video object and layer
// start codes, a layer header of w x h (no identifier, no control
// parameters), a VOP of coding type I, then `body` bytes of 0x55 (the last
// one not 0, so nothing is cut).
std::vector<uint8_t> chip_iframe(int w, int h, size_t body = 64, bool vos_first = false) {
  std::vector<uint8_t> es;
  if (vos_first) es = {0, 0, 1, 0xB0, 0xF1};
  for (uint8_t b : {0, 0, 1, 0, 0, 0, 1, 0x20}) es.push_back(b);
  bits v;
  v.put(1, 0);    // random access
  v.put(8, 3);    // object type
  v.put(1, 0);    // object layer identifier
  v.put(4, 1);    // aspect
  v.put(1, 0);    // control parameters
  v.put(2, 0);    // shape
  v.put(1, 1);    // marker
  v.put(16, 30);  // time increment resolution
  v.put(1, 1);
  v.put(1, 0);  // fixed rate
  v.put(1, 1);
  v.put(13, static_cast<uint32_t>(w));
  v.put(1, 1);
  v.put(13, static_cast<uint32_t>(h));
  v.put(1, 1);
  v.put(8, 0x8F);
  es.insert(es.end(), v.out.begin(), v.out.end());
  for (uint8_t b : {0, 0, 1, 0xB6, 0x10}) es.push_back(b);
  es.insert(es.end(), body, 0x55);
  return es;
}

std::vector<uint8_t> pframe(size_t body = 40) {
  std::vector<uint8_t> es = {0, 0, 1, 0xB6, 0x50};
  es.insert(es.end(), body, 0x5A);
  return es;
}

std::vector<uint8_t> adpcm_block() {
  std::vector<uint8_t> b(28, 0);  // the zeros before the block
  for (int i = 0; i < 2052; ++i) b.push_back(static_cast<uint8_t>(i * 13 + 7));
  return b;
}

std::string file(const std::string& host_path) { return test_sandbox::read_file(host_path); }
uint32_t le32(const std::string& d, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(d[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(d[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(d[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(d[at + 3])) << 24;
}
uint32_t le16(const std::string& d, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(d[at])) | static_cast<uint32_t>(static_cast<uint8_t>(d[at + 1]))
                                                                  << 8;
}

// The writer fed packet by packet, on a medium folder /mnt/sdb1.
class AviWriter : public ::testing::Test {
 protected:
  AviWriter() {
    bkup_test_stop_task();
    bi = get_backup_info();
    std::memset(&bi->para, 0, sizeof bi->para);
    std::snprintf(bi->b_path, sizeof bi->b_path, "/mnt/sdb1");
    std::snprintf(bi->para.file_name, sizeof bi->para.file_name, "AV");
    bi->para.format = BACKUP_FORMAT_AVI;
    bi->para.dev_kind = STORAGE_KIND_USB_MEM;
    bi->file_limit = 723517440;
    bi->index_fp = nullptr;
    bi->index_path[0] = 0;
    EXPECT_EQ(plat_mkdirs("/mnt/sdb1", 0755), 0);
    bi->buffer = buffer_.data();
    getconf_system_ptr()->video_std = 0;
  }
  ~AviWriter() override {
    end_avi_backup(bi);
    if (bi->index_fp) std::fclose(bi->index_fp);
    bi->index_fp = nullptr;
    bi->buffer = nullptr;
    getconf_system_ptr()->video_std = 0;
  }
  void begin() {
    open_index_page(bi);
    init_avi_backup(bi);
  }
  void finish() {
    ASSERT_EQ(end_avi_backup(bi), 0);
    close_index_page(bi);
  }
  // Hands a stored packet to the writer as the copy loop does.
  int64_t feed(const std::vector<uint8_t>& p) {
    std::memcpy(bi->header, p.data(), 32);
    bi->length = static_cast<uint32_t>(p.size());
    bi->time = static_cast<int32_t>(static_cast<uint32_t>(p[30]) | (p[31] & 0x7F) << 8 | p[28] << 15 |
                                    (p[29] & 0x7F) << 23 | (p[26] & 0x60) << 25);
    std::copy(p.begin() + 32, p.end(), buffer_.begin());
    return avi_frame_write(bi, buffer_.data());
  }
  int64_t video(int ch, int type, uint32_t t, uint64_t dts, const std::vector<uint8_t>& es, int fmt = 0) {
    return feed(stored_packet(ch, false, type, t, dts, es, fmt));
  }
  int64_t audio(int ch, uint32_t t, int fmt = 4) { return feed(stored_packet(ch, true, 0, t, 0, adpcm_block(), fmt)); }
  std::string host(const std::string& p) const { return sb.host(p); }
  std::string walk(const std::string& board_path) { return test_python(kChecker, {"walk", host(board_path)}); }
  std::vector<std::string> chunks(const std::string& board_path) {
    return test_lines(test_python(kChecker, {"chunks", host(board_path)}));
  }

  test_local_zone utc{"UTC0"};
  test_sandbox sb{false};
  backup_info* bi = nullptr;
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(BACKUP_PACKET_BUFFER + 64);
};

// Headers of NTSC and PAL files with and without audio at every offset the
// layout fixes, and the fields the closing patches: a camera's real pictures
// (3 s at 30 per second) and, with audio, an ADPCM block a second.
TEST_F(AviWriter, HeaderTableAtEveryOffset) {
  auto clip = sim_media_clip({2, 0, 2, 1, 1});
  ASSERT_TRUE(clip) << "no camera clip";
  for (int std_ : {0, 1}) {
    for (bool with_audio : {false, true}) {
      SCOPED_TRACE(std::string(std_ ? "PAL" : "NTSC") + (with_audio ? " with audio" : ""));
      getconf_system_ptr()->video_std = std_;
      std::snprintf(bi->para.file_name, sizeof bi->para.file_name, "H%d%d", std_, with_audio);
      begin();
      const int fmt = with_audio ? 4 : 0;
      uint64_t dts = 900000;
      int frames = 0;
      for (size_t i = 0; i < 78; ++i, dts += 3000) {  // six groups of 13
        const sim_frame& f = clip->frames[i];
        const uint32_t t = kT0 + static_cast<uint32_t>(i / 30);
        if (with_audio && i % 30 == 0) {
          EXPECT_EQ(audio(2, t, fmt) > 0, i > 0) << "audio before the first I-picture is dropped";
        }
        EXPECT_GT(video(2, f.type, t, dts, f.data, fmt), 0) << i;
        ++frames;
      }
      finish();
      const std::string d =
          file(host("/mnt/sdb1/23111503/H" + std::to_string(std_) + std::to_string(with_audio) + "0000.avi"));
      ASSERT_GT(d.size(), 1000u);
      const uint32_t a = with_audio ? 104 : 0;
      EXPECT_EQ(d.substr(0, 4), "RIFF");
      EXPECT_EQ(le32(d, 4), d.size() - 8);
      EXPECT_EQ(d.substr(8, 8), "AVI LIST");
      EXPECT_EQ(le32(d, 16), with_audio ? 400u : 296u);
      EXPECT_EQ(d.substr(20, 8), "hdrlavih");
      EXPECT_EQ(le32(d, 28), 56u);
      EXPECT_EQ(le32(d, 32), std_ ? 40000u : 33334u);
      EXPECT_EQ(le32(d, 36), 0u);
      EXPECT_EQ(le32(d, 40), 0u);
      EXPECT_EQ(le32(d, 44), 0x110u);
      EXPECT_EQ(le32(d, 48), static_cast<uint32_t>(frames));
      EXPECT_EQ(le32(d, 52), 0u);
      EXPECT_EQ(le32(d, 56), with_audio ? 3u : 2u);
      EXPECT_EQ(le32(d, 60), 0u);
      EXPECT_EQ(le32(d, 64), 352u);
      EXPECT_EQ(le32(d, 68), 240u);
      EXPECT_EQ(d.substr(72, 16), std::string(16, '\0'));
      EXPECT_EQ(d.substr(88, 4), "LIST");
      EXPECT_EQ(le32(d, 92), 116u);
      EXPECT_EQ(d.substr(96, 8), "strlstrh");
      EXPECT_EQ(le32(d, 104), 56u);
      EXPECT_EQ(d.substr(108, 8), "vidsdx50");
      for (size_t at : {116, 120, 124, 136, 140, 144}) EXPECT_EQ(le32(d, at), 0u) << at;
      EXPECT_EQ(le32(d, 128), 2u) << "scale: the duration, 2 s";
      EXPECT_EQ(le32(d, 132), static_cast<uint32_t>(frames)) << "rate: the video chunks";
      EXPECT_EQ(le32(d, 148), 10000u);
      EXPECT_EQ(le32(d, 152), 0u);
      EXPECT_EQ(le32(d, 156), 0u);
      EXPECT_EQ(le16(d, 160), 352u);
      EXPECT_EQ(le16(d, 162), 240u);
      EXPECT_EQ(d.substr(164, 4), "strf");
      EXPECT_EQ(le32(d, 168), 40u);
      EXPECT_EQ(le32(d, 172), 40u);
      EXPECT_EQ(le32(d, 176), 352u);
      EXPECT_EQ(le32(d, 180), 240u);
      EXPECT_EQ(le16(d, 184), 1u);
      EXPECT_EQ(le16(d, 186), 24u);
      EXPECT_EQ(d.substr(188, 4), "DX50");
      EXPECT_EQ(le32(d, 192), 352u * 240u * 3u);
      EXPECT_EQ(d.substr(196, 16), std::string(16, '\0'));
      if (with_audio) {
        EXPECT_EQ(d.substr(212, 4), "LIST");
        EXPECT_EQ(le32(d, 216), 96u);
        EXPECT_EQ(d.substr(220, 8), "strlstrh");
        EXPECT_EQ(le32(d, 228), 56u);
        EXPECT_EQ(d.substr(232, 4), "auds");
        const uint32_t strh[] = {0, 0, 0, 0, 2052, 4000, 0, 26880, 32768, 0, 2052, 0, 0};
        for (size_t i = 0; i < 13; ++i) EXPECT_EQ(le32(d, 236 + 4 * i), strh[i]) << 236 + 4 * i;
        EXPECT_EQ(d.substr(288, 4), "strf");
        EXPECT_EQ(le32(d, 292), 20u);
        const uint32_t wf16[] = {0x11, 1};
        for (size_t i = 0; i < 2; ++i) EXPECT_EQ(le16(d, 296 + 2 * i), wf16[i]);
        EXPECT_EQ(le32(d, 300), 8000u);
        EXPECT_EQ(le32(d, 304), 4000u);
        EXPECT_EQ(le16(d, 308), 2052u);
        EXPECT_EQ(le16(d, 310), 4u);
        EXPECT_EQ(le16(d, 312), 2u);
        EXPECT_EQ(le16(d, 314), 4097u);
      }
      EXPECT_EQ(d.substr(212 + a, 4), "LIST");
      EXPECT_EQ(le32(d, 216 + a), 96u);
      EXPECT_EQ(d.substr(220 + a, 8), "strlstrh");
      EXPECT_EQ(le32(d, 228 + a), 56u);
      EXPECT_EQ(d.substr(232 + a, 8), "txtsdraw");
      EXPECT_EQ(le32(d, 252 + a), 2u) << "caption scale";
      EXPECT_EQ(le32(d, 256 + a), static_cast<uint32_t>(frames)) << "caption rate";
      EXPECT_EQ(le32(d, 268 + a), 30u) << "suggested buffer";
      for (size_t at : {260, 264, 272, 276, 280, 284}) EXPECT_EQ(le32(d, at + a), 0u) << at + a;
      EXPECT_EQ(d.substr(288 + a, 4), "strf");
      EXPECT_EQ(le32(d, 292 + a), 4u);
      EXPECT_EQ(le32(d, 296 + a), 4u);
      EXPECT_EQ(d.substr(300 + a, 4), "strn");
      EXPECT_EQ(le32(d, 304 + a), 7u);
      EXPECT_EQ(d.substr(308 + a, 8), "TORVALE ");
      EXPECT_EQ(d.substr(316 + a, 4), "LIST");
      EXPECT_EQ(d.substr(324 + a, 4), "movi");
      EXPECT_EQ(d.substr(328 + a, 4), "00dc") << "the first chunk: the I-picture (audio before it is dropped)";
      const size_t idx1 = 324 + a + le32(d, 320 + a);
      EXPECT_EQ(d.substr(idx1, 4), "idx1");
      EXPECT_EQ(idx1 % 4, 0u);
      const std::string walked =
          walk("/mnt/sdb1/23111503/H" + std::to_string(std_) + std::to_string(with_audio) + "0000.avi");
      EXPECT_EQ(walked.rfind("ok ", 0), 0u) << walked;
      std::string out;
      const std::string avi =
          host("/mnt/sdb1/23111503/H" + std::to_string(std_) + std::to_string(with_audio) + "0000.avi");
      EXPECT_EQ(test_run({"ffmpeg", "-v", "error", "-xerror", "-i", avi, "-f", "rawvideo", "-y", "/dev/null"}, &out), 0)
          << out;
      test_run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,codec_tag_string,width,height", "-of",
                "csv=p=0", avi},
               &out);
      EXPECT_NE(out.find("mpeg4,DX50,352,240"), std::string::npos) << out;
      EXPECT_EQ(out.find("adpcm_ima_wav") != std::string::npos, with_audio) << out;
    }
  }
}

// The closing: 1 to 4 zero bytes (4 when the chunks end aligned); an odd
// chunk's successor at the odd offset its entry gives; put_avi_chunks'
// result; 5000 chunks copied into the index whole.
TEST_F(AviWriter, ChunksIndexAndClosing) {
  // One I-picture of n bytes: the movi data end at 328 + (8 + n) + (8 + 27).
  for (size_t pad : {1, 2, 3, 4}) {
    SCOPED_TRACE(pad);
    std::snprintf(bi->para.file_name, sizeof bi->para.file_name, "P%zu", pad);
    begin();
    const size_t base = chip_iframe(352, 240, 0).size();
    // 328 + 8 + n + 35 + pad = 0 mod 4.
    size_t n = base;
    while ((328 + 8 + n + 35 + pad) % 4) ++n;
    const int64_t got = video(0, 1, kT0, 1000, chip_iframe(352, 240, n - base));
    const avi_channel* ch = avi_channel_of(0);
    const std::string sami_line = "<SYNC Start=0><P Class=ENCC>\n CAM 01 2023-11-15 00:39:50\n";
    EXPECT_EQ(got, static_cast<int64_t>(12 + 8 + n + 35 + 2 * 16 + sami_line.size()))
        << "the growth (movi head, chunks), two index entries and the SAMI line";
    EXPECT_EQ(ch->byte_count, got);
    finish();
    const std::string d = file(host("/mnt/sdb1/23111501/P" + std::to_string(pad) + "0000.avi"));
    const size_t end = 328 + 8 + n + 35;
    EXPECT_EQ(d.substr(end, pad), std::string(pad, '\0'));
    EXPECT_EQ(d.substr(end + pad, 4), "idx1");
    EXPECT_EQ(le32(d, 320), end + pad - 324) << "movi length";
  }

  // Odd chunks: the next chunk header follows at once.
  std::snprintf(bi->para.file_name, sizeof bi->para.file_name, "ODD");
  begin();
  std::vector<uint8_t> odd = chip_iframe(352, 240, 0);
  if (odd.size() % 2 == 0) odd.push_back(0x55);
  ASSERT_GT(video(0, 1, kT0, 1000, odd), 0);
  ASSERT_GT(video(0, 2, kT0, 4000, pframe(41)), 0);
  finish();
  const std::string d = file(host("/mnt/sdb1/23111501/ODD0000.avi"));
  const size_t second = 328 + 8 + odd.size();
  EXPECT_EQ(second % 2, 1u);
  EXPECT_EQ(d.substr(second, 4), "01dc");
  EXPECT_EQ(d.substr(second + 35, 4), "00dc") << "at an odd offset, no pad byte";
  const std::vector<std::string> entries = chunks("/mnt/sdb1/23111501/ODD0000.avi");
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0], "00dc 0x10 4 " + std::to_string(odd.size()) + " -");
  EXPECT_EQ(entries[1], "01dc 0x10 " + std::to_string(4 + 8 + odd.size()) + " 27 CAM 01 2023-11-15 00:39:50");
  EXPECT_EQ(entries[2], "00dc 0x0 " + std::to_string(second + 35 - 324) + " 46 -");

  // 2500 pictures: 5000 chunks, copied as 4096 entries and then 904.
  std::snprintf(bi->para.file_name, sizeof bi->para.file_name, "MANY");
  begin();
  ASSERT_GT(video(0, 1, kT0, 1000, chip_iframe(352, 240)), 0);
  for (int i = 1; i < 2500; ++i) ASSERT_GT(video(0, 2, kT0 + i / 30, 1000 + 3000u * i, pframe(16 + i % 7)), 0);
  finish();
  const std::string many = walk("/mnt/sdb1/23111501/MANY0000.avi");
  EXPECT_EQ(many.rfind("ok ", 0), 0u) << many;
  EXPECT_NE(many.find(" video 2500 empty 0 audio 0 caption 2500 vscale 83 vrate 2500 cscale 83 crate 2500"),
            std::string::npos)
      << many;
  EXPECT_FALSE(plat_exists("/mnt/sdb1/23111501/MANY0000.tmp")) << "the temporary index is removed";
}

// parse_vol_size on layer headers: sizes read, widths other than 720, 704
// and 352 drop the packet, a header behind a visual object sequence is none.
TEST_F(AviWriter, LayerHeaderSizes) {
  struct row {
    int w, h;
    bool vos_first;
    bool found;
    bool kept;
  };
  const row rows[] = {{720, 480, false, true, true},
                      {704, 576, false, true, true},
                      {352, 240, false, true, true},
                      {640, 480, false, true, false},
                      {720, 480, true, false, false}};
  begin();
  int ch = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h) + (r.vos_first ? " after a VOS" : ""));
    std::vector<uint8_t> p = stored_packet(ch, false, 1, kT0, 1000, chip_iframe(r.w, r.h, 64, r.vos_first), 0);
    EXPECT_EQ(parse_vol_size(p.data() + 32, static_cast<uint32_t>(p.size() - 32), ch), r.found);
    if (r.found) {
      int32_t w = 0, h = 0;
      avi_latest_size(ch, &w, &h);
      EXPECT_EQ(w, r.w);
      EXPECT_EQ(h, r.h);
    }
    EXPECT_EQ(feed(p) > 0, r.kept);
    EXPECT_EQ(avi_channel_of(ch)->avi != nullptr, r.kept);
    ++ch;
  }
}

// When a channel's files begin and end: nothing before the first I-frame
// with a layer header; audio switched on ends the file at the first flagged
// audio block, the next begins at the next I-frame with an audio stream; a
// 6-second gap ends the file at the I-frame after it; a new size at once;
// the next day takes a new folder.  Each file is whole (avi_check) and has
// its SAMI file; the index page lists them in the order they ended.
TEST_F(AviWriter, FilesBeginAndEnd) {
  begin();
  const std::vector<uint8_t> i352 = chip_iframe(352, 240);
  uint64_t dts = 5000;
  uint32_t t = kT0;
  // P-pictures and audio before any I-frame: dropped.
  EXPECT_EQ(video(1, 2, t, dts += 3000, pframe()), 0);
  EXPECT_EQ(audio(1, t, 0), 0);
  EXPECT_FALSE(plat_exists("/mnt/sdb1/23111502"));
  EXPECT_GT(video(1, 1, t, dts += 3000, i352), 0);  // 0000 begins
  EXPECT_GT(video(1, 2, t, dts += 3000, pframe()), 0);
  EXPECT_EQ(audio(1, t, 0), 0) << "no audio stream: no chunk";
  // The camera's audio is switched on: the pictures carry the flag first
  // (nothing ends), the first flagged block ends the file.
  EXPECT_GT(video(1, 2, t + 1, dts += 3000, pframe(), 4), 0);
  EXPECT_EQ(audio(1, t + 1, 4), 0);
  EXPECT_EQ(avi_channel_of(1)->avi, nullptr);
  EXPECT_EQ(video(1, 2, t + 1, dts += 3000, pframe(), 4), 0);
  EXPECT_GT(video(1, 1, t + 2, dts += 3000, i352, 4), 0);  // 0001, with audio
  EXPECT_TRUE(avi_channel_of(1)->audio);
  EXPECT_GT(audio(1, t + 2, 4), 0);
  EXPECT_GT(video(1, 2, t + 2, dts += 3000, pframe(), 4), 0);
  // Six seconds without pictures: the next I-frame begins 0002.
  EXPECT_GT(video(1, 1, t + 8, dts += 3000, i352, 4), 0);
  EXPECT_EQ(avi_channel_of(1)->file_index, 2);
  // A new picture size ends 0002 at once.
  EXPECT_GT(video(1, 1, t + 9, dts += 3000, chip_iframe(720, 480), 4), 0);
  EXPECT_EQ(avi_channel_of(1)->file_index, 3);
  // Past midnight with the next I-frame after a gap: a new folder, 0000.
  const uint32_t next_day = 1'700'092'800;  // 2023-11-16 00:00:00
  EXPECT_GT(video(1, 1, next_day + 5, dts += 3000, chip_iframe(720, 480), 4), 0);
  finish();

  struct expect_file {
    const char* path;
    const char* walk;
  };
  const expect_file files[] = {
      {"/mnt/sdb1/23111502/AV0000.avi", " streams 2 width 352 height 240 us 33334 frames 3 video 3 empty 0 audio 0"},
      {"/mnt/sdb1/23111502/AV0001.avi", " streams 3 width 352 height 240 us 33334 frames 2 video 2 empty 0 audio 1"},
      {"/mnt/sdb1/23111502/AV0002.avi", " streams 3 width 352 height 240 us 33334 frames 1 video 1 empty 0 audio 0"},
      {"/mnt/sdb1/23111502/AV0003.avi", " streams 3 width 720 height 480 us 33334 frames 1 video 1 empty 0 audio 0"},
      {"/mnt/sdb1/23111602/AV0000.avi", " streams 3 width 720 height 480 us 33334 frames 1 video 1 empty 0 audio 0"},
  };
  for (const expect_file& f : files) {
    SCOPED_TRACE(f.path);
    const std::string w = walk(f.path);
    EXPECT_EQ(w.rfind("ok ", 0), 0u) << w;
    EXPECT_NE(w.find(f.walk), std::string::npos) << w;
    std::string smi = f.path;
    smi.replace(smi.size() - 3, 3, "smi");
    EXPECT_TRUE(plat_exists(smi.c_str()));
  }
  const std::string page = file(host("/mnt/sdb1/INDEX.xml"));
  size_t at = 0;
  for (const char* name : {"/23111502/AV0000.avi", "/23111502/AV0001.avi", "/23111502/AV0002.avi",
                           "/23111502/AV0003.avi", "/23111602/AV0000.avi"}) {
    const size_t found = page.find(std::string("<FILE>") + name + "</FILE>", at);
    EXPECT_NE(found, std::string::npos) << name << "\n" << page;
    at = found == std::string::npos ? at : found;
  }
}

// Frame slots and captions: at 7.5 pictures a second (DTS steps of 12,000)
// three empty slots, each with its caption, before every picture; a wrapped
// DTS adds its true step; a step of 100,000 ticks or more is a gap (no
// time, the slots capped at 31).  The captions show the I-frame's time plus
// the media time since it; the SAMI file begins at Start=0 with the file's
// start time.
TEST_F(AviWriter, FrameSlotsCaptionsAndSami) {
  begin();
  const uint64_t wrap = uint64_t{1} << 33;
  uint64_t dts = wrap - 18000;  // wraps at the second step
  const uint32_t t = kT0;
  EXPECT_GT(video(3, 1, t, dts, chip_iframe(352, 240)), 0);
  for (int i = 1; i <= 8; ++i) EXPECT_GT(video(3, 2, t, (dts += 12000) % wrap, pframe()), 0) << i;
  dts %= wrap;
  // A step of 200,000 ticks: a gap, 31 slots at most... (200000/3000 - 1 = 65).
  EXPECT_GT(video(3, 2, t, dts += 200000, pframe()), 0);
  finish();
  const std::vector<std::string> c = chunks("/mnt/sdb1/23111504/AV0000.avi");
  std::vector<std::string> kinds;
  for (const std::string& l : c) {
    std::string k = l.substr(0, 4);
    if (k == "00dc") k = l.find(" 0 -") != std::string::npos ? "slot" : "pic";
    if (k == "01dc") k = "cap";
    kinds.push_back(k);
  }
  // First picture, then per picture three slots with captions.
  std::vector<std::string> want = {"pic", "cap"};
  for (int i = 1; i <= 8; ++i) {
    // At the wrapped step no older stamp is below the new one: no slots
    // there (its time counts all the same).
    const int slots = i == 2 ? 0 : 3;
    for (int s = 0; s < slots; ++s) {
      want.push_back("slot");
      want.push_back("cap");
    }
    want.push_back("pic");
    want.push_back("cap");
  }
  for (int s = 0; s < 31; ++s) {
    want.push_back("slot");
    want.push_back("cap");
  }
  want.push_back("pic");
  want.push_back("cap");
  EXPECT_EQ(kinds, want);
  // Captions: 8 steps of 12,000 ticks = 96,000 = 1.07 s after the I-frame;
  // the gap adds nothing.
  EXPECT_NE(c.back().find("CAM 04 2023-11-15 00:39:51"), std::string::npos) << c.back();
  EXPECT_NE(c[1].find("CAM 04 2023-11-15 00:39:50"), std::string::npos) << c[1];
  const std::string smi = file(host("/mnt/sdb1/23111504/AV0000.smi"));
  std::string syncs;
  for (const std::string& l : test_lines(smi))
    if (l.rfind("<SYNC", 0) == 0) syncs += l.substr(12, l.find('>') - 12) + " ";
  // Start: the media time in ms (steps of 12,000 ticks = 133 ms, the gap
  // none).
  EXPECT_EQ(syncs, "0 133 266 400 533 666 800 933 1066 1066 ");
  EXPECT_NE(smi.find("<SYNC Start=0><P Class=ENCC>\n CAM 04 2023-11-15 00:39:50\n"), std::string::npos) << smi;
}

// The SAMI file and the index page as their descriptions give them, byte
// for byte; size texts; a duration over a day; a second backup to the same
// stick appends inside the same <backup>; files already on the medium are
// not copied again.
TEST_F(AviWriter, SamiAndIndexPageTexts) {
  begin();
  EXPECT_GT(video(0, 1, kT0, 9000, chip_iframe(352, 240)), 0);
  EXPECT_GT(video(0, 2, kT0, 12000, pframe()), 0);
  EXPECT_GT(video(0, 2, kT0 + 1, 99000, pframe()), 0);  // 87,000 ticks later: 0.97 s, 28 slots
  finish();
  const std::string smi = file(host("/mnt/sdb1/23111501/AV0000.smi"));
  const std::string head =
      "<SAMI>\n<HEAD>\n<Title> TORVALE ZRK-7350 Day-Time-Month </Title>\n<STYLE TYPE=\"text/css\">\n<!--\n"
      "P { margin-left:8pt; margin-right:8pt; margin-bottom:2pt;\n"
      "\tmargin-top:2pt; font-size:20pt; text-align:center;\n"
      "\tfont-family:arial, sans-serif; font-weight:bold; color:Ivory;\n\t}\n"
      ".ENCC { Name:English; lang:en-US; SAMIType:CC; }\n-->\n</STYLE>\n</HEAD>\n<BODY>\n";
  EXPECT_EQ(smi, head +
                     "<SYNC Start=0><P Class=ENCC>\n CAM 01 2023-11-15 00:39:50\n"
                     "<SYNC Start=33><P Class=ENCC>\n CAM 01 2023-11-15 00:39:50\n"
                     "<SYNC Start=1000><P Class=ENCC>\n CAM 01 2023-11-15 00:39:51\n"
                     "</BODY>\n</SAMI>\n");
  const int64_t size = avi_channel_of(0)->byte_count;
  const std::string item =
      "<item>\n<CAM>01</CAM>\n<START>2023-11-15 00:39:50</START>\n<END>2023-11-15 00:39:51</END>\n"
      "<DURATION>00:00:01</DURATION>\n<FILE>/23111501/AV0000.avi</FILE>\n"
      "<FILELINK>./23111501/AV0000.avi</FILELINK>\n<SIZE>" +
      index_size_text(size) + "</SIZE>\n</item>\n";
  const std::string page_head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<?xml-stylesheet type=\"text/xsl\" href=\"./xml/TORVALE.xsl\"?>\n<backup>\n";
  EXPECT_EQ(file(host("/mnt/sdb1/INDEX.xml")), page_head + item + "</backup>\n");
  EXPECT_NE(index_size_text(size).find(" KB"), std::string::npos);

  // A second backup to the same stick: its items follow inside <backup>;
  // a name with '&' is escaped.
  std::snprintf(bi->para.file_name, sizeof bi->para.file_name, "A&B");
  test_sandbox::write_file(host("/mnt/sdb1/codecinst.exe"), "kept");
  begin();
  EXPECT_GT(video(0, 1, kT0 + 100, 9000, chip_iframe(352, 240)), 0);
  finish();
  const std::string page = file(host("/mnt/sdb1/INDEX.xml"));
  EXPECT_EQ(page.rfind(page_head + item + "<item>\n<CAM>01</CAM>", 0), 0u) << page;
  EXPECT_NE(page.find("<FILE>/23111501/A&amp;B0000.avi</FILE>\n<FILELINK>./23111501/A&amp;B0000.avi</FILELINK>"),
            std::string::npos)
      << page;
  EXPECT_EQ(page.size() - page.rfind("</backup>\n"), 10u);
  EXPECT_EQ(page.find("</backup>"), page.rfind("</backup>"));
  std::string out;
  EXPECT_EQ(test_run({"xmllint", "--noout", host("/mnt/sdb1/INDEX.xml")}, &out), 0) << out;
  EXPECT_EQ(file(host("/mnt/sdb1/codecinst.exe")), "kept") << "not copied again";
  EXPECT_EQ(file(host("/mnt/sdb1/vdecflt.ax")), file(host("/root/utils/vdecflt.ax")));
  EXPECT_EQ(file(host("/mnt/sdb1/xml/TORVALE.xsl")), file(host("/root/xml/TORVALE.xsl")));
  EXPECT_EQ(file(host("/mnt/sdb1/xml/top_bar.bmp")), file(host("/root/bmp/top_bar.bmp")));
  EXPECT_EQ(file(host("/mnt/sdb1/xml/t_backup.bmp")), file(host("/root/bmp/t_backup.bmp")));

  // A page damaged at its end: the new items go after it, nothing lost.
  test_sandbox::write_file(host("/mnt/sdb1/INDEX.xml"), page_head + item + "</backu");
  begin();
  EXPECT_GT(video(0, 1, kT0 + 200, 9000, chip_iframe(352, 240)), 0);
  finish();
  EXPECT_EQ(file(host("/mnt/sdb1/INDEX.xml")).rfind(page_head + item + "</backu<item>", 0), 0u);
}

// Recording times 10 s apart over 2 s of media time: dvrcore takes the
// captions, END, DURATION and the scale from the recording times, the
// earlier build from the file's start and its media time.
TEST_F(AviWriter, TimesFromRecordingOrMediaClockPerBuild) {
  struct row {
    const bkup_build_values* build;
    const char* name;
    const char* last_caption;
    const char* end;
    const char* duration;
    uint32_t scale;
  };
  const row rows[] = {
      {&BKUP_VALUES_DVRCORE, "CUR", "CAM 01 2023-11-15 00:40:00", "2023-11-15 00:40:00", "00:00:10", 10},
      {&BKUP_VALUES_BDB, "BDB", "CAM 01 2023-11-15 00:39:52", "2023-11-15 00:39:52", "00:00:02", 2},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    bkup_set_build_values(r.build);
    std::snprintf(bi->para.file_name, sizeof bi->para.file_name, "%s", r.name);
    test_sandbox::write_file(host("/mnt/sdb1/INDEX.xml"), "");
    ASSERT_EQ(::unlink(host("/mnt/sdb1/INDEX.xml").c_str()), 0);
    begin();
    ASSERT_GT(video(0, 1, kT0, 9000, chip_iframe(352, 240)), 0);
    ASSERT_GT(video(0, 2, kT0 + 5, 99000, pframe()), 0);
    ASSERT_GT(video(0, 1, kT0 + 10, 189000, chip_iframe(352, 240)), 0);
    finish();
    const std::string board = "/mnt/sdb1/23111501/" + std::string(r.name) + "0000.avi";
    const std::string d = file(host(board));
    EXPECT_EQ(le32(d, 128), r.scale) << "video scale";
    const std::vector<std::string> entries = chunks(board);
    ASSERT_FALSE(entries.empty());
    EXPECT_NE(entries.back().find(r.last_caption), std::string::npos) << entries.back();
    const std::string page = file(host("/mnt/sdb1/INDEX.xml"));
    EXPECT_NE(page.find(std::string("<END>") + r.end + "</END>\n<DURATION>" + r.duration + "</DURATION>"),
              std::string::npos)
        << page;
    std::string probe;
    EXPECT_EQ(test_run({"ffprobe", "-v", "error", "-show_streams", "-of", "compact", host(board)}, &probe), 0) << probe;
    EXPECT_NE(probe.find("codec_name=mpeg4"), std::string::npos) << probe;
  }
  bkup_set_build_values(nullptr);
}

// A burnt AVI backup as a PC reads it: every link of the index page (its
// stylesheet, the stylesheet's bitmaps, each AVI file and the SAMI file a
// player takes beside it) names a file of the disc, case and all, in the
// Joliet tree a PC reads and the Rock Ridge tree Linux reads.  The name
// prefix is as long as a request holds (63 characters), mixed case, and
// two files of a camera share it.  The disc is burnt by the real
// genisoimage (through the simulated drive) and listed by isoinfo.
TEST_F(AviWriter, ABurntBackupsPageLinksNameTheDiscsFiles) {
  DVR_REQUIRE_HOST_TOOL("genisoimage");
  DVR_REQUIRE_HOST_TOOL("xorriso");
  DVR_REQUIRE_HOST_TOOL("isoinfo");
  sb.fake_clock(kT0 + 3600);  // the drive's spin-up pauses pass at once
  sim_storage_install_commands(sb.runner());
  storage_table_reset();
  sim_disk_spec first;
  first.node = "hda";
  first.hddsize = 64 << 20;
  ASSERT_EQ(sim_disk_add(first), 0);
  test_sandbox::write_file(host("/root/first_hdd"), "/mnt/hda\n");
  ASSERT_EQ(first_hdd_init(), 0);
  const std::string prefix = "Front_Door_and_Yard_" + std::string(40, 'x') + "Cam";
  ASSERT_EQ(prefix.size(), sizeof bi->para.file_name - 1);

  sim_disk_spec drive;
  drive.node = "hdc";
  drive.fs = "dvd";
  ASSERT_EQ(sim_disk_add(drive), 0);
  struct disc {
    uint32_t kind;
    const char* medium;  // a blank disc in the drive, its tray closed
  };
  for (const disc& d : {disc{STORAGE_KIND_DVD, "state=blank\nprofile=0x001A\nlast_track=1\nfree_blocks=2295104\n"},
                        disc{STORAGE_KIND_CD, "state=blank\nprofile=0x000A\nlast_track=1\nfree_blocks=359846\n"}}) {
    SCOPED_TRACE(d.kind);
    ASSERT_EQ(sim_storage_set_medium("hdc", d.medium), 0);
    static s_device_info table[MAX_STORAGE_DEVICE];
    refresh_storage_devices();
    const int n = search_device_info(table);
    const s_device_info* found = nullptr;
    for (int i = 0; i < n; ++i)
      if (table[i].device_class == DEVICE_CLASS_CDROM) found = &table[i];
    ASSERT_NE(found, nullptr);
    std::memcpy(bi->para.dev_id, found->guid, sizeof bi->para.dev_id);
    bi->para.dev_kind = d.kind;
    std::snprintf(bi->para.file_name, sizeof bi->para.file_name, "%s", prefix.c_str());
    std::snprintf(bi->b_path, sizeof bi->b_path, "%s", get_temp_archive_dir());
    ASSERT_EQ(init_temp_archive(), 0);
    ASSERT_EQ(plat_mkdirs(bi->b_path, 0755), 0);
    bi->session_index = 0;

    // Cameras 1 and 5, each two files: the second begins after a gap.
    begin();
    for (int ch : {0, 4}) {
      EXPECT_GT(video(ch, 1, kT0, 9000, chip_iframe(352, 240)), 0);
      EXPECT_GT(video(ch, 2, kT0, 12000, pframe()), 0);
      EXPECT_GT(video(ch, 1, kT0 + 10, 909000, chip_iframe(352, 240)), 0);
      EXPECT_EQ(avi_channel_of(ch)->file_index, 1);
    }
    finish();
    ASSERT_EQ(burn_cdvd(bi, 1), BACKUP_OK) << "the image of the names could not be made";

    // The disc's files by their full paths, in each tree.
    const std::string iso = sim_storage_disc_image(found->device_path);
    std::string joliet, rock_ridge, out;
    ASSERT_EQ(test_run({"isoinfo", "-f", "-J", "-i", iso}, &joliet), 0) << joliet;
    ASSERT_EQ(test_run({"isoinfo", "-f", "-R", "-i", iso}, &rock_ridge), 0) << rock_ridge;
    const std::vector<std::string> j = test_lines(joliet), r = test_lines(rock_ridge);
    const auto on_disc = [&](const std::string& path) {
      return std::count(j.begin(), j.end(), path) == 1 && std::count(r.begin(), r.end(), path) == 1;
    };

    // The page and its stylesheet, read from the disc.
    ASSERT_TRUE(on_disc("/INDEX.xml")) << joliet << rock_ridge;
    ASSERT_EQ(test_run({"isoinfo", "-J", "-i", iso, "-x", "/INDEX.xml"}, &out), 0);
    const std::string page = out;
    std::vector<std::string> links;
    const std::string href = "type=\"text/xsl\" href=\"";
    const size_t at = page.find(href);
    ASSERT_NE(at, std::string::npos) << page;
    links.push_back(page.substr(at + href.size(), page.find('"', at + href.size()) - at - href.size()));
    ASSERT_EQ(test_run({"isoinfo", "-J", "-i", iso, "-x", "/xml/TORVALE.xsl"}, &out), 0);
    for (size_t k = out.find("src=\""); k != std::string::npos; k = out.find("src=\"", k + 1))
      links.push_back(out.substr(k + 5, out.find('"', k + 5) - k - 5));
    size_t avis = 0;
    for (size_t k = page.find("<FILELINK>"); k != std::string::npos; k = page.find("<FILELINK>", k + 1)) {
      const std::string link = page.substr(k + 10, page.find("</FILELINK>", k) - k - 10);
      links.push_back(link);
      links.push_back(link.substr(0, link.size() - 4) + ".smi");  // the captions a player looks for
      ++avis;
    }
    EXPECT_EQ(avis, 4u) << page;
    EXPECT_EQ(links.size(), 3 + 2 * avis) << page;
    for (const std::string& link : links) {
      ASSERT_EQ(link.rfind("./", 0), 0u) << link;
      EXPECT_TRUE(on_disc(link.substr(1))) << link << "\n" << joliet << rock_ridge;
    }
    EXPECT_NE(page.find("<FILELINK>./23111505/" + prefix + "0001.avi</FILELINK>"), std::string::npos) << page;
  }
}

TEST(AviIndexPage, SizesAndDurations) {
  struct row {
    int64_t n;
    const char* text;
  };
  const row rows[] = {{0, "0.0 B"},        {1023, "1023.0 B"},        {1024, "1.0 KB"},       {1048575, "1024.0 KB"},
                      {1048576, "1.0 MB"}, {1073741823, "1024.0 MB"}, {1073741824, "1.0 GB"}, {1610612736, "1.5 GB"}};
  for (const row& r : rows) EXPECT_EQ(index_size_text(r.n), r.text) << r.n;

  test_local_zone utc{"UTC0"};
  test_sandbox sb(false);
  bkup_test_stop_task();
  backup_info* bi = get_backup_info();
  std::snprintf(bi->b_path, sizeof bi->b_path, "/mnt/sdc1");
  bi->index_fp = std::tmpfile();
  ASSERT_NE(bi->index_fp, nullptr);
  avi_channel ch;
  ch.start_time = static_cast<int32_t>(kT0);
  ch.last_video_time = static_cast<int32_t>(kT0 + 25 * 3600 + 61);  // 25 h 1 min 1 s
  ch.avi_path = "/mnt/sdc1/23111516/X0007.avi";
  ch.byte_count = 1048575;
  ASSERT_EQ(write_index_item(15, bi, &ch), 0);
  std::rewind(bi->index_fp);
  char text[512] = {};
  const size_t got = std::fread(text, 1, sizeof text - 1, bi->index_fp);
  std::fclose(bi->index_fp);
  bi->index_fp = nullptr;
  EXPECT_EQ(std::string(text, got),
            "<item>\n<CAM>16</CAM>\n<START>2023-11-15 00:39:50</START>\n<END>2023-11-16 01:40:51</END>\n"
            "<DURATION>01:01:01</DURATION>\n<FILE>/23111516/X0007.avi</FILE>\n"
            "<FILELINK>./23111516/X0007.avi</FILELINK>\n<SIZE>1024.0 KB</SIZE>\n</item>\n");
  EXPECT_EQ(write_index_item(15, bi, &ch), -1) << "no page open";
}

}  // namespace
