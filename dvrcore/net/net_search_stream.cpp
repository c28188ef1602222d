#include "net_search_stream.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "mid_util_avpacket.h"
#include "mid_util_trace.h"
#include "net_search_api.h"
#include "net_search_stream_testing.h"
#include "plat_clock.h"
#include "rec_avwriter.h"

namespace {

const search_stream_ops kRealOps = {search_stream_by_time, search_stream_backward, search_stream_range,
                                    search_latest_stream,  search_next_stream,     db_get_Iframe,
                                    get_rec_offset};
std::atomic<const search_stream_ops*> s_ops{&kRealOps};

// read_at's answer when the bytes lie beyond the writer's offset.
constexpr ssize_t READ_EDGE = -2;
// load_frame's answer for a frame cut short by the end of its file.
constexpr int LOAD_END = 2;

uint32_t mask_of(const search_stream_ctx* c) { return 1u << c->channel; }

// The caller has checked that the path fits.
void set_fname(search_stream_ctx* c, const char* path) {
  const size_t n = std::strlen(path);
  std::memcpy(c->fname, path, n < sizeof c->fname ? n + 1 : 0);
}

void trace_new_file_fail() { std::printf("New DB File Read Fail!!\n"); }

void refresh_rec_offset(search_stream_ctx* c, uint64_t* limit) { *limit = search_ops().rec_offset(c->fname); }

// n bytes at `off` of the context's file: n, READ_EDGE when they reach past
// the writer's offset, else what the read gave (short at the end of the
// file, -1 on an error).
ssize_t read_at(search_stream_ctx* c, uint64_t off, uint8_t* buf, uint32_t n) {
  if (!c->fd.ok()) return -1;
  uint64_t limit;
  refresh_rec_offset(c, &limit);
  if (limit != REC_OFFSET_NONE && off + n > limit) return READ_EDGE;
  if (n == 0) return 0;
  if (!c->ahead || n > c->ahead_size) return plat_pread(c->fd.get(), buf, n, static_cast<off_t>(off));
  if (off < c->ahead_off || off + n > c->ahead_off + c->ahead_len) {
    // A new stretch from here, no further than the writer has come.
    uint64_t want = c->ahead_size;
    if (limit != REC_OFFSET_NONE) want = std::min<uint64_t>(want, limit - off);
    c->ahead_len = 0;
    const ssize_t r = plat_pread(c->fd.get(), c->ahead, static_cast<size_t>(want), static_cast<off_t>(off));
    if (r < 0) return r;
    c->ahead_off = off;
    c->ahead_len = static_cast<uint32_t>(r);
  }
  const uint64_t have = c->ahead_off + c->ahead_len - off;
  const uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(n, have));
  std::memcpy(buf, c->ahead + (off - c->ahead_off), take);
  return take;
}

}  // namespace

bool take_position(search_stream_ctx* c, const stream_pos& p) {
  if (std::strlen(p.path) >= sizeof c->fname) {
    std::fprintf(stderr, "%s:%d,stream file name too long: %s\n", dvr_base_name(__FILE__), __LINE__, p.path);
    return false;
  }
  if (std::strcmp(p.path, c->fname) != 0) c->fd.reset();
  set_fname(c, p.path);
  c->pos = p.offset;
  c->taken = p.key;
  c->search_current_time[0] = p.key.sec;
  c->search_current_time[1] = p.key.usec;
  c->iframe_count = c->iframe_next = 0;
  c->iframes_started = false;
  return true;
}

