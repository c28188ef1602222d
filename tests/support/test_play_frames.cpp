/*
 * Plays the player's part of the playback reader's frame queue: one memory block is cut into
 * PLAY_FRAME_BUFS buffers handed to the queue's empty side, and frames taken from the full side
 * are copied and their buffers handed back. test_packets_of then joins frame pieces into packets,
 * and the model parsers read the reference script's lines for comparison.
 */
#include "test_play_frames.h"

#include <chrono>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "mid_util_avpacket.h"
#include "play_api.h"
#include "play_data_read.h"
#include "play_stream.h"
#include "test_tools.h"

bool test_frame::eos() const { return (flags & FRM_INFO_KIND) == FRM_INFO_EOS; }

uint32_t test_played_packet::code() const { return pkt_start_code(bytes.data()); }
uint32_t test_played_packet::time() const { return pkt_time_sec(bytes.data()); }
bool test_played_packet::video() const { return (code() & 0xFFFFFFF0u) == PKT_VIDEO_START; }
int test_played_packet::ch() const { return static_cast<int>(code() & 0xF); }

test_frame_queue::test_frame_queue() : q_(ioq_create(PLAY_FRAME_BUFS)) {
  block_.resize(static_cast<size_t>(PLAY_FRAME_BUFS) * PLAY_FRAME_BUF_SIZE);
  for (int i = 0; i < PLAY_FRAME_BUFS; ++i) {
    // Each buffer is its own slice of block_, so block_ must not be resized while the queue holds
    // these pointers.
    const frame_msg f{block_.data() + static_cast<size_t>(i) * PLAY_FRAME_BUF_SIZE, 0, 0, 0};
    const dvr_message m = play_message_of(f);
    ioq_putempty(q_, &m, 1);
  }
}

test_frame_queue::~test_frame_queue() { ioq_destroy(q_); }

bool test_frame_queue::take(test_frame* f, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  dvr_message m;
  // Polls the full side without waiting, sleeping 200 µs between tries, until the real-time
  // deadline.
  while (ioq_getfull(q_, &m, 0) != 0) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const frame_msg fm = play_frame_of(m);
  f->len = fm.len;
  f->flags = fm.flags;
  f->sync = fm.sync;
  f->data.assign(fm.buf, fm.buf + fm.len);
  // The buffer goes back to the empty side only after its bytes are copied, so the reader may
  // refill it at once.
  ioq_putempty(q_, &m, 1);
  return true;
}

std::vector<test_frame> test_frame_queue::until_eos() {
  std::vector<test_frame> out;
  test_frame f;
  while (take(&f)) {
    out.push_back(f);
    if (f.eos()) return out;
  }
  ADD_FAILURE() << "no end of data after " << out.size() << " frames";
  return out;
}

std::vector<test_played_packet> test_packets_of(const std::vector<test_frame>& frames) {
  std::vector<test_played_packet> out;
  bool open = false;
  for (const test_frame& f : frames) {
    if (f.eos()) break;
    // A frame opens a new packet when the one before ended with FRM_INFO_LAST; its flags and sync
    // describe the packet. E.g. pieces of 1000, 1000 and 200 bytes, the last marked, make one
    // 2200-byte packet with pieces {1000, 1000, 200}.
    if (!open) {
      out.emplace_back();
      out.back().first_flags = f.flags;
      out.back().sync = f.sync;
    }
    test_played_packet& d = out.back();
    d.bytes.insert(d.bytes.end(), f.data.begin(), f.data.end());
    d.pieces.push_back(f.len);
    d.last_flags = f.flags;
    open = !(f.flags & FRM_INFO_LAST);
  }
  return out;
}

std::vector<test_model_key> test_model_keys(const std::string& model_output) {
  std::vector<test_model_key> out;
  for (const std::string& line : test_lines(model_output)) {
    std::istringstream in(line);
    std::string word;
    // Value-initialised, so fields a short line leaves unread stay zero.
    test_model_key k{};
    in >> word >> k.ch >> k.sec >> k.usec >> k.offset;
    EXPECT_EQ(word, "key") << line;
    out.push_back(k);
  }
  return out;
}

std::vector<test_model_frame> test_model_frames(const std::string& model_output) {
  std::vector<test_model_frame> out;
  for (const std::string& line : test_lines(model_output)) {
    std::istringstream in(line);
    std::string word;
    test_model_frame f{};
    in >> word >> f.file >> f.offset >> f.length;
    EXPECT_EQ(word, "frame") << line;
    out.push_back(f);
  }
  return out;
}

player_cmd* test_one_camera_play(int ch, int32_t sec) {
  if (wait_cmdq(1, "test") != 0) return nullptr;
  player_cmd* c = get_player_cmd_slot();
  *c = player_cmd{};
  c->code = cmd_new_play;
  c->arg = -1;
  c->ch_count = 1;
  // Every encoder channel slot is -1 except the first, which holds the one camera.
  for (int& e : c->enc_ch) e = -1;
  c->enc_ch[0] = ch;
  c->start_time = {sec, 0};
  return c;
}
