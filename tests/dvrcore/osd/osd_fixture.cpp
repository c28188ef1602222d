/*
 * Installs a fresh simulated chip in the requested mode, registers it with the simulated control
 * and runs the display set-up; probe saves a numbered screenshot in the sandbox and answers
 * questions about it.
 */
#include "osd_fixture.h"

#include "mid_osg_tvia.h"
#include "test_screen.h"

void osd_test::start(int width, int height, int standard, int monitor_out, int clock_failed, int bpp) {
  sim_display_mode m;
  m.width = width;
  m.height = height;
  m.standard = standard;
  m.bits_per_pixel = bpp;
  chip_ = sim_display_install(m);
  sim_control_register_display();
  osg_load_bitmaps(standard, monitor_out, clock_failed, 0);
}

std::vector<std::string> osd_test::probe(const std::vector<std::string>& questions, int area,
                                         std::string* screen_answer) {
  // One counter for the whole process, so each probe writes a new file and no earlier shot is
  // overwritten.
  static int shot = 0;
  return test_screen_probe(png_path("shot" + std::to_string(++shot) + ".png"), questions, area, screen_answer);
}
