/*
 * Draws the live view's OSD into the overlay plane, where filling with LIVE_KEY makes the video
 * show through, so erasing means filling with the key. draw_live_layout walks a layout's tiles,
 * using split_order for the split layouts, and hands each tile to draw_live_tile. draw_live_tile
 * finds the tile's anchor with get_tile_osd_pos and then does one of four things: draws the logo
 * of an empty tile, erases the block, updates single icons, or clears the block and draws icons
 * and title through draw_tile_title. The player enters through draw_play_tile_osd, which turns its
 * size and audio arguments into tile flags. Bitmaps come either from the 20 files that
 * load_live_bitmaps loads into s_bmp or from the engine's numbered cache; until loading has run,
 * draws of the first kind are skipped.
 */
#include "mid_osg_live.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "main_display_mode.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "mid_osg_bmp.h"
#include "mid_osg_draw.h"
#include "mid_osg_text.h"
#include "mid_osg_tvia.h"
#include "rec_mode.h"

namespace {

// The live bitmaps, in loading order.
enum live_bmp {
  kRecN,
  kRecE,
  kRecP,
  kRecS,
  kPtzN,
  kPtzS,
  kPtzS2,
  kAudioN,
  kAudioS,
  kAudioS2,
  kAlarm,
  kMotion,
  kZoom,
  kAutoseq,
  kCannotPtz,
  kCannotPlay,
  kHddNot,
  kBkSearch,
  kFanFail,
  kRecLock,
  kLiveBitmaps
};
// File names by live_bmp number; the order must match the enum, because loading and drawing both
// index by it.
const char* const kLiveNames[kLiveBitmaps] = {
    "live_rec_n_8.bmp",     "live_rec_e_8.bmp",      "live_rec_p_8.bmp", "live_rec_s_8.bmp", "live_ptz_n.bmp",
    "live_ptz_s.bmp",       "live_ptz_s2.bmp",       "live_audio_n.bmp", "live_audio_s.bmp", "live_audio_s2.bmp",
    "live_event_alarm.bmp", "live_event_motion.bmp", "live_zoom.bmp",    "live_autoseq.bmp", "live_cannotptz.bmp",
    "live_cannotplay.bmp",  "hdd_not.bmp",           "bk_search.bmp",    "fan_fail.bmp",     "rec_lock.bmp"};
// Null until loaded; being atomic, a thread drawing while another loads sees either null, and
// skips the bitmap, or the loaded image.
std::atomic<bmp_image*> s_bmp[kLiveBitmaps];

// Cached bitmaps of the live view, by their number in the cache.
constexpr int kCachedRecLock = 7, kCachedAutoseq = 9, kCachedFreeze = 10, kCachedZoom = 54, kCachedFull = 56;
constexpr int kCachedBackPlay = 66, kCachedBackward = 67, kCachedForward = 68, kCachedPause = 69, kCachedPlay = 70;
// Indexed by a size index: byte 1 of the record state in draw_rec_icon, or TILE_SIZE_3,
// TILE_SIZE_2 and TILE_SIZE_1 as 0, 1 and 2 in draw_tile_title.
constexpr int kCachedSize[3] = {92, 93, 94};  // size marks by size index

// Tile texts: 0 "V.Loss", 1 "V.Off", 4 "No auto sequence channel.".
const char16_t* const kTileTexts[5] = {u"V.Loss", u"V.Off", u"", u"", u"No auto sequence channel."};
// Entries 2 and 3 are empty; the callers here use only 0, 1 and 4.
const lang_list_row kTileTextRow = lang_same_list(kTileTexts);

constexpr int kFontTitle = 1, kFontClock = 2;
// Values of a camera's video setting; Covert1 counts as on for the video-loss text, and Covert2
// hides the tile's whole OSD.
constexpr int kVideoOff = 0, kVideoOn = 1, kVideoCovert1 = 2, kVideoCovert2 = 3;
constexpr int kRecIconWidth = 35, kIconHeight = 16;

std::atomic<live_autoseq_hook> s_autoseq_hook{nullptr};

bool narrow() { return osg_screen_width() == 640; }
bool status_on() { return getconf_monitoring_ptr()->osg_status != 0; }
int op_mode() { return getstat_op_mode(); }
bool valid_channel(int ch) { return ch >= 0 && ch < STAT_CHANNELS; }
const camera_cam& cam(int ch) { return getconf_camera_ptr()->m_camera_config.cams[ch]; }
// The shift is done unsigned, so bit 31 of a negative mask reads as 1 for channel 31 and no sign
// bits spill into the result.
bool bit(int mask, int ch) { return (static_cast<uint32_t>(mask) >> ch) & 1; }

void fill_key(int x, int y, int w, int h) { osg_fill_rect(x, y, w, h, LIVE_KEY, 1); }

void draw_live_bmp(int x, int y, live_bmp which) {
  // A bitmap not yet loaded draws nothing.
  if (const bmp_image* b = s_bmp[which].load()) draw_bmp(x, y, b);
}

// Fills the size of a live bitmap with the key.
void erase_live_bmp(int x, int y, live_bmp which) {
  int w = 0, h = 0;
  bmp_get_size(&w, &h, s_bmp[which].load());
  // A zero size leaves the screen as it is.
  if (w > 0 && h > 0) fill_key(x, y, w, h);
}

// Fills the size of a cached bitmap with the key.
void erase_cached(int x, int y, int number) {
  int w = 0, h = 0;
  cached_bmp_size(&w, &h, number);
  if (w > 0 && h > 0) fill_key(x, y, w, h);
}

void tile_text(int x, int y, int entry) {
  draw_wtext(x, y, lang_list(kTileTextRow)[entry], LIVE_TEXT, OSG_NO_COLOUR, kFontTitle, GLYPH_OUTLINE);
}

// The channel whose sound plays in the current layout.
int played_sound_channel() {
  // The single layout uses the single audio channel and every other layout the split one; the
  // result is compared with a tile's channel to pick the selected audio icon.
  return getstat_mux_mode() == DISPLAY_SINGLE ? getstat_audio_single() : getstat_audio_split();
}

// Byte 0 of the state is the record kind: 0 erases the 35x16 icon area, 1 draws the N form, 2 the
// S form, and any other value the E form. Byte 1 is a size index; 0 to 2 add mark 92 to 94 at x +
// 18, and larger values add none. For example, 0x0102 gives the S icon with mark 93. Nothing
// happens while the status OSD is off.
void draw_rec_icon(int x, int y, int32_t state) {
  if (!status_on()) return;
  const int kind = state & 0xFF;
  if (kind == 0) {
    fill_key(x, y, kRecIconWidth, kIconHeight);
    return;
  }
  draw_live_bmp(x, y, kind == 1 ? kRecN : kind == 2 ? kRecS : kRecE);
  const int size = (state >> 8) & 0xFF;
  if (size <= 2) draw_cached_bmp(x + 18, y, kCachedSize[size]);
}

// Drawn while on; while off, erased to the bitmap's own size.
void draw_event_icon(int x, int y, int on, live_bmp which) {
  if (!status_on()) return;
  if (on)
    draw_live_bmp(x, y, which);
  else
    erase_live_bmp(x, y, which);
}

// Redraws only the icons named by the TILE_UPD_* bits and leaves the title alone. Unlike
// draw_tile_title, it also erases alarm and motion icons that have gone off. Nothing is drawn for
// a Covert2 camera, while the status OSD is off, or while frozen with the auto sequence running.
void update_tile_icons(int x, int y, int ch, uint32_t flags) {
  const camera_cam& c = cam(ch);
  if (c.video == kVideoCovert2 || !status_on()) return;
  const live_autoseq_hook seq = s_autoseq_hook.load();
  // With no hook installed, a freeze alone does not stop the update.
  if (getstat_freeze() && seq && seq()) return;
  if ((flags & TILE_UPD_AUDIO) && c.audio) draw_live_bmp(x + 64, y, ch == played_sound_channel() ? kAudioS2 : kAudioN);
  // A tile with video off or lost keeps "V.Off" or "V.Loss" on its icon line, so the record icon
  // is not drawn over that text.
  if ((flags & TILE_UPD_REC) && c.video != kVideoOff && !bit(getstat_vloss_mask(), ch))
    draw_rec_icon(x, y, getstat_rec_state_ptr()[ch].load());
  if (flags & TILE_UPD_MOTION) draw_event_icon(x + 100, y, bit(getstat_motion_mask(), ch), kMotion);
  if (flags & TILE_UPD_ALARM) draw_event_icon(x + 82, y, bit(getstat_alarm_mask(), ch), kAlarm);
}

// The audio icon of a live tile whose video is not off.
void draw_tile_audio(int x, int y, int ch, int video) {
  // Playback op mode or Covert1 always gives the plain icon. Otherwise only "on" video gets one:
  // the sequence layout's audio flag picks the selected form, and any other layout compares the
  // played channel.
  if (!cam(ch).audio) return;
  live_bmp b;
  if (op_mode() == OP_MODE_PLAYBACK || video == kVideoCovert1)
    b = kAudioN;
  else if (video != kVideoOn)
    return;
  else if (getstat_mux_mode() == DISPLAY_SEQUENCE)
    b = getstat_seq_audio() ? kAudioS2 : kAudioN;
  else
    b = ch == played_sound_channel() ? kAudioS2 : kAudioN;
  draw_live_bmp(x + 64, y, b);
}

// Draws the icon line and then the title line of a block that tile_block has prepared. Playback
// tiles draw only in playback op mode and take their marks and audio icon from the flags. Live
// tiles take their state from the status words, and their alarm and motion icons are drawn here,
// never erased.
void draw_tile_title(bool is_pb, int x, int y, int ch, bool is_short, uint32_t flags) {
  const camera_cam& c = cam(ch);
  if (is_pb) {
    if (op_mode() != OP_MODE_PLAYBACK) return;
    // When several size flags are set, SIZE_1 wins over SIZE_2 and SIZE_2 over SIZE_3.
    if (flags & TILE_SIZE_1)
      draw_cached_bmp(x, y, kCachedSize[2]);
    else if (flags & TILE_SIZE_2)
      draw_cached_bmp(x, y, kCachedSize[1]);
    else if (flags & TILE_SIZE_3)
      draw_cached_bmp(x, y, kCachedSize[0]);
    if (flags & TILE_AUDIO_SELECTED)
      draw_live_bmp(x + 64, y, kAudioS2);
    else if (flags & TILE_AUDIO_ON)
      draw_live_bmp(x + 64, y, kAudioN);
  } else if (c.video == kVideoCovert2) {
    // A Covert2 camera gets neither icons nor a title.
    return;
  } else if (status_on()) {
    // "V.Off" or "V.Loss" takes the icon line in place of the record and PTZ icons.
    if (c.video == kVideoOff) {
      tile_text(x, y, 1);
    } else if ((c.video == kVideoOn || c.video == kVideoCovert1) && bit(getstat_vloss_mask(), ch)) {
      tile_text(x, y, 0);
    } else {
      draw_rec_icon(x, y, getstat_rec_state_ptr()[ch].load());
      // The PTZ icon appears only for cameras with a PTZ protocol set.
      if (getconf_camera_ptr()->m_ptz_dev.cams[ch].protocol != 0)
        draw_live_bmp(x + 36, y, (flags & TILE_PTZ_SELECTED) ? kPtzS2 : kPtzN);
    }
    if (c.video != kVideoOff) draw_tile_audio(x, y, ch, c.video);
    if (bit(getstat_alarm_mask(), ch)) draw_live_bmp(x + 82, y, kAlarm);
    if (bit(getstat_motion_mask(), ch)) draw_live_bmp(x + 100, y, kMotion);
  }
  // Live tiles show the title only while the title OSD is on; playback tiles always do.
  if (!(getconf_monitoring_ptr()->osg_title || is_pb)) return;
  char title[CONF_TITLE_LEN + 4];
  // strnlen stops at CONF_TITLE_LEN when the stored title has no terminating 0.
  size_t n = strnlen(c.title, CONF_TITLE_LEN);
  std::memcpy(title, c.title, n);
  // Short tiles keep 8 characters and add "...", so "Parking lot 2" becomes "Parking ..."; titles
  // of 8 characters or fewer stay whole.
  if (is_short && n > 8) {
    std::memcpy(title + 8, "...", 3);
    n = 11;
  }
  title[n] = 0;
  draw_text(x, y + 20, title, LIVE_TEXT, OSG_NO_COLOUR, kFontTitle, GLYPH_OUTLINE);
}

// Block treatment: erase, cursor bar on or off.
void tile_block(int x, int y, int w, int cursor, int clear) {
  // The block starts 10 pixels left of the anchor and spans both 20-pixel lines; the cursor bar
  // covers only the title line. Cursor values other than ON and OFF leave the bar as it is.
  if (clear) fill_key(x - 10, y, w, 40);
  if (cursor == TILE_CURSOR_ON)
    osg_fill_rect(x - 10, y + 20, w, 20, LIVE_CURSOR, 1);
  else if (cursor == TILE_CURSOR_OFF)
    fill_key(x - 10, y + 20, w, 20);
}

// In the live nine-split, the logo is drawn or erased only when flags equal TILE_DRAW_LOGO or
// TILE_ERASE_LOGO exactly, so a flags word combining other bits does neither. In other layouts,
// the logo is drawn only in playback op mode and never erased here. An erase uses the logo's own
// size.
void draw_logo_tile(int mode, int tile, uint32_t flags) {
  int lx = 0, ly = 0;
  if (get_tile_osd_pos(mode, tile, nullptr, nullptr, nullptr, &lx, &ly) != 0) return;
  const bmp_image* logo = live_logo();
  if (mode == DISPLAY_9 && op_mode() == OP_MODE_LIVE) {
    if (flags == TILE_DRAW_LOGO) {
      if (logo) draw_bmp(lx, ly, logo);
    } else if (flags == TILE_ERASE_LOGO) {
      int w = 0, h = 0;
      bmp_get_size(&w, &h, logo);
      if (w > 0 && h > 0) fill_key(lx, ly, w, h);
    }
  } else if (op_mode() == OP_MODE_PLAYBACK && logo) {
    draw_bmp(lx, ly, logo);
  }
}

// The tile order of a split layout for its page, or null.
const int32_t* split_order(int mode) {
  // Nine-split pages run 0 to 1 and four-split pages 0 to 3. A larger page number is replaced by
  // the sequence page, and a page still out of range, negatives included, falls back to the first
  // page. For example, page9 5 with sequence page 1 gives fold9[1], while sequence page 7 gives
  // fold9[0].
  live_order_conf* o = getconf_live_order_ptr();
  switch (mode) {
    case DISPLAY_9: {
      int page = getstat_page9();
      if (page > 1) page = getstat_seq_page();
      return (page >= 0 && page < 2) ? o->fold9[page] : o->fold9[0];
    }
    case DISPLAY_4: {
      int page = getstat_page4();
      if (page > 3) page = getstat_seq_page();
      return (page >= 0 && page < 4) ? o->fold4[page] : o->fold4[0];
    }
    case DISPLAY_6:
      return o->fold6;
    case DISPLAY_7:
      return o->fold7;
    case DISPLAY_8:
      return o->fold8;
    case DISPLAY_2:
      return o->fold2;
    default:
      return nullptr;
  }
}

struct icon_place {
  int x, y;
};
// Position of a screen-wide icon: the first for screens other than 640
// wide, the second for 640.
icon_place place(int x, int y, int x640, int y640) { return narrow() ? icon_place{x640, y640} : icon_place{x, y}; }

void cached_icon(icon_place p, int number, int show) {
  if (show)
    draw_cached_bmp(p.x, p.y, number);
  else
    erase_cached(p.x, p.y, number);
}

// Drawn from the loaded bitmap but erased to the size of cached bitmap erase_number.
void live_icon(icon_place p, live_bmp which, int erase_number, int show) {
  if (show)
    draw_live_bmp(p.x, p.y, which);
  else
    erase_cached(p.x, p.y, erase_number);
}

}  // namespace

