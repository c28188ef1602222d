// Which platform the program runs on is chosen once, at start, by installing
// the matching implementations of the seams (files, devices, commands, clock).
#pragma once

#include <cstdint>

// Installs the platform this executable was built for: the board's real
// devices, commands and clock, or the simulated board on the host.  Defined
// by the selection unit linked into the program.  0 or -1.
int plat_install_default();

// The board: no sandbox root, no device stand-ins, commands run for real,
// the real clock (setting the time sets the machine's clock).
int plat_install_board();

// Messages from the board's service tools: the firmware names, at start-up,
// how such a message reaches its controller; the simulated board's control
// socket ("post") uses it.  The poster returns 0, or -1 for a message it
// refuses.  plat_post_message is -1 while no poster is named.
using plat_message_poster = int (*)(uint32_t id, uint32_t p1, uint32_t p2, uint32_t p3);
void plat_set_message_poster(plat_message_poster fn);
int plat_post_message(uint32_t id, uint32_t p1, uint32_t p2, uint32_t p3);

// Searches of the board's service tools, the stand-in of the search screens:
// playback of recorded channels from a start time, or of a stream file on a
// backup device.  The firmware names, at start-up, how such a request
// becomes its playback message (which carries its list or record by
// address); the simulated board's control socket ("search",
// "search-backup") uses it.
struct plat_search_request {
  uint32_t start;        // seconds since 1970, local clock
  uint32_t count;        // channels chosen (entries of `channels` not -1)
  int32_t channels[16];  // channel numbers 0 to 15 in tile order, -1 empty
  int backup;            // 1: the file `name` on device `device`
  uint32_t device[3];    // the backup device's id words
  char name[64];         // relative to the mount point, without extension
};
// Returns 0, or -1 for a request it refuses.  plat_post_search is -1 while
// no poster is named.
using plat_search_poster = int (*)(const plat_search_request* req);
void plat_set_search_poster(plat_search_poster fn);
int plat_post_search(const plat_search_request* req);

// Backups of the board's service tools, the stand-in of the backup screen:
// a backup of recorded cameras to a medium, or the erasing of a medium.  The
// firmware names, at start-up, how such a request becomes its backup message
// (which carries its request by address); the simulated board's control
// socket ("backup", "backup-erase") uses it.  Fields the tool leaves open
// take the backup screen's defaults.
struct plat_backup_request {
  int erase;                 // 1: erase the medium; only the device counts
  uint32_t format;           // 0 the recorder's own stream files, 1 AVI files
  char device[16];           // "/dev/sdb", or "" when `device_words` name it
  uint32_t device_words[3];  // the device's id words (when `device` is "")
  uint32_t ch_mask;          // bit n: camera n+1
  int32_t from, to;          // the span, seconds since 1970 on the local clock
  char name[64];             // file name prefix; "" = from the start time
  char folder[12];           // folder; "" = the start date
  int64_t size;              // bytes expected; -1 = the recorder's estimate
  int64_t avail;             // free bytes of the medium; -1 = as the recorder finds it
};
// Returns 0, or -1 for a request it refuses.  plat_post_backup is -1 while
// no poster is named.
using plat_backup_poster = int (*)(const plat_backup_request* req);
void plat_set_backup_poster(plat_backup_poster fn);
int plat_post_backup(const plat_backup_request* req);

// Messages the backup posts to its controller, told to the board as they
// are posted (the simulated board lists them: "backup-messages").  `queued`
// is 0 for a message dropped because the controller's queue was full.
using plat_backup_message_listener = void (*)(uint32_t id, uint32_t p1, uint32_t p2, uint32_t p3, int queued);
void plat_set_backup_message_listener(plat_backup_message_listener fn);
void plat_note_backup_message(uint32_t id, uint32_t p1, uint32_t p2, uint32_t p3, int queued);
