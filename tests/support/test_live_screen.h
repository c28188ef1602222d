// The live screen checker's fixture (tests/dvrcore/osd/live_screen_check.py)
// for a recorder running on a configuration: titles and tile orders known,
// the status icons not (titles_only), the clock drawn.
#pragma once

#include <string>

struct sysconf_record;

// The checker's JSON for layout `layout` of a 720 x 480 NTSC screen;
// `bmp_dir` is the host folder of the board's pictures.
std::string test_live_screen_fixture(const sysconf_record& rec, const std::string& bmp_dir, int layout);

#include <vector>

// The monitor checker (tests/dvrcore/osd/monitor_screen_check.py): saves the
// screen as the monitor shows it and the OSD plane alone through the board's
// control socket `sock` (<root>/sim/screens/<name>.png and <name>-osd.png)
// and asks whether each tile t of `layout` ("live16", "live4", "play4") shows
// camera tiles[t]'s picture (-1: none); retried while the screen settles, at
// most `seconds`.  The checker's answer, "ok" on its first line when it
// passed.
std::string test_monitor_check(const std::string& sock, const std::string& root, const std::string& name,
                               const std::string& layout, const std::vector<int>& tiles, bool pal, int seconds = 30);
// The checker's answer for two saved pictures, once.
std::string test_monitor_verdict(const std::string& png, const std::string& osd_png, const std::string& root,
                                 const std::string& layout, const std::vector<int>& tiles, bool pal);
// A planted fault for the checker's own test: `png` with the pictures of
// two equal rectangles swapped ("x,y,w,h" in screen pixels), saved as
// `out`.  True when it was made.
bool test_monitor_swap(const std::string& png, const std::string& out, const std::string& a, const std::string& b);
