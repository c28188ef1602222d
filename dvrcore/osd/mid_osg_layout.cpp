/*
 * Computes where per-tile text, logos and border outlines go for each display mode, screen width,
 * video standard and monitor output, and formats the shown date and time. Anchor tables are chosen
 * by screen width. The 720-wide ones are picked by standard and shifted when the output is not
 * VGA. get_tile_osd_pos indexes the tables by the mode's anchor kind and the tile number.
 * draw_split_borders outlines either the live view or each cell of a playback grid. The logo is
 * loaded once, on first use, and kept for the life of the program.
 */
#include "mid_osg_layout.h"

#include <locale.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "main_display_mode.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "mid_osg_bmp.h"
#include "mid_osg_draw.h"
#include "mid_osg_tvia.h"

namespace {

// Anchor tables of one screen kind.
struct anchor_table {
  // Left x of each column and top y of each row; the 3 x 3 rows also give the cell height used to
  // centre the logo.
  int x4[4], y4[4];  // columns and rows of a 4 x 4 grid
  int x3[3], y3[3];  // of a 3 x 3 grid
  int xp;            // picture-in-picture x
  int yp[5];         // picture-in-picture y by position
};

// 720-wide tables before the VGA adjustment: d is added to the left column,
// e taken from the bottom row.
constexpr anchor_table k720Ntsc = {{26, 203, 377, 554},      {66, 186, 306, 424}, {26, 262, 494}, {106, 266, 424}, 438,
                                   {380, 320, 260, 200, 140}};
constexpr anchor_table k720Pal = {{26, 203, 377, 554},      {90, 230, 370, 510}, {26, 262, 494}, {138, 322, 510}, 438,
                                  {472, 400, 328, 256, 184}};
constexpr anchor_table k800 = {{21, 219, 419, 618},      {103, 256, 410, 548}, {21, 287, 550}, {154, 359, 548}, 487,
                               {510, 433, 356, 280, 203}};
constexpr anchor_table k640 = {{33, 190, 346, 503},      {74, 194, 314, 431}, {33, 243, 449}, {114, 274, 431}, 400,
                               {394, 334, 274, 214, 154}};

// Read on every call, so a change of output or standard takes effect at the next layout query.
bool vga_out() { return getconf_monitoring_ptr()->monitor_out == 1; }
bool pal() { return getstat_video_std() != 0; }

// Returned by value, so the shifts below never change the constants. Any width other than 800 and
// 640 takes the 720 tables. For example, NTSC with a non-VGA output moves x4[0] from 26 to 51 and
// y4[3] from 424 to 414.
anchor_table tables() {
  const int w = osg_screen_width();
  if (w == 800) return k800;
  if (w == 640) return k640;
  anchor_table t = pal() ? k720Pal : k720Ntsc;
  const int d = vga_out() ? 0 : 25, e = vga_out() ? 0 : 10;
  t.x4[0] += d;
  t.x3[0] += d;
  t.y4[3] -= e;
  t.y3[2] -= e;
  return t;
}

// Atomic so that live_logo can return a loaded logo without taking the lock.
std::atomic<bmp_image*> s_logo{nullptr};
std::mutex s_logo_lock;

// Tile borders of a playback split: column and row boundaries.
struct grid {
  int nx, ny;
  int x[5], y[5];
};

// Kinds 0, 1 and 2 give 2 x 2, 3 x 3 and 4 x 4 splits, and any other kind gives one cell. Only the
// first nx + 1 and ny + 1 entries of x and y are used.
grid playback_grid(int kind) {
  const int w = osg_screen_width();
  const bool p = pal();
  switch (kind) {
    case 0:
      if (w == 800) return {2, 2, {0, 394, 792}, {6, 311, 598}};
      if (w == 640) return p ? grid{2, 2, {11, 321, 634}, {4, 244, 478}} : grid{2, 2, {11, 321, 634}, {8, 248, 478}};
      return p ? grid{2, 2, {8, 355, 706}, {0, 288, 560}} : grid{2, 2, {5, 353, 705}, {0, 240, 475}};
    case 1:
      if (w == 800) return {3, 3, {17, 271, 525, 780}, {4, 209, 414, 598}};
      if (w == 640)
        return p ? grid{3, 3, {26, 225, 424, 624}, {5, 164, 324, 478}}
                 : grid{3, 3, {26, 225, 424, 624}, {8, 168, 328, 478}};
      return p ? grid{3, 3, {23, 247, 471, 695}, {0, 192, 384, 560}}
               : grid{3, 3, {21, 245, 469, 693}, {0, 160, 320, 475}};
    case 2:
      if (w == 800) return {4, 4, {0, 194, 393, 593, 793}, {20, 163, 306, 450, 593}};
      if (w == 640)
        return p ? grid{4, 4, {12, 165, 321, 478, 634}, {15, 134, 254, 374, 478}}
                 : grid{4, 4, {12, 165, 321, 478, 634}, {20, 132, 244, 356, 468}};
      return p ? grid{4, 4, {6, 179, 355, 531, 705}, {0, 140, 284, 428, 557}}
               : grid{4, 4, {6, 177, 353, 529, 705}, {12, 124, 236, 348, 459}};
    default:
      if (w == 800) return {1, 1, {0, 795}, {0, 598}};
      if (w == 640) {
        if (kind == 3) return p ? grid{1, 1, {12, 633}, {5, 478}} : grid{1, 1, {12, 633}, {8, 478}};
        return {1, 1, {12, 636}, {4, 478}};
      }
      if (p) return {1, 1, {8, vga_out() ? 709 : 707}, {kind == 4 ? 4 : 0, 559}};
      return {1, 1, {6, 709}, {0, 474}};
  }
}

constexpr uint32_t kBorder = 0x777777;
constexpr int kBorderThickness = 2;

// Live outline corners by screen, standard and layout.
void live_outline(int mode) {
  const int w = osg_screen_width();
  const bool p = pal();
  int x0, y0, x1, y1;
  if (w == 800) {
    x0 = p ? 3 : 0, y0 = 0, x1 = p ? 799 : 797, y1 = 599;
  } else if (w == 640) {
    x0 = 12, y0 = 4, x1 = mode == DISPLAY_2 ? 636 : 639, y1 = 479;
  } else if (p) {
    x0 = 5, y0 = mode == DISPLAY_2 ? 4 : 0, x1 = 708, y1 = 561;
  } else {
    x0 = 5, y0 = 0, x1 = 710, y1 = 475;
  }
  // Corners are inclusive and the outline grows inward by its thickness; the mode changes the
  // corners only for DISPLAY_2 on 640-wide and PAL 720-wide screens.
  osg_draw_frame_corners(x0, y0, x1, y1, kBorderThickness, kBorder);
}

// Indexed by the format choice: dates as year-month-day, day-month-year or month-day-year, and
// times as 24-hour or 12-hour with AM/PM.
const char* const kDateFormats[3] = {"%Y-%m-%d", "%d-%m-%Y", "%m-%d-%Y"};
const char* const kTimeFormats[2] = {"%H:%M:%S", "%I:%M:%S %p"};

// The "C" locale, so that %p reads AM/PM whatever the program's locale.
locale_t c_locale() {
  // Created once, on the first call; if newlocale fails the result is null and format_into falls
  // back to the program's locale.
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

// out must hold DATE_TIME_TEXT bytes; when strftime returns 0 the text is left empty rather than
// undefined.
void format_into(char* out, const char* fmt, const struct tm& tm) {
  if (!out) return;
  out[0] = 0;
  const locale_t loc = c_locale();
  if (loc != static_cast<locale_t>(nullptr)) {
    if (strftime_l(out, DATE_TIME_TEXT, fmt, &tm, loc) == 0) out[0] = 0;
  } else if (std::strftime(out, DATE_TIME_TEXT, fmt, &tm) == 0) {
    out[0] = 0;
  }
}

}  // namespace

// Returns -1 for an unknown mode, a tile outside the mode's count, or a picture-in-picture
// position out of range, and 0 otherwise. Each output is written only when non-null, and the logo
// outputs only when both are given and the mode shows a logo. An anchor kind not listed here
// leaves (0, 0) with the large width.
int get_tile_osd_pos(int mode, int t, int* x, int* y, int* width, int* logo_x, int* logo_y) {
  const display_mode_desc* d = display_mode_get(mode);
  if (!d || t < 0 || t >= d->tiles) return -1;
  const anchor_table a = tables();
  const int w = osg_screen_width();
  int px = 0, py = 0, bw = TILE_BLOCK_LARGE;
  switch (d->anchor) {
    case ANCHOR_FULL:
      px = a.x3[0], py = a.y3[2];
      break;
    case ANCHOR_GRID16:
      px = a.x4[t % 4], py = a.y4[t / 4], bw = TILE_BLOCK_SMALL;
      break;
    case ANCHOR_GRID9:
      px = a.x3[t % 3], py = a.y3[t / 3];
      break;
    case ANCHOR_QUAD:
      // Odd tiles take the right column and tiles 0 and 1 the upper row, so tile 3 sits at (x4[2],
      // y4[3]).
      px = (t & 1) ? a.x4[2] : a.x4[0];
      py = t < 2 ? a.y4[1] : a.y4[3];
      break;
    case ANCHOR_SIX: {
      static const int cx[6] = {0, 2, 2, 0, 1, 2}, cy[6] = {1, 0, 1, 2, 2, 2};
      px = a.x3[cx[t]], py = a.y3[cy[t]];
      break;
    }
    case ANCHOR_SEVEN: {
      static const int cx[7] = {0, 2, 0, 2, 3, 2, 3}, cy[7] = {1, 1, 3, 2, 2, 3, 3};
      // The first three tiles keep the large block width.
      px = a.x4[cx[t]], py = a.y4[cy[t]], bw = t < 3 ? TILE_BLOCK_LARGE : TILE_BLOCK_SMALL;
      break;
    }
    case ANCHOR_EIGHT: {
      static const int cx[8] = {0, 3, 3, 3, 0, 1, 2, 3}, cy[8] = {2, 0, 1, 2, 3, 3, 3, 3};
      px = a.x4[cx[t]], py = a.y4[cy[t]], bw = t == 0 ? TILE_BLOCK_LARGE : TILE_BLOCK_SMALL;
      break;
    }
    case ANCHOR_PIP:
      if (t == 0) {
        px = a.x3[0], py = a.y3[2];
      } else {
        // The inset's position comes from the playback or live state, depending on the operating
        // mode, and selects one of the five yp rows.
        const int p = getstat_op_mode() == OP_MODE_PLAYBACK ? getstat_pb_two_tile_pos() : getstat_two_tile_pos();
        if (p < 0 || p >= STAT_TWO_TILE_POSITIONS) return -1;
        px = a.xp, py = a.yp[p];
      }
      break;
    case ANCHOR_PB_GRID9:
      px = a.x3[t % 3], py = a.y3[t / 3];
      // 640-wide screens shift the three columns by 10, 0 and -5; other screens shift only the
      // left column, by 20, and only with VGA output.
      if (w == 640) {
        static const int dx[3] = {10, 0, -5};
        px += dx[t % 3];
      } else if (t % 3 == 0 && vga_out()) {
        px += 20;
      }
      break;
    case ANCHOR_PB_GRID16:
      px = a.x4[t % 4], py = a.y4[t / 4], bw = TILE_BLOCK_SMALL;
      if (w == 640) {
        static const int dy[4] = {0, 0, -2, -13};
        py += dy[t / 4] + (pal() ? 13 : 0);
      } else if (!pal()) {
        // Taken by every non-PAL screen that is not 640 wide, 800 included; with a non-VGA output
        // the left column also moves 10 pixels left.
        static const int dy[4] = {8, 0, -8, -15};
        py += dy[t / 4];
        if (t % 4 == 0 && !vga_out()) px -= 10;
      }
      break;
  }
  if (x) *x = px;
  if (y) *y = py;
  if (width) *width = bw;
  if (logo_x && logo_y && d->logo) {
    int lw = 0, lh = 0;
    bmp_get_size(&lw, &lh, live_logo());
    // The logo is centred in a cell this tall and as wide as the middle column. With the 800 table
    // and a 100-pixel-wide logo, (550 - 287 - 100) / 2 = 81, so logo_x is px + 61.
    const int cell_h = a.y3[1] - a.y3[0];
    *logo_x = px - 20 + (a.x3[2] - a.x3[1] - lw) / 2;
    *logo_y = py + 50 - cell_h + (cell_h - lh) / 2;
  }
  return 0;
}

// Bit t of the mode's mask; a tile outside 0 to 15 is never a playback tile.
bool is_playback_tile(int mode, int t) { return t >= 0 && t < 16 && (display_playback_tile_mask(mode) >> t & 1); }

bool is_short_title_tile(int mode, int t) {
  const display_mode_desc* d = display_mode_get(mode);
  // A short_title_from at or above the tile count means no tile has a short title.
  return d && d->short_title_from < d->tiles && t >= d->short_title_from;
}

void draw_split_borders(int frame, int value) {
  // Frame 1 outlines the live view, with value as the display mode; any other frame draws the
  // playback grid, with value as its kind.
  if (frame == 1) {
    live_outline(value);
    return;
  }
  const grid g = playback_grid(value);
  for (int j = 0; j < g.ny; ++j)
    for (int i = 0; i < g.nx; ++i)
      osg_draw_frame_corners(g.x[i], g.y[j], g.x[i + 1] + 1, g.y[j + 1] + 1, kBorderThickness, kBorder);
}

const bmp_image* live_logo() {
  // Once loaded, the logo is returned without the lock. The lock and the re-check keep two first
  // callers from reading the file twice. A missing file ends the program, and the picture is never
  // freed.
  if (bmp_image* l = s_logo.load()) return l;
  std::lock_guard<std::mutex> g(s_logo_lock);
  if (!s_logo.load()) s_logo = read_bmp_required("logo_torvale.bmp");
  return s_logo.load();
}

void format_date_time(int date_format, int time_format, time_t t, char* date, char* time) {
  struct tm tm;
  std::memset(&tm, 0, sizeof tm);
  // t is rendered as UTC with no time-zone offset; the zeroed tm keeps the fields defined if the
  // conversion fails.
  gmtime_r(&t, &tm);
  // An out-of-range choice falls back to index 0: year-month-day and 24-hour time.
  if (date_format < 0 || date_format > 2) date_format = 0;
  if (time_format < 0 || time_format > 1) time_format = 0;
  format_into(date, kDateFormats[date_format], tm);
  format_into(time, kTimeFormats[time_format], tm);
}
