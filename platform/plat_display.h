// Display kit seam: the display chip's user-space library as the on-screen
// display uses it.  The kit maps the chip's video memory through /dev/fb0,
// reads the screen mode, gives byte access to the chip's I/O ports, switches
// the TV and VGA outputs, programs the capture (video-in) port, the video and
// overlay (OSD) windows, and drives the chip's 2D engine (fill, copy with a
// raster operation, line) and its put-pixel.
//
// The board build installs the missing kit: the vendor's library is not part
// of this system, so opening the video memory fails as the kit's own open
// failure does.  The simulated board installs a kit over its simulated chip
// (platform/sim/sim_display.h).
//
// Addresses in video memory that the chip's own units use (capture buffers,
// video windows) are byte offsets from the start of the mapping; engine
// surfaces carry the mapped address itself, as the kit's surface record does.
// Colours are 0xRRGGBB.  No call checks its rectangle against anything: the
// caller clips.
#pragma once

#include <cstdint>
#include <memory>

// Size of the video memory the kit maps.
constexpr uint32_t KIT_VIDEO_MEMORY = 8u << 20;

// Raster operation of the engine's copy and line: the source (the line's
// colour) replaces the destination.
constexpr int KIT_ROP_SRCCOPY = 3;

// Flag word of every surface record: the surface lies in video memory.
constexpr uint32_t KIT_SURFACE_IN_VIDEO_MEMORY = 0x80000000u;
// Size word of the surface record, as the kit expects it.
constexpr uint32_t KIT_SURFACE_RECORD_SIZE = 44;

// The current screen mode.
struct kit_screen_info {
  int width = 0;
  int height = 0;
  int bits_per_pixel = 0;
};

// 2D-engine surface record.  On the board (32-bit pointers) it is 11 words.
struct kit_surface {
  uint32_t dwSize = KIT_SURFACE_RECORD_SIZE;
  uint8_t* lpSurface = nullptr;  // first pixel, inside the mapping
  uint32_t dwBitsPerPixel = 0;
  uint32_t dwFormat = 0;  // pixel format code (8 bpp 2, 16 bpp 5, 24 bpp 6, 32 bpp 7)
  uint32_t dwWidth = 0;
  uint32_t dwHeight = 0;
  uint32_t dwPitch = 0;  // bytes per line
  uint32_t dwReserved = 0;
  uint32_t dwFlags = 0;
  uint32_t dwSpare[2] = {0, 0};
};
static_assert(sizeof(void*) != 4 || sizeof(kit_surface) == KIT_SURFACE_RECORD_SIZE,
              "the surface record is 44 bytes on the board");

// Graphics-device record handed to the engine set-up.
struct kit_graphics_device {
  uint32_t type = 0;             // 4: the chip's 2D engine
  uint8_t* memory = nullptr;     // start of the mapping
  uint8_t* registers = nullptr;  // the chip's register window
};

// Capture (video-in) port set-up.
struct kit_capture {
  int width = 0;  // capture frame
  int height = 0;
  int standard = 0;      // 0 NTSC, 1 PAL
  uint32_t buffer0 = 0;  // first capture buffer (video-memory offset)
  uint32_t pitch = 0;    // bytes per captured line (2 per pixel)
  bool tv = false;       // the TV output is used: fields go to both buffers
  uint32_t buffer1 = 0;  // second capture buffer (TV only)
};

// A video window shows the capture buffers.
struct kit_video_window {
  int width = 0;
  int height = 0;
  uint32_t buffer0 = 0;
  uint32_t buffer1 = 0;
};

class plat_display_kit {
 public:
  virtual ~plat_display_kit() = default;

  // Opens "/dev/fb0" read-write, maps KIT_VIDEO_MEMORY bytes shared and reads
  // the current mode into `info`.  The mapping start, or null.
  virtual uint8_t* map_video_memory(kit_screen_info* info) = 0;
  // Bits per pixel of the current mode (8, 16, 24 or 32).
  virtual int GetBpp() = 0;

