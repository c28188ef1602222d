#include "mid_osg_draw.h"
#include "mid_osg_draw_testing.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#include "mid_osg_tvia.h"
#include "mid_util_halt.h"
#include "plat_clock.h"
#include "plat_display.h"

namespace {

// Save stack: entries lie in area 4 at x = 0, each right below the one before.
struct osg_save_entry {
  int32_t x, y, width, height;
};
struct osg_save_stack {
  int i;  // entries in use
  osg_save_entry entry[MAX_BACKUP];
};
osg_save_stack s_stack;

std::atomic<void*> s_popup{nullptr};
std::atomic<int> s_menu_mode{0};
std::atomic<int> s_osd_off{0};
// Drawing requests that reached past the screen's edge (cut to it).
std::atomic<uint64_t> s_clipped{0};

// Poll step of the popup slot and the settle time of the OSD switches.
constexpr unsigned kPopupPollMs = 10;
constexpr unsigned kOsdSettleMs = 100;

// Whether a non-empty request on (x, y, width, height) reaches past the
// screen (the caller cuts it to the screen).
bool reaches_out(int x, int y, int width, int height) {
  if (width <= 0 || height <= 0) return false;
  return x < 0 || y < 0 || x + width > osg_screen_width() || y + height > osg_screen_height();
}
void note_reach(int x, int y, int width, int height) {
  if (reaches_out(x, y, width, height)) ++s_clipped;
}

// Clips the span [*a, *a + *n) to [0, end).
void clip_span(int* a, int* n, int end) {
  if (*a < 0) {
    *n += *a;
    *a = 0;
  }
  *n = std::min(*n, end - *a);
  if (*n < 0) *n = 0;
}

// Clips one axis of a copy between two frames of the same size, keeping
// source and destination in step.
void clip_copy_axis(int* s, int* d, int* n, int end) {
  const int cut = std::max(0, std::max(-*s, -*d));
  *s += cut;
  *d += cut;
  *n -= cut;
  *n = std::min(*n, std::min(end - *s, end - *d));
  if (*n < 0) *n = 0;
}

// Clips the line (x0, y0)-(x1, y1) to [0, w) × [0, h) (Liang-Barsky); false
// when nothing of it is on the surface.
bool clip_line(int* x0, int* y0, int* x1, int* y1, int w, int h) {
  if (w <= 0 || h <= 0) return false;
  const double dx = *x1 - *x0, dy = *y1 - *y0;
  double t0 = 0, t1 = 1;
  auto edge = [&](double p, double q) {
    if (p == 0) return q >= 0;
    const double r = q / p;
    if (p < 0) {
      if (r > t1) return false;
      t0 = std::max(t0, r);
    } else {
      if (r < t0) return false;
      t1 = std::min(t1, r);
    }
    return true;
  };
  if (!edge(-dx, *x0) || !edge(dx, w - 1 - *x0) || !edge(-dy, *y0) || !edge(dy, h - 1 - *y0)) return false;
  const int ax = *x0, ay = *y0;
  auto fit = [](double v, int end) { return std::min(std::max(static_cast<int>(std::lround(v)), 0), end - 1); };
  *x0 = fit(ax + t0 * dx, w);
  *y0 = fit(ay + t0 * dy, h);
  *x1 = fit(ax + t1 * dx, w);
  *y1 = fit(ay + t1 * dy, h);
  return true;
}

void set_key(plat_display_kit& kit, uint8_t v) { kit.osd_color_key(0, v, v, v); }

}  // namespace

uint64_t osg_clipped_requests() { return s_clipped.load(); }

void osg_draw_init() {
  s_stack = osg_save_stack{};
  s_menu_mode.store(0);
  s_osd_off.store(0);
}

void osg_fill_rect(int x, int y, int width, int height, uint32_t colour, int wait) {
  note_reach(x, y, width, height);
  clip_span(&x, &width, osg_screen_width());
  clip_span(&y, &height, osg_screen_height());
  auto kit = plat_display();
  if (width > 0 && height > 0)
    kit->engine_fill(osg_make_surface(osg_area_offset(OSG_AREA_OSD)), x, y, width, height, colour);
  if (wait) kit->engine_wait_idle();
}

void osg_draw_frame(int x, int y, int width, int height, int thickness, uint32_t colour) {
  osg_fill_rect(x, y, width, thickness, colour, 0);
  osg_fill_rect(x, y + height - thickness, width, thickness, colour, 0);
  osg_fill_rect(x, y, thickness, height, colour, 0);
  osg_fill_rect(x + width - thickness, y, thickness, height, colour, 1);
}

void osg_draw_frame_corners(int x0, int y0, int x1, int y1, int thickness, uint32_t colour) {
  const int width = x1 - x0 + 1, height = y1 - y0 + 1;
  osg_fill_rect(x0, y0, width, thickness, colour, 0);
  osg_fill_rect(x0, y1 - thickness + 1, width, thickness, colour, 0);
  osg_fill_rect(x0, y0, thickness, height, colour, 0);
  osg_fill_rect(x1 - thickness + 1, y0, thickness, height, colour, 1);
}

