/*
 * Simulates the board's display chip: a block of video memory, a set of I/O ports with an
 * index/data register pair, a register map reached through ioctl, and a recorded state of the OSD
 * windows, video windows, capture and drawing engine. The video memory is mapped shared from a
 * sandbox file when it can be, and otherwise held in this program. Two front ends share one chip
 * through shared_ptr: the kit the recorder calls, and the /dev/fb0 device, whose mmap hands out
 * the chip's memory. sim_display_install registers both and remembers the chip for
 * sim_display_get. Every touch of chip state takes the chip's lock_, and the call, port and
 * register logs are bounded. The control command "screen" saves the composed monitor picture, or
 * one memory area, as a PNG.
 */
#include "sim_display.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "devif_tviafb.h"
#include "plat_clock.h"
#include "plat_dev.h"
#include "plat_fs.h"
#include "sim_control.h"
#include "sim_monitor.h"

// Written to sim/display.desc when a sandbox has none, so it must itself pass
// sim_display_parse_desc.
const char* const SIM_DISPLAY_DEFAULT_DESC =
    "# Display of the simulated board: screen mode and video standard (read at start).\n"
    "# mode=640x480|720x480|720x576|800x600, standard=ntsc|pal\n"
    "mode=720x480\n"
    "standard=ntsc\n";