  // Byte access to the chip's I/O ports (0x3CE/0x3CF graphics-controller
  // index and data, 0x3C6 ...).
  virtual void tviaoutp(uint16_t port, uint8_t value) = 0;
  virtual uint8_t tviainp(uint16_t port) = 0;

  // DACs: 1 on, anything else off.
  virtual void TurnOnOffTVDAC(int on) = 0;
  virtual void TurnOnOffCRTDAC(int on) = 0;

  // Capture port: set-up, start, and the wait for its ready bit (at most 100
  // polls; 0 ready, -1 not).
  virtual void capture_setup(const kit_capture& c) = 0;
  virtual void capture_start() = 0;
  virtual int capture_wait() = 0;

  // Overlay (OSD) windows 0 to 2: rectangle (inclusive corners), on/off,
  // colour key; colour units 0 and 1; the further OSD setting of TV outputs.
  virtual void osd_window_rect(int window, int x0, int y0, int x1, int y1) = 0;
  virtual void osd_window_enable(int window, int on) = 0;
  virtual void osd_color_key(int window, uint8_t r, uint8_t g, uint8_t b) = 0;
  virtual void osd_unit_color(int unit, uint8_t r, uint8_t g, uint8_t b) = 0;
  virtual void osd_tv_output(int on) = 0;
  // The colour key of key slot `slot` (the overlay window it keys) and the
  // switch of video window `window` (1 on, 0 off), as the motion area editor
  // uses them to show the camera behind its grid.  Defaults: the overlay
  // window's key, and nothing.
  virtual void set_color_key(uint8_t r, uint8_t g, uint8_t b, int slot) { osd_color_key(slot, r, g, b); }
  virtual void switch_window(int on, int window) {
    (void)on;
    (void)window;
  }

  // Video windows 0 and 1 and the TV scaler (per video standard).
  virtual void video_window(int window, const kit_video_window& w) = 0;
  virtual void tv_scaler(int standard) = 0;

  // 2D engine.
  virtual void engine_setup(const kit_graphics_device& dev) = 0;
  virtual void engine_enable() = 0;
  virtual void engine_fill(const kit_surface& dst, int x, int y, int w, int h, uint32_t rgb) = 0;
  virtual void engine_copy(const kit_surface& src, int sx, int sy, int w, int h, const kit_surface& dst, int dx, int dy,
                           int rop) = 0;
  virtual void engine_line(const kit_surface& dst, int x0, int y0, int x1, int y1, uint32_t rgb, int rop) = 0;
  // Returns once the engine is idle (polls its busy bits).
  virtual void engine_wait_idle() = 0;
  // Polls the busy bits at most `polls` times, a millisecond apart: 0 once
  // the engine is idle, -1 when it is still busy after the last poll (an
  // engine that never finishes does not hold its caller for ever).  A kit
  // that cannot poll waits as engine_wait_idle does.
  virtual int engine_wait_idle_polls(int polls) {
    (void)polls;
    engine_wait_idle();
    return 0;
  }

  // Writes one pixel of the visible OSD (at (y × width + x) × bytes per pixel
  // of the mapping).
  virtual void put_pixel(int x, int y, uint32_t rgb) = 0;
  // Fills the rectangle of the visible OSD from corner (x1, y1) to corner
  // (x2, y2), both inclusive.
  virtual void fill_rect(int x1, int y1, int x2, int y2, uint32_t rgb) = 0;
};

// Installs the kit (null installs the missing kit, the default).
void plat_set_display_kit(std::shared_ptr<plat_display_kit> kit);
std::shared_ptr<plat_display_kit> plat_display();

// The kit's open: maps the video memory and reads the mode; when that fails
// the kit prints "Error: cannot open framebuffer device.\n" and ends the
// program with status 1.  Returns the mapping start.
uint8_t* plat_display_open(kit_screen_info* info);