namespace {

// Reads the frame whose header `h` was read at `off` whole into the buffer.
// SREAD_FRAME, SREAD_NONE (its end lies beyond the writer's offset),
// SREAD_BAD (longer than the buffer) or LOAD_END (cut short by the end of
// the file).
int load_frame_at(search_stream_ctx* c, uint64_t off, const uint8_t* h, const search_frame_info& fi) {
  if (fi.length > SEARCH_FRAME_BUF) return SREAD_BAD;
  // The packet with the rest of its last 32-byte unit, which holds the
  // partner of an odd last byte.
  const uint32_t body = fi.length - PKT_HEADER_SIZE;
  const uint32_t whole = pkt_stored_length(h) - PKT_HEADER_SIZE;
  uint8_t* dst = c->frame + PKT_HEADER_SIZE;
  ssize_t r = read_at(c, off + PKT_HEADER_SIZE, dst, whole);
  if (r == READ_EDGE) r = read_at(c, off + PKT_HEADER_SIZE, dst, body);
  if (r == READ_EDGE) return SREAD_NONE;
  if (r < static_cast<ssize_t>(body)) return LOAD_END;
  if (r < static_cast<ssize_t>(whole)) std::memset(dst + r, 0, whole - static_cast<size_t>(r));
  std::memcpy(c->frame, h, PKT_HEADER_SIZE);
  c->search_current_time[0] = fi.time_sec;
  c->read_stamp = frame_stamp_ms(fi);
  return SREAD_FRAME;
}

int load_frame(search_stream_ctx* c, const uint8_t* h, const search_frame_info& fi) {
  const int r = load_frame_at(c, c->pos, h, fi);
  if (r == SREAD_FRAME) c->pos += pkt_stored_length(h);
  return r;
}

// True when the channel's position lies in the file `ended` at or before
// `end`: back in a file it has read.
bool back_in(const search_stream_ctx* c, const char* ended, uint64_t end) {
  return std::strcmp(ended, c->fname) == 0 && c->pos <= end;
}

bool key_after(const rec_index_key& a, const rec_index_key& b) {
  return a.sec != b.sec ? a.sec > b.sec : a.usec > b.usec;
}

// Moves the channel on after the end of its file, to the first I-frame
// after the second `t` (another disk's file, or the start of its own when
// the disk's recording wrapped).  With `same_second` a position in the same
// file at or before where the file ended is a frame already read: the second
// after is taken instead.  Back in the same file only to an I-frame newer
// than the one the channel was last positioned at, never into what it
// played already (a damaged time would replay it for ever).  0, or -1 when
// no newer recording can be read: the channel stays where it was, without
// its file, and looks again after SEARCH_RETRY_MS.
int move_on(search_stream_ctx* c, uint32_t t, bool same_second) {
  char ended[sizeof c->fname];
  std::snprintf(ended, sizeof ended, "%s", c->fname);
  const uint64_t end = c->pos;
  const uint32_t was[2] = {c->search_current_time[0], c->search_current_time[1]};
  const rec_index_key from = c->taken;
  c->fd.reset();
  int r = seek_stream_by_time(c, t);
  if (r >= 0 && same_second && back_in(c, ended, end)) {
    t += 1;
    r = seek_stream_by_time(c, t);
  }
  uint8_t h[PKT_HEADER_SIZE];
  search_frame_info fi{};
  if (r >= 0 && !(back_in(c, ended, end) && !key_after(c->taken, from)) && open_search_file(c) == 0 &&
      read_at(c, c->pos, h, PKT_HEADER_SIZE) == PKT_HEADER_SIZE) {
    parse_frame_info(h, &fi);
    if (fi.valid && search_time(c) >= t) return 0;
  }
  trace_new_file_fail();
  c->fd.reset();
  std::memcpy(c->fname, ended, sizeof ended);
  c->pos = end;
  c->search_current_time[0] = was[0];
  c->search_current_time[1] = was[1];
  c->taken = from;
  c->retry_at_ms = plat_mono_ms() + SEARCH_RETRY_MS;
  return -1;
}

// A channel without a file looks for one (at most every SEARCH_RETRY_MS).
int find_file(search_stream_ctx* c, uint32_t t, bool same_second) {
  if (c->fd.ok()) return 0;
  if (plat_mono_ms() < c->retry_at_ms) return -1;
  if (c->fname[0] && open_search_file(c) == 0) return 0;
  return move_on(c, t, same_second);
}

// Fills the I-frame list with the channel's entries before its time: at the
// start of a positioning from anything in the time's second, later from
// before the entry taken last.  Into the previous disk's file when this one
// has none.  0, or -1 when the recordings hold nothing earlier.
int refill_iframes(search_stream_ctx* c) {
  const search_stream_ops& ops = search_ops();
  const uint32_t t = search_time(c);
  const uint32_t usec = c->iframes_started ? c->search_current_time[1] : SEARCH_WHOLE_SECOND_US;
  int n = 0;
  if (c->fd.ok()) n = ops.get_iframe(mask_of(c), c->fname, t, usec, BACKWARD_IFRAME, SEARCH_IFRAME_LIST, c->iframes);
  if (n <= 0) {
    c->fd.reset();
    stream_pos p{};
    p.key = {t, usec};
    if (ops.next_stream(mask_of(c), BACKWARD_IFRAME, c->fname, &p) < 0) {
      std::printf("%s:%d,Read Frame Failed (reqsize = %d)...so We use next GOP\n", dvr_base_name(__FILE__), __LINE__,
                  0);
      // Back to where the channel was: there is nothing before it.
      uint8_t h[PKT_HEADER_SIZE];
      if (seek_stream_by_time(c, t) < 0 || open_search_file(c) != 0 ||
          read_at(c, c->pos, h, PKT_HEADER_SIZE) != PKT_HEADER_SIZE || search_time(c) < t)
        trace_new_file_fail();
      return -1;
    }
    if (std::strlen(p.path) >= sizeof c->fname) return -1;
    set_fname(c, p.path);
    if (open_search_file(c) != 0) return -1;
    n = ops.get_iframe(mask_of(c), c->fname, t, usec, BACKWARD_IFRAME, SEARCH_IFRAME_LIST, c->iframes);
    if (n <= 0) return -1;
  }
  // The entries lie before the channel's time, or the index is damaged.
  const dbkey& first = c->iframes[0];
  if (first.sec > t || (first.sec == t && first.usec >= usec && c->iframes_started)) return -1;
  c->iframe_count = n;
  c->iframe_next = 0;
  c->iframes_started = true;
  return 0;
}

}  // namespace