void live_set_autoseq_hook(live_autoseq_hook fn) { s_autoseq_hook = fn; }

void load_live_bitmaps() {
  // Only empty slots are read, so a repeated call reads nothing again.
  for (int i = 0; i < kLiveBitmaps; ++i)
    if (!s_bmp[i].load()) s_bmp[i] = read_bmp_required(kLiveNames[i]);
  // Reads the logo now, so a missing logo file ends the program at this point rather than at the
  // first empty tile.
  live_logo();
}

void draw_live_layout(int mode, uint32_t flags) {
  // Flags 0 is a full redraw; clearing the screen also erases the clock, so the clock is forced
  // back.
  if (flags == 0) {
    osg_clear_screen();
    update_live_clock(1);
  }
  if (mode == DISPLAY_SINGLE || mode == DISPLAY_SEQUENCE) {
    draw_live_tile(mode, 0, getstat_single_channel(), TILE_CURSOR_KEEP, 0, flags);
  } else if (mode == DISPLAY_16) {
    // The 16-split shows channels 0 to 15 in tile order, without an order table.
    for (int t = 0; t < 16; ++t) draw_live_tile(mode, t, t, TILE_CURSOR_KEEP, 0, flags);
  } else if (const int32_t* order = split_order(mode)) {
    for (int t = 0; t < display_mode_tiles(mode); ++t) {
      const int ch = order[t];
      // Empty nine-split tiles get TILE_DRAW_LOGO in place of the caller's flags, so their logo
      // returns on every layout draw.
      const uint32_t f = (mode == DISPLAY_9 && ch == TILE_EMPTY) ? TILE_DRAW_LOGO : flags;
      draw_live_tile(mode, t, ch, TILE_CURSOR_KEEP, 0, f);
    }
  }
  // The border and screen-wide icons follow the tiles. The fan icon is drawn only on failure, and
  // draw_full_icon skips itself when there is no disk.
  draw_split_borders(1, mode);
  if (getstat_no_hdd()) draw_state_icon(STATE_ICON_NO_HDD, 1);
  if (getstat_fan_ok() == 0) draw_fan_fail_icon(1);
  if (getstat_hdd_full()) draw_full_icon(1);
  refresh_rec_lock_icon();
}