void osg_draw_line(int x, int y, int dx, int dy, uint32_t colour) {
  int x0 = x, y0 = y;
  int x1 = dx > 0 ? x + dx - 1 : x;
  int y1 = dy > 0 ? y + dy - 1 : y;
  note_reach(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
  if (!clip_line(&x0, &y0, &x1, &y1, osg_screen_width(), osg_screen_height())) return;
  plat_display()->engine_line(osg_make_surface(osg_area_offset(OSG_AREA_OSD)), x0, y0, x1, y1, colour, KIT_ROP_SRCCOPY);
}

void osg_wait_idle() { plat_display()->engine_wait_idle(); }

void osg_put_pixel(int x, int y, uint32_t colour) {
  if (x < 0 || y < 0 || x >= osg_screen_width() || y >= osg_screen_height()) {
    ++s_clipped;
    return;
  }
  plat_display()->put_pixel(x, y, colour);
}

void osg_copy_rect(int src_area, int sx, int sy, int width, int height, int dst_area, int dx, int dy) {
  if (reaches_out(sx, sy, width, height) || reaches_out(dx, dy, width, height)) ++s_clipped;
  clip_copy_axis(&sx, &dx, &width, osg_screen_width());
  clip_copy_axis(&sy, &dy, &height, osg_screen_height());
  if (width <= 0 || height <= 0) return;
  plat_display()->engine_copy(osg_make_surface(osg_area_offset(src_area)), sx, sy, width, height,
                              osg_make_surface(osg_area_offset(dst_area)), dx, dy, KIT_ROP_SRCCOPY);
}

void osg_clear_screen() {
  // Every page change clears the screen: a popup thread that never lets the
  // slot go, or an engine that never finishes the fill, must not stop the
  // screens for ever.  Both waits are bounded, and a time-out is traced.
  constexpr unsigned kPopupWaitMs = 3000;  // far longer than a popup takes to draw
  constexpr int kEngineIdlePolls = 100;    // 1 ms polls, as the capture port's wait
  unsigned waited = 0;
  while (s_popup.load() != nullptr && waited < kPopupWaitMs) {
    plat_msleep(kPopupPollMs);
    waited += kPopupPollMs;
  }
  if (void* p = s_popup.load())
    std::fprintf(stderr, "osg_clear_screen: the popup (%p) still draws after %u ms, the screen is cleared\n", p,
                 waited);
  osg_fill_rect(0, 0, osg_screen_width(), osg_screen_height(), OSG_BACKGROUND, 0);
  if (plat_display()->engine_wait_idle_polls(kEngineIdlePolls) != 0)
    std::fprintf(stderr, "osg_clear_screen: the 2D engine is still busy after %d ms\n", kEngineIdlePolls);
}

void osg_register_popup(void* popup) {
  void* old = s_popup.exchange(popup);
  if (old) std::fprintf(stderr, "another pointer registered before(%p)!\n", old);
}

void osg_unregister_popup() {
  if (!s_popup.exchange(nullptr)) std::fprintf(stderr, "there is no registered global popup before!\n");
}

void osg_set_menu_mode(int on) {
  on = on ? 1 : 0;
  if (s_menu_mode.exchange(on) == on) return;
  auto kit = plat_display();
  set_key(*kit, on ? OSG_KEY_MENU : OSG_KEY_LIVE);
  kit->osd_window_enable(1, on);
}

bool osg_is_menu_mode() { return s_menu_mode.load() != 0; }

void osg_off() {
  s_osd_off.store(1);
  set_key(*plat_display(), OSG_KEY_OFF);
  osg_fill_rect(0, 0, osg_screen_width(), osg_screen_height(), OSG_BLACK, 1);
  plat_msleep(kOsdSettleMs);
}

void osg_on() {
  plat_msleep(kOsdSettleMs);
  osg_clear_screen();
  set_key(*plat_display(), OSG_KEY_LIVE);
  s_osd_off.store(0);
}

bool osg_is_off() { return s_osd_off.load() != 0; }

void osg_push_region(int x, int y, int width, int height) {
  if (s_stack.i >= MAX_BACKUP) HALT(HALT_SAVE_STACK_FULL, "stack.i < MAX_BACKUP");
  // A negative size saves nothing and takes no room.
  width = std::max(width, 0);
  height = std::max(height, 0);
  const int dy = s_stack.i == 0 ? 0 : s_stack.entry[s_stack.i - 1].y + s_stack.entry[s_stack.i - 1].height;
  const kit_surface dst = osg_make_surface(osg_area_offset(OSG_AREA_SAVE));
  if (dy + height > static_cast<int>(dst.dwHeight)) HALT(HALT_SAVE_STACK_FULL, "(dy+height) <= surfDst.dwHeight");
  s_stack.entry[s_stack.i++] = osg_save_entry{0, dy, width, height};
  osg_copy_rect(OSG_AREA_OSD, x, y, width, height, OSG_AREA_SAVE, 0, dy);
  osg_wait_idle();
}

void osg_pop_region(int x, int y) {
  if (s_stack.i <= 0) HALT(HALT_SAVE_STACK_EMPTY, "stack.i > 0");
  const osg_save_entry e = s_stack.entry[--s_stack.i];
  osg_copy_rect(OSG_AREA_SAVE, e.x, e.y, e.width, e.height, OSG_AREA_OSD, x, y);
  osg_wait_idle();
}

int osg_save_depth() { return s_stack.i; }
