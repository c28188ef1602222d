#include "mid_osg_tvia.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "devif_tviafb.h"
#include "mid_osg_bmp.h"
#include "mid_osg_draw.h"
#include "mid_util_halt.h"
#include "plat_clock.h"
#include "plat_fs.h"

namespace {

// Output kind of the VGA (CRT) output; the other kinds drive the TV encoder.
constexpr int kOutputVga = 1;

// Graphics-controller index and data ports, and the palette port.
constexpr uint16_t kIndexPort = 0x3CE;
constexpr uint16_t kDataPort = 0x3CF;
constexpr uint16_t kPalettePort = 0x3C6;

// Layout register sets: five 16-bit registers, written in this order.
constexpr uint32_t kLayoutRegs[5] = {0xBE44C, 0xBE458, 0xBE450, 0xBE460, 0xBE454};
constexpr uint16_t kLayoutSets[4][5] = {
    {0x5F20, 0xED00, 0x3241, 0x3D, 0xFA},  // NTSC, split layouts
    {0x6220, 0xED00, 0x3241, 0x3D, 0xFE},  // NTSC, single-channel layouts
    {0x5F20, 0xF20F, 0x3A52, 0x3D, 0xF8},  // PAL, split layouts
    {0x6620, 0xF20F, 0x3A52, 0x3D, 0xF8},  // PAL, single-channel layouts
};

// Registers of the 576-line screen.
constexpr uint32_t kReg576a = 0xBE464, kReg576b = 0xBE524;

// Two black pixels of the capture frame (YUV 4:2:2).
constexpr uint32_t kCaptureBlack = 0x80108010;

// OSD colour key of the live view and the colour of the OSD units (the OSD
// background).
constexpr uint8_t kLiveKey = 230;
constexpr uint8_t kBackgroundGrey = 238;

// Vertical offset of the overlay windows on TV outputs.
constexpr int kTvWindowOffset = -182;

struct geometry {
  uint8_t* memory = nullptr;
  int width = 0;
  int height = 0;
  int bpp = 0;
  uint32_t area_size = 0;
  int capture_width = 0;  // capture frame as stored
  int capture_height = 0;
  int table_option = 0;
};
geometry s_geo;

// Keeps each layout register sequence whole (main thread and player task).
std::mutex s_layout_lock;

void index_write(plat_display_kit& kit, uint8_t index, uint8_t value) {
  kit.tviaoutp(kIndexPort, index);
  kit.tviaoutp(kDataPort, value);
}

uint8_t index_read(plat_display_kit& kit, uint8_t index) {
  kit.tviaoutp(kIndexPort, index);
  return kit.tviainp(kDataPort);
}

int reg_write(int fd, uint32_t reg, uint16_t value) {
  tviafb_reg r{reg, value};
  return plat_ioctl(fd, TVIAFB_SET_REG, &r);
}

uint16_t reg_read(int fd, uint32_t reg) {
  tviafb_reg r{reg, 0};
  if (plat_ioctl(fd, TVIAFB_GET_REG, &r) != 0) return 0;
  return static_cast<uint16_t>(r.value);
}

// Step 5: the VGA output needs a few graphics-controller registers and a
// reset pulse; the DAC of the unused output is switched on only at a start
// with a failed clock.
void set_outputs(plat_display_kit& kit, bool tv, bool clock_failed) {
  if (!tv) {
    index_write(kit, 0xB2, 0xC9);
    index_write(kit, 0xB3, 0x5E);
    index_write(kit, 0xB9, 0x80);
    plat_msleep(10);
    index_write(kit, 0xB9, 0x00);
    kit.TurnOnOffTVDAC(clock_failed ? 1 : 0);
    kit.TurnOnOffCRTDAC(1);
  } else {
    kit.TurnOnOffCRTDAC(clock_failed ? 1 : 0);
    kit.TurnOnOffTVDAC(1);
  }
}

// Step 8: overlay windows and keys.  W × H is the screen for VGA and the
// capture frame for TV.
void set_osd_windows(plat_display_kit& kit, bool tv) {
  const int w = tv ? s_geo.capture_width : s_geo.width;
  const int h = tv ? s_geo.capture_height : s_geo.height;
  const int l = osg_left_margin(), t = osg_top_margin(), s = s_geo.height;
  const int d = tv ? kTvWindowOffset : 0;
  kit.osd_window_rect(0, 0, d, w - 1, h + d + 69);
  kit.osd_window_rect(1, l, t + d + 40, w - l - 1, h + d - 42);
  kit.osd_window_rect(2, l + 222, s / 2 + d - 140, l + 431, s / 2 + d + 81);
  for (int win = 0; win < 3; ++win) kit.osd_color_key(win, kLiveKey, kLiveKey, kLiveKey);
  for (int unit = 0; unit < 2; ++unit) kit.osd_unit_color(unit, kBackgroundGrey, kBackgroundGrey, kBackgroundGrey);
  if (tv) kit.osd_tv_output(1);
  kit.osd_window_enable(0, 1);
  kit.osd_window_enable(1, 0);
  kit.osd_window_enable(2, 0);
}

// Step 9: the first capture frame to black.
void clear_capture_frame() {
  if (!s_geo.memory) return;
  uint8_t* p = s_geo.memory + osg_area_offset(OSG_AREA_CAPTURE);
  const size_t words = size_t(s_geo.capture_width) * size_t(s_geo.capture_height) / 2;
  for (size_t i = 0; i < words; ++i) std::memcpy(p + i * 4, &kCaptureBlack, 4);
}

// Step 11: the 2D engine; an 8-bit screen also needs the palette mode.
void set_engine(plat_display_kit& kit) {
  kit_graphics_device dev;
  dev.type = 4;
  dev.memory = s_geo.memory;
  dev.registers = s_geo.memory + KIT_VIDEO_MEMORY;
  kit.engine_setup(dev);
  kit.engine_enable();
  if (kit.GetBpp() == 8) {
    index_write(kit, 0x56, static_cast<uint8_t>(index_read(kit, 0x56) | 0x04));
    kit.tviaoutp(kPalettePort, static_cast<uint8_t>(kit.tviainp(kPalettePort) | 0x02));
    index_write(kit, 0x56, static_cast<uint8_t>(index_read(kit, 0x56) & ~0x04));
  }
}

// Step 13: registers of the 576-line screen.
void set_576_regs() {
  plat_fd fd(plat_open("/dev/fb0", O_RDWR));
  if (!fd.ok()) return;
  reg_write(fd.get(), kReg576a, 0xE400);
  plat_usleep(1);
  reg_write(fd.get(), kReg576b, 0xE401);
  plat_usleep(1);
}

void display_setup(int video_std, int monitor_out, bool clock_failed) {
  const bool tv = (clock_failed ? kOutputVga : monitor_out) != kOutputVga;
  std::fputs("########## ENABLE_DOUBLEBUFFER : Off\n", stderr);

  kit_screen_info info;
  s_geo = geometry{};
  s_geo.memory = plat_display_open(&info);
  s_geo.width = info.width;
  s_geo.height = info.height;
  s_geo.bpp = info.bits_per_pixel;
  auto kit = plat_display();

  // Capture frame: 640 × 480 on a 640-wide screen, else the video standard's.
  int cap_w = 720, cap_h = video_std == 0 ? 480 : 576;
  if (s_geo.width == 640) cap_w = 640, cap_h = 480;

  set_outputs(*kit, tv, clock_failed);

  const uint32_t frame = uint32_t(s_geo.width) * uint32_t(s_geo.height) * uint32_t(osg_bytes_per_pixel());
  s_geo.area_size = (frame + 1023) / 1024 * 1024;
  const uint32_t buffer0 = osg_area_offset(OSG_AREA_CAPTURE);
  const uint32_t buffer1 = buffer0 + uint32_t(cap_w) * uint32_t(cap_h) * 2 + uint32_t(cap_w) * 2;
  cap_w &= ~3;

  kit_capture c;
  c.width = cap_w;
  c.height = cap_h;
  c.standard = video_std;
  c.buffer0 = buffer0;
  c.pitch = uint32_t(cap_w) * 2;
  c.tv = tv;
  c.buffer1 = tv ? buffer1 : 0;
  kit->capture_setup(c);
  s_geo.capture_width = std::min(cap_w, s_geo.width) & ~3;
  s_geo.capture_height = std::min(cap_h, s_geo.height);

  set_osd_windows(*kit, tv);
  clear_capture_frame();
  osg_apply_layout_regs(0, video_std != 0);
  set_engine(*kit);

  // Step 12: video windows fed from both capture buffers.
  kit_video_window v;
  v.buffer0 = buffer0;
  v.buffer1 = buffer1;
  if (!tv) {
    v.width = s_geo.width;
    v.height = s_geo.height;
    kit->video_window(0, v);
  } else {
    v.width = s_geo.capture_width;
    v.height = s_geo.capture_height;
    kit->video_window(0, v);
    kit->video_window(1, v);
    kit->tv_scaler(video_std);
  }

  if (s_geo.height == 576) set_576_regs();
}

}  // namespace