void draw_live_tile(int mode, int tile, int channel, int cursor, int clear, uint32_t flags) {
  // Channels outside 0 to 15 become empty tiles. The only exception is -1 in the sequence layout,
  // which keeps its message; -1 in any other layout counts as empty.
  if (!valid_channel(channel) && !(channel == -1 && mode == DISPLAY_SEQUENCE)) channel = TILE_EMPTY;
  const bool is_pb = is_playback_tile(mode, tile);
  int x = 0, y = 0, w = 0;
  if (get_tile_osd_pos(mode, tile, &x, &y, &w, nullptr, nullptr) != 0) return;
  const display_mode_desc* desc = display_mode_get(mode);
  // Only layouts whose mode table has a logo take this path. Empty tiles in other layouts reach
  // tile_block below and get no title.
  if (channel == TILE_EMPTY && desc && desc->logo) {
    draw_logo_tile(mode, tile, flags);
    tile_block(x, y, w, cursor, clear);
    return;
  }
  if (channel == -1) {
    tile_text(x, y, 4);
    return;
  }
  // The compare is exact, so TILE_CLEAR_OSD combined with other bits falls through to normal
  // drawing.
  if (flags == TILE_CLEAR_OSD) {
    fill_key(x, y, w, 40);
    return;
  }
  // The compare is signed: update words run from 0x01000000 to 0x7FFFFFFF, and a word with bit 31
  // set takes the full-draw path. For example, TILE_UPD_REC | TILE_UPD_MOTION = 0x50000000 redraws
  // only the record and motion icons.
  if (static_cast<int32_t>(flags) > 0x00FFFFFF) {
    if (valid_channel(channel)) update_tile_icons(x, y, channel, flags);
    return;
  }
  tile_block(x, y, w, cursor, clear);
  if (valid_channel(channel)) draw_tile_title(is_pb, x, y, channel, is_short_title_tile(mode, tile), flags);
}

