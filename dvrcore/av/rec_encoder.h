// Encoder settings and record state: after every change of the record modes,
// of the pre-event channels or of the network demand, what the encoders must
// produce (which channels, with audio or not, at which rate, quality and
// resolution), sent to the codec as a change where possible and as a restart
// only when the resolution changes or encoding starts; then each channel's
// record state for the display, the record indicator and the system
// keyboard.  Runs on the recorder thread; the getters may be called from any
// thread.
#pragma once

#include <cstdint>

#include "hal_codec_at2041_enc.h"
#include "rec_mode.h"

// Derives the settings from the record modes, the pre-event channels and
// the network demand and sends what changed: nothing encoded -> the encoders
// stop; stopped -> all settings and a start; running at the same
// resolution -> the changed qualities and rates; another resolution ->
// stop, settle, all settings, start.  The configuration sequence advances
// when encoding starts and when a running channel's rate, quality or audio
// changes.  A channel that must be encoded without a reason (no mode, no
// pre-event, no network) is a broken invariant: halt 10.  `mode_ch` is the
// six mode words (word 0 unused, then modes 1-5).
void reconfig_encoder(const uint32_t* mode_ch);
// Record state word per channel in the status record: 0 when it does not
// record (or has lost video), else (resolution class << 8) | the highest
// mode holding it.  A change posts msg_change_rec_info (waiting); the record
// indicator and the system keyboard's record item follow in every case.
void rec_state_update(const uint32_t* mode_ch);
// reconfig_encoder with the modes in force, after the network demand
// (rec_net_send_on) changed.
void reconfig_for_network();
// Tells the codec the frame budget: the record size and the cameras with
// video on.  Once at start-up.
void set_rec_fps_budget();

// Frames per second and bit rate of a channel's settings in force, read
// from the saved copy of the settings last sent.  While nothing is encoded
// the copy is all zero, so both answer for class 0, quality 0, index 0 (the
// full rate), whatever the channel.  Any thread; each word is read on its
// own, without a lock.
float get_rec_fps(int ch);
uint32_t get_rec_bit_rate(int ch);
// The saved copy of the settings last sent, word by word.
enc_settings get_rec_enc_settings();

// 1 while the encoders run.
int rec_enc_on();
// Channels encoded, and channels recorded for modes 1-4.
uint32_t get_enc_on_mask();
uint32_t get_rec_ch();
// Format bits of a channel's packets: 0 when its audio is not recorded,
// else 4 | the configuration sequence.
int rec_format_bits(int ch);
// The configuration sequence 0-3.
int rec_config_seq();
void rec_set_config_seq(int seq);
// Resolution class in force, -1 before the first start.
int rec_resol();
void rec_set_resol(int resol);
