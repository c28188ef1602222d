// The playback data reader on backup files, which come from removable media:
// the packets it reads from the stream file (their start codes, lengths and
// times), the index items that say where to start, and the name of the file
// the player asks for.  Whatever the bytes, the reader answers the flush with
// an end of data, hands over only frames that fit a frame buffer, and waits
// for the next flush afterwards.
//
// Input: a name form (0 "bk/f", 1 a name of the input, 16-bit length first),
// the speed (an index into kSpeeds), the channel mask (u16), the audio channel
// (u8, 16 and above none), the index item count (0-3), per item its second
// (u8, 0-7 after a base second), microsecond (u32), channel (u8) and offset
// (u32, taken modulo the stream's size + 64), then the stream file's bytes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fuzz_support.h"
#include "mid_util_queue.h"
#include "plat_endian.h"
#include "plat_fs.h"
#include "play_data_read.h"
#include "play_data_read_testing.h"

namespace {

constexpr uint32_t kBase = 1700002900;
constexpr int32_t kSpeeds[] = {1, 1, 2, 8, -1, -4};
constexpr int kWaitMs = 20000;  // real time for one answer; far more than a healthy reader needs

// The player's side of the frame queue: twenty frame buffers, made once.
struct frame_queue {
  io_queue* q = ioq_create(PLAY_FRAME_BUFS);
  std::vector<uint8_t> block = std::vector<uint8_t>(static_cast<size_t>(PLAY_FRAME_BUFS) * PLAY_FRAME_BUF_SIZE);
  frame_queue() {
    for (int i = 0; i < PLAY_FRAME_BUFS; ++i) {
      const frame_msg f{block.data() + static_cast<size_t>(i) * PLAY_FRAME_BUF_SIZE, 0, 0, 0};
      const dvr_message m = play_message_of(f);
      ioq_putempty(q, &m, 1);
    }
  }
};

frame_queue& queue() {
  static frame_queue* fq = [] {
    auto* f = new frame_queue;
    fuzz_check(drm_test_start(f->q) == 0, "the reader starts");
    return f;
  }();
  return *fq;
}

bool wait_until(bool (*done)()) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// Takes frames up to the end of data, checking each: exactly one message
// (the first video piece, or the end of data when none came) carries the
// flush's sync code.  False when the end of data did not come.
bool until_eos(uint32_t sync) {
  io_queue* q = queue().q;
  int answers = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  for (;;) {
    dvr_message m;
    if (ioq_getfull(q, &m, 0) != 0) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    const frame_msg f = play_frame_of(m);
    ioq_putempty(q, &m, 1);
    fuzz_check(f.sync == 0 || f.sync == sync, "no message carries another sync code");
    if (f.sync == sync) ++answers;
    if ((f.flags & FRM_INFO_KIND) == FRM_INFO_EOS) {
      fuzz_check(f.len == 0, "the end of data holds no frame");
      fuzz_check(answers == 1, "the flush is answered once");
      return true;
    }
    fuzz_check(f.len <= PLAY_FRAME_DATA, "a frame fits its buffer");
  }
}

void put32(std::string& s, uint32_t v) {
  uint8_t b[4];
  put_le32(b, v);
  s.append(reinterpret_cast<const char*>(b), 4);
}

// An hour index as the backup writes it: header, then sorted items.
std::string index_file(std::vector<std::vector<uint32_t>> items) {
  std::sort(items.begin(), items.end());
  std::string s;
  for (uint32_t w : {32u, 8u, 16u, static_cast<uint32_t>(items.size()), 0u, 0u, 8u, 0x12345678u}) put32(s, w);
  for (const auto& it : items)
    for (uint32_t w : it) put32(s, w);
  return s;
}

uint32_t s_sync = 0;
uint32_t next_sync() {
  s_sync = s_sync % 255 + 1;
  return s_sync;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_root();
  plat_mkdirs("/mnt/hda1/bk", 0755);
  queue();
  fuzz_input in(data, size);

  // The file of the previous input is closed first (the player's stop).
  flush_req close{};
  close.sync_code = next_sync();
  fuzz_check(send_drcmd(PCMD_CLOSE, &close) == 0, "the close is taken");
  fuzz_check(until_eos(close.sync_code), "the close is answered");

  const bool own_name = in.u8() & 1;
  const std::string name = own_name ? in.chunk(60) : "bk/f";
  const int32_t speed = kSpeeds[in.u8() % (sizeof kSpeeds / sizeof kSpeeds[0])];
  const uint32_t mask = in.u16();
  const uint8_t audio = in.u8();
  const int count = in.u8() % 4;
  struct item {
    uint32_t sec, usec, ch, offset;
  };
  std::vector<item> raw;
  for (int i = 0; i < count; ++i) raw.push_back({kBase + in.u8() % 8, in.below(1000000), in.u8() % 16u, in.u32()});
  const std::string stream = in.rest();
  std::vector<std::vector<uint32_t>> items;
  for (const item& it : raw)
    items.push_back({it.sec, it.usec, it.ch, 2048, static_cast<uint32_t>(it.offset % (stream.size() + 64)), 0});
  fuzz_write_file("/mnt/hda1/bk/f.bu", stream);
  fuzz_write_file("/mnt/hda1/bk/f.db2", index_file(items));

  flush_req r{};
  r.ch_mask = mask;
  r.audio_ch = audio < 16 ? audio : -1;
  r.speed = speed;
  r.num_ch = __builtin_popcount(mask);
  for (int& t : r.tile_ch) t = -1;
  r.sync_code = next_sync();
  r.play_mode = PLAY_MODE_BACKUP;
  // The player builds the path; a name it refuses still reaches the reader
  // as the plain join, which the reader must refuse as well.
  if (play_backup_path(r.backup_path, "/mnt/hda1", name.c_str()) != 0)
    std::snprintf(r.backup_path, sizeof r.backup_path, "/mnt/hda1/%s.bu", name.c_str());
  r.sec = static_cast<int32_t>(kBase - 1);
  fuzz_check(send_drcmd(PCMD_FLUSH, &r) == 0, "the flush is taken");
  fuzz_check(until_eos(r.sync_code), "the flush is answered with an end of data");
  fuzz_check(wait_until([] { return drm_test_waiting(); }), "the reader waits for the next flush");
  fuzz_check(get_play_hour() == -1, "a backup file is no recording hour");
  return 0;
}