int osg_load_bitmaps(int video_std, int monitor_out, int clock_failed, int table_option) {
  display_setup(video_std, monitor_out, clock_failed != 0);
  osg_draw_init();
  auto kit = plat_display();
  kit->capture_start();
  s_geo.table_option = table_option;
  loadbmp2vm(bmp_name_table, BMP_TABLE_SIZE);
  if (clock_failed) {
    kit->capture_wait();
    clear_capture_frame();
  }
  return 0;
}

void osg_set_layout_regs(int single, int ntsc) { osg_apply_layout_regs(single, ntsc == 0); }

void osg_apply_layout_regs(int single, int pal) {
  std::lock_guard<std::mutex> g(s_layout_lock);
  plat_fd fd(plat_open("/dev/fb0", O_RDWR));
  if (!fd.ok()) HALT(HALT_FB_OPEN, "fbfd >= 0");
  const uint16_t* set = kLayoutSets[(pal ? 2 : 0) + (single ? 1 : 0)];
  // The first register moves one unit at a time from the set's high byte
  // with its current low byte to the set's value, each step settling for a
  // microsecond.  A register already at the value is not written.
  uint16_t v = static_cast<uint16_t>((set[0] & 0xFF00) | (reg_read(fd.get(), kLayoutRegs[0]) & 0x00FF));
  if (v != set[0]) {
    for (;;) {
      reg_write(fd.get(), kLayoutRegs[0], v);
      plat_usleep(1);
      if (v == set[0]) break;
      v = static_cast<uint16_t>(v < set[0] ? v + 1 : v - 1);
    }
  }
  for (int i = 1; i < 5; ++i) reg_write(fd.get(), kLayoutRegs[i], set[i]);
}

