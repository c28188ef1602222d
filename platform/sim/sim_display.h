// The display chip of the simulated board: 8 MiB of video memory holding
// 24-bit pixels (blue, green, red), the chip's register file behind the
// private ioctls of /dev/fb0 (devif_tviafb.h), and a display kit
// (plat_display.h) over them with a software 2D engine.  Tests read the
// chip's state: overlay and video windows, colour keys, DACs, I/O ports,
// capture port, the register write log, and any area of video memory.
//
// The mode comes from the sandbox's sim/display.desc, lines of key=value:
//   mode=640x480|720x480|720x576|800x600   (default 720x480)
//   standard=ntsc|pal                      (default ntsc)
// The standard is the board's video-standard strap, which the stand-in of
// /dev/commdev reads from the same file (sim_commdev.h).
//
// The engine serialises its operations and finishes each at once, unless a
// test hangs it (set_engine_hung); a fill, copy, line or pixel that
// reaches outside its surface or the video memory is clipped and counted
// (outside_requests), so a test can prove the caller clipped.  Only 24-bit
// surfaces are drawn; others are counted as refused.
//
// Control socket: "screen <path>" writes the screen as the monitor shows it
// (the board's video under the OSD plane, sim_monitor.h) as an 8-bit RGB
// PNG; "screen <path> --osd" the OSD plane alone; "screen <path> area <n>"
// area n of video memory as it is (area n begins n area sizes into video
// memory, an area being the screen's frame rounded up to a whole KiB; area 0
// is the OSD plane).  It answers "<w>x<h> key <r>,<g>,<b> menu <0|1> off <0|1>": the colour key of
// overlay window 0, whether overlay window 1 (the menu page) is on, and
// whether window 0 is keyed on white, the black-screen state; once the
// kit's video-window switch has been used on window 2 (the motion area
// editor's menu) the line ends with " win2 <0|1>", that window's switch.
// Relative paths go under $DVR_ROOT/sim/screens/.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plat_display.h"

struct sim_display_mode {
  int width = 720;
  int height = 480;
  int bits_per_pixel = 24;
  int standard = 0;  // 0 NTSC, 1 PAL
};

// Text of a new sandbox's sim/display.desc.
extern const char* const SIM_DISPLAY_DEFAULT_DESC;

// Reads a display description.  0, or -1 with the reason in `err`.
int sim_display_parse_desc(const std::string& text, sim_display_mode* mode, std::string* err);

struct sim_osd_window {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool enabled = false;
  bool keyed = false;
  uint8_t key[3] = {0, 0, 0};  // r, g, b
};

struct sim_video_window {
  bool set = false;
  kit_video_window w;
};

// Everything the kit set, as a test reads it.
struct sim_display_state {
  bool mapped = false;  // the kit mapped the video memory
  bool tv_dac = false;
  bool crt_dac = false;
  bool capture_set = false;
  kit_capture capture;
  bool capture_started = false;
  int capture_waits = 0;  // calls of the port wait
  sim_osd_window osd[3];
  // The kit's video-window switch (switch_window): per window, on or off,
  // and whether it was ever used.
  bool win_on[3] = {false, false, false};
  bool win_switched[3] = {false, false, false};
  bool unit_set[2] = {false, false};
  uint8_t unit_color[2][3] = {{0, 0, 0}, {0, 0, 0}};
  bool osd_tv = false;
  sim_video_window video[2];
  int scaler_standard = -1;  // -1: not set
  bool engine_set = false;
  kit_graphics_device engine_dev;
  bool engine_enabled = false;
  uint64_t engine_ops = 0;  // fills, copies, lines
  uint64_t engine_waits = 0;
  uint64_t engine_timeouts = 0;   // bounded waits that gave up on a busy engine
  uint64_t pixels = 0;            // put-pixel calls
  uint64_t outside_requests = 0;  // operations clipped at their surface or the memory
  uint64_t refused_requests = 0;  // operations on a surface the engine cannot draw
};

class sim_display {
 public:
  // `vram_file`: host path of the file that holds the video memory (mapped
  // shared, made 8 MiB when shorter); "" keeps it in this process.
  explicit sim_display(const sim_display_mode& mode, const std::string& vram_file = "");
  ~sim_display();
  sim_display(const sim_display&) = delete;
  sim_display& operator=(const sim_display&) = delete;

