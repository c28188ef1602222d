// The live screen checker's fixture (tests/dvrcore/osd/live_screen_check.py)
// for a recorder running on a configuration: titles and tile orders known,
// the status icons not (titles_only), the clock drawn.
#pragma once

#include <string>

struct sysconf_record;

// The checker's JSON for layout `layout` of a 720 x 480 NTSC screen;
// `bmp_dir` is the host folder of the board's pictures.
std::string test_live_screen_fixture(const sysconf_record& rec, const std::string& bmp_dir, int layout);
