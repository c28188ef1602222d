#include "sim_dec_display.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "sim_at2041.h"

namespace {

constexpr double kStampsPerSecond = 90000.0;
// Pictures a channel keeps at most: a few groups (a stream without
// I-pictures must not grow without end).
constexpr size_t kMaxHeld = 64;

constexpr uint16_t kTrick = 0x9021;
constexpr uint16_t kFlush = 0x9023;
constexpr uint16_t kStart = 0x9005;
constexpr uint16_t kStandard = 0xC003;
constexpr uint16_t kScreenMode = 0xC04B;
constexpr uint16_t kWindowShow = 0xC809;
constexpr uint16_t kWindowPriority = 0xC80B;
constexpr uint16_t kWindowPlaced = 0xC045;
constexpr uint16_t kWindowPlace = 0xC825;
constexpr uint16_t kWindowSize = 0xC829;

// Trick word: bits 5-7 the mode, bit 4 backward, bits 0-3 the fast speed's
// exponent.
constexpr int kModeNormal = 0, kModeFast = 1, kModeStep = 3;
int trick_mode(uint16_t w) { return (w >> 5) & 7; }
bool trick_backward(uint16_t w) { return trick_mode(w) == kModeFast && ((w >> 4) & 1); }
double trick_speed(uint16_t w) { return trick_mode(w) == kModeFast ? double(1u << (w & 15)) : 1.0; }

}  // namespace

void sim_dec_display::set_pace(double pace, clock::time_point now) {
  if (anchored_) reanchor(stamp_at(now), now);
  pace_ = std::max(pace, 0.0);
}

double sim_dec_display::rate() const {
  const int mode = trick_mode(trick_);
  if (mode != kModeNormal && mode != kModeFast) return 0;
  const double r = kStampsPerSecond * pace_ * trick_speed(trick_);
  return trick_backward(trick_) ? -r : r;
}

double sim_dec_display::stamp_at(clock::time_point now) const {
  if (!anchored_) return 0;
  const double secs = std::chrono::duration<double>(now - anchor_at_).count();
  return anchor_stamp_ + rate() * secs;
}

uint64_t sim_dec_display::clock_stamp(clock::time_point now) const {
  const double s = stamp_at(now);
  return s > 0 ? static_cast<uint64_t>(s) : 0;
}

void sim_dec_display::reanchor(double stamp, clock::time_point now) {
  anchored_ = true;
  anchor_stamp_ = stamp;
  anchor_at_ = now;
}

void sim_dec_display::trick(uint16_t word, clock::time_point now) {
  // The clock goes on from where it is, at the new rate.
  if (anchored_) reanchor(stamp_at(now), now);
  trick_ = word;
}

bool sim_dec_display::reached(uint64_t pts, double stamp) const {
  return trick_backward(trick_) ? double(pts) >= stamp : double(pts) <= stamp;
}

const sim_dec_display::held* sim_dec_display::find(const channel& c, uint64_t serial) const {
  for (const held& h : c.coded)
    if (h.serial == serial) return &h;
  return nullptr;
}

// Puts on screen the pictures the clock has reached: of those, the one
// furthest in the direction of play.
void sim_dec_display::advance(channel& c, double stamp) {
  const bool back = trick_backward(trick_);
  auto further = [back](uint64_t a, uint64_t b) { return back ? a < b : a > b; };
  const held* best = find(c, c.shown);
  for (auto it = c.due.begin(); it != c.due.end();) {
    const held* h = find(c, *it);
    if (h && !reached(h->pts, stamp)) {
      ++it;
      continue;
    }
    if (h && (!best || further(h->pts, best->pts))) best = h;
    it = c.due.erase(it);
  }
  c.shown = best ? best->serial : 0;
}

// Drops the coded pictures no longer needed: those before the I-picture of
// the oldest picture still on screen or due.
void sim_dec_display::prune(channel& c) {
  uint64_t oldest = c.shown ? c.shown : UINT64_MAX;
  for (uint64_t s : c.due) oldest = std::min(oldest, s);
  size_t keep_from = 0;
  for (size_t i = 0; i < c.coded.size() && c.coded[i].serial <= oldest; ++i)
    if (c.coded[i].type == 1) keep_from = i;
  c.coded.erase(c.coded.begin(), c.coded.begin() + static_cast<long>(keep_from));
  while (c.coded.size() > kMaxHeld) c.coded.pop_front();
}

void sim_dec_display::clear_pictures(bool keep_shown) {
  for (channel& c : ch_) {
    c.due.clear();
    if (!keep_shown) c.shown = 0;
    prune(c);
  }
}