  const sim_display_mode& mode() const { return mode_; }
  // Area layout as the on-screen display uses it.
  uint32_t area_size() const;
  int area_count() const;  // whole areas in the video memory

  sim_display_state state() const;
  // Kit calls other than the engine's and the ports', one line each
  // ("osd_key 0 230,230,230", "osd_enable 1 0", "tv_dac 1", ...).
  std::vector<std::string> kit_calls() const;
  void clear_kit_calls();
  // Port writes {port, value} in order.
  std::vector<std::pair<uint16_t, uint8_t>> port_writes() const;
  // Graphics-controller index register (written through 0x3CE/0x3CF).
  uint8_t index_reg(uint8_t index) const;

  // Register file of /dev/fb0.
  uint16_t reg(uint32_t address) const;
  void set_reg(uint32_t address, uint16_t value);
  std::vector<std::pair<uint32_t, uint16_t>> reg_writes() const;
  void clear_reg_writes();
  // Every later open of /dev/fb0 fails with -err (0: opens work again).
  void fail_opens(int err);
  int open_count() const;  // descriptors of /dev/fb0 open now

  // The port's ready bit (ready by default once started).
  void set_capture_ready(bool ready);
  // An engine that never finishes: while set, its busy bits stay up, so a
  // wait for idle returns only once it is cleared (a bounded wait gives up).
  void set_engine_hung(bool hung);

  // Copies bytes of video memory.
  std::vector<uint8_t> read_memory(uint32_t offset, uint32_t len) const;
  // Area n as RGB triplets, width × height of the screen.  0, or -1 when the
  // area lies beyond the video memory.
  int snapshot_rgb(int area, std::vector<uint8_t>* rgb) const;

  // --- used by the kit and the device (sim_display.cpp) ---
  class kit;
  class fb_device;
  friend class kit;
  friend class fb_device;

 private:
  void log_call(const std::string& line);
  bool surface_ok(const kit_surface& s, uint32_t* offset);

  const sim_display_mode mode_;
  mutable std::mutex lock_;
  uint8_t* memory_ = nullptr;  // KIT_VIDEO_MEMORY bytes: own_, or the mapped file
  std::vector<uint8_t> own_;
  bool mapped_ = false;
  sim_display_state st_;
  std::deque<std::string> calls_;
  std::deque<std::pair<uint16_t, uint8_t>> port_log_;
  std::deque<std::pair<uint32_t, uint16_t>> reg_log_;
  std::map<uint32_t, uint16_t> regs_;  // register file (0 until written)
  uint8_t ports_[0x400] = {};
  uint8_t index_regs_[256] = {};
  int open_error_ = 0;
  int opens_ = 0;
  bool capture_ready_ = true;
  bool engine_hung_ = false;
  std::condition_variable engine_idle_;
};

// Installs a fresh chip in `mode`: registers /dev/fb0 and installs its kit.
// Its video memory is the file `vram_file` (see sim_display) or, with "", its
// own.
std::shared_ptr<sim_display> sim_display_install(const sim_display_mode& mode, const std::string& vram_file = "");
// Reads the sandbox's sim/display.desc under the host folder `root` (writes
// the default when there is none) and installs the chip, its video memory
// the sandbox's sim/vram: what one program of the simulated boot drew (the
// boot pictures) is on screen for the next, as on the board, and a screen can
// be saved from the file while no program runs.  Null with a message on
// standard error when the description is bad.
std::shared_ptr<sim_display> sim_display_install_from(const std::string& root);
// The chip installed now, or null.
std::shared_ptr<sim_display> sim_display_get();

// The answer line of "screen" (without its newline): size, key of overlay
// window 0, menu window on, OSD off.
std::string sim_display_status_line(const sim_display& chip);

// Registers the control socket's "screen" command.
void sim_control_register_display();
// Runs "screen": `args` as the command's words.  0, or -1 with `err`.
int sim_display_screen(const std::vector<std::string>& args, std::string& out, std::string& err);

// PNG writer of the simulated board (libpng; a build without it answers
// -1 with the reason).  `rgb` holds width × height RGB triplets.
int sim_png_write(const std::string& host_path, int width, int height, const std::vector<uint8_t>& rgb,
                  std::string* err);
// True when this build can write PNG files.
bool sim_png_available();