void draw_play_tile_osd(int mode, int tile, int channel, int size_class, int cursor, int clear, int audio_state,
                        int force) {
  if (op_mode() != OP_MODE_PLAYBACK) return;
  // force still applies the caller's cursor and audio arguments.
  if (force) clear = 1, size_class = 0;
  if (mode == -1) {
    // Erases from below the top icon line, 63 or 68 pixels down, to the bottom of the screen.
    const int top = narrow() ? 63 : 68;
    fill_key(0, top, osg_usable_width(), osg_screen_height() - top);
  } else if ((mode >= DISPLAY_PB_4 && mode <= DISPLAY_PB_1_LIVE_1) || mode == DISPLAY_PB_1_LIVE_8 ||
             mode == DISPLAY_PB_1_LIVE_15) {
    // A size class of 1 to 3 sets exactly one mark flag; any other value sets none.
    uint32_t flags = 0;
    if (size_class == 1) flags = TILE_SIZE_1;
    if (size_class == 2) flags = TILE_SIZE_2;
    if (size_class == 3) flags = TILE_SIZE_3;
    if (audio_state == 1) flags |= TILE_AUDIO_ON;
    if (audio_state == 2) flags |= TILE_AUDIO_SELECTED;
    // The played tile of the mixed grids is drawn as a tile of the playback
    // grid of the same size.
    if (mode == DISPLAY_PB_1_LIVE_15) mode = DISPLAY_PB_16;
    if (mode == DISPLAY_PB_1_LIVE_8) mode = DISPLAY_PB_9;
    draw_live_tile(mode, tile, channel, cursor, clear, flags);
  }
  // Drawn after any mode, including -1 and unmatched modes, while backup media is active; it is
  // never erased here.
  if (getstat_ptr()->pb_backup_media.load()) {
    if (narrow())
      draw_live_bmp(20, 20, kBkSearch);
    else
      draw_live_bmp(50, 25, kBkSearch);
  }
}