namespace {

constexpr size_t kMaxLog = 10000;  // entries kept per log; older ones fall out

// Keeps a log at kMaxLog entries: once it is full, the oldest entry is dropped before the new one
// is added, so a long run never grows it further.
template <typename T>
void push_bounded(std::deque<T>& log, T v) {
  if (log.size() >= kMaxLog) log.pop_front();
  log.push_back(std::move(v));
}

// Strips leading and trailing whitespace; a line of only spaces becomes empty, so the parser skips
// it.
std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// Text of the description as an error quotes it: bytes that a terminal
// would not show as themselves (a byte-order mark, a carriage return, a
// non-breaking space) are written as \xHH, so a line that looks right
// shows what is wrong with it.
std::string visible(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    // A backslash is escaped too, so a literal "\x0d" typed in the file cannot be confused with a
    // real carriage return, which shows as \x0d.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

std::string rgb_text(const uint8_t* c) {
  return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

// The clipped span [a, a + n) of [lo, hi); false when it was cut.
bool clip_span(int* a, int* n, int lo, int hi) {
  // Example: a = -5, n = 20 in [0, 10) gives a = 0 and n = 15, then n is capped to 10; the result
  // is false because the span was cut.
  const int a0 = *a, n0 = *n;
  if (*a < lo) {
    *n -= lo - *a;
    *a = lo;
  }
  if (*a + *n > hi) *n = hi - *a;
  // A span wholly outside would end with a negative length (a = 12, n = 3 in [0, 10) gives n =
  // -2), so the length is floored at 0.
  if (*n < 0) *n = 0;
  return *a == a0 && *n == n0;
}

constexpr const char* kScreenUsage = "usage: screen <path> [area <n>] [--osd]";

std::mutex s_install_lock;
// Held weakly, so this record alone keeps no chip alive; sim_display_get yields null once every
// owner has dropped it.
std::weak_ptr<sim_display> s_current;

}  // namespace

// --- description -------------------------------------------------------------

int sim_display_parse_desc(const std::string& text, sim_display_mode* mode, std::string* err) {
  static const struct {
    const char* name;
    int w, h;
  } kModes[] = {{"640x480", 640, 480}, {"720x480", 720, 480}, {"720x576", 720, 576}, {"800x600", 800, 600}};
  // Starts from the default mode; keys missing from the text keep their defaults, and a later line
  // overrides an earlier one with the same key.
  sim_display_mode m;
  std::istringstream in(text);
  std::string line;
  // Lines are counted from 1, blank and comment lines included, so the number in an error matches
  // the file.
  for (int n = 1; std::getline(in, line); ++n) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    // A line without '=' takes the whole line as its key and an empty value; for example, "mode"
    // alone names no screen mode and is rejected.
    const size_t eq = line.find('=');
    const std::string key = trim(line.substr(0, eq));
    const std::string raw = eq == std::string::npos ? "" : trim(line.substr(eq + 1));
    // The value is lowercased for matching ("PAL" is accepted), while the raw text is kept for
    // quoting in errors.
    std::string value = raw;
    for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string why;
    if (key == "mode") {
      bool ok = false;
      for (const auto& k : kModes)
        if (value == k.name) {
          m.width = k.w;
          m.height = k.h;
          ok = true;
        }
      if (!ok) why = "screen mode \"" + visible(raw) + "\" is none of 640x480, 720x480, 720x576, 800x600";
    } else if (key == "standard") {
      if (value == "ntsc" || value == "pal")
        m.standard = value == "pal" ? 1 : 0;
      else
        why = "video standard \"" + visible(raw) + "\" is neither ntsc nor pal";
    } else {
      why = "\"" + visible(line) + "\" sets nothing the display knows (mode=640x480|720x480|720x576|800x600, " +
            "standard=ntsc|pal)";
    }
    // Parsing stops at the first bad line, and *mode is written only after every line has passed.
    if (!why.empty()) {
      *err = "line " + std::to_string(n) + ": " + why;
      return -1;
    }
  }
  *mode = m;
  return 0;
}

// --- the chip ------------------------------------------------------------------

sim_display::sim_display(const sim_display_mode& mode, const std::string& vram_file) : mode_(mode) {
  if (!vram_file.empty()) {
    // The chip's memory keeps its picture from one program to the next (the
    // boot pictures stay on screen until the recorder draws): a file of the
    // sandbox, mapped shared by every program of the simulated boot.
    plat_fd fd(::open(vram_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    struct stat st;
    // The file is grown (zero-filled) only when it is shorter than the video memory; a longer file
    // is kept, and only its first KIT_VIDEO_MEMORY bytes are mapped.
    if (fd.ok() && ::fstat(fd.get(), &st) == 0 &&
        (st.st_size >= static_cast<off_t>(KIT_VIDEO_MEMORY) || ::ftruncate(fd.get(), KIT_VIDEO_MEMORY) == 0)) {
      void* p = ::mmap(nullptr, KIT_VIDEO_MEMORY, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
      if (p != MAP_FAILED) {
        memory_ = static_cast<uint8_t*>(p);
        // mapped_ tells the destructor to unmap; the private buffer needs no such step.
        mapped_ = true;
        return;
      }
    }
    // Falls through to a zeroed buffer of this program, the same path an empty vram_file takes.
    std::fprintf(stderr, "simulated board: cannot map the video memory file %s; it lives in this program only\n",
                 vram_file.c_str());
  }
  own_.assign(KIT_VIDEO_MEMORY, 0);
  memory_ = own_.data();
}

sim_display::~sim_display() {
  if (mapped_) ::munmap(memory_, KIT_VIDEO_MEMORY);
}

// One frame rounded up to a whole KiB. Example: 720x480 at 24 bits per pixel is 1,036,800 bytes,
// which rounds up to 1013 x 1024 = 1,037,312.
uint32_t sim_display::area_size() const {
  const uint32_t frame = uint32_t(mode_.width) * uint32_t(mode_.height) * uint32_t(mode_.bits_per_pixel / 8);
  return (frame + 1023) / 1024 * 1024;
}

// The number of whole areas that fit in the video memory; a zero-size frame gives 0 rather than a
// division by zero.
int sim_display::area_count() const {
  const uint32_t a = area_size();
  return a ? static_cast<int>(KIT_VIDEO_MEMORY / a) : 0;
}

// Returns a copy taken under the lock, so callers read one consistent state.
sim_display_state sim_display::state() const {
  std::lock_guard<std::mutex> g(lock_);
  return st_;
}

std::vector<std::string> sim_display::kit_calls() const {
  std::lock_guard<std::mutex> g(lock_);
  return {calls_.begin(), calls_.end()};
}

void sim_display::clear_kit_calls() {
  std::lock_guard<std::mutex> g(lock_);
  calls_.clear();
}

std::vector<std::pair<uint16_t, uint8_t>> sim_display::port_writes() const {
  std::lock_guard<std::mutex> g(lock_);
  return {port_log_.begin(), port_log_.end()};
}

uint8_t sim_display::index_reg(uint8_t index) const {
  std::lock_guard<std::mutex> g(lock_);
  return index_regs_[index];
}

// A register never written reads as 0, the same answer the GET ioctl gives.
uint16_t sim_display::reg(uint32_t address) const {
  std::lock_guard<std::mutex> g(lock_);
  auto it = regs_.find(address);
  return it == regs_.end() ? 0 : it->second;
}

void sim_display::set_reg(uint32_t address, uint16_t value) {
  std::lock_guard<std::mutex> g(lock_);
  regs_[address] = value;
}

std::vector<std::pair<uint32_t, uint16_t>> sim_display::reg_writes() const {
  std::lock_guard<std::mutex> g(lock_);
  return {reg_log_.begin(), reg_log_.end()};
}

void sim_display::clear_reg_writes() {
  std::lock_guard<std::mutex> g(lock_);
  reg_log_.clear();
}

// While err is not 0, every open of /dev/fb0 fails with -err; passing 0 lets opens succeed again.
void sim_display::fail_opens(int err) {
  std::lock_guard<std::mutex> g(lock_);
  open_error_ = err;
}

int sim_display::open_count() const {
  std::lock_guard<std::mutex> g(lock_);
  return opens_;
}

// capture_wait succeeds only while this is set and capture_start has been called.
void sim_display::set_capture_ready(bool ready) {
  std::lock_guard<std::mutex> g(lock_);
  capture_ready_ = ready;
}

// An offset past the end gives an empty vector, and so does an offset equal to the end; otherwise
// the length is cut at the end of the memory.
std::vector<uint8_t> sim_display::read_memory(uint32_t offset, uint32_t len) const {
  std::lock_guard<std::mutex> g(lock_);
  if (offset > KIT_VIDEO_MEMORY) return {};
  len = std::min<uint32_t>(len, KIT_VIDEO_MEMORY - offset);
  return {memory_ + offset, memory_ + offset + len};
}

// Area n starts at n x area_size() and is read with a pitch of width x bytes per pixel; the result
// is width x height x 3 bytes, row by row. -1 means no such area.
int sim_display::snapshot_rgb(int area, std::vector<uint8_t>* rgb) const {
  if (area < 0 || area >= area_count()) return -1;
  const size_t pixels = size_t(mode_.width) * size_t(mode_.height);
  const size_t bpp = size_t(mode_.bits_per_pixel / 8);
  rgb->assign(pixels * 3, 0);
  std::lock_guard<std::mutex> g(lock_);
  const uint8_t* src = memory_ + size_t(area) * area_size();
  // Pixels are stored blue, green, red.
  for (size_t i = 0; i < pixels; ++i) {
    (*rgb)[i * 3] = src[i * bpp + 2];
    (*rgb)[i * 3 + 1] = src[i * bpp + 1];
    (*rgb)[i * 3 + 2] = src[i * bpp];
  }
  return 0;
}

// Callers hold lock_.
void sim_display::log_call(const std::string& line) { push_bounded(calls_, line); }

// lock held.  A surface the engine can draw: 24-bit, inside the video memory.
bool sim_display::surface_ok(const kit_surface& s, uint32_t* offset) {
  // Only the surface's start is checked here; every row() call checks the end of what it touches.
  // Each refusal is counted.
  const uint8_t* base = memory_;
  if (s.lpSurface < base || s.lpSurface >= base + KIT_VIDEO_MEMORY || s.dwBitsPerPixel != 24 ||
      s.dwPitch < s.dwWidth * 3) {
    ++st_.refused_requests;
    return false;
  }
  *offset = static_cast<uint32_t>(s.lpSurface - base);
  return true;
}

// --- the kit over the chip -------------------------------------------------------

class sim_display::kit : public plat_display_kit {
 public:
  // The kit holds a share of the chip, so the chip lives at least as long as the installed kit.
  explicit kit(std::shared_ptr<sim_display> chip) : chip_(std::move(chip)) {}

  // The mapping outlives the descriptor, so the kit keeps none open.
  uint8_t* map_video_memory(kit_screen_info* info) override {
    *info = kit_screen_info{};
    plat_fd fd(plat_open("/dev/fb0", O_RDWR));
    if (!fd.ok()) return nullptr;
    void* p = plat_mmap(nullptr, KIT_VIDEO_MEMORY, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (p == MAP_FAILED) return nullptr;
    const sim_display_mode& m = chip_->mode();
    info->width = m.width;
    info->height = m.height;
    info->bits_per_pixel = m.bits_per_pixel;
    std::lock_guard<std::mutex> g(chip_->lock_);
    chip_->st_.mapped = true;
    return static_cast<uint8_t*>(p);
  }

  int GetBpp() override { return chip_->mode().bits_per_pixel; }

  // Every write is logged, even to a port beyond the array. A write to 0x3CF stores into the
  // indexed register chosen by the last value at 0x3CE: 0x05 to 0x3CE, then 0x40 to 0x3CF, sets
  // index register 5 to 0x40.
  void tviaoutp(uint16_t port, uint8_t value) override {
    std::lock_guard<std::mutex> g(chip_->lock_);
    push_bounded(chip_->port_log_, {port, value});
    if (port >= sizeof chip_->ports_) return;
    chip_->ports_[port] = value;
    if (port == 0x3CF) chip_->index_regs_[chip_->ports_[0x3CE]] = value;
  }

  // Ports beyond the array read 0xFF; 0x3CF reads back the indexed register selected through
  // 0x3CE.
  uint8_t tviainp(uint16_t port) override {
    std::lock_guard<std::mutex> g(chip_->lock_);
    if (port == 0x3CF) return chip_->index_regs_[chip_->ports_[0x3CE]];
    return port < sizeof chip_->ports_ ? chip_->ports_[port] : 0xFF;
  }

  void TurnOnOffTVDAC(int on) override { set_dac(&sim_display_state::tv_dac, "tv_dac", on); }
  void TurnOnOffCRTDAC(int on) override { set_dac(&sim_display_state::crt_dac, "crt_dac", on); }

  // Records the settings and logs them whether or not a capture has been started.
  void capture_setup(const kit_capture& c) override {
    std::lock_guard<std::mutex> g(chip_->lock_);
    chip_->st_.capture_set = true;
    chip_->st_.capture = c;
    char b[160];
    std::snprintf(b, sizeof b, "capture_setup %dx%d std %d buf0 0x%x pitch %u tv %d buf1 0x%x", c.width, c.height,
                  c.standard, c.buffer0, c.pitch, c.tv ? 1 : 0, c.buffer1);
    chip_->log_call(b);
  }

  void capture_start() override {
    std::lock_guard<std::mutex> g(chip_->lock_);
    chip_->st_.capture_started = true;
    chip_->log_call("capture_start");
  }

  // Returns 0 only when capture_start has been called and the test has set capture ready,
  // otherwise -1; each wait is counted and logged either way.
  int capture_wait() override {
    std::lock_guard<std::mutex> g(chip_->lock_);
    ++chip_->st_.capture_waits;
    chip_->log_call("capture_wait");
    // The ready bit is polled at most 100 times.
    for (int poll = 0; poll < 100; ++poll)
      if (chip_->st_.capture_started && chip_->capture_ready_) return 0;
    return -1;
  }

  // Only windows 0 to 2 exist; other numbers are ignored without a log entry.
  void osd_window_rect(int w, int x0, int y0, int x1, int y1) override {
    std::lock_guard<std::mutex> g(chip_->lock_);
    if (!window_ok(w)) return;
    sim_osd_window& o = chip_->st_.osd[w];
    o.x0 = x0, o.y0 = y0, o.x1 = x1, o.y1 = y1;
    chip_->log_call("osd_rect " + std::to_string(w) + " " + std::to_string(x0) + "," + std::to_string(y0) + "," +
                    std::to_string(x1) + "," + std::to_string(y1));
  }

  void osd_window_enable(int w, int on) override {
    std::lock_guard<std::mutex> g(chip_->lock_);
    if (!window_ok(w)) return;
    chip_->st_.osd[w].enabled = on != 0;
    chip_->log_call("osd_enable " + std::to_string(w) + " " + std::to_string(on != 0));
  }

  // sim_display_status_line reports the OSD as off when window 0 is keyed with 255,255,255.
  void osd_color_key(int w, uint8_t r, uint8_t gr, uint8_t b) override {
    std::lock_guard<std::mutex> g(chip_->lock_);
    if (!window_ok(w)) return;
    sim_osd_window& o = chip_->st_.osd[w];
    o.keyed = true;
    o.key[0] = r, o.key[1] = gr, o.key[2] = b;
    chip_->log_call("osd_key " + std::to_string(w) + " " + rgb_text(o.key));
  }

  // win_switched records that the window was ever switched, so the status line mentions window 2
  // only after that.
  void switch_window(int on, int w) override {
    std::lock_guard<std::mutex> g(chip_->lock_);
    if (!window_ok(w)) return;
    chip_->st_.win_on[w] = on != 0;
    chip_->st_.win_switched[w] = true;
    chip_->log_call("window_switch " + std::to_string(w) + " " + std::to_string(on != 0));
  }

  void osd_unit_color(int unit, uint8_t r, uint8_t gr, uint8_t b) override {
    std::lock_guard<std::mutex> g(chip_->lock_);
    if (unit < 0 || unit > 1) return;
    chip_->st_.unit_set[unit] = true;
    uint8_t* c = chip_->st_.unit_color[unit];
    c[0] = r, c[1] = gr, c[2] = b;
    chip_->log_call("osd_unit " + std::to_string(unit) + " " + rgb_text(c));
  }

  void osd_tv_output(int on) override {
    std::lock_guard<std::mutex> g(chip_->lock_);
    chip_->st_.osd_tv = on != 0;
    chip_->log_call("osd_tv " + std::to_string(on != 0));
  }

  void video_window(int w, const kit_video_window& v) override {
    std::lock_guard<std::mutex> g(chip_->lock_);
    if (w < 0 || w > 1) return;
    chip_->st_.video[w].set = true;
    chip_->st_.video[w].w = v;
    char b[120];
    std::snprintf(b, sizeof b, "video_window %d %dx%d buf0 0x%x buf1 0x%x", w, v.width, v.height, v.buffer0, v.buffer1);
    chip_->log_call(b);
  }

  void tv_scaler(int standard) override {
    std::lock_guard<std::mutex> g(chip_->lock_);
    chip_->st_.scaler_standard = standard;
    chip_->log_call("tv_scaler " + std::to_string(standard));
  }

  void engine_setup(const kit_graphics_device& dev) override {
    std::lock_guard<std::mutex> g(chip_->lock_);
    chip_->st_.engine_set = true;
    chip_->st_.engine_dev = dev;
    chip_->log_call("engine_setup " + std::to_string(dev.type));
  }

  void engine_enable() override {
    std::lock_guard<std::mutex> g(chip_->lock_);
    chip_->st_.engine_enabled = true;
    chip_->log_call("engine_enable");
  }

  // Counted as an engine operation even when refused. Example: x = -2, w = 5 on a surface 4 wide
  // clips to x = 0, w = 3 and counts one request outside.
  void engine_fill(const kit_surface& dst, int x, int y, int w, int h, uint32_t rgb) override {
    std::lock_guard<std::mutex> g(chip_->lock_);
    ++chip_->st_.engine_ops;
    uint32_t off;
    if (!chip_->surface_ok(dst, &off)) return;
    bool inside = clip_span(&x, &w, 0, static_cast<int>(dst.dwWidth));
    inside = clip_span(&y, &h, 0, static_cast<int>(dst.dwHeight)) && inside;
    for (int r = 0; r < h; ++r) {
      uint8_t* p = row(off, dst.dwPitch, y + r, x, w, &inside);
      // Later rows lie further into the memory, so once one runs past the end the rest would too.
      if (!p) break;
      for (int c = 0; c < w; ++c, p += 3) put(p, rgb);
    }
    if (!inside) ++chip_->st_.outside_requests;
  }

  // Only a plain source copy is drawn; any other raster operation is counted as refused here,
  // while a bad surface is counted by surface_ok.
  void engine_copy(const kit_surface& src, int sx, int sy, int w, int h, const kit_surface& dst, int dx, int dy,
                   int rop) override {
    std::lock_guard<std::mutex> g(chip_->lock_);
    ++chip_->st_.engine_ops;
    uint32_t so, doff;
    if (rop != KIT_ROP_SRCCOPY || !chip_->surface_ok(src, &so) || !chip_->surface_ok(dst, &doff)) {
      if (rop != KIT_ROP_SRCCOPY) ++chip_->st_.refused_requests;
      return;
    }
    // Clip against both surfaces, keeping source and destination in step.
    const int sx0 = sx, sy0 = sy, dx0 = dx, dy0 = dy, w0 = w, h0 = h;
    clip_pair(&sx, &dx, &w, static_cast<int>(src.dwWidth), static_cast<int>(dst.dwWidth));
    clip_pair(&sy, &dy, &h, static_cast<int>(src.dwHeight), static_cast<int>(dst.dwHeight));
    bool inside = sx == sx0 && sy == sy0 && dx == dx0 && dy == dy0 && w == w0 && h == h0;
    // Overlapping copies within one frame run from the far end.
    const bool up = doff + uint64_t(dy) * dst.dwPitch > so + uint64_t(sy) * src.dwPitch;
    for (int i = 0; i < h; ++i) {
      const int r = up ? h - 1 - i : i;
      // A row that passes the memory end on either side is skipped, and the loop goes on.
      uint8_t* s = row(so, src.dwPitch, sy + r, sx, w, &inside);
      uint8_t* d = row(doff, dst.dwPitch, dy + r, dx, w, &inside);
      if (s && d) std::memmove(d, s, size_t(w) * 3);
    }
    if (!inside) ++chip_->st_.outside_requests;
  }

  // A raster operation other than a plain copy is refused before the surface is checked. Points
  // off the surface are skipped but mark the request as outside. Example: (0,0) to (3,1) draws
  // (0,0), (1,0), (2,1) and (3,1).
  void engine_line(const kit_surface& dst, int x0, int y0, int x1, int y1, uint32_t rgb, int rop) override {
    std::lock_guard<std::mutex> g(chip_->lock_);
    ++chip_->st_.engine_ops;
    uint32_t off;
    if (rop != KIT_ROP_SRCCOPY) {
      ++chip_->st_.refused_requests;
      return;
    }
    if (!chip_->surface_ok(dst, &off)) return;
    bool inside = true;
    // Bresenham, every point checked against the surface.
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int stepx = x0 < x1 ? 1 : -1, stepy = y0 < y1 ? 1 : -1;
    int e = dx + dy;
    for (int x = x0, y = y0;;) {
      if (x < 0 || y < 0 || x >= static_cast<int>(dst.dwWidth) || y >= static_cast<int>(dst.dwHeight)) {
        inside = false;
      } else if (uint8_t* p = row(off, dst.dwPitch, y, x, 1, &inside)) {
        put(p, rgb);
      }
      if (x == x1 && y == y1) break;
      const int e2 = 2 * e;
      if (e2 >= dy) e += dy, x += stepx;
      if (e2 <= dx) e += dx, y += stepy;
    }
    if (!inside) ++chip_->st_.outside_requests;
  }

  // Blocks with no time limit until set_engine_hung(false); the condition wait releases the lock
  // meanwhile.
  void engine_wait_idle() override {
    std::unique_lock<std::mutex> g(chip_->lock_);
    ++chip_->st_.engine_waits;
    chip_->engine_idle_.wait(g, [this] { return !chip_->engine_hung_; });
  }

  // Checks once per poll with the lock dropped across each 1 ms sleep, then once more after the
  // last sleep; polls = 0 gives that single check. Success counts a wait, and failure counts a
  // timeout.
  int engine_wait_idle_polls(int polls) override {
    for (int i = 0; i < polls; ++i) {
      {
        std::lock_guard<std::mutex> g(chip_->lock_);
        if (!chip_->engine_hung_) {
          ++chip_->st_.engine_waits;
          return 0;
        }
      }
      plat_msleep(1);
    }
    std::lock_guard<std::mutex> g(chip_->lock_);
    if (!chip_->engine_hung_) {
      ++chip_->st_.engine_waits;
      return 0;
    }
    ++chip_->st_.engine_timeouts;
    return -1;
  }

  // Draws into area 0 at offset 0 with a pitch of width x 3 bytes; every call is counted as a
  // pixel, inside or not.
  void put_pixel(int x, int y, uint32_t rgb) override {
    std::lock_guard<std::mutex> g(chip_->lock_);
    ++chip_->st_.pixels;
    const sim_display_mode& m = chip_->mode();
    bool inside = x >= 0 && y >= 0 && x < m.width && y < m.height;
    if (inside) {
      uint8_t* p = row(0, uint32_t(m.width) * 3, y, x, 1, &inside);
      if (p) put(p, rgb);
    }
    if (!inside) ++chip_->st_.outside_requests;
  }

  // Corners are inclusive and may come in any order: (5,5) to (2,3) gives x = 2, y = 3, w = 4, h =
  // 3. The rectangle is clipped to the screen mode in area 0.
  void fill_rect(int x1, int y1, int x2, int y2, uint32_t rgb) override {
    std::lock_guard<std::mutex> g(chip_->lock_);
    ++chip_->st_.engine_ops;
    const sim_display_mode& m = chip_->mode();
    int x = std::min(x1, x2), y = std::min(y1, y2);
    int w = std::max(x1, x2) - x + 1, h = std::max(y1, y2) - y + 1;
    bool inside = clip_span(&x, &w, 0, m.width);
    inside = clip_span(&y, &h, 0, m.height) && inside;
    for (int r = 0; r < h; ++r) {
      uint8_t* p = row(0, uint32_t(m.width) * 3, y + r, x, w, &inside);
      if (!p) break;
      for (int c = 0; c < w; ++c, p += 3) put(p, rgb);
    }
    if (!inside) ++chip_->st_.outside_requests;
  }

 private:
  static bool window_ok(int w) { return w >= 0 && w < 3; }

  // Stores the low byte first: 0x112233 becomes 0x33, 0x22, 0x11, the blue, green, red order that
  // snapshot_rgb reads.
  static void put(uint8_t* p, uint32_t rgb) {
    p[0] = static_cast<uint8_t>(rgb);
    p[1] = static_cast<uint8_t>(rgb >> 8);
    p[2] = static_cast<uint8_t>(rgb >> 16);
  }

  // Clips one axis of a copy: source at *s, destination at *d, length *n.
  static void clip_pair(int* s, int* d, int* n, int s_end, int d_end) {
    int cut = std::max(0, std::max(-*s, -*d));
    *s += cut, *d += cut, *n -= cut;
    *n = std::min(*n, std::min(s_end - *s, d_end - *d));
    if (*n < 0) *n = 0;
  }

  // lock held.  Start of `n` pixels at (x, y) of a frame at `off`, or null
  // (and `inside` cleared) when they pass the end of the video memory.
  uint8_t* row(uint32_t off, uint32_t pitch, int y, int x, int n, bool* inside) {
    // 64-bit sums keep a large pitch times row from wrapping before the comparison with the memory
    // size.
    const uint64_t start = uint64_t(off) + uint64_t(y) * pitch + uint64_t(x) * 3;
    if (start + uint64_t(n) * 3 > KIT_VIDEO_MEMORY) {
      *inside = false;
      return nullptr;
    }
    return chip_->memory_ + start;
  }

  void set_dac(bool sim_display_state::*dac, const char* name, int on) {
    std::lock_guard<std::mutex> g(chip_->lock_);
    // Only the low 16 bits of the argument count.
    const bool v = (on & 0xFFFF) == 1;
    chip_->st_.*dac = v;
    chip_->log_call(std::string(name) + " " + std::to_string(v));
  }

  std::shared_ptr<sim_display> chip_;
};

// --- /dev/fb0 --------------------------------------------------------------------

class sim_display::fb_device : public plat_device {
 public:
  explicit fb_device(std::shared_ptr<sim_display> chip) : chip_(std::move(chip)) {}

  // Fails with the negated error set by fail_opens; otherwise counts the open, and release takes
  // the count back down.
  int open(plat_dev_file&) override {
    std::lock_guard<std::mutex> g(chip_->lock_);
    if (chip_->open_error_) return -chip_->open_error_;
    ++chip_->opens_;
    return 0;
  }

  int release(plat_dev_file&) override {
    std::lock_guard<std::mutex> g(chip_->lock_);
    --chip_->opens_;
    return 0;
  }

  // arg is the caller's pointer to a tviafb_reg. SET keeps the low 16 bits and logs the write; GET
  // of a register never set answers 0.
  int ioctl(plat_dev_file&, unsigned long req, unsigned long arg) override {
    if (req != TVIAFB_SET_REG && req != TVIAFB_GET_REG) return -25;  // ENOTTY
    auto* rec = reinterpret_cast<tviafb_reg*>(arg);
    if (!rec) return -14;  // EFAULT
    std::lock_guard<std::mutex> g(chip_->lock_);
    if (req == TVIAFB_SET_REG) {
      const uint16_t v = static_cast<uint16_t>(rec->value);
      chip_->regs_[rec->reg] = v;
      push_bounded(chip_->reg_log_, {rec->reg, v});
    } else {
      auto it = chip_->regs_.find(rec->reg);
      rec->value = it == chip_->regs_.end() ? 0 : it->second;
    }
    return 0;
  }

  // Only offset 0 and lengths up to the whole memory are served. Every mapper gets the chip's own
  // memory, so all see the same bytes.
  void* mmap(plat_dev_file&, size_t len, int, off_t off) override {
    if (off != 0 || len > KIT_VIDEO_MEMORY) return nullptr;
    return chip_->memory_;
  }

 private:
  std::shared_ptr<sim_display> chip_;
};

// --- installation ------------------------------------------------------------------

std::shared_ptr<sim_display> sim_display_install(const sim_display_mode& mode, const std::string& vram_file) {
  // A second install replaces the remembered chip; the earlier chip lives on only with whoever
  // still holds it.
  auto chip = std::make_shared<sim_display>(mode, vram_file);
  plat_dev_register("/dev/fb0", std::make_shared<sim_display::fb_device>(chip));
  plat_set_display_kit(std::make_shared<sim_display::kit>(chip));
  std::lock_guard<std::mutex> g(s_install_lock);
  s_current = chip;
  return chip;
}

// Reads root/sim/display.desc; a missing file is replaced by the default (a failed write is
// ignored). A description that fails to parse installs nothing and returns null. The video memory
// file is root/sim/vram.
std::shared_ptr<sim_display> sim_display_install_from(const std::string& root) {
  const std::string path = root + "/sim/display.desc";
  std::string text;
  // The "e" in the mode opens the file close-on-exec, as O_CLOEXEC does for the video memory file.
  if (plat_file f{std::fopen(path.c_str(), "re")}) {
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) text.append(buf, n);
  } else {
    // A sandbox made before the display existed gets the default.
    text = SIM_DISPLAY_DEFAULT_DESC;
    if (plat_file out{std::fopen(path.c_str(), "we")}) {
      std::fputs(text.c_str(), out.get());
    }
  }
  sim_display_mode mode;
  std::string err;
  if (sim_display_parse_desc(text, &mode, &err) != 0) {
    std::fprintf(stderr, "simulated board: the display description %s, %s\n", path.c_str(), err.c_str());
    return nullptr;
  }
  return sim_display_install(mode, root + "/sim/vram");
}

void sim_display::set_engine_hung(bool hung) {
  {
    std::lock_guard<std::mutex> g(lock_);
    engine_hung_ = hung;
  }
  // Notified after the lock is released, so threads in engine_wait_idle wake and recheck
  // engine_hung_.
  engine_idle_.notify_all();
}

// Null when nothing was installed or the installed chip is gone.
std::shared_ptr<sim_display> sim_display_get() {
  std::lock_guard<std::mutex> g(s_install_lock);
  return s_current.lock();
}

// --- control socket ------------------------------------------------------------------

int sim_display_screen(const std::vector<std::string>& args, std::string& out, std::string& err) {
  // "--osd" anywhere after the path: the OSD plane alone.
  std::vector<std::string> a;
  bool osd_only = false;
  // "--osd" as the first argument stays in a and is rejected below as a path.
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0 && args[i] == "--osd")
      osd_only = true;
    else
      a.push_back(args[i]);
  }
  // With --osd and no area given, area 0 is the one saved.
  unsigned long area = 0;
  // Accepts only "<path>" or "<path> area <n>", with n no more than the limit of 1000 passed to
  // sim_control_parse_uint.
  if (a.empty() || args[0] == "--osd" ||
      !(a.size() == 1 || (a.size() == 3 && a[1] == "area" && sim_control_parse_uint(a[2], 1000, &area)))) {
    err = kScreenUsage;
    return -1;
  }
  auto chip = sim_display_get();
  if (!chip) {
    err = "no display";
    return -1;
  }
  std::vector<uint8_t> rgb;
  // Without an area nor --osd: the screen as the monitor shows it.
  const bool monitor = a.size() == 1 && !osd_only;
  const int rc = monitor ? sim_monitor_compose(*chip, &rgb) : chip->snapshot_rgb(static_cast<int>(area), &rgb);
  if (rc != 0) {
    err = "no area " + std::to_string(area) + " (areas 0 to " + std::to_string(chip->area_count() - 1) + ")";
    return -1;
  }
  std::string path = a[0];
  // A relative path goes under plat_root()/sim/screens, which is made if missing; mkdir's failure
  // when the folder already exists is ignored.
  if (path[0] != '/') {
    const std::string folder = plat_root() + "/sim/screens";
    ::mkdir(folder.c_str(), 0755);
    path = folder + "/" + path;
  }
  const sim_display_mode& m = chip->mode();
  if (sim_png_write(path, m.width, m.height, rgb, &err) != 0) return -1;
  out += sim_display_status_line(*chip) + "\n";
  return 0;
}

// Example: "720x480 key 255,255,255 menu 1 off 1 win2 0", where off is 1 when window 0 is keyed
// white and win2 appears only once window 2 has been switched.
std::string sim_display_status_line(const sim_display& chip) {
  const sim_display_state st = chip.state();
  const sim_osd_window& w0 = st.osd[0];
  const bool off = w0.keyed && w0.key[0] == 255 && w0.key[1] == 255 && w0.key[2] == 255;
  char line[96];
  std::snprintf(line, sizeof line, "%dx%d key %s menu %d off %d", chip.mode().width, chip.mode().height,
                rgb_text(w0.key).c_str(), st.osd[1].enabled ? 1 : 0, off ? 1 : 0);
  std::string out = line;
  if (st.win_switched[2]) out += st.win_on[2] ? " win2 1" : " win2 0";
  return out;
}

// Hooks the screen command into the control socket with its usage text and help.
void sim_control_register_display() {
  sim_control_register({"screen", "<path> [area <n>] [--osd]",
                        "saves the screen as the monitor shows it (the video under the OSD; --osd: the OSD plane "
                        "alone), or video-memory area n (0 = the OSD), as PNG (relative paths under sim/screens)",
                        sim_display_screen});
}
