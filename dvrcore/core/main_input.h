// Input threads: keys, alarm inputs, motion, video loss and the fan, each
// turning what the board microcontroller reports into controller messages
// (posted with a waiting send_message):
//   key messages (ids 1 to 59; p3 1 while the key is held),
//   msg_evt_alarm_in {p1 = 16-bit mask of the inputs},
//   msg_evt_motion_detect {p1 = 16-bit mask of the channels},
//   msg_evt_video_loss {p1 = 16-bit mask of the channels without video},
//   msg_fan_info {p1 = 1 fan failure, 0 fans working again}.
// Each thread owns its handle of /dev/micom and its filters.  All but the
// video-loss thread read nothing before start-up is done (init_done of the
// status record); the video-loss thread keeps vloss_mask up to date until
// then.  A device that fails is reported once and tried again a second
// later.  The threads run for the program's life.
#pragma once

#include <cstdint>
#include <ctime>

// Started by the start-up, in this order.  start_key_thread first takes the
// millisecond clock's reference time.  0, or -1 when the thread cannot start
// (traced).
int start_video_loss_thread();
int start_key_thread();
int start_motion_thread();
int start_alarm_thread();
int start_fan_thread();

// Seconds since 1970 of the channel's last motion seen while its schedule
// mode of the hour was above 1; 0 when none or for a channel outside 0-15.
// Read by the recorder from any thread.
time_t get_motion_time(int channel);

// 1 once the video-loss thread has read the microcontroller.
int get_vloss_read_flag();

// Guards of the key thread: a MODE, SEARCH or MENU key is taken only more
// than KEY_GUARD_MS after the last accepted press of the same key, a REC or
// PANIC key only more than KEY_GUARD_REC_MS after.
constexpr uint32_t KEY_GUARD_MS = 500;
constexpr uint32_t KEY_GUARD_REC_MS = 2000;
// Hold-offs: an alarm input that fired again at most this many seconds after
// its last report, while event monitoring still holds it in alarm_in_mask,
// is dropped; so is motion on a channel at most this many seconds after its
// last report.
constexpr int ALARM_HOLDOFF_S = 3;
constexpr int MOTION_HOLDOFF_S = 3;
