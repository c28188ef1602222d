// Keys, beeper, indicators, video-standard strap and audio outputs of the
// board.
//
// Key records come from the key handle of "/dev/micom", kept by the key
// thread for its life.  The beeper, the record and second indicators and the
// strap are requests on "/dev/commdev"; each call opens and closes its own
// handle, so they may run on any thread.  The alarm indicator and the
// playback audio switch are microcontroller frames (hal_mux_micom.h); the
// playback audio decoder and channel are commands to codec chip 0.
#pragma once

#include <cstdint>

#include "mid_util_queue.h"

// Message parameters of key messages: p2 names the key source.
constexpr uintptr_t KEY_SOURCE_PANEL = 0;
constexpr uintptr_t KEY_SOURCE_REMOTE = 2;
// Two equal key records at most this far apart belong to one held key.
constexpr uint32_t KEY_REPEAT_MS = 99;

// --- keys ----------------------------------------------------------------
// Opens the key handle; the handle, or -1 when the device cannot be opened
// (reported once until an open succeeds).
int key_dev_open();
int key_dev_close();
// Blocks until a key record maps to a key message and fills `msg`: id; p1
// the record's argument for the codes that carry one (else 0); p2
// KEY_SOURCE_PANEL for a type-1 record, KEY_SOURCE_REMOTE for type 7; p3 1
// while the key is held, else 0.  The first repeat of a held key is dropped,
// records of another type are reported and skipped, unknown codes skipped.
// Runs on the key thread only.  1, or -1 when the key handle cannot be
// opened (tried again first when it is not open) or a read fails (reported
// once until a read succeeds).
int get_key_data(dvr_message* msg);
// Maps a 3-byte key record {type, code, argument}: 1 with id, p1 and p2
// filled for a known code, 0 for a code without a message.
int micom_key_to_msg(const uint8_t* record, dvr_message* msg);

// --- /dev/commdev --------------------------------------------------------
// Beeper on / off; "ERROR : open buzzer" when the device cannot be opened.
// 0.
int buzzer_on();
int buzzer_off();
// Record indicator (also told to the system keyboard, state item 11) and
// second indicator: 1 on, 0 off.
void rec_indicator(int on);
void backup_indicator(int on);
// Video standard of the board's strap: 0 NTSC, 1 PAL; NTSC when the device
// cannot be opened.  Prints "IS_NTSC = %d".
int get_video_std_strap();

// --- microcontroller -----------------------------------------------------
// Alarm indicator (frame 0x20): 1 on, 0 off.
void micom_alarm_indicator(int on);
// n times: on, 300 ms, off, 300 ms.
void micom_alarm_indicator_blink(int n);

// --- playback audio --------------------------------------------------------
// Starts chip 0's audio decoder and switches the multiplexer's audio to
// playback (0x28 {1}).  0.
int audio_pb();
// Playback audio channel of chip 0.  0.
int audio_pb_channel(int channel);
// With stop non-zero: prints "audio mute", stops chip 0's audio decoder and
// mutes the multiplexer's playback audio (0x28 {0}).  Always clears the
// audio-on flag.  0.
int audio_mute(int stop);
// The audio-on flag: 1 while playback audio is switched on.
int audio_is_on();

int audio_init();         // 0; kept in the start-up sequence
int board_config_stub();  // 0; does nothing