const search_stream_ops& search_ops() { return *s_ops.load(); }

void net_search_set_stream_ops(const search_stream_ops* ops) { s_ops = ops ? ops : &kRealOps; }

void parse_frame_info(const uint8_t* h, search_frame_info* fi) {
  const uint32_t code = pkt_start_code(h);
  fi->kind = (code & 0xFFFFFFF0u) == PKT_AUDIO_START ? 3 : 2;
  fi->channel = static_cast<int>(code & 0x0F);
  fi->length = pkt_frame_length(h);
  const uint8_t nibble = h[2] >> 4;
  fi->valid = h[0] == 0 && h[1] == 0 && h[3] == 1 && (nibble == 0xE || nibble == 0xC) &&
              fi->length >= static_cast<uint32_t>(PKT_HEADER_SIZE);
  fi->picture_type = pkt_picture_type(h);
  fi->format_bit2 = (pkt_format_bits(h) & 4) != 0;
  fi->time_sec = pkt_time_sec(h);
  fi->pts_half = static_cast<uint32_t>(pkt_pts(h) >> 1);
  fi->stamp_45k = pkt_stamp_45k(h);
}

uint32_t frame_stamp_ms(const search_frame_info& fi) { return (fi.kind == 3 ? fi.pts_half : fi.stamp_45k) / 45; }

void set_search_read_ahead(search_stream_ctx* c, uint8_t* buf, uint32_t size) {
  c->ahead = buf;
  c->ahead_size = buf ? size : 0;
  c->ahead_len = 0;
  c->ahead_off = 0;
}

void init_search_stream(search_stream_ctx* c, int ch) {
  set_search_read_ahead(c, nullptr, 0);
  c->channel = ch;
  c->session = nullptr;
  c->session_id = 0;
  c->mode = 0;
  reset_search_stream(c, SEARCH_STATE_STOPPED);
}

void reset_search_stream(search_stream_ctx* c, int state) {
  c->state = state;
  c->fd.reset();
  c->fname[0] = 0;
  c->pos = 0;
  c->taken = {0, 0};
  c->search_current_time[0] = c->search_current_time[1] = 0;
  c->due_stamp = c->read_stamp = 0;
  c->iframe_count = c->iframe_next = 0;
  c->iframes_started = false;
  c->retry_at_ms = 0;
  c->stall_since_ms = 0;
  c->gap_noted = false;
  c->at_edge = false;
  mark_frame_consumed(c);
}

int seek_stream_by_time(search_stream_ctx* c, uint32_t time) {
  plat_msleep(SEARCH_SEEK_WAIT_MS);
  const search_stream_ops& ops = search_ops();
  const search_query q = {mask_of(c), 0, time};
  stream_pos p{};
  if (ops.by_time(&q, &p) != 0) {
    std::printf("%s:%d,%s", dvr_base_name(__FILE__), __LINE__,
                "normal_search failed!! go_to_last_search function call!!\n");
    p = stream_pos{};
    if (ops.latest(&q, &p) != 0) return -1;
  }
  if (!take_position(c, p)) return -1;
  const uint32_t diff = p.key.sec > time ? p.key.sec - time : time - p.key.sec;
  return diff <= SEARCH_TIME_WINDOW ? 0 : 1;
}

int open_search_file(search_stream_ctx* c) {
  if (c->fd.ok()) return 0;
  if (!c->fname[0]) return -1;
  plat_fd fd(plat_open(c->fname, O_RDONLY | O_LARGEFILE));
  if (!fd.ok()) {
    std::perror("open");
    return -1;
  }
  c->fd = std::move(fd);
  c->ahead_len = 0;
  return 0;
}

int read_next_frame(search_stream_ctx* c) {
  c->at_edge = false;
  if (find_file(c, search_time(c) + 1, false) != 0) return SREAD_FAIL;
  for (int n = 0; n < SEARCH_HEADER_BUDGET; ++n) {
    uint8_t h[PKT_HEADER_SIZE];
    const ssize_t r = read_at(c, c->pos, h, PKT_HEADER_SIZE);
    if (r == READ_EDGE) {
      c->at_edge = true;
      return SREAD_NONE;
    }
    if (r != PKT_HEADER_SIZE || pkt_is_end(h)) {
      if (move_on(c, search_time(c) + 1, false) != 0) return SREAD_FAIL;
      continue;
    }
    search_frame_info fi;
    parse_frame_info(h, &fi);
    if (!fi.valid) return SREAD_BAD;
    if (fi.channel != c->channel) {
      c->pos += pkt_stored_length(h);
      continue;
    }
    const int l = load_frame(c, h, fi);
    if (l == SREAD_NONE) c->at_edge = true;
    if (l != LOAD_END) return l;
    if (move_on(c, search_time(c) + 1, false) != 0) return SREAD_FAIL;
  }
  return SREAD_NONE;
}

