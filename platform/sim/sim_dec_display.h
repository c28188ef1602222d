// The display side of the simulated decoder: when it takes the next picture,
// which picture each channel's window shows, and where the windows are.
//
// The decoder shows pictures at their presentation times on a display clock
// that runs in 90 kHz stamps: in normal play at the pace's rate, in fast
// play at that rate times the speed (2^exponent of the trick word), forwards
// or backwards, and not at all in single step or pause.  It takes a picture
// when the clock has reached the decoding stamp of the picture before, so
// pictures coded out of display order (B-pictures after the picture they
// precede) are each in time, and the whole stream passes at its recorded
// pace.  The clock starts at the decoding stamp of the first picture after a
// start, a flush or a new trick word; a picture whose stamp lies far from it
// (a gap in the recording, another recording) moves it on, showing the last
// picture at most SIM_AT2041_MAX_SHOWN_TICKS longer.
//
// Per channel the decoder keeps the coded pictures since the I-picture of the
// oldest picture it still holds (at most a group or two), so that the shown
// picture can be decoded when a screen is saved; nothing is decoded while it
// plays.  Channels without a picture show the decoder's background: blue in
// the blue-screen mode (0xC04B {1}), black otherwise.
//
// Windows (16 channels): shown or hidden (0xC809), size code (0xC829: h in
// bits 4-7, v in bits 0-3; 1 the whole frame, 3 a half, 4 a third, 5 a
// quarter) and position (0xC825, 16-pixel units), in the output frame of
// the video standard (0xC003: 720 × 480 NTSC, 720 × 576 PAL); a window
// placed (0xC045) or given its priority (0xC80B) lies over the windows
// placed before it, so the one window of a channel shown alone covers the
// windows of the split it replaced.
//
// Not thread safe: the chip calls it under its own lock.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "sim_clock.h"
#include "sim_picture.h"

struct sim_at2041_command;

struct sim_dec_window {
  bool shown = false;
  int size = 0x11;     // size code
  int x = 0, y = 0;    // 16-pixel units
  uint64_t layer = 0;  // a window of a higher layer lies over one of a lower
};

// One channel's picture as a screen needs it: the coded pictures of its
// group (coding order, the I-picture first, as far as they were taken) and
// its place among them in display order.
struct sim_dec_shown {
  std::vector<std::shared_ptr<const sim_coded>> group;
  int index = -1;  // -1: no picture
  uint64_t pts = 0;
};

// What the decoder's output shows now.
struct sim_dec_view {
  int standard = 0;  // 0 NTSC, 1 PAL
  bool blue_screen = false;
  sim_dec_window win[16];
  sim_dec_shown pic[16];
};

class sim_dec_display {
 public:
  using clock = sim_device_clock;

  // Pace of normal and fast play: 1 real time, 0 unpaced (as fast as the
  // decoder gets pictures; each channel then shows its newest picture).
  void set_pace(double pace, clock::time_point now);
  // A command the chip took (windows, screen mode, standard, trick word,
  // flush, start).
  void command(const sim_at2041_command& c, clock::time_point now);
  // A whole video picture of channel `ch` was taken: its type (1 I, 2 P,
  // 3 B), its stamps and its coded bytes.  The time from which the decoder
  // takes the next piece.
  clock::time_point picture(int ch, int type, uint64_t pts, uint64_t dts, sim_coded es, clock::time_point now);
  // The output now.
  sim_dec_view view(clock::time_point now);
  // The display clock now (a stamp); 0 while it has not started.
  uint64_t clock_stamp(clock::time_point now) const;

 private:
  struct held {
    uint64_t serial = 0;  // of the picture, counted over all channels
    uint64_t pts = 0;
    int type = 0;
    std::shared_ptr<const sim_coded> es;
  };
  struct channel {
    std::deque<held> coded;    // from the I-picture of the oldest picture referred to
    std::deque<uint64_t> due;  // serials taken, not yet on screen (coding order)
    uint64_t shown = 0;        // serial on screen, 0 none
  };

  void trick(uint16_t word, clock::time_point now);
  void reanchor(double stamp, clock::time_point now);
  double stamp_at(clock::time_point now) const;
  double rate() const;  // stamps per second of device time, signed by direction
  bool reached(uint64_t pts, double stamp) const;
  void advance(channel& c, double stamp);
  void prune(channel& c);
  const held* find(const channel& c, uint64_t serial) const;
  void clear_pictures(bool keep_shown);

  double pace_ = 1;
  uint16_t trick_ = 0;
  bool anchored_ = false;
  double anchor_stamp_ = 0;
  clock::time_point anchor_at_{};
  uint64_t serial_ = 0;
  uint64_t layers_ = 0;
  int standard_ = 0;
  bool blue_ = false;
  sim_dec_window win_[16];
  channel ch_[16];
};
