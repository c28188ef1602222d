// The simulated board's monitor: what the video multiplexer puts out and the
// display chip shows under the OSD plane.
//
// The multiplexer follows the frames the firmware sends the microcontroller:
//   - a live split table (0x21, 0x25: layout, tile count, a camera per tile;
//     the two-tile position in byte 19) shows the cameras' live pictures in
//     the layout's tiles: 0 one camera, 1 a 4 × 4 grid, 2 3 × 3, 3 2 × 2, 4
//     one tile of 2 × 2 cells of a 3 × 3 grid with two tiles down its right
//     column and three along its bottom row, 5 three tiles of 2 × 2 cells of
//     a 4 × 4 grid (top left, top right, bottom left) and four single cells
//     in the bottom-right quarter, 6 one tile of 3 × 3 cells of a 4 × 4 grid
//     with three tiles down its right column and four along its bottom row,
//     7 the first camera on the whole frame and the second in a
//     picture-in-picture window (a third of the frame each way, near the
//     right edge, from the lowest row for position 0 to the highest for 4);
//     any other layout (10: no camera) shows none;
//   - the two-tile position (0x24) moves that window (live and playback);
//   - the playback display (0x33) and the playback layouts (0x22, 0x26:
//     byte 2 the mixed kind, byte 3 the live cameras' count, then the
//     cameras) show the decoder's output: alone (kind 0), or mixed with live
//     cameras: 2 the live camera as picture-in-picture over it (position in
//     byte 16); 6 the decoder in the 2 × 2 cells at the top left of a 3 × 3
//     grid, five cameras in tiles 2, 5, 6, 7, 8; 4 the decoder in the four
//     centre cells of a 4 × 4 grid, twelve cameras around it; 3 the decoder
//     in tile 8 of a 3 × 3 grid (tile 4 when byte 17 is 0), eight cameras in
//     the others; 5 fifteen cameras in tiles 0 to 14 of a 4 × 4 grid, the
//     decoder in tile 15;
//   - the camera settings (0x10, bytes 1-2) name the cameras whose picture
//     it shows: a camera switched off or covert, like one without a signal
//     (the microcontroller's video-loss state), shows black;
//   - the freeze flag (0x23, byte 2) holds the live pictures.
// Before its first layout the multiplexer shows black.  A camera's live
// picture is its clip (sim_media.h: CIF, full rate) at the time of the
// simulated devices; the decoder's output is its windows
// (sim_dec_display.h), each showing its channel's picture on screen.  The
// frame (720 wide, 480 lines NTSC or 576 PAL as the display's standard)
// fills the screen.
//
// The display chip lets the video through wherever the OSD plane holds the
// colour of the OSD units (the kit's unit colour, 0xEEEEEE as the display
// sets it up); before the OSD is set up the OSD plane is all there is.  All
// this is done only when a screen is saved: following the frames costs a
// copy of a few bytes, nothing is decoded while the board runs.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "sim_picture.h"

class sim_display;
class sim_micom;

// The multiplexer's state, as the frames left it.
struct sim_mux_state {
  enum class source { none, live, playback };
  source src = source::none;
  int layout = 0;          // live layout byte
  std::vector<int> tiles;  // live: a camera per tile
  int two_pos = 0;         // picture-in-picture position, live
  int pb_kind = 0;         // playback: the mixed kind, 0 the decoder alone
  std::vector<int> pb_live;
  int pb_two_pos = 0;
  bool pb_tile4 = false;    // kind 3: the decoder in the centre tile
  uint16_t shown = 0xFFFF;  // cameras whose picture the multiplexer shows
  bool frozen = false;
  uint64_t frozen_us = 0;  // device time of the freeze
};

// A rectangle of the multiplexer's frame.
struct sim_rect {
  int x = 0, y = 0, w = 0, h = 0;
};

class sim_monitor {
 public:
  // A frame the firmware sent the microcontroller, at device time `us`.
  void frame(const std::vector<uint8_t>& f, uint64_t us);
  sim_mux_state state() const;

  // The multiplexer's frame (width × height) at device time `us`: the
  // cameras without a signal in `vloss`.
  sim_rgb_frame video(int width, int height, int standard, uint16_t vloss, uint64_t us);

 private:
  mutable std::mutex lock_;
  sim_mux_state st_;
};

// Places of the live tiles of a layout byte in a width × height frame
// (empty for a layout without tiles); `pip_pos` places the second tile of
// layout 7.
std::vector<sim_rect> sim_mux_live_tiles(int layout, int width, int height, int pip_pos);
// Places of a mixed playback kind: the decoder's, then the live tiles'.
std::vector<sim_rect> sim_mux_mixed_tiles(int kind, int width, int height, int pip_pos, bool tile4, sim_rect* decoder);

// Makes the monitor follow `micom` (the one the board has; null forgets it).
void sim_monitor_follow(const std::shared_ptr<sim_micom>& micom);
std::shared_ptr<sim_monitor> sim_monitor_get();

// The screen as the monitor shows it: the OSD plane of `chip` over the
// video, as width × height RGB triplets.  0, or -1 when the OSD area cannot
// be read.
int sim_monitor_compose(const sim_display& chip, std::vector<uint8_t>* rgb);
