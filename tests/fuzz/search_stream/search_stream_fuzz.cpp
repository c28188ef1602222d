// The stream readers of remote playback and network backup on a stream file
// and an hour index made of the input (a recording disk's files, damaged
// by a power cut or overwritten): read_next_frame, read_one_I_frame_from_file,
// read_one_I_frame_backward and read_prev_iframe in an order the input
// chooses.  Whatever the bytes: no read past the frame buffer (the address
// sanitizer), a frame handed out is a valid packet of the channel that fits
// the buffer (an I frame where one is asked for), and every call either
// moves the channel on or stops it (a failure) -- except waiting at the
// writer's offset.
//
// Input: channel (u8), writer offset (u8 flag, u32 value taken modulo the
// stream's size + 64), start (u8 second after the base, u32 offset taken
// modulo the stream's size + 64), index item count (u8, 0-15) and per item
// its second (u8 after the base), microsecond (u32 modulo 10^6), channel
// (u8) and offset (u32 modulo the stream's size + 64), 24 call bytes (the
// reader: low 2 bits), then the stream file's bytes.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "mid_dbman_api.h"
#include "mid_fman_search.h"
#include "mid_util_avpacket.h"
#include "net_search_stream.h"
#include "net_search_stream_testing.h"
#include "plat_clock.h"
#include "plat_endian.h"
#include "plat_fs.h"
#include "rec_avwriter.h"

namespace {

constexpr uint32_t kBase = 1700002800;  // an hour start
constexpr const char* kStream = "/mnt/hda3/MPEG_STREAM";
constexpr int kCalls = 24;

uint64_t s_limit = REC_OFFSET_NONE;

int one(uint32_t mask, uint32_t t, int direction, stream_pos* pos) {
  dbkey k;
  if (db_get_Iframe(mask, kStream, t, 0, direction, 1, &k) < 1) return -1;
  std::snprintf(pos->path, sizeof pos->path, "%s", kStream);
  pos->key = {k.sec, k.usec};
  pos->offset = dbkey_offset(k);
  return 0;
}
int by_time(const search_query* q, stream_pos* p) { return one(q->selection, q->time, FORWARD_IFRAME, p); }
int backward(const search_query* q, stream_pos* p) { return one(q->selection, q->time, BACKWARD_IFRAME, p); }
int latest(const search_query* q, stream_pos* p) { return one(q->selection, kBase + 3599, BACKWARD_IFRAME, p); }
int no_disk(uint32_t, int, const char*, stream_pos*) { return -1; }
uint64_t writer_offset(const char* name) { return std::strcmp(name, kStream) == 0 ? s_limit : REC_OFFSET_NONE; }
const search_stream_ops kOps = {by_time, backward, by_time, latest, no_disk, db_get_Iframe, writer_offset};

void put32(std::string& s, uint32_t v) {
  uint8_t b[4];
  put_le32(b, v);
  s.append(reinterpret_cast<const char*>(b), 4);
}

std::string index_file(std::vector<std::vector<uint32_t>> items) {
  std::sort(items.begin(), items.end());
  std::string s;
  for (uint32_t w : {32u, 8u, 16u, static_cast<uint32_t>(items.size()), 0u, 0u, 8u, 0x12345678u}) put32(s, w);
  for (const auto& it : items)
    for (uint32_t w : it) put32(s, w);
  return s;
}

// Where a channel is: its file and position, its time, the index entry it
// was last positioned at (a move back into its file must take a newer one,
// so no stretch is played for ever), its place in the I-frame list.
struct place {
  std::string fname;
  uint64_t pos;
  uint32_t time[2];
  uint32_t taken[2];
  int iframe_count, iframe_next;
  bool operator==(const place& o) const {
    return fname == o.fname && pos == o.pos && time[0] == o.time[0] && time[1] == o.time[1] && taken[0] == o.taken[0] &&
           taken[1] == o.taken[1] && iframe_count == o.iframe_count && iframe_next == o.iframe_next;
  }
};
place place_of(const search_stream_ctx* c) {
  return {c->fname,
          c->pos,
          {c->search_current_time[0], c->search_current_time[1]},
          {c->taken.sec, c->taken.usec},
          c->iframe_count,
          c->iframe_next};
}

search_stream_ctx& ctx() {
  static search_stream_ctx* c = [] {
    plat_set_clock(std::make_shared<plat_fake_clock>(kBase + 7200));  // the positionings' waits pass at once
    net_search_set_stream_ops(&kOps);
    plat_mkdirs("/mnt/hda3", 0755);
    return new search_stream_ctx;
  }();
  return *c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_root();
  search_stream_ctx& c = ctx();
  fuzz_input in(data, size);
  const int ch = in.u8() % 16;
  const bool limited = in.u8() & 1;
  const uint32_t limit_raw = in.u32();
  const uint32_t start_sec = in.u8();
  const uint32_t start_raw = in.u32();
  const int count = in.u8() % 16;
  struct item {
    uint32_t sec, usec, ch, off;
  };
  std::vector<item> raw;
  for (int i = 0; i < count; ++i) {
    const uint32_t sec = in.u8();
    const uint32_t usec = in.below(1000000);
    const uint32_t ich = in.u8() % 16;
    raw.push_back({sec, usec, ich, in.u32()});
  }
  const std::string calls = in.bytes(kCalls);
  const std::string stream = in.rest();
  const uint32_t span = static_cast<uint32_t>(stream.size()) + 64;
  std::vector<std::vector<uint32_t>> items;
  for (const item& it : raw) items.push_back({kBase + it.sec, it.usec, it.ch, 2048, it.off % span, 0});
  fuzz_write_file(kStream, stream);
  fuzz_write_file(("/mnt/hda1/" + std::to_string(kBase) + ".db2").c_str(), index_file(items));
  s_limit = limited ? limit_raw % span : REC_OFFSET_NONE;

  init_search_stream(&c, ch);
  stream_pos start{};
  std::snprintf(start.path, sizeof start.path, "%s", kStream);
  start.key = {kBase + start_sec, 0};
  start.offset = start_raw % span;
  fuzz_check(take_position(&c, start), "the position is taken");
  fuzz_check(open_search_file(&c) == 0, "the stream file opens");
  c.state = SEARCH_STATE_STREAMING;

  for (char call : calls) {
    const int which = static_cast<uint8_t>(call) & 3;
    const place before = place_of(&c);
    const int r = which == 0   ? read_next_frame(&c)
                  : which == 1 ? read_one_I_frame_from_file(&c)
                  : which == 2 ? read_prev_iframe(&c)
                               : read_one_I_frame_backward(&c);
    fuzz_check(r >= SREAD_BAD && r <= SREAD_FRAME, "a reader's answer");
    if (r < 0) break;  // the channel stops
    if (r == SREAD_FRAME) {
      const uint8_t* h = c.frame;
      fuzz_check(pkt_is_av_start(h), "a frame begins with a start code");
      fuzz_check(pkt_channel(h) == ch, "a frame of the channel");
      fuzz_check(pkt_frame_length(h) >= PKT_HEADER_SIZE && pkt_frame_length(h) <= SEARCH_FRAME_BUF,
                 "a frame fits the buffer");
      if (which != 0) fuzz_check(pkt_is_iframe(h), "an I frame where one is asked for");
    }
    // The backward variant only reads; the others move on unless they wait
    // for the writer.
    if (which != 3 && !(r == SREAD_NONE && s_limit != REC_OFFSET_NONE))
      fuzz_check(!(place_of(&c) == before), "the call moved the channel on");
  }
  reset_search_stream(&c, SEARCH_STATE_STOPPED);
  return 0;
}
