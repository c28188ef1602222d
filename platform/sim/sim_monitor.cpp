/*
 * Follows the multiplexer's state from the microcontroller's frames and draws the monitor's
 * picture only when a screen is composed. `frame()` updates a mutex-guarded `sim_mux_state`.
 * `video()` copies that state through `state()`, lays out rectangles with `sim_mux_live_tiles` or
 * `sim_mux_mixed_tiles`, and fills each one with a camera clip's picture or the scaled decoder
 * output. `sim_monitor_follow` installs the one shared monitor, which listens through a weak
 * pointer. `sim_monitor_compose` then copies video pixels wherever the OSD plane holds the unit
 * colour.
 */
#include "sim_monitor.h"

#include <algorithm>

#include "sim_at2041.h"
#include "sim_clock.h"
#include "sim_codec.h"
#include "sim_display.h"
#include "sim_media.h"
#include "sim_micom.h"

namespace {

// Frames of the microcontroller that steer the multiplexer.
constexpr uint8_t kCameraSettings = 0x10;
constexpr uint8_t kSplit = 0x21;
constexpr uint8_t kSplitRedraw = 0x25;
constexpr uint8_t kPlaybackLayout = 0x22;
constexpr uint8_t kPlaybackLayoutAudio = 0x26;
constexpr uint8_t kZoomFreeze = 0x23;
constexpr uint8_t kTwoTilePos = 0x24;
constexpr uint8_t kPlaybackDisplay = 0x33;

constexpr int kLiveTwoTiles = 7;
constexpr int kMaxTiles = 16;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kBlue = 0x0000FF;  // the decoder's blue screen

// The decoder's output frame: 720 wide, in 16-pixel units; a window is as
// large as the step between the windows of its size code (1 the whole
// frame, 3 a half, 4 a third, 5 a quarter).
constexpr int kDecWidth = 720;
constexpr int kUnit = 16;
// Returns the window's extent in 16-pixel units: across gives the width, otherwise the height for
// PAL or NTSC. For example, code 5 across is 11 units, or 176 pixels, and code 4 in PAL is 12
// units, or 192 lines; any unknown code gives the whole frame (45, 36 or 30 units, that is 720,
// 576 or 480).
int window_units(int code, bool across, bool pal) {
  switch (code) {
    case 3:
      return across ? 22 : pal ? 18 : 15;
    case 4:
      return across ? 14 : pal ? 12 : 10;
    case 5:
      return across ? 11 : pal ? 9 : 7;
    default:
      return across ? 45 : pal ? 36 : 30;
  }
}

// Cell (col, row) to (col + cols - 1, row + rows - 1) of an n × n grid.
sim_rect cells(int n, int col, int row, int cols, int rows, int width, int height) {
  sim_rect r;
  // Each edge comes from cumulative integer division, so neighbouring tiles meet without gaps: in
  // a 1000-wide frame of 3 columns, column 1 is x 333, w 333 and column 2 is x 666, w 334.
  r.x = col * width / n;
  r.y = row * height / n;
  r.w = (col + cols) * width / n - r.x;
  r.h = (row + rows) * height / n - r.y;
  return r;
}

// The picture-in-picture window: a third of the frame each way, 64/720 of
// the width from the right edge, a tenth of the height above the bottom at
// position 0 and an eighth higher for each further position.
sim_rect pip(int width, int height, int pos) {
  // Clamps the frame's position byte to 0..4. At 720 × 480, position 0 gives a 240 × 160 window at
  // x 416, y 272 (480-160-48); position 4 moves it up by 4 × 60 to y 32.
  pos = std::min(std::max(pos, 0), 4);
  sim_rect r;
  r.w = width / 3;
  r.h = height / 3;
  r.x = width - r.w - width * 64 / 720;
  r.y = height - r.h - height / 10 - pos * height / 8;
  return r;
}

std::vector<int> bytes_at(const std::vector<uint8_t>& f, size_t from, size_t n) {
  std::vector<int> v;
  // Stops at the end of the frame, so a count byte larger than the frame holds yields fewer
  // cameras than it declares.
  for (size_t i = 0; i < n && from + i < f.size(); ++i) v.push_back(f[from + i]);
  return v;
}

// Guards s_inst, which sim_monitor_follow replaces and sim_monitor_get reads from any thread.
std::mutex s_inst_lock;
std::shared_ptr<sim_monitor> s_inst;

}  // namespace