int osg_screen_width() { return s_geo.width; }
int osg_screen_height() { return s_geo.height; }
int osg_get_height() { return s_geo.height; }
int osg_usable_width() { return std::min(s_geo.width, 720); }
int osg_left_margin() { return s_geo.width > 720 ? (s_geo.width - 720) / 2 : 0; }
int osg_top_margin() { return s_geo.height == 600 ? 30 : 0; }
int osg_bits_per_pixel() { return s_geo.bpp; }
int osg_bytes_per_pixel() { return s_geo.bpp / 8; }
uint32_t osg_area_size() { return s_geo.area_size; }
uint32_t osg_area_offset(int area) { return uint32_t(area) * s_geo.area_size; }
int osg_capture_width() { return s_geo.capture_width; }
int osg_capture_height() { return s_geo.capture_height; }
uint8_t* osg_video_memory() { return s_geo.memory; }
int osg_table_option() { return s_geo.table_option; }

uint32_t osg_surface_format(int bits_per_pixel) {
  switch (bits_per_pixel) {
    case 8:
      return 2;
    case 16:
      return 5;
    case 24:
      return 6;
    case 32:
      return 7;
    default:
      return 5;
  }
}

kit_surface osg_make_surface(uint32_t area_offset) {
  kit_surface s;
  s.dwSize = KIT_SURFACE_RECORD_SIZE;
  s.lpSurface = s_geo.memory ? s_geo.memory + area_offset : nullptr;
  s.dwBitsPerPixel = uint32_t(s_geo.bpp);
  s.dwFormat = osg_surface_format(s_geo.bpp);
  s.dwWidth = uint32_t(s_geo.width);
  s.dwHeight = uint32_t(s_geo.height);
  s.dwPitch = uint32_t(s_geo.width) * uint32_t(osg_bytes_per_pixel());
  s.dwReserved = 0;
  s.dwFlags = KIT_SURFACE_IN_VIDEO_MEMORY;
  return s;
}

void osg_tv_dac_onoff(int on) { plat_display()->TurnOnOffTVDAC(on & 0xFFFF); }
void osg_crt_dac_onoff(int on) { plat_display()->TurnOnOffCRTDAC(on & 0xFFFF); }
