/*
 * Loads the on-screen display's BMP pictures from their folder and decodes uncompressed 1-, 4-, 8-
 * and 24-bit files into bottom-row-first 24-bit rows. Pictures are either drawn pixel by pixel or
 * packed into the bitmap cache area of video memory. read_bmp_as builds the path, opens the file
 * and reads it whole with read_all. decode then checks the headers, expands palette indices and
 * returns a bmp_image that the caller frees with bmp_free. loadbmp2vm must run before
 * draw_cached_bmp and cached_bmp_size, which only read the bmp_cache_rect entries it fills.
 */
#include "mid_osg_bmp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "mid_osg_draw.h"
#include "mid_osg_tvia.h"
#include "mid_util_halt.h"
#include "plat_display.h"
#include "plat_endian.h"
#include "plat_fs.h"

// The index of each name is its number for draw_cached_bmp and its slot in bmp_cache_rect, so
// BMP_CHECK_NO and BMP_CHECK_YES rely on entries 80 and 81 staying where they are.
const char* const bmp_name_table[BMP_TABLE_SIZE] = {
    "top_bar.bmp",
    "bottom_bar_menu.bmp",
    "bottom_bar_search.bmp",
    "bottom_ch_menu.bmp",
    "bottom_ch_search.bmp",
    "calendar_timebar.bmp",
    "fan_fail.bmp",
    "rec_lock.bmp",
    "keyboard_pad.bmp",
    "live_autoseq.bmp",
    "live_freeze.bmp",  // 10
    "live_keylock.bmp",
    "logo_torvale.bmp",
    "key.bmp",
    "keyboard_button_n.bmp",
    "keyboard_button_s.bmp",
    "t_backup.bmp",
    "t_camera.bmp",
    "t_event record.bmp",
    "t_monitor.bmp",
    "t_network.bmp",  // 20
    "t_record schedule.bmp",
    "t_record.bmp",
    "t_system.bmp",
    "util_info.bmp",
    "util_warning.bmp",
    "util_warning2.bmp",
    "m_backup_g.bmp",
    "m_backup_n.bmp",
    "m_backup_s.bmp",
    "button_n.bmp",  // 30
    "button_s.bmp",
    "m_camera_g.bmp",
    "m_camera_n.bmp",
    "m_camera_s.bmp",
    "m_event record_g.bmp",
    "m_event record_n.bmp",
    "m_event record_s.bmp",
    "m_monitoring_g.bmp",
    "m_monitoring_n.bmp",
    "m_monitoring_s.bmp",  // 40
    "m_network_g.bmp",
    "m_network_n.bmp",
    "m_network_s.bmp",
    "m_record mode_g.bmp",
    "m_record mode_n.bmp",
    "m_record mode_s.bmp",
    "m_record schedule_g.bmp",
    "m_record schedule_n.bmp",
    "m_record schedule_s.bmp",
    "m_system_g.bmp",  // 50
    "m_system_n.bmp",
    "m_system_s.bmp",
    "live_cannotplay.bmp",
    "live_zoom.bmp",
    "live_cannotptz.bmp",
    "FULL_01.bmp",
    "FULL_02.bmp",
    "NEED_01.bmp",
    "NEED_02.bmp",
    "hdd_not.bmp",  // 60
    "bk_search.bmp",
    "calendar_left_n.bmp",
    "calendar_left_s.bmp",
    "calendar_right_n.bmp",
    "calendar_right_s.bmp",
    "live_pb_backplay.bmp",
    "live_pb_backward.bmp",
    "live_pb_forward.bmp",
    "live_pb_pause.bmp",
    "live_pb_play.bmp",  // 70
    "live_pb_stop.bmp",
    "ptz_n.bmp",
    "ptz_s.bmp",
    "button_sched_sel.bmp",
    "all_down.bmp",
    "all_right.bmp",
    "all_whole.bmp",
    "calendar_up_n.bmp",
    "calendar_up_s.bmp",
    "check_no.bmp",  // 80
    "check_yes.bmp",
    "live_audio_n.bmp",
    "live_audio_s.bmp",
    "live_audio_s2.bmp",
    "live_ptz_n.bmp",
    "live_ptz_s.bmp",
    "live_ptz_s2.bmp",
    "live_rec_e_8.bmp",
    "live_rec_n_8.bmp",
    "live_rec_p_8.bmp",  // 90
    "live_rec_s_8.bmp",
    "live_vs_l_8.bmp",
    "live_vs_n_8.bmp",
    "live_vs_c_8.bmp",
    "live_event_alarm.bmp",
    "live_event_motion.bmp",
    "m_arrow_n.bmp",
    "m_arrow_s.bmp",
    "scroll_down.bmp",
    "scroll_up.bmp",  // 100
};