void draw_play_speed(int speed) {
  if (op_mode() != OP_MODE_PLAYBACK) return;
  int mark;
  switch (speed) {
    case -64:
    case -32:
    case -16:
    case -8:
    case -4:
    case -2:
      mark = kCachedBackward;
      break;
    case -1:
      mark = kCachedBackPlay;
      break;
    case 0:
      mark = kCachedPause;
      break;
    case 1:
      mark = kCachedPlay;
      break;
    case 2:
    case 4:
    case 8:
    case 16:
    case 32:
    case 64:
      mark = kCachedForward;
      break;
    default:
      // Any other speed, such as 3, draws nothing and leaves the previous mark.
      return;
  }
  const int x = narrow() ? 520 : 2 * osg_left_margin() + 550, y = narrow() ? 20 : 25;
  draw_cached_bmp(x, y, mark);
  // The text area to the right of the mark is erased on every call, so returning to -1, 0 or 1
  // removes an old "xN". For example, -16 gives the backward mark and "x16".
  fill_key(x + 35, y + 7, 60, 30);
  if (speed < -1 || speed > 1) {
    char text[16];
    std::snprintf(text, sizeof text, "x%d", speed < 0 ? -speed : speed);
    draw_text(x + 35, y + 7, text, LIVE_CLOCK, LIVE_KEY, kFontClock, GLYPH_BACKGROUND | GLYPH_OUTLINE);
  }
}

