// Display chip set-up and the OSD planes.
//
// The monitor shows two planes that the display chip mixes: the video plane
// (the codec's picture through the chip's capture port) and the OSD plane, a
// 24-bit frame in video memory on which every menu, icon and text is drawn.
// Wherever the OSD holds the colour key, the video shows through.  This unit
// sets the chip up once at start through the display kit (plat_display.h),
// keeps the screen geometry every layout is drawn by, divides the video
// memory into screen-sized areas, and writes the layout register sets the
// live view and the player switch between (devif_tviafb.h).
//
// Video memory areas: area n begins n × osg_area_size() bytes into the
// mapping, osg_area_size() being the visible frame rounded up to a whole KiB.
// Every area is addressed as a frame of the screen's size.
//
// Threads: set-up runs once on the main thread before the controller loop;
// the geometry never changes afterwards.  The layout register sets are
// written from the main thread and the player task; a lock keeps each set's
// sequence whole.
#pragma once

#include <cstdint>

#include "plat_display.h"

// Video-memory areas.
constexpr int OSG_AREA_OSD = 0;      // the visible OSD plane
constexpr int OSG_AREA_CAPTURE = 1;  // the capture buffers of the video plane
constexpr int OSG_AREA_BITMAPS = 3;  // the bitmap cache
constexpr int OSG_AREA_SAVE = 4;     // the save area of the save stack

// The start-up entry, run once by the screen initialisation: sets the
// display chip up (outputs, capture frame, overlay windows and keys, layout
// registers, 2D engine, video windows), starts the capture port, keeps the
// table option word, packs the menu bitmaps into the bitmap cache
// (mid_osg_bmp.h; a missing picture ends the program with 62) and, when the clock failed at this start, waits for the
// capture port and clears its first frame to black.  Output kind 1 (VGA) is
// used when the clock failed, else `monitor_out`.  A kit that cannot map the
// video memory ends the program with status 1.  Returns 0.
int osg_load_bitmaps(int video_std, int monitor_out, int clock_failed, int table_option);

// Layout register set of the single-channel (1) or split (0) layouts, for
// NTSC unless `ntsc` is 0 / for PAL when `pal` is non-zero.  Opens and closes
// /dev/fb0; when it cannot be opened the program halts (57, "fbfd >= 0").
void osg_set_layout_regs(int single, int ntsc);
void osg_apply_layout_regs(int single, int pal);

// Geometry of the screen (0 before set-up).
int osg_screen_width();
int osg_screen_height();
int osg_get_height();    // the same as osg_screen_height
int osg_usable_width();  // min(width, 720)
int osg_left_margin();   // (width - 720) / 2 on screens wider than 720, else 0
int osg_top_margin();    // 30 on 600-line screens, else 0
int osg_bits_per_pixel();
int osg_bytes_per_pixel();
uint32_t osg_area_size();  // one area: the frame rounded up to a whole KiB
uint32_t osg_area_offset(int area);

// Capture frame of the video plane (the smaller of the capture size and the
// screen, its width a multiple of 4).
int osg_capture_width();
int osg_capture_height();

// Start of the video memory mapping (null before set-up).
uint8_t* osg_video_memory();

// The engine surface of the area at `area_offset`: screen-sized, at the
// screen's depth.  Pixel format codes: 8 bpp 2, 16 bpp 5, 24 bpp 6, 32 bpp 7,
// any other 5.
kit_surface osg_make_surface(uint32_t area_offset);
uint32_t osg_surface_format(int bits_per_pixel);

// Table option word handed over at start (the table objects read it).
int osg_table_option();

// TV encoder and VGA output DACs: 1 on, anything else off (the low 16 bits
// of the argument count).
void osg_tv_dac_onoff(int on);
void osg_crt_dac_onoff(int on);