// One rectangle per name, zeroed at the start of each loadbmp2vm call, so a picture that failed to
// load keeps a zero size and draw_cached_bmp skips it.
bmp_rect bmp_cache_rect[BMP_TABLE_SIZE];

namespace {

// Compared with the 0xRRGGBB value bmp_pixel builds; only pixels of exactly this colour are left
// undrawn by draw_bmp.
constexpr uint32_t kMagenta = 0xFF00FF;
// decode needs at least the sum of the two header sizes, 54 bytes, before it reads any
// information-header field.
constexpr size_t kFileHeader = 14;
constexpr size_t kInfoHeader = 40;
// The folder of the pictures and the longest path taken.
constexpr char kFolder[] = "/root/bmp/";
// Longest accepted path, folder included; a longer one is refused before any file is opened.
constexpr size_t kMaxPath = 255;

const char kStars[] = "********************************************************";
static_assert(sizeof kStars == 57, "a line of 56 asterisks");

// Names whose missing file was already reported.
std::mutex s_reported_lock;
// Paths whose open failure was already printed; insert succeeds only for a new path, which limits
// the message to one per name, and entries are never removed.
std::set<std::string> s_reported;

enum class missing { report_once, halt };

// Reads the whole file; false when it cannot be read (not when it is short).
bool read_all(FILE* f, std::vector<uint8_t>* out) {
  // fread returns 0 both at end of file and on error, so ferror below tells the two apart.
  uint8_t buf[16384];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    // No picture the reader takes is larger than its sides allow.
    if (out->size() + n > size_t(BMP_MAX_SIDE) * BMP_MAX_SIDE * 3 + 65536) return false;
    out->insert(out->end(), buf, buf + n);
  }
  return !std::ferror(f);
}

void report_open_failure(const std::string& path) {
  std::fprintf(stderr, "%s\n*** OSG : read_bmp(): BMP File %s Open Failuar!\n%s\n", kStars, path.c_str(), kStars);
}

bmp_image* decode(const uint8_t* p, size_t size, const char* path) {
  // The size test comes first so the two signature bytes are read only from a buffer long enough.
  if (size < 16 || p[0] != 'B' || p[1] != 'M') {
    std::fputs("*** OSG : read_bmp(): BMP File Read Failuar! : BMP header marker\n", stderr);
    return nullptr;
  }
  if (size < kFileHeader + kInfoHeader) return nullptr;
  bmp_info_header h;
  h.size = get_le32(p + 14);
  h.width = int32_t(get_le32(p + 18));
  h.height = int32_t(get_le32(p + 22));
  h.planes = get_le16(p + 26);
  h.bits_per_pixel = get_le16(p + 28);
  h.compression = get_le32(p + 30);
  h.image_size = get_le32(p + 34);
  h.x_resolution = int32_t(get_le32(p + 38));
  h.y_resolution = int32_t(get_le32(p + 42));
  h.colours_used = get_le32(p + 46);
  h.important_colours = get_le32(p + 50);
  const int bits = h.bits_per_pixel;
  const uint32_t data_offset = get_le32(p + 10);
  // Rejects what the row code cannot handle: a zero side, negative (top-down) heights, sides above
  // BMP_MAX_SIDE, other depths and any compression. It also rejects a colour count above 2^bits,
  // which keeps the palette memcpy inside its buffer.
  if (h.size < kInfoHeader || h.width <= 0 || h.height <= 0 || h.width > BMP_MAX_SIDE || h.height > BMP_MAX_SIDE ||
      (bits != 1 && bits != 4 && bits != 8 && bits != 24) || h.compression != 0 ||
      (bits < 24 && h.colours_used > (1u << bits))) {
    std::fprintf(stderr,
                 "*** OSG : read_bmp(): %s: unsupported BMP (header %u, %d x %d, %d bits, compression %u, "
                 "%u colours)\n",
                 path, h.size, h.width, h.height, bits, h.compression, h.colours_used);
    return nullptr;
  }
  const int w = h.width, ht = h.height;
  // File rows are padded to 4 bytes: a 10-pixel 24-bit row is (240 + 31) / 32 * 4 = 32 bytes, and
  // a 10-pixel 4-bit row is (40 + 31) / 32 * 4 = 8 bytes.
  const size_t src_row = ((size_t(w) * bits + 31) / 32) * 4;
  const size_t dst_row = size_t(bmp_row_length(w));
  auto* img = new bmp_image;
  img->header = h;
  if (bits < 24) {
    // The palette always has 2^bits entries, and entries the file does not give stay zero, which
    // is black. A colours_used of 0 means the full table, for example 256 entries (1024 bytes) at
    // 8 bits.
    const size_t entries = size_t(1) << bits;
    const size_t given = h.colours_used ? h.colours_used : entries;
    // The colour table starts right after the information header, whose stored size may exceed 40
    // bytes.
    const size_t at = kFileHeader + size_t(h.size);
    // The test is written as size - at so that it cannot overflow.
    if (at > size || size - at < given * 4) {
      std::fputs("Fail to read Palette.\n", stderr);
      delete img;
      return nullptr;
    }
    img->palette.assign(entries * 4, 0);
    std::memcpy(img->palette.data(), p + at, given * 4);
  }
  // Zero-filled so the padding at the end of each output row is defined.
  img->pixels.assign(dst_row * size_t(ht), 0);
  for (int r = 0; r < ht; ++r) {
    const size_t at = size_t(data_offset) + size_t(r) * src_row;
    // A data offset or row start past the end, or a row cut short, drops the whole picture.
    if (data_offset > size || at > size || size - at < src_row) {
      if (bits == 24)
        std::fprintf(stderr, "Fail to read bits data.(%d/%d)\n", r, ht);
      else
        std::fputs("Fail to read bmp data.\n", stderr);
      delete img;
      return nullptr;
    }
    const uint8_t* src = p + at;
    uint8_t* dst = img->pixels.data() + size_t(r) * dst_row;
    if (bits == 24) {
      // Only w * 3 bytes are copied, so the file's own row padding is not carried over.
      std::memcpy(dst, src, size_t(w) * 3);
      continue;
    }
    // The leftmost pixel sits in the high bits. For 4 bits, per_byte is 2: column 2 reads byte 1
    // with shift 4, the high nibble, and column 3 reads the same byte with shift 0.
    const int per_byte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    for (int c = 0; c < w; ++c) {
      const uint8_t byte = src[c / per_byte];
      const int shift = 8 - bits * (c % per_byte + 1);
      const unsigned index = (byte >> shift) & mask;
      // Takes the entry's blue, green and red and drops its fourth byte.
      std::memcpy(dst + c * 3, img->palette.data() + index * 4, 3);
    }
  }
  return img;
}

