// Helpers the search screens' tests share: board times written as UTC
// dates, the harness options of one-channel mode, a pixel of a shot and
// search menu stand-ins for a board without backup media.
#pragma once

#include <cstdint>
#include <ctime>
#include <vector>

#include "menu_search_testing.h"
#include "test_screen_harness.h"

// The UTC calendar time y-m-d hh:mm:ss.
time_t utc(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0);
// The default harness with the one-channel monitoring setting on.
screen_harness_options one_channel_options();
// The default harness on a w x hgt display in video standard `standard`.
screen_harness_options display_mode(int w, int hgt, int standard);
// The 0xRRGGBB colour at (x, y) of an RGB picture width pixels wide.
uint32_t pixel_at(const std::vector<uint8_t>& px, int width, int x, int y);
// Search menu stand-ins: no backup devices, no backup files, no redraw.
int no_backup_devices(backup_search_list* list);
bool no_backup_files(const uint8_t* guid);
void no_play_osd_redraw();
