/*
 * Reads a BMP picture into a heap record of bottom-row-first 24-bit blue, green, red rows and
 * draws it onto a splash_screen. read_bmp_stream checks the "BM" signature and parses the 40-byte
 * info header at byte 14. It refuses bad sides and depths, then hands 24-bit pictures to
 * read_true_colour and 1-, 4- and 8-bit ones to read_palette_picture. Both readers take pixel data
 * from byte 54 onward (past the palette when there is one) and build the record through
 * new_record. free_bmp_image releases a record; show_disk_bmp reads, places, draws and frees one
 * picture.
 */
#include "splash_bmp.h"

#include <cstdlib>
#include <cstring>

#include "plat_endian.h"
#include "plat_fs.h"

namespace {

constexpr int kBottomMargin = 50;  // pixels between the picture and the screen's bottom edge

bool depth_supported(int bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 24; }

// Offsets follow the info header's file order: b points at the 40 bytes read from byte 14, so b +
// 4 is the width.
void parse_info(const uint8_t* b, splash_bmp_info* info) {
  info->size = get_le32(b + 0);
  info->width = static_cast<int32_t>(get_le32(b + 4));
  info->height = static_cast<int32_t>(get_le32(b + 8));
  info->planes = static_cast<uint16_t>(get_le16(b + 12));
  info->bit_count = static_cast<uint16_t>(get_le16(b + 14));
  info->compression = get_le32(b + 16);
  info->size_image = get_le32(b + 20);
  info->x_pels_per_meter = static_cast<int32_t>(get_le32(b + 24));
  info->y_pels_per_meter = static_cast<int32_t>(get_le32(b + 28));
  info->clr_used = get_le32(b + 32);
  info->clr_important = get_le32(b + 36);
}

// Both blocks come zeroed from calloc, so a palette picture cut short keeps black rows. A zero
// size still asks for one byte, so pixels is never null on success. The palette stays null until
// the palette reader sets it.
splash_bmp* new_record(const splash_bmp_info& info, size_t pixel_bytes) {
  auto* img = static_cast<splash_bmp*>(std::calloc(1, sizeof(splash_bmp)));
  if (!img) return nullptr;
  img->info = info;
  img->stride = splash_bmp_row_bytes(info.width, 24);
  img->bytes = pixel_bytes;
  img->pixels = static_cast<uint8_t*>(std::calloc(pixel_bytes ? pixel_bytes : 1, 1));
  if (!img->pixels) {
    std::free(img);
    return nullptr;
  }
  return img;
}

// 24 bits: the file's rows as they stand, image-size bytes of them.
splash_bmp* read_true_colour(FILE* f, const splash_bmp_info& info) {
  // Whole rows of the record, e.g. width 3: 9 bytes rounded up to 12, times height. Reading starts
  // where the stream stands, byte 54 after the info header, so no seek is needed.
  const size_t rows = size_t(splash_bmp_row_bytes(info.width, 24)) * size_t(info.height);
  // A larger image size is accepted, but only the rows are read.
  if (info.size_image == 0 || info.size_image < rows) {
    std::fprintf(stderr, "Image size %u does not hold %d rows of %d pixels.\n", info.size_image, info.height,
                 info.width);
    return nullptr;
  }
  splash_bmp* img = new_record(info, rows);
  if (!img) {
    std::fprintf(stderr, "memory allocation (%d Bytes) fail.\n", static_cast<int>(rows));
    return nullptr;
  }
  if (std::fread(img->pixels, 1, rows, f) != rows) {
    std::fputs("Fail to read bits data.\n", stderr);
    free_bmp_image(img);
    return nullptr;
  }
  return img;
}

// 1, 4 and 8 bits: each row unpacked through the palette, bits taken from
// the most significant end of each byte.
splash_bmp* read_palette_picture(FILE* f, const splash_bmp_info& info) {
  const int bits = info.bit_count;
  // The palette is taken as full, 2^bits entries of 4 bytes read right after the info header: 8
  // bits give 256 entries, 1024 bytes.
  const uint32_t entries = 1u << bits;
  const size_t palette_bytes = size_t(entries) * 4;
  auto* palette = static_cast<uint8_t*>(std::malloc(palette_bytes));
  if (!palette) {
    std::fprintf(stderr, "memory allocation (%d Bytes) fail.\n", static_cast<int>(palette_bytes));
    return nullptr;
  }
  if (std::fread(palette, 1, palette_bytes, f) != palette_bytes) {
    std::fputs("Fail to read BITMAPINFOHEADER.\n", stderr);
    std::free(palette);
    return nullptr;
  }
  const uint32_t out_stride = splash_bmp_row_bytes(info.width, 24);
  const size_t bytes = size_t(out_stride) * size_t(info.height);
  splash_bmp* img = new_record(info, bytes);
  if (!img) {
    std::fprintf(stderr, "memory allocation (%d Bytes) fail.\n", static_cast<int>(bytes));
    std::free(palette);
    return nullptr;
  }
  img->palette = palette;
  const uint32_t src_stride = splash_bmp_row_bytes(info.width, bits);
  const unsigned mask = (1u << bits) - 1;
  for (int32_t r = 0; r < info.height; ++r) {
    // Each source row is sought afresh past the palette; at 8 bits and width 10, row r starts at
    // 54 + 1024 + r * 12.
    const long at = SPLASH_BMP_DATA_AT + long(palette_bytes) + long(r) * long(src_stride);
    if (std::fseek(f, at, SEEK_SET) != 0) {
      std::fputs("Fail to read bmp data.\n", stderr);
      // The record is returned as filled so far; it now owns the palette, so the palette is not
      // freed here.
      return img;
    }
    int left = 0;  // bits of `byte` not used yet
    unsigned byte = 0;
    uint8_t* out = img->pixels + size_t(r) * out_stride;
    for (int32_t x = 0; x < info.width; ++x) {
      if (left == 0) {
        const int c = std::fgetc(f);
        if (c == EOF) {
          std::fputs("Fail to read bmp data.\n", stderr);
          return img;
        }
        byte = static_cast<unsigned>(c);
        left = 8;
      }
      // Pixels come from the high bits down: at 4 bits, byte 0xAB gives index 0xA (left 4) and
      // then 0xB (left 0).
      left -= bits;
      const uint8_t* e = palette + 4 * ((byte >> left) & mask);
      out[3 * x] = e[0];
      out[3 * x + 1] = e[1];
      out[3 * x + 2] = e[2];
    }
  }
  return img;
}

}  // namespace