void draw_autoseq_icon(int show) {
  const int lm = osg_left_margin();
  // The autoseq and freeze icons share one place.
  live_icon(place(lm + 620, 28, lm + 590, 23), kAutoseq, kCachedAutoseq, show);
}

void draw_freeze_icon(int show) {
  const int lm = osg_left_margin();
  cached_icon(place(lm + 620, 28, lm + 590, 23), kCachedFreeze, show);
}

void draw_full_icon(int show) {
  // With no disk, the full icon is neither drawn nor erased.
  if (getstat_no_hdd()) return;
  const int lm = osg_left_margin();
  cached_icon(place(lm + 557, 28, lm + 527, 23), kCachedFull, show);
}

void draw_zoom_icon(int place_left, int show) {
  const int lm = osg_left_margin();
  // A non-zero place_left uses the place of the record-lock icon.
  const icon_place p = place_left ? place(160, 30, 130, 25) : place(lm + 587, 30, lm + 557, 25);
  live_icon(p, kZoom, kCachedZoom, show);
}

void draw_fan_fail_icon(int show) { live_icon(place(100, 30, 70, 25), kFanFail, kCachedAutoseq, show); }

void draw_rec_lock_icon(int show) { live_icon(place(160, 30, 130, 25), kRecLock, kCachedRecLock, show); }

void draw_state_icon(int icon, int show) {
  live_bmp b;
  if (icon == STATE_ICON_CANNOT_PLAY)
    b = kCannotPlay;
  else if (icon == STATE_ICON_CANNOT_PTZ)
    b = kCannotPtz;
  else if (icon == STATE_ICON_NO_HDD)
    b = kHddNot;
  else
    return;
  // The icon number also names the cached bitmap whose size is erased.
  live_icon(place(130, 30, 100, 25), b, icon, show);
}

void refresh_rec_lock_icon() {
  const int op = op_mode();
  if (getstat_popup_busy() || (op != OP_MODE_LIVE && op != OP_MODE_PTZ)) return;
  // Shown only while recording by the record key with the record lock on. Outside live and PTZ
  // modes, or with a popup open, the icon is left as it is.
  const int show = is_key_recording() && getconf_system_ptr()->rec_lock != 0;
  if (status_on()) draw_rec_lock_icon(show);
}