bmp_image* read_bmp_as(const char* name, missing policy) {
  const std::string path = std::string(kFolder) + (name ? name : "");
  if (!name || path.size() > kMaxPath) {
    std::fprintf(stderr, "*** OSG : read_bmp(): bad picture name\n");
    return nullptr;
  }
  plat_file f(plat_fopen(path.c_str(), "rbe"));
  if (!f) {
    // Under the halt policy the failure is printed every time, not once per name.
    if (policy == missing::halt) {
      report_open_failure(path);
      HALT(HALT_PICTURE_MISSING, nullptr);
    }
    // The lock makes the once-only check and the insert one step across drawing threads.
    std::lock_guard<std::mutex> g(s_reported_lock);
    if (s_reported.insert(path).second) report_open_failure(path);
    return nullptr;
  }
  std::vector<uint8_t> data;
  if (!read_all(f.get(), &data)) {
    std::fprintf(stderr, "*** OSG : read_bmp(): %s: cannot be read\n", path.c_str());
    return nullptr;
  }
  return decode(data.data(), data.size(), path.c_str());
}

// Copies one row of a picture into the cache: the whole row, or for a wide
// picture the middle `width` pixels.
void copy_row(uint8_t* dst, const uint8_t* src, int image_width, int width) {
  // For a picture no wider than the cache, skip is 0. An 800-pixel picture kept at 720 pixels
  // skips 40 pixels (120 bytes) on the left.
  const int skip = (image_width - width) / 2;
  std::memcpy(dst, src + size_t(skip) * 3, size_t(width) * 3);
}

}  // namespace

bmp_image* bmp_decode(const uint8_t* data, size_t size, const char* name) {
  return decode(data, size, name ? name : "");
}

bmp_image* read_bmp(const char* name) { return read_bmp_as(name, missing::report_once); }
bmp_image* read_bmp_required(const char* name) { return read_bmp_as(name, missing::halt); }

void bmp_get_size(int* width, int* height, const bmp_image* image) {
  if (!image) return;
  if (width) *width = image->header.width;
  if (height) *height = image->header.height;
}

void bmp_free(bmp_image* image) { delete image; }

