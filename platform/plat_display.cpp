/*
 * Holds the installed display kit in one locked slot, the missing kit by default, and opens the
 * display through it. Under the missing kit plat_display_open gets no mapping, prints the
 * framebuffer error and calls plat_exit(1). The missing kit's other calls do nothing or return
 * fixed values, such as 0 bits per pixel or a capture that is never ready.
 */
#include "plat_display.h"

#include <cstdio>
#include <mutex>

#include "plat_exit.h"

namespace {
// The kit of a build that has none: nothing can be mapped, so the program
// ends at its first open; every other call does nothing.
class missing_kit : public plat_display_kit {
 public:
  // Resets info to zero width, height and depth before answering with no mapping.
  uint8_t* map_video_memory(kit_screen_info* info) override {
    *info = kit_screen_info{};
    return nullptr;
  }
  int GetBpp() override { return 0; }
  void tviaoutp(uint16_t, uint8_t) override {}
  uint8_t tviainp(uint16_t) override { return 0xFF; }
  void TurnOnOffTVDAC(int) override {}
  void TurnOnOffCRTDAC(int) override {}
  void capture_setup(const kit_capture&) override {}
  void capture_start() override {}
  // -1 is capture_wait's "not ready" answer.
  int capture_wait() override { return -1; }
  void osd_window_rect(int, int, int, int, int) override {}
  void osd_window_enable(int, int) override {}
  void osd_color_key(int, uint8_t, uint8_t, uint8_t) override {}
  void osd_unit_color(int, uint8_t, uint8_t, uint8_t) override {}
  void osd_tv_output(int) override {}
  void video_window(int, const kit_video_window&) override {}
  void tv_scaler(int) override {}
  void engine_setup(const kit_graphics_device&) override {}
  void engine_enable() override {}
  void engine_fill(const kit_surface&, int, int, int, int, uint32_t) override {}
  void engine_copy(const kit_surface&, int, int, int, int, const kit_surface&, int, int, int) override {}
  void engine_line(const kit_surface&, int, int, int, int, uint32_t, int) override {}
  void engine_wait_idle() override {}
  void put_pixel(int, int, uint32_t) override {}
  void fill_rect(int, int, int, int, uint32_t) override {}
};

std::mutex s_lock;
// plat_display returns a copy of this pointer, so a kit replaced while in use stays alive until
// that copy is dropped.
std::shared_ptr<plat_display_kit>& kit_slot() {
  static std::shared_ptr<plat_display_kit> k = std::make_shared<missing_kit>();
  return k;
}
}  // namespace

void plat_set_display_kit(std::shared_ptr<plat_display_kit> kit) {
  std::lock_guard<std::mutex> g(s_lock);
  // Null installs a new missing kit.
  kit_slot() = kit ? std::move(kit) : std::make_shared<missing_kit>();
}

std::shared_ptr<plat_display_kit> plat_display() {
  std::lock_guard<std::mutex> g(s_lock);
  return kit_slot();
}

uint8_t* plat_display_open(kit_screen_info* info) {
  uint8_t* memory = plat_display()->map_video_memory(info);
  // A null mapping is the only failure checked; info holds whatever the kit wrote.
  if (!memory) {
    std::fputs("Error: cannot open framebuffer device.\n", stderr);
    plat_exit(1);
  }
  return memory;
}
