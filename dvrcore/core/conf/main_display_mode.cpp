#include "main_display_mode.h"

#include <initializer_list>

#include "main_sysconf.h"

namespace {

// The bits of the listed tiles.
constexpr uint16_t tiles_of(std::initializer_list<int> list) {
  uint32_t m = 0;
  for (int t : list) m |= 1u << t;
  return static_cast<uint16_t>(m);
}

// Layouts whose every tile counts as a played one.
constexpr uint16_t kEveryTile = 0xFFFF;
// The played tile of layout 18 when pb_channel is 1.
constexpr int kPbCentreTile = 4;

constexpr int8_t kNo = DISPLAY_NO_SPLIT;
constexpr int8_t kNoLayout = DISPLAY_NO_LAYOUT;

constexpr display_kind L = DISPLAY_KIND_LIVE, P = DISPLAY_KIND_PLAYBACK, M = DISPLAY_KIND_MIXED;

constexpr int kClassModes[DISPLAY_PLAY_CLASSES] = {
    DISPLAY_PB_4,         DISPLAY_PB_9,        DISPLAY_PB_16,       DISPLAY_PB_1,
    DISPLAY_PB_1_LIVE_1,  DISPLAY_PB_1_LIVE_5, DISPLAY_PB_1_LIVE_8, DISPLAY_PB_1_LIVE_12,
    DISPLAY_PB_1_LIVE_15, DISPLAY_PB_4_LIVE_4, DISPLAY_PB_1_LIVE_4,
};

}  // namespace

// clang-format off
const display_mode_desc DISPLAY_MODE_TABLE[DISPLAY_MODES] = {
  //  kind tiles anchor          split live playback tiles                 pb18 short logo  live layout
  /*  0 single        */ {L,  1, ANCHOR_FULL,      0,  1, 0,                         -1,  1, false, kNoLayout},
  /*  1 sixteen       */ {L, 16, ANCHOR_GRID16,    1, 16, 0,                         -1,  0, false, kNoLayout},
  /*  2 nine          */ {L,  9, ANCHOR_GRID9,     2,  9, 0,                         -1,  9, true,  kNoLayout},
  /*  3 four          */ {L,  4, ANCHOR_QUAD,      3,  4, 0,                         -1,  4, false, kNoLayout},
  /*  4 six           */ {L,  6, ANCHOR_SIX,       4,  6, 0,                         -1,  6, false, kNoLayout},
  /*  5 seven         */ {L,  7, ANCHOR_SEVEN,     5,  7, 0,                         -1,  3, false, kNoLayout},
  /*  6 eight         */ {L,  8, ANCHOR_EIGHT,     6,  8, 0,                         -1,  1, false, kNoLayout},
  /*  7 two           */ {L,  2, ANCHOR_PIP,       7,  2, 0,                         -1,  2, false, kNoLayout},
  /*  8 sequence      */ {L,  1, ANCHOR_FULL,      0,  1, 0,                         -1,  1, false, kNoLayout},
  /*  9 pb four       */ {P,  4, ANCHOR_QUAD,    kNo,  0, kEveryTile,                -1,  4, false, kNoLayout},
  /* 10 pb four+live  */ {M,  9, ANCHOR_GRID9,   kNo,  4, tiles_of({1, 2, 4, 5, 8}), -1,  9, true,  DISPLAY_9},
  /* 11 pb one        */ {P,  1, ANCHOR_FULL,    kNo,  0, kEveryTile,                -1,  1, false, kNoLayout},
  /* 12 pb nine       */ {P,  9, ANCHOR_PB_GRID9, kNo, 0, kEveryTile,                -1,  9, true,  kNoLayout},
  /* 13 pb sixteen    */ {P, 16, ANCHOR_PB_GRID16, kNo, 0, kEveryTile,               -1,  0, false, kNoLayout},
  /* 14 pb one+4 live */ {M,  9, ANCHOR_GRID9,   kNo,  4, tiles_of({1, 2, 4, 5, 8}), -1,  9, true,  DISPLAY_9},
  /* 15 pb one+pip    */ {M,  2, ANCHOR_PIP,       2,  1, tiles_of({0}),             -1,  2, false, DISPLAY_2},
  /* 16 pb one+5 live */ {M,  9, ANCHOR_GRID9,     6,  5, 0,                         -1,  9, true,  DISPLAY_9},
  /* 17 pb one+12     */ {M, 16, ANCHOR_GRID16,    4, 12, tiles_of({9}),             -1,  0, false, DISPLAY_16},
  /* 18 pb one+8 live */ {M,  9, ANCHOR_GRID9,     3,  8, tiles_of({8}), kPbCentreTile,  9, true,  DISPLAY_9},
  /* 19 pb one+15     */ {M, 16, ANCHOR_GRID16,    5, 15, kEveryTile,                -1,  0, false, DISPLAY_16},
};
// clang-format on

const display_mode_desc* display_mode_get(int mode) {
  return mode >= 0 && mode < DISPLAY_MODES ? &DISPLAY_MODE_TABLE[mode] : nullptr;
}

int display_mode_tiles(int mode) {
  const display_mode_desc* d = display_mode_get(mode);
  return d ? d->tiles : 0;
}

uint16_t display_playback_tile_mask(int mode) {
  const display_mode_desc* d = display_mode_get(mode);
  if (!d) return 0;
  if (d->pb_channel_tile >= 0 && getconf_monitoring_ptr()->pb_channel == 1)
    return static_cast<uint16_t>(1u << d->pb_channel_tile);
  return d->playback_tiles;
}

int display_mode_of_play_class(int cls) { return cls >= 0 && cls < DISPLAY_PLAY_CLASSES ? kClassModes[cls] : -1; }
