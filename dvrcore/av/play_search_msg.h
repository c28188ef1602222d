// The playback requests of the search screens: msg_new_search (77) starts
// playback of recorded channels from a time, msg_new_search_backup (78) of a
// stream file on a backup device.  Both carry their list or record by
// address: the sender keeps it unchanged until the player has copied it,
// which the player does while it handles the message on the controller
// thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mid_util_channels.h"

// Entries of a search's channel list, one a channel at most: channel numbers
// 0 to 15 in tile order, -1 for an empty entry (anywhere in the list;
// skipped).
constexpr int SEARCH_LIST_LEN = DVR_CHANNELS;

// Words of msg_new_search:
//   p1 start time, seconds since 1970 on the local clock (u32)
//   p2 number of channels chosen, 1 to 16 (the entries not -1)
//   p3 address of the sender's list of SEARCH_LIST_LEN int32_t
// Posts it, waiting for room.  0, or -1 when it could not be posted.
int new_search_msg(uint32_t start, uint32_t count, const int32_t* list);

// The record p1 of msg_new_search_backup points to (p2, p3 unused).
struct PLAY_BUPARA {
  uint32_t time;                    // playback start, seconds since 1970, local clock
  uint32_t count;                   // entries of enc_ch that are not -1
  int32_t enc_ch[SEARCH_LIST_LEN];  // tile order, -1 empty
  uint8_t dev_id[12];               // id of the backup device
  char path[64];                    // the player's copy receives the mount point
  char name[64];                    // "<folder>/<base>" of the stream file, without ".bu"
};
static_assert(sizeof(PLAY_BUPARA) == 212, "PLAY_BUPARA is 212 bytes");
static_assert(offsetof(PLAY_BUPARA, time) == 0, "PLAY_BUPARA layout");
static_assert(offsetof(PLAY_BUPARA, count) == 4, "PLAY_BUPARA layout");
static_assert(offsetof(PLAY_BUPARA, enc_ch) == 8, "PLAY_BUPARA layout");
static_assert(offsetof(PLAY_BUPARA, dev_id) == 72, "PLAY_BUPARA layout");
static_assert(offsetof(PLAY_BUPARA, path) == 84, "PLAY_BUPARA layout");
static_assert(offsetof(PLAY_BUPARA, name) == 148, "PLAY_BUPARA layout");