void sim_dec_display::command(const sim_at2041_command& c, clock::time_point now) {
  const uint16_t w = c.word;
  const int ch = (w >> 7) & 0xF;
  auto p = [&](size_t i) -> int { return i < c.params.size() ? c.params[i] : 0; };
  switch (w & ~0x0780) {
    case kWindowShow:
      win_[ch].shown = p(0) != 0;
      return;
    case kWindowPlace:
      win_[ch].x = p(0);
      win_[ch].y = p(1);
      return;
    case kWindowSize:
      win_[ch].size = p(0) & 0xFF;
      return;
    case kWindowPlaced:
    case kWindowPriority:
      win_[ch].layer = ++layers_;
      return;
    default:
      break;
  }
  switch (w) {
    case kTrick:
      trick(static_cast<uint16_t>(p(0)), now);
      break;
    case kFlush:
      // The decoder empties what it holds; the picture on screen stays as a
      // still image, or goes in the blue-screen mode.
      clear_pictures(!blue_);
      anchored_ = false;
      break;
    case kStart:
      anchored_ = false;
      break;
    case kStandard:
      standard_ = p(0) ? 1 : 0;
      break;
    case kScreenMode:
      blue_ = p(0) == 1;
      break;
    default:
      break;
  }
}

sim_dec_display::clock::time_point sim_dec_display::picture(int ch, int type, uint64_t pts, uint64_t dts, sim_coded es,
                                                            clock::time_point now) {
  channel& c = ch_[ch & 15];
  const uint64_t serial = ++serial_;
  // A picture before any I-picture cannot be decoded: it is paced, not kept.
  const bool keep = type == 1 || !c.coded.empty();
  if (keep) c.coded.push_back(held{serial, pts, type, std::make_shared<const sim_coded>(std::move(es))});
  const int mode = trick_mode(trick_);
  const bool moving = mode == kModeNormal || mode == kModeFast;
  if (mode == kModeStep) {
    // A single step shows the picture it took.
    if (keep) {
      c.due.clear();
      c.shown = serial;
    }
    prune(c);
    return now;
  }
  if (moving && pace_ <= 0) {
    // Unpaced, the newest picture in the direction of play is on screen.
    if (keep) c.due.push_back(serial);
    advance(c, trick_backward(trick_) ? -1e30 : 1e30);
    prune(c);
    return now;
  }
  if (!moving) {
    // Paused: the picture waits for the clock.
    if (keep) c.due.push_back(serial);
    prune(c);
    return now;
  }
  const double r = rate();
  const double dir = r < 0 ? -1 : 1;
  const double speed = trick_speed(trick_);
  const double max_ahead = double(SIM_AT2041_MAX_SHOWN_TICKS) * speed;
  if (!anchored_) {
    reanchor(double(dts), now);
  } else {
    const double ahead = dir * (double(dts) - stamp_at(now));
    if (ahead > max_ahead)
      reanchor(double(dts) - dir * max_ahead, now);  // a gap: the last picture stays a while
    else if (ahead < -max_ahead)
      reanchor(double(dts), now);  // the stream went back: the clock follows
  }
  if (keep) c.due.push_back(serial);
  const double stamp = stamp_at(now);
  for (channel& other : ch_) advance(other, stamp);
  prune(c);
  // The next picture is taken when the clock reaches this one's decoding
  // stamp: the distance in the direction of play over the speed (at most
  // the longest a picture is shown), at the pace.
  const uint64_t ticks = sim_at2041_shown_ticks(trick_, static_cast<uint64_t>(std::max(stamp, 0.0)), dts);
  const double secs = double(ticks) / kStampsPerSecond / pace_;
  return now + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(secs));
}

sim_dec_view sim_dec_display::view(clock::time_point now) {
  sim_dec_view v;
  v.standard = standard_;
  v.blue_screen = blue_;
  const int mode = trick_mode(trick_);
  const bool paced = (mode == kModeNormal || mode == kModeFast) && pace_ > 0 && anchored_;
  const double stamp = stamp_at(now);
  for (int i = 0; i < 16; ++i) {
    channel& c = ch_[i];
    v.win[i] = win_[i];
    if (paced) advance(c, stamp);
    const held* h = find(c, c.shown);
    if (!h) continue;
    // The shown picture's group: from its I-picture to the next one.
    size_t at = 0;
    while (at < c.coded.size() && c.coded[at].serial != h->serial) ++at;
    size_t first = at;
    while (first > 0 && c.coded[first].type != 1) --first;
    size_t end = at + 1;
    while (end < c.coded.size() && c.coded[end].type != 1) ++end;
    if (c.coded[first].type != 1) continue;
    sim_dec_shown& s = v.pic[i];
    s.pts = h->pts;
    s.index = 0;
    for (size_t k = first; k < end; ++k) {
      s.group.push_back(c.coded[k].es);
      if (c.coded[k].pts < h->pts) ++s.index;
    }
  }
  return v;
}