std::vector<sim_rect> sim_mux_live_tiles(int layout, int width, int height, int pip_pos) {
  auto c = [&](int n, int col, int row, int cols, int rows) { return cells(n, col, row, cols, rows, width, height); };
  std::vector<sim_rect> t;
  switch (layout) {
    case 0:
      t.push_back(c(1, 0, 0, 1, 1));
      break;
    case 1:
    case 2:
    case 3: {
      // Layouts 1 to 3 are square grids of 4, 3 and 2 cells a side, with tiles in row-major order.
      const int n = layout == 1 ? 4 : layout == 2 ? 3 : 2;
      for (int i = 0; i < n * n; ++i) t.push_back(c(n, i % n, i / n, 1, 1));
      break;
    }
    case 4:
      t = {c(3, 0, 0, 2, 2), c(3, 2, 0, 1, 1), c(3, 2, 1, 1, 1), c(3, 0, 2, 1, 1), c(3, 1, 2, 1, 1), c(3, 2, 2, 1, 1)};
      break;
    case 5:
      t = {c(4, 0, 0, 2, 2), c(4, 2, 0, 2, 2), c(4, 0, 2, 2, 2), c(4, 2, 2, 1, 1),
           c(4, 3, 2, 1, 1), c(4, 2, 3, 1, 1), c(4, 3, 3, 1, 1)};
      break;
    case 6:
      t = {c(4, 0, 0, 3, 3), c(4, 3, 0, 1, 1), c(4, 3, 1, 1, 1), c(4, 3, 2, 1, 1),
           c(4, 0, 3, 1, 1), c(4, 1, 3, 1, 1), c(4, 2, 3, 1, 1), c(4, 3, 3, 1, 1)};
      break;
    case kLiveTwoTiles:
      // The full-frame tile comes first and the picture-in-picture tile second, so the second
      // camera byte lands in the small window.
      t = {c(1, 0, 0, 1, 1), pip(width, height, pip_pos)};
      break;
    default:
      break;
  }
  return t;
}

std::vector<sim_rect> sim_mux_mixed_tiles(int kind, int width, int height, int pip_pos, bool tile4, sim_rect* decoder) {
  auto c = [&](int n, int col, int row, int cols, int rows) { return cells(n, col, row, cols, rows, width, height); };
  std::vector<sim_rect> t;
  *decoder = c(1, 0, 0, 1, 1);
  switch (kind) {
    case 2:
      t.push_back(pip(width, height, pip_pos));
      break;
    case 6:
      *decoder = c(3, 0, 0, 2, 2);
      // Index i is column i % 3, row i / 3: 2 is top right, 5 middle right, and 6 to 8 the bottom
      // row.
      for (int i : {2, 5, 6, 7, 8}) t.push_back(c(3, i % 3, i / 3, 1, 1));
      break;
    case 4:
      *decoder = c(4, 1, 1, 2, 2);
      for (int i : {0, 1, 2, 3, 4, 7, 8, 11, 12, 13, 14, 15}) t.push_back(c(4, i % 4, i / 4, 1, 1));
      break;
    case 3: {
      // The decoder takes the centre cell 4 or the bottom-right cell 8, and the other eight cells
      // take live cameras in row-major order.
      const int played = tile4 ? 4 : 8;
      *decoder = c(3, played % 3, played / 3, 1, 1);
      for (int i = 0; i < 9; ++i)
        if (i != played) t.push_back(c(3, i % 3, i / 3, 1, 1));
      break;
    }
    case 5:
      *decoder = c(4, 3, 3, 1, 1);
      for (int i = 0; i < 15; ++i) t.push_back(c(4, i % 4, i / 4, 1, 1));
      break;
    default:
      break;
  }
  return t;
}

void sim_monitor::frame(const std::vector<uint8_t>& f, uint64_t us) {
  // Anything shorter than three bytes is dropped, which also keeps every case's reads of f[1] and
  // f[2] in range.
  if (f.size() < 3) return;
  std::lock_guard<std::mutex> g(lock_);
  switch (f[0]) {
    case kSplit:
    case kSplitRedraw:
      st_.src = sim_mux_state::source::live;
      st_.layout = f[1];
      st_.tiles = bytes_at(f, 3, std::min<size_t>(f[2], kMaxTiles));
      // Byte 19 is read only when the frame reaches it; otherwise the earlier position stays.
      if (f[1] == kLiveTwoTiles && f.size() > 19) st_.two_pos = f[19];
      break;
    case kPlaybackLayout:
    case kPlaybackLayoutAudio:
      st_.src = sim_mux_state::source::playback;
      // A frame of exactly 3 bytes gives kind 0 with no live cameras.
      st_.pb_kind = f.size() > 3 ? f[2] : 0;
      st_.pb_live = f.size() > 3 ? bytes_at(f, 4, std::min<size_t>(f[3], kMaxTiles)) : std::vector<int>();
      // Bytes 16 and 17 need an 18-byte frame; shorter frames keep the previous position and tile
      // choice.
      if (f.size() > 17) {
        st_.pb_two_pos = f[16];
        st_.pb_tile4 = f[17] == 0;
      }
      break;
    case kPlaybackDisplay:
      st_.src = sim_mux_state::source::playback;
      st_.pb_kind = 0;
      st_.pb_live.clear();
      break;
    case kTwoTilePos:
      st_.two_pos = st_.pb_two_pos = f[1];
      break;
    case kZoomFreeze:
      // Only a change of the flag records the time, so repeated freeze frames keep the first
      // moment.
      if ((f[2] != 0) != st_.frozen) {
        st_.frozen = f[2] != 0;
        st_.frozen_us = us;
      }
      break;
    case kCameraSettings:
      // Byte 1 is the low half of the mask and byte 2 the high half; bit n stands for camera n.
      st_.shown = static_cast<uint16_t>(f[1] | f[2] << 8);
      break;
    default:
      break;
  }
}