int read_one_I_frame_from_file(search_stream_ctx* c) {
  if (find_file(c, search_time(c), true) != 0) return SREAD_FAIL;
  bool moved = false;
  for (;;) {
    uint8_t h[PKT_HEADER_SIZE];
    const ssize_t r = read_at(c, c->pos, h, PKT_HEADER_SIZE);
    if (r == READ_EDGE) return SREAD_NONE;
    int l = LOAD_END;
    if (r == PKT_HEADER_SIZE && !pkt_is_end(h)) {
      search_frame_info fi;
      parse_frame_info(h, &fi);
      if (!fi.valid) return SREAD_BAD;
      if (fi.channel != c->channel || fi.kind != 2 || fi.picture_type != PKT_TYPE_I) {
        c->pos += pkt_stored_length(h);
        continue;
      }
      l = load_frame(c, h, fi);
      if (l != LOAD_END) return l;
    }
    // The end of the file: once per call into the next one.
    if (moved) {
      trace_new_file_fail();
      return SREAD_FAIL;
    }
    if (move_on(c, search_time(c), true) != 0) return SREAD_FAIL;
    moved = true;
  }
}

int read_one_I_frame_backward(search_stream_ctx* c) {
  const search_stream_ops& ops = search_ops();
  const uint32_t t = search_time(c);
  const search_query q = {mask_of(c), 0, t};
  stream_pos p{};
  if (ops.backward(&q, &p) != 0) {
    std::printf("normal_search failed!! go_to_last_search function call!!\n");
    p = stream_pos{};
    if (ops.latest(&q, &p) != 0) return SREAD_FAIL;
  }
  // The position may lie in another disk's file than the one open.
  if (std::strlen(p.path) >= sizeof c->fname) return SREAD_FAIL;
  if (std::strcmp(p.path, c->fname) != 0) {
    c->fd.reset();
    set_fname(c, p.path);
  }
  if (open_search_file(c) != 0) return SREAD_FAIL;
  uint8_t h[PKT_HEADER_SIZE];
  if (read_at(c, p.offset, h, PKT_HEADER_SIZE) != PKT_HEADER_SIZE) {
    std::printf("Search File Read Fail!!\n");
    return SREAD_NONE;
  }
  if (static_cast<long>(t) < get_record_start_of_day(c->channel)) return SREAD_NONE;
  search_frame_info fi;
  parse_frame_info(h, &fi);
  if (!fi.valid || fi.channel != c->channel) return SREAD_BAD;
  // An index entry of overwritten data may point at another frame.
  if (fi.kind != 2 || fi.picture_type != PKT_TYPE_I) return SREAD_NONE;
  const int l = load_frame_at(c, p.offset, h, fi);
  return l == LOAD_END ? SREAD_NONE : l;
}

int read_prev_iframe(search_stream_ctx* c) {
  for (;;) {
    if (c->iframe_next >= c->iframe_count && refill_iframes(c) != 0) return SREAD_FAIL;
    const dbkey k = c->iframes[c->iframe_next++];
    c->search_current_time[0] = k.sec;
    c->search_current_time[1] = k.usec;
    uint8_t h[PKT_HEADER_SIZE];
    const uint64_t off = dbkey_offset(k);
    if (read_at(c, off, h, PKT_HEADER_SIZE) != PKT_HEADER_SIZE) {
      std::printf("Search File Read Fail!!\n");
      return SREAD_NONE;
    }
    search_frame_info fi;
    parse_frame_info(h, &fi);
    // Anything but the channel's I-frame (an entry of overwritten data) is
    // passed over.
    if (!fi.valid || fi.kind != 2 || fi.channel != c->channel || fi.picture_type != PKT_TYPE_I) continue;
    const int l = fi.length > SEARCH_FRAME_BUF ? LOAD_END : load_frame_at(c, off, h, fi);
    if (l == SREAD_FRAME) {
      c->search_current_time[0] = k.sec;
      c->pos = off + pkt_stored_length(h);
      return SREAD_FRAME;
    }
    std::printf("%s:%d,Read Frame Failed (reqsize = %d)...so We use next GOP\n", dvr_base_name(__FILE__), __LINE__,
                static_cast<int>(fi.length));
  }
}