// Coordinates outside the picture give 0. Row h - 1 - y turns the top-down y into the stored
// bottom-first row, and the blue, green, red bytes are reassembled as 0xRRGGBB.
uint32_t bmp_pixel(const bmp_image* image, int x, int y) {
  const int w = image->header.width, h = image->header.height;
  if (x < 0 || y < 0 || x >= w || y >= h) return 0;
  const uint8_t* px = image->pixels.data() + size_t(h - 1 - y) * bmp_row_length(w) + size_t(x) * 3;
  return uint32_t(px[2]) << 16 | uint32_t(px[1]) << 8 | px[0];
}

void draw_bmp(int x, int y, const bmp_image* image) {
  if (!image) return;
  const int w = image->header.width, h = image->header.height;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      const uint32_t colour = bmp_pixel(image, c, r);
      if (colour != kMagenta) osg_put_pixel(x + c, y + r, colour);
    }
}

// Uses the report-once policy, so a missing file draws nothing and is reported only the first
// time.
void draw_bmp_file(int x, int y, const char* name) {
  bmp_image* image = read_bmp(name);
  draw_bmp(x, y, image);
  bmp_free(image);
}

// Packs pictures left to right in shelves. When a picture does not fit in the remaining width, x
// returns to 0 and y moves down by the tallest picture of the closed shelf. With a usable width of
// 700, widths 300, 300 and 200 put the third picture at x 0 on the next shelf.
int loadbmp2vm(const char* const* names, int count) {
  if (count > BMP_TABLE_SIZE) count = BMP_TABLE_SIZE;
  std::memset(bmp_cache_rect, 0, sizeof bmp_cache_rect);
  const int usable = osg_usable_width();
  const size_t pitch = size_t(osg_screen_width()) * size_t(osg_bytes_per_pixel());
  uint8_t* memory = osg_video_memory();
  const size_t area = osg_area_offset(OSG_AREA_BITMAPS);
  int x = 0, y = 0, shelf = 0, loaded = 0;
  for (int i = 0; i < count; ++i) {
    // A missing file halts inside this call. A file that opens but does not decode gives null, is
    // skipped, keeps a zero rectangle and is not counted.
    bmp_image* image = read_bmp_required(names[i]);
    if (!image) continue;
    const int w = image->header.width, h = image->header.height;
    const bool wide = w > usable;
    if (wide) std::printf("### BMP(%s) : width(%d), height(%d)\n", names[i], w, h);
    // A wide picture always starts a fresh shelf, and because x then becomes the full usable
    // width, the next picture starts one too.
    if (x + w > usable || (wide && x > 0)) {
      x = 0;
      y += shelf;
      shelf = 0;
    }
    if (y + h > BMP_CACHE_LINES) {
      std::fprintf(stderr, "%s:%d: %s: Assertion `(y+height)<480' failed.\n", "mid_osg_bmp.cpp", __LINE__, __func__);
      std::abort();
    }
    const int rw = wide ? usable : w;
    // Without video memory no rows are copied, but the rectangle is still recorded.
    for (int r = 0; r < h && memory; ++r) {
      const size_t at = area + size_t(y + r) * pitch + size_t(x) * 3;
      if (at + size_t(rw) * 3 > KIT_VIDEO_MEMORY) HALT(HALT_BITMAP_TABLE, "count==0");
      // Reading source row h - 1 - r stores each picture top row first in the cache.
      copy_row(memory + at, image->pixels.data() + size_t(h - 1 - r) * bmp_row_length(w), w, rw);
    }
    // The recorded width is the kept width, so a wide picture is cached and later drawn at the
    // usable width.
    bmp_cache_rect[i] = bmp_rect{x, y, rw, h};
    x += rw;
    if (h > shelf) shelf = h;
    ++loaded;
    bmp_free(image);
  }
  return loaded;
}

// A plain engine copy, so magenta pixels are drawn too; the call returns only once the engine is
// idle.
void draw_cached_bmp(int x, int y, int number) {
  if (number < 0 || number >= BMP_TABLE_SIZE) return;
  const bmp_rect& r = bmp_cache_rect[number];
  if (r.width <= 0 || r.height <= 0) return;
  osg_copy_rect(OSG_AREA_BITMAPS, r.x, r.y, r.width, r.height, OSG_AREA_OSD, x, y);
  osg_wait_idle();
}

void cached_bmp_size(int* width, int* height, int number) {
  const bool known = number >= 0 && number < BMP_TABLE_SIZE;
  if (width) *width = known ? bmp_cache_rect[number].width : 0;
  if (height) *height = known ? bmp_cache_rect[number].height : 0;
}
