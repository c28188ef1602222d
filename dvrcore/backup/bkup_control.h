// The backup control and its task.  The control ("bakcup") runs on the
// controller's main thread and never blocks: it checks the backup messages
// against the backup state and either records a request and wakes the task,
// records an interrupt for a running backup, or answers at once.  The task
// (thread "backup") does the slow work: a whole backup (bkup_data.h) or the
// erasing of a medium.
//
// Messages of the backup (p1..p3):
//   93  msg_system_pause             to the backup; none used
//   95  msg_sub_system_paused        from it: p1 = 2 (the backup's slot)
//   99  msg_backup_start             to it: p1 = b_para* (copied at once)
//   100 msg_backup_stop              to it
//   101 msg_backup_overwrite         to it (backup_rec_overwrite): p1 = 0
//   103 msg_backup_dev_erase         to it: p1 = the 12-byte device id
//   104 msg_backup_dev_erase_result  from it: p1 = format_storage's result
//   105 msg_backup_make_image        from it: progress words (below), p3 %
//   106 msg_backup_cd_burn           from it: progress words, p3 = 0
//   107 msg_backup_req_state         to it: answered with the stored state
//   128 msg_backup_result            from it: p1 = result code
//   129 msg_backup_progress          from it: progress words, p3 % or -1
// Progress words: p1 = the session being filled (1-based) for CD/DVD, else
// 0; p2 = the number of sessions for CD/DVD, else 1.  95, 101 and 128 are
// posted waiting for room; the others without waiting (dropped on a full
// queue).  Every message the backup posts goes through bkup_post, which also
// tells the board (plat_note_backup_message).
//
// Requests: a start or an erase is taken while the state is ready and no
// backup runs, also while an erase runs (which leaves the state ready): it
// then runs after the erase.  One request waits at most; another one that
// comes meanwhile is refused.
//
// Sharing: the control writes the request only while the task waits or
// erases, under the state lock; the task takes it under the same lock (an
// erase's device id is copied then).  The state and interrupt words, the
// source descriptor, the current time and the stored state message are
// atomics; the state's change at the end of a backup and the control's
// interrupt are taken under one lock, so a pause that comes in as a backup
// ends is never lost.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "main_controller.h"
#include "mid_util_channels.h"
#include "plat_wait.h"

struct dbcursor;

// Output forms.
constexpr uint32_t BACKUP_FORMAT_NATIVE = 0;  // stream files with an index
constexpr uint32_t BACKUP_FORMAT_AVI = 1;     // AVI files with captions

// Result codes of a backup.
enum backup_result_code : int {
  BACKUP_OK = 8,
  BACKUP_FAIL = 9,
  BACKUP_STOP_OVERWRITE = 10,
  BACKUP_STOP = 11,
  BACKUP_STOP_PAUSE = 12,  // reported as BACKUP_STOP after the pause acknowledgement
};

// The state word.
constexpr uint32_t BACKUP_STATE_RUNNING = 0;
constexpr uint32_t BACKUP_STATE_READY = 1;

// The interrupt word.
enum backup_interrupt_code : uint32_t {
  BACKUP_INT_NONE = 0,
  BACKUP_INT_STOP = 1,
  BACKUP_INT_OVERWRITE = 2,
  BACKUP_INT_PAUSE = 3,
  BACKUP_INT_NO_SPACE = 4,
};

// The backup's slot in msg_sub_system_paused.
constexpr uintptr_t PAUSED_BACKUP = 2;

constexpr int BACKUP_PATH_LEN = 24;  // b_path
constexpr int BACKUP_FILE_PATH_LEN = 128;

// The backup request, as the backup screen fills it: 244 bytes, words
// little-endian, no gaps (the two 64-bit words lie on 4-byte boundaries).
#pragma pack(push, 4)
struct b_para {
  uint32_t format;         // BACKUP_FORMAT_*
  uint32_t dev_kind;       // storage_kind: 3 CD, 4 DVD, 5 USB disk, 6 USB memory
  uint8_t dev_id[12];      // the medium's device id (mid_fman_storage_api.h)
  uint32_t ch_mask;        // bit n: camera n+1
  char file_name[64];      // prefix of every output file name
  char dir_name[12];       // folder of a native backup
  int32_t start_time[16];  // the span, local seconds; entry 0 is used
  int32_t end_time[16];    //
  int64_t file_size;       // bytes expected: progress and disc sessions
  int64_t b_availsize;     // free bytes of the medium
};
#pragma pack(pop)
static_assert(sizeof(b_para) == 244, "b_para is 244 bytes");
static_assert(offsetof(b_para, dev_kind) == 4, "b_para layout");
static_assert(offsetof(b_para, dev_id) == 8, "b_para layout");
static_assert(offsetof(b_para, ch_mask) == 20, "b_para layout");
static_assert(offsetof(b_para, file_name) == 24, "b_para layout");
static_assert(offsetof(b_para, dir_name) == 88, "b_para layout");
static_assert(offsetof(b_para, start_time) == 100, "b_para layout");
static_assert(offsetof(b_para, end_time) == 164, "b_para layout");
static_assert(offsetof(b_para, file_size) == 228, "b_para layout");
static_assert(offsetof(b_para, b_availsize) == 236, "b_para layout");