// Returns a copy so that drawing runs without holding the lock while frames keep arriving.
sim_mux_state sim_monitor::state() const {
  std::lock_guard<std::mutex> g(lock_);
  return st_;
}

namespace {

// A camera's live picture at device time `us`, w × h: its clip's picture of
// that moment (display order, at the clip's full rate, the clip repeating).
sim_rgb_frame camera(int ch, int standard, uint64_t us, int w, int h) {
  const sim_clip_key key{ch, standard, 2, 1, 1};
  const std::shared_ptr<const sim_clip> clip = sim_media_clip(key);
  sim_rgb_frame pic(w, h, kBlack);
  if (!clip || clip->frames.empty()) return pic;
  const uint64_t fps = standard ? 25 : 30;
  // At PAL 25 fps, us = 2,000,000 gives frame 50; with a 40-frame clip, the modulo wraps it to
  // frame 10.
  const uint64_t want = us * fps / 1000000 % clip->frames.size();
  // Closed groups: display positions run group after group.
  uint64_t pos = 0;
  // A group runs from its first frame to the next frame of type 1. pos counts the frames of the
  // groups passed, so with groups of 12, want 30 falls in the group starting at 24 with index 6.
  for (size_t start = 0; start < clip->frames.size();) {
    size_t end = start + 1;
    while (end < clip->frames.size() && clip->frames[end].type != 1) ++end;
    if (want < pos + (end - start)) {
      std::vector<const sim_coded*> coded;
      for (size_t i = start; i < end; ++i) coded.push_back(&clip->frames[i].data);
      sim_picture_decode(coded, static_cast<int>(want - pos), w, h, &pic);
      break;
    }
    pos += end - start;
    start = end;
  }
  return pic;
}

void put_camera(sim_rgb_frame& out, const sim_mux_state& st, const sim_rect& r, int ch, int standard, uint16_t vloss,
                uint64_t us) {
  // A channel outside 0..15, a cleared bit in the shown mask, a set video-loss bit or an empty
  // rectangle leaves the tile black.
  const bool shown = ch >= 0 && ch < 16 && ((st.shown >> ch) & 1) && !((vloss >> ch) & 1);
  if (!shown || r.w <= 0 || r.h <= 0) {
    out.fill(r.x, r.y, r.w, r.h, kBlack);
    return;
  }
  // While frozen, every camera is drawn at frozen_us, so all live tiles hold their pictures.
  out.put(r.x, r.y, camera(ch, standard, st.frozen ? st.frozen_us : us, r.w, r.h));
}

// The decoder's output frame now: each shown window with its channel's
// picture on screen.
sim_rgb_frame decoder_output(int standard) {
  auto chip = sim_codec_chip(0);
  // Without a codec chip the requested standard sets the height; otherwise the chip's own standard
  // does.
  if (!chip) return sim_rgb_frame(kDecWidth, standard ? 576 : 480, kBlack);
  const sim_dec_view v = chip->decoder_view();
  const bool pal = v.standard != 0;
  sim_rgb_frame f(kDecWidth, pal ? 576 : 480, kBlack);
  // The windows of the higher layers last, over the others.
  int order[16];
  for (int i = 0; i < 16; ++i) order[i] = i;
  // The stable sort keeps channel order within a layer, so among equal layers the higher channels
  // are drawn last and end up on top.
  std::stable_sort(order, order + 16, [&v](int a, int b) { return v.win[a].layer < v.win[b].layer; });
  for (int ch : order) {
    const sim_dec_window& w = v.win[ch];
    if (!w.shown) continue;
    const int x = w.x * kUnit, y = w.y * kUnit;
    // The high nibble of size is the width code and the low nibble the height code: 0x55 in NTSC
    // gives 176 × 112.
    const int width = window_units(w.size >> 4 & 15, true, pal) * kUnit;
    const int height = window_units(w.size & 15, false, pal) * kUnit;
    const sim_dec_shown& s = v.pic[ch];
    sim_rgb_frame pic;
    std::vector<const sim_coded*> coded;
    for (const auto& c : s.group) coded.push_back(c.get());
    // A negative index or a failed decode fills the window with blue when the decoder's blue
    // screen is on, otherwise with black.
    if (s.index < 0 || sim_picture_decode(coded, s.index, width, height, &pic) != 0)
      pic = sim_rgb_frame(width, height, v.blue_screen ? kBlue : kBlack);
    f.put(x, y, pic);
  }
  return f;
}

}  // namespace

