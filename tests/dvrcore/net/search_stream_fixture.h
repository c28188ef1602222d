// Shared set-up of the remote playback tests: recordings written byte by
// byte by the recording fixture onto simulated disks (the record search
// interface and the hourly index answer from them), the fake clock (every
// sleep advances it), the request queues without their thread (the test
// drives network_search_cycle), and an RTP sink that records what the
// thread sends (channel, session, empty packet or frame, its header fields,
// the shared clock at the time, the board time).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "net_rtsp.h"
#include "net_search_api.h"
#include "test_rec_fixture.h"
#include "test_sandbox.h"

// An hour start whose 90 kHz stamps do not wrap for the next 20 hours.
constexpr uint32_t kSearchH0 = 1'700'049'600;
constexpr uint32_t H = kSearchH0;  // short form for the tests' times

// The frame's time stamp in milliseconds as the fixture writes it (PTS =
// DTS = seconds x 90000 + microseconds x 9 / 100, 33 bits).
uint32_t fixture_stamp_ms(uint32_t sec, uint32_t usec);

class search_test : public ::testing::Test {
 public:
  // One packet the fixture wrote.
  struct written {
    int ch;
    bool audio;
    int type;
    uint32_t sec, usec;
    uint64_t offset;
    uint32_t length;
    std::string disk;  // "/mnt/hda"
  };
  // One send of the thread.
  struct sent {
    int ch;
    const rtsp_session* session;
    uint32_t session_id;
    bool empty;
    std::vector<uint8_t> bytes;  // the frame as sent (stored packet)
    uint32_t sec;                // pkt_time_sec
    int type;                    // picture type
    bool audio;
    uint32_t stamp_ms;   // pkt_stamp_45k / 45 of the header as sent
    uint32_t clock;      // timestamp_for_sending_frame at the send
    uint32_t clock_sec;  // the clock's second before the send
    uint64_t board_ms;   // monotonic board time
    bool at_once;
  };
  static std::vector<sent> s_sent;
  // What the sink answers to frames of a channel (SEARCH_SENT when missing).
  static std::map<int, int> s_answer;

 public:
  // The bytes of a written packet.
  std::vector<uint8_t> bytes_of(const written& w);

 protected:
  search_test();
  ~search_test() override;

  void disk(const char* node);
  // Storage start-up over the disks written: mounted disks, recording-disk
  // list, segment lists.
  void install();
  // Seconds [from, to) of the channels of `mask`: per second and channel an
  // I frame at usec ch x 1000, then fps - 1 P frames 1/fps s apart, with
  // `audio` an audio block at 50000 + ch x 1000 us.
  void seconds(recfx::recording& r, uint32_t from, uint32_t to, uint16_t mask, int fps = 10, bool audio = false);
  uint64_t note(const recfx::recording& r, int ch, bool audio, int type, uint32_t sec, uint32_t usec, uint32_t len,
                uint64_t off);

  // The written packets of a channel, in file order, from the first I frame
  // at or after (sec, usec) on (strictly after when `strict`).
  std::vector<written> channel_from(int ch, uint32_t sec, uint32_t usec, bool strict = true) const;
  // A batch of requests: one per channel, for the fake session of each.
  void request(const std::vector<int>& channels, int command, int mode, uint32_t time);
  void play(const std::vector<int>& channels, int mode, uint32_t time) { request(channels, SEARCH_PLAY, mode, time); }
  void pause(const std::vector<int>& channels) { request(channels, SEARCH_PAUSE, 0, 0); }
  // Runs cycles (without waiting) until `done` holds or `max` cycles ran;
  // the cycles run.
  int cycles_until(const std::function<bool()>& done, int max = 200000);
  // Runs cycles until the board's monotonic clock advanced by `ms`.
  void run_for_ms(uint64_t ms);

  // The frames (not empty packets) sent for a channel.
  static std::vector<sent> frames_of(int ch);
  static int empties_of(int ch);

  test_sandbox sb_{false};
  rtsp_session sessions_[16] = {};
  std::map<std::string, std::string> files_;
  std::vector<written> packets_;
};
