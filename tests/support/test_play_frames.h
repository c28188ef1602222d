// The player's side of the playback data reader's frame queue, for tests: a
// queue of twenty frame buffers, frames taken (copied, buffers handed back)
// and video pieces joined into the packets they came from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mid_util_queue.h"

// A delivered frame message and a copy of its bytes.
struct test_frame {
  uint32_t len = 0, flags = 0, sync = 0;
  std::vector<uint8_t> data;
  bool eos() const;
};

// A delivered packet: its pieces joined.
struct test_played_packet {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> pieces;
  uint32_t first_flags = 0, last_flags = 0, sync = 0;
  uint32_t code() const;
  uint32_t time() const;
  bool video() const;
  int ch() const;
};

class test_frame_queue {
 public:
  test_frame_queue();
  ~test_frame_queue();
  test_frame_queue(const test_frame_queue&) = delete;
  test_frame_queue& operator=(const test_frame_queue&) = delete;

  io_queue* queue() const { return q_; }
  // Takes one frame from the full side (waiting up to `ms` of real time).
  bool take(test_frame* f, int ms = 30000);
  // Frames up to and including the next end of data (a test failure when it
  // does not come).
  std::vector<test_frame> until_eos();

 private:
  io_queue* q_;
  std::vector<uint8_t> block_;
};

// The packets of a run of frames, up to the end of data.
std::vector<test_played_packet> test_packets_of(const std::vector<test_frame>& frames);

// Reads "key <channel> <sec> <usec> <offset>" lines of play_model.py.
struct test_model_key {
  int ch;
  uint32_t sec, usec;
  uint64_t offset;
};
std::vector<test_model_key> test_model_keys(const std::string& model_output);
// Reads "frame <file> <offset> <length> <code>" lines of play_model.py.
struct test_model_frame {
  int file;
  uint64_t offset;
  uint32_t length;
};
std::vector<test_model_frame> test_model_frames(const std::string& model_output);

struct player_cmd;
// Takes the player's command slot (once the command before has been taken)
// and fills it with a new play of camera `ch` alone from second `sec` of the
// disks; the caller changes what differs, then calls notify_player_cmd().
// nullptr when the slot did not come free.
player_cmd* test_one_camera_play(int ch, int32_t sec);