sim_rgb_frame sim_monitor::video(int width, int height, int standard, uint16_t vloss, uint64_t us) {
  const sim_mux_state st = state();
  sim_rgb_frame out(width, height, kBlack);
  // With source none, nothing is drawn and the frame stays black.
  if (st.src == sim_mux_state::source::live) {
    const std::vector<sim_rect> tiles = sim_mux_live_tiles(st.layout, width, height, st.two_pos);
    // Only as many tiles are filled as there are cameras; any extra tiles stay black.
    for (size_t i = 0; i < tiles.size() && i < st.tiles.size(); ++i)
      put_camera(out, st, tiles[i], st.tiles[i], standard, vloss, us);
  } else if (st.src == sim_mux_state::source::playback) {
    sim_rect dec;
    const std::vector<sim_rect> tiles =
        sim_mux_mixed_tiles(st.pb_kind, width, height, st.pb_two_pos, st.pb_tile4, &dec);
    // The decoder is drawn first, so live tiles, such as the picture-in-picture, lie over it.
    out.put(dec.x, dec.y, sim_picture_scale(decoder_output(standard), dec.w, dec.h));
    for (size_t i = 0; i < tiles.size() && i < st.pb_live.size(); ++i)
      put_camera(out, st, tiles[i], st.pb_live[i], standard, vloss, us);
  }
  return out;
}

// Each call replaces the instance; a null micom stores null, and composing then shows black video.
void sim_monitor_follow(const std::shared_ptr<sim_micom>& micom) {
  std::shared_ptr<sim_monitor> mon;
  if (micom) {
    mon = std::make_shared<sim_monitor>();
    // The listener holds only a weak pointer, so once the instance is replaced and released, later
    // frames are dropped.
    std::weak_ptr<sim_monitor> weak = mon;
    micom->add_frame_listener([weak](const std::vector<uint8_t>& f) {
      if (auto m = weak.lock()) m->frame(f, sim_device_now_us());
    });
  }
  std::lock_guard<std::mutex> g(s_inst_lock);
  s_inst = mon;
}

std::shared_ptr<sim_monitor> sim_monitor_get() {
  std::lock_guard<std::mutex> g(s_inst_lock);
  return s_inst;
}

int sim_monitor_compose(const sim_display& chip, std::vector<uint8_t>* rgb) {
  if (chip.snapshot_rgb(0, rgb) != 0) return -1;
  const sim_display_state st = chip.state();
  if (!st.unit_set[0]) return 0;  // the OSD is not set up: it is all there is
  // Pixels that exactly match this unit colour are where the video shows through.
  const uint8_t* key = st.unit_color[0];
  const size_t pixels = rgb->size() / 3;
  auto keyed = [&](size_t i) {
    const uint8_t* p = rgb->data() + i * 3;
    return p[0] == key[0] && p[1] == key[1] && p[2] == key[2];
  };
  size_t i = 0;
  while (i < pixels && !keyed(i)) ++i;
  if (i == pixels) return 0;  // nothing lets the video through
  const sim_display_mode& m = chip.mode();
  auto micom = sim_micom_get();
  auto mon = sim_monitor_get();
  const int frame_h = m.standard ? 576 : 480;
  sim_rgb_frame video =
      mon ? mon->video(kDecWidth, frame_h, m.standard, micom ? micom->vloss_state() : 0, sim_device_now_us())
          : sim_rgb_frame(kDecWidth, frame_h, kBlack);
  // The video is drawn at 720 × 480 or 576, then scaled to the display mode so that pixel indices
  // match the OSD snapshot.
  if (video.width != m.width || video.height != m.height) video = sim_picture_scale(video, m.width, m.height);
  // Starts at the first keyed pixel found above and copies the video pixel at the same index.
  for (; i < pixels; ++i)
    if (keyed(i)) std::copy(video.rgb.data() + i * 3, video.rgb.data() + i * 3 + 3, rgb->data() + i * 3);
  return 0;
}