uint32_t splash_bmp_row_bytes(int32_t width, int bits) {
  // A width of 0 or less counts as 0. Width 5 at 4 bits is 20 bits, 3 bytes, rounded up to 4.
  const uint64_t row_bits = uint64_t(width > 0 ? width : 0) * uint64_t(bits);
  return static_cast<uint32_t>(((row_bits + 7) / 8 + 3) / 4 * 4);
}

splash_bmp* read_bmp_stream(FILE* f, const char* name) {
  uint8_t head[16];
  if (std::fread(head, 1, sizeof head, f) != sizeof head) {
    std::fputs("Fail to read BITMAPFILEHEADER.\n", stderr);
    return nullptr;
  }
  if (head[0] != 'B' || head[1] != 'M') {
    std::fprintf(stderr, "\"%s\" file is not bitmap format.\n", name);
    return nullptr;
  }
  if (std::fseek(f, SPLASH_BMP_INFO_AT, SEEK_SET) != 0) {
    std::fputs("Fail to seek.\n", stderr);
    return nullptr;
  }
  uint8_t raw[SPLASH_BMP_INFO_SIZE];
  if (std::fread(raw, 1, sizeof raw, f) != sizeof raw) {
    std::fputs("Fail to read BITMAPINFOHEADER.\n", stderr);
    return nullptr;
  }
  splash_bmp_info info;
  parse_info(raw, &info);
  // A negative height is refused along with the rest.
  if (info.width < 1 || info.height < 1 || info.width > SPLASH_BMP_MAX_SIDE || info.height > SPLASH_BMP_MAX_SIDE) {
    std::fprintf(stderr, "\"%s\": a picture of %d x %d pixels is not drawn.\n", name, info.width, info.height);
    return nullptr;
  }
  if (!depth_supported(info.bit_count)) {
    std::fprintf(stderr, "\"%s\": %u bits per pixel are not drawn.\n", name, info.bit_count);
    return nullptr;
  }
  return info.bit_count == 24 ? read_true_colour(f, info) : read_palette_picture(f, info);
}

splash_bmp* read_bmp_file(const char* path) {
  plat_file f(plat_fopen(path, "rb"));
  if (!f) {
    std::fprintf(stderr, "Can't open %s file.\n", path);
    return nullptr;
  }
  return read_bmp_stream(f.get(), path);
}

void free_bmp_image(splash_bmp* img) {
  if (!img) return;
  std::free(img->palette);
  std::free(img->pixels);
  std::free(img);
}

void draw_bmp_image(splash_screen& screen, int x0, int y0, const splash_bmp* img) {
  if (!img) return;
  const int w = img->info.width, h = img->info.height;
  const int sw = screen.width(), sh = screen.height();
  for (int i = 0; i < h; ++i) {
    const int y = y0 + i;
    // Rows and columns off the screen are skipped one by one, so a picture larger than the screen
    // is cropped rather than refused.
    if (y < 0 || y >= sh) continue;
    const uint8_t* row = img->pixels + size_t(h - 1 - i) * img->stride;
    for (int x = 0; x < w; ++x) {
      const int sx = x0 + x;
      if (sx < 0 || sx >= sw) continue;
      const uint8_t* p = row + 3 * size_t(x);
      // Record bytes run blue, green, red and are packed as 0xRRGGBB: bytes 10 20 30 give
      // 0x302010.
      screen.put_pixel(sx, y, uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
    }
  }
}

int show_disk_bmp(splash_screen& screen, const char* path) {
  splash_bmp* img = read_bmp_file(path);
  if (!img) return 0;
  // A 400 x 300 picture on a 1920 x 1080 screen lands at x0 = 760, y0 = 730. A picture taller than
  // height - 50 gets a negative y0, and its top rows are skipped.
  const int x0 = (screen.width() - img->info.width) / 2;
  const int y0 = screen.height() - (img->info.height + kBottomMargin);
  std::fprintf(stderr, "DISK BMP : x = %d, y = %d\n", x0, y0);
  draw_bmp_image(screen, x0, y0, img);
  free_bmp_image(img);
  return 1;
}