// The record of the backup task (one instance, get_backup_info).  The copy
// loop (bkup_data.h) and the native writer (bkup_native.h) use the groups
// after the request; the task clears it when it starts.
struct backup_info {
  b_para para;                    // the current request
  int32_t search_start_time;      // time of the first I-frame of the span
  int32_t end_time;               // para.end_time[0]
  std::atomic<int32_t> cur_time;  // time of the packet last taken (backup_current_hour)
  int64_t b_cur_aszie;            // bytes written so far
  int64_t session_start_size;     // b_cur_aszie when the CD/DVD session began
  char b_path[BACKUP_PATH_LEN];   // medium's mount point, or the CD/DVD working folder
  int dst_fd;                     // native stream file
  char dst_path[BACKUP_FILE_PATH_LEN];
  std::atomic<int> src_fd;  // source stream file, -1 when none is open
  char src_path[BACKUP_FILE_PATH_LEN];
  // The current packet.
  uint32_t start_code;
  uint32_t length;  // bytes the packet takes in the stream file (whole 32-byte units)
  uint32_t picture_type;
  int32_t time;
  uint8_t header[32];
  plat_sema b_sem_start;            // wakes the task
  std::atomic<uint32_t> state;      // BACKUP_STATE_*
  std::atomic<uint32_t> interrupt;  // BACKUP_INT_*
  uint32_t session_index;           // CD/DVD sessions burnt by this backup
  // Limits and session bookkeeping (bkup_data.h).
  int64_t session_capacity;
  int64_t file_limit;
  int32_t first_mark_time;
  uint32_t mark_mask;
  int32_t file_number;  // running number of native files
  int64_t resume_offset[DVR_CHANNELS];
  uint32_t dst_file_size;              // bytes written to the current native file
  std::atomic<uint32_t> state_msg[4];  // {id, p1, p2, p3} last posted, for msg_backup_req_state
  FILE* index_fp;                      // AVI index page
  char index_path[BACKUP_FILE_PATH_LEN];
  uint32_t request_id;  // 99 start, 103 erase
  // The packet buffer of the running backup, and the native index with the
  // seconds and order of the last item it stored.
  uint8_t* buffer;
  dbcursor* dst_db;
  uint32_t db_last_sec;
  uint32_t db_last_order;
};

// The "bakcup" control: flags 0, init bucon_init, handler bucon_msg_handler.
const control_desc* get_backup_control();
// Starts backup_task and waits until it has set itself up.
void bucon_init();
// Hands 93, 99, 100, 101, 103 and 107 to the message procedures; 0 always.
int bucon_msg_handler(dvr_message* msg);

// Copies the request into bi and traces its fields.
void set_backup_para(const b_para* p);
backup_info* get_backup_info();

// Reports the end of a backup: traces, indicator and status flag off, state
// ready, the system log entry, msg_backup_result {128, result} (waiting) and
// the stored state message.  A pause still pending is acknowledged after it.
// 1.
int backup_result(backup_info* bi, int result);
// Posts msg_sub_system_paused {95, 2}, waiting for room.  1.
int system_pause_ack();
// Erases the medium named in the request: {129, 0, 0, -1}, format_storage,
// {104, r, 0, 0}.  format_storage's result.
int backup_erase(backup_info* bi);
// A pending interrupt as a result code (8 when none); the word is cleared.
int backup_interrupt(backup_info* bi);
// Empties the CD/DVD working folder; nothing without a first disk.  0.
int init_temp_archive();
// The CD/DVD working folder, "<first disk>1/cdbackup" ("no_hdd1/cdbackup"
// without a first disk): one static buffer.
const char* get_temp_archive_dir();
// True when a first disk holds the working folder.
bool has_temp_archive();

// The hour start of the packet the backup copies, -1 when it has no source
// stream open.  Called on the writer's thread.
int32_t backup_current_hour();
// The recorder is about to overwrite the hour the backup copies: posts
// msg_backup_overwrite {101, 0} (waiting for room); the backup stops at its
// next I-frame; the caller does not wait for that.  1.
int backup_rec_overwrite();

// Posts a message of the backup (waiting for room with `wait` 1) and tells
// the board; with `store` it also becomes the stored state message.
// send_message's result.
int bkup_post(uint32_t id, uint32_t p1, uint32_t p2, int32_t p3, int wait, bool store = false);
