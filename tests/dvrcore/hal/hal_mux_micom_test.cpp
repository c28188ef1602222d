// Command frames to the board microcontroller: golden bytes of every builder
// and request, the pacing of the frame writer, the initial configuration, the
// reset, the path bytes and the alarm-output cache.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "hal_mux_micom.h"
#include "hal_mux_micom_api.h"
#include "hal_mux_micom_api_testing.h"
#include "plat_dev.h"
#include "test_micom.h"

namespace {

// A fixed snapshot; every case below starts from it.
mux_state fixed_state() {
  // Every byte is zeroed first, so fields not set below and any padding start equal, which the
  // byte-wise memcmp in BuildersDoNotChangeTheSnapshot compares too.
  mux_state s;
  std::memset(&s, 0, sizeof s);
  s.op_mode = 0;
  s.mux_mode = 1;
  const int video[16] = {1, 1, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) {
    s.cam.video[i] = video[i];
    // auto_seq cycles 0..6, hmc.sens 0..2, and the picture tables run 50..65, 60..75 and 70..85,
    // so each channel's byte in an expected frame can be traced back to its index.
    s.cam.auto_seq[i] = i % 7;
    s.hmc.sens[i] = i % 3;
    s.pic.bright[i] = 50 + i;
    s.pic.contrast[i] = 60 + i;
    s.pic.color[i] = 70 + i;
    // order16 is 15 down to 0, which the split 16 case expects verbatim from byte 3.
    s.split.order16[i] = 15 - i;
    s.split.order9[i] = i < 9 ? 9 + i % 7 : 0;  // 9..15, 9, 10
    s.split.order4[i] = i < 4 ? 4 + i : 0;
    s.split.order6[i] = i < 6 ? 10 + i : 0;
    s.split.order7[i] = i < 7 ? i : 0;
    s.split.order8[i] = i < 8 ? 8 + i : 0;
    s.pb.pb_live5[i] = 20 + i;
    s.pb.pb_live8[i] = 30 + i;
    s.pb.pb_live12[i] = 40 + i;
    s.pb.pb_live15[i] = 50 + i;
  }
  // The two-tile order is camera 6 then camera 2, sent at bytes 3 and 4 by the split 2 case.
  s.split.order2[0] = 6;
  s.split.order2[1] = 2;
  s.cam.audio[0] = s.cam.audio[2] = s.cam.audio[9] = 1;
  s.cam.alarm_state[0] = 1;
  s.cam.alarm_state[1] = 2;
  s.cam.alarm_state[8] = 1;
  s.cam.alarm_state[9] = 2;
  // spot_out 16 and spot_eve_dur 3 appear verbatim as the 16 and 3 in the camera and sensor config
  // run.
  s.spot.spot_out = 16;
  s.spot.spot_eve_dur = 3;
  // These end up in the 0x32 frame that mux_init sends, as byte 1 = 1 and byte 2 = 7.
  s.remote.remocon_id = 7;
  s.remote.remocon_onoff = 1;
  s.hmc.state[0] = s.hmc.state[3] = s.hmc.state[12] = 1;
  // single_channel 5 and audio_single 5 drive the single-view cases: byte 3 = 5 and audio byte 20
  // = 1 << 5 = 0x20.
  s.split.single_channel = 5;
  s.split.two_tile_pos = 3;
  s.split.seq_audio = 1;
  s.split.audio_single = 5;
  // audio_split 3 becomes byte 20 = 0x08 in the split 16 case, where camera 3 is one of the tiles.
  s.split.audio_split = 3;
  // Mask 0x0010 selects camera 4 alone, and event_audio_ch 4 gives byte 20 = 0x10 in the
  // one-camera event split.
  s.event.event_ch_mask = 0x0010;
  s.event.event_audio_ch = 4;
  // pb_two_tile_pos 2 lands at byte 16 and pb_live_ch 9 at byte 4 of the playback 15 frame.
  s.pb.pb_two_tile_pos = 2;
  s.pb.pb_live_ch = 9;
  s.pb.pb_channel = 0;
  s.vloss_mask = 0x8001;
  // freeze 1 with zoom_box 1 gives bytes 1 and 2 both 1 in the zoom-on case.
  s.freeze = 1;
  s.zoom = 0;
  s.zoom_box = 1;
  return s;
}

// send calls the builder under test and returns its result, expect is the whole frame, and
// delay_class is handed to micom_delay_ms to get the pause that must follow the write.
struct frame_case {
  const char* name;
  std::function<int(mux_state&)> send;  // may edit the state first
  std::vector<uint8_t> expect;
  int delay_class;
};

using B = std::initializer_list<std::pair<int, int>>;
// Builds a 26-byte zero frame and sets the listed (index, value) pairs; at() throws
// std::out_of_range for an index past 25 instead of writing out of bounds. Example: f26({{0,
// 0x02}, {1, 1}}) is 02 01 followed by 24 zero bytes.
std::vector<uint8_t> f26(B set) {
  std::vector<uint8_t> b(26, 0);
  for (const auto& p : set) b.at(static_cast<size_t>(p.first)) = static_cast<uint8_t>(p.second);
  return b;
}
// A frame whose bytes from `at` on are the given run.
std::vector<uint8_t> with_run(std::vector<uint8_t> b, int at, std::initializer_list<int> run) {
  // The base frame is taken by value, so the caller's copy is left as it was; at() bounds-checks
  // every write of the run.
  for (int v : run) b.at(static_cast<size_t>(at++)) = static_cast<uint8_t>(v);
  return b;
}

std::vector<frame_case> cases() {
  std::vector<frame_case> c;
  // Delay class 0 is the 100 ms pause also seen after hello in mux_init.
  c.push_back({"hello", [](mux_state&) { return micom_cmd_hello(); }, f26({{0, 0x01}}), 0});
  c.push_back({"init begin", [](mux_state&) { return micom_cmd_init_begin(); }, f26({{0, 0x02}, {1, 0}}), 0});
  c.push_back({"init end", [](mux_state&) { return micom_cmd_init_end(); }, f26({{0, 0x02}, {1, 1}}), 0});
  // video == 1: 0, 1, 4, 15; audio: 0, 2, 9 (low byte 0x05); sensors 1|2:
  // 0, 1, 8, 9; sensors 1: 0, 8; auto_seq i % 7 in nibbles.
  c.push_back({"camera and sensor config", [](mux_state& s) { return mux_alarm_config(&s); },
               with_run(f26({{0, 0x10}}), 1,
                        {0x13, 0x80, 0x05, 0x03, 0x03, 0x01, 0x01, 16, 3, 0x01, 0x80, 0x10, 0x32, 0x54, 0x06, 0x21,
                         0x43, 0x65, 0x10}),
               0});
  // With sens = i % 3 the run repeats 36, 18, 1: level 0 is sent as 36, level 1 as 18 and level 2
  // as 1; this frame has delay class 2.
  c.push_back(
      {"motion info", [](mux_state& s) { return mux_md_info(&s); },
       with_run(f26({{0, 0x11}, {1, 0x09}, {2, 0x10}}), 3, {36, 18, 1, 36, 18, 1, 36, 18, 1, 36, 18, 1, 36, 18, 1, 36}),
       2});
  c.push_back(
      {"motion info, sensitivity out of range is clamped",
       [](mux_state& s) {
         // Camera 5 would read level 2 and camera 6 level 0; with 7 and -1 the expected bytes stay
         // 1 and 36, so out-of-range levels clamp to the nearest end.
         s.hmc.sens[5] = 7;
         s.hmc.sens[6] = -1;
         return mux_md_info(&s);
       },
       with_run(f26({{0, 0x11}, {1, 0x09}, {2, 0x10}}), 3, {36, 18, 1, 36, 18, 1, 36, 18, 1, 36, 18, 1, 36, 18, 1, 36}),
       2});
  c.push_back(
      {"alarm indicator", [](mux_state&) { return micom_cmd_alarm_indicator(1); }, f26({{0, 0x20}, {1, 1}}), 0});
  // Live splits (0x21 with the flag, 0x25 without), delay class 1.
  c.push_back({"split 16, audio tile 3", [](mux_state& s) { return mux_split_screen(1, &s); },
               with_run(f26({{0, 0x21}, {1, 1}, {2, 16}, {20, 0x08}}), 3,
                        {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}),
               1});
  // A first argument of 0 switches the code to 0x25; camera 12 is one of the nine tiles but above
  // 7, so byte 20 carries no bit for it.
  c.push_back({"split 9 page tiles, audio channel 12 has no bit",
               [](mux_state& s) {
                 s.mux_mode = 2;
                 s.split.audio_split = 12;
                 return mux_split_screen(0, &s);
               },
               with_run(f26({{0, 0x25}, {1, 2}, {2, 9}}), 3, {9, 10, 11, 12, 13, 14, 15, 9, 10}), 1});
  // Mode 3 is the four-tile split with order4 4..7; audio camera 1 is not shown, so byte 20 stays
  // 0.
  c.push_back({"split 4, audio not among the tiles",
               [](mux_state& s) {
                 s.mux_mode = 3;
                 s.split.audio_split = 1;
                 return mux_split_screen(1, &s);
               },
               f26({{0, 0x21}, {1, 3}, {2, 4}, {3, 4}, {4, 5}, {5, 6}, {6, 7}}), 1});
  // Mode 4 shows order6 10..15; audio camera 13 is a tile but has no bit in the one-byte audio
  // field.
  c.push_back({"split 6",
               [](mux_state& s) {
                 s.mux_mode = 4;
                 s.split.audio_split = 13;
                 return mux_split_screen(1, &s);
               },
               with_run(f26({{0, 0x21}, {1, 4}, {2, 6}}), 3, {10, 11, 12, 13, 14, 15}), 1});
  // Audio camera 2 is among tiles 0..6, so byte 20 = 1 << 2 = 0x04.
  c.push_back({"split 7, audio tile 2",
               [](mux_state& s) {
                 s.mux_mode = 5;
                 s.split.audio_split = 2;
                 return mux_split_screen(1, &s);
               },
               with_run(f26({{0, 0x21}, {1, 5}, {2, 7}, {20, 0x04}}), 3, {0, 1, 2, 3, 4, 5, 6}), 1});
  // The fixed audio_split 3 is not among tiles 8..15, so no audio bit is expected.
  c.push_back({"split 8",
               [](mux_state& s) {
                 s.mux_mode = 6;
                 return mux_split_screen(1, &s);
               },
               with_run(f26({{0, 0x21}, {1, 6}, {2, 8}}), 3, {8, 9, 10, 11, 12, 13, 14, 15}), 1});
  // Byte 19 carries two_tile_pos 3 and the tiles are order2's 6 and 2; camera 2 is shown, so byte
  // 20 is 0x04.
  c.push_back({"split 2 with its position",
               [](mux_state& s) {
                 s.mux_mode = 7;
                 s.split.audio_split = 2;
                 return mux_split_screen(1, &s);
               },
               f26({{0, 0x21}, {1, 7}, {2, 2}, {3, 6}, {4, 2}, {19, 3}, {20, 0x04}}), 1});
  // The _25 variant sends code 0x25 with layout 0, one tile, camera 5, and audio_single 5 as 0x20.
  c.push_back({"single view with its audio",
               [](mux_state& s) {
                 s.mux_mode = 0;
                 return mux_split_screen_25(&s);
               },
               f26({{0, 0x25}, {1, 0}, {2, 1}, {3, 5}, {20, 0x20}}), 1});
  // audio_single -1 leaves byte 20 empty while camera 5 is still shown.
  c.push_back({"single view without audio",
               [](mux_state& s) {
                 s.mux_mode = 0;
                 s.split.audio_single = -1;
                 return mux_split_screen(1, &s);
               },
               f26({{0, 0x21}, {1, 0}, {2, 1}, {3, 5}}), 1});
  // 1 << 9 does not fit the audio byte, so byte 20 stays 0 even though camera 9 is the one shown.
  c.push_back({"single view of camera 9 with its audio: no bit above 8 bits",
               [](mux_state& s) {
                 s.mux_mode = 0;
                 s.split.single_channel = s.split.audio_single = 9;
                 return mux_split_screen(1, &s);
               },
               f26({{0, 0x21}, {1, 0}, {2, 1}, {3, 9}}), 1});
  // Mode 8 shows single_channel 6 and the audio bit follows it (0x40) instead of audio_single 5.
  c.push_back({"full-screen sequence, audio follows",
               [](mux_state& s) {
                 s.mux_mode = 8;
                 s.split.single_channel = 6;
                 return mux_split_screen(1, &s);
               },
               f26({{0, 0x21}, {1, 0}, {2, 1}, {3, 6}, {20, 0x40}}), 1});
  // A camera of -1 is sent as 0xFF in byte 3 and sets no audio bit.
  c.push_back({"full-screen sequence with no camera",
               [](mux_state& s) {
                 s.mux_mode = 8;
                 s.split.single_channel = -1;
                 return mux_split_screen(1, &s);
               },
               f26({{0, 0x21}, {1, 0}, {2, 1}, {3, 0xFF}}), 1});
  // Mode 12 is a playback layout: only the code byte is expected, yet the frame is still sent and
  // paced with class 1.
  c.push_back({"playback layout has no live split",
               [](mux_state& s) {
                 s.mux_mode = 12;
                 return mux_split_screen(1, &s);
               },
               f26({{0, 0x21}}), 1});
  // Unlike the other 0x21 frames this step uses delay class 0.
  c.push_back({"mode 10 step", [](mux_state&) { return mux_cmd_21_mode10(); }, f26({{0, 0x21}, {1, 10}}), 0});
  // Event splits.
  c.push_back({"event split, one camera", [](mux_state& s) { return mux_split_by_mask(&s); },
               f26({{0, 0x21}, {1, 0}, {2, 1}, {3, 4}, {20, 0x10}}), 1});
  // Mask 0x0003 puts cameras 0 and 1 in layout 3 with a count of 2; audio camera 1 is shown, so
  // byte 20 is 0x02.
  c.push_back({"event split, two cameras",
               [](mux_state& s) {
                 s.event.event_ch_mask = 0x0003;
                 s.event.event_audio_ch = 1;
                 return mux_split_by_mask(&s);
               },
               f26({{0, 0x21}, {1, 3}, {2, 2}, {3, 0}, {4, 1}, {20, 0x02}}), 1});
  // Mask 0x0F0F gives cameras 0..3 and 8..11 in layout 2; audio camera 8 is above 7, so no bit.
  c.push_back({"event split, eight cameras, audio 8",
               [](mux_state& s) {
                 s.event.event_ch_mask = 0x0F0F;
                 s.event.event_audio_ch = 8;
                 return mux_split_by_mask(&s);
               },
               with_run(f26({{0, 0x21}, {1, 2}, {2, 8}}), 3, {0, 1, 2, 3, 8, 9, 10, 11}), 1});
  // Mask 0xFFC0 gives ten cameras 6..15 in layout 1; the fixed event_audio_ch 4 still yields 0x10
  // although camera 4 is not a tile.
  c.push_back({"event split, ten cameras",
               [](mux_state& s) {
                 s.event.event_ch_mask = 0xFFC0;
                 return mux_split_by_mask(&s);
               },
               with_run(f26({{0, 0x21}, {1, 1}, {2, 10}, {20, 0x10}}), 3, {6, 7, 8, 9, 10, 11, 12, 13, 14, 15}), 1});
  // An empty mask still sends a frame, with layout 3 and a tile count of 0.
  c.push_back({"event split, no camera",
               [](mux_state& s) {
                 s.event.event_ch_mask = 0;
                 s.event.event_audio_ch = -1;
                 return mux_split_by_mask(&s);
               },
               f26({{0, 0x21}, {1, 3}, {2, 0}}), 1});
  // A second argument of 1 sends camera 7 full screen (layout 0, one tile) at delay class 0.
  c.push_back({"one camera full screen", [](mux_state& s) { return mux_cmd_21_table(7, 1, &s); },
               f26({{0, 0x21}, {1, 0}, {2, 1}, {3, 7}}), 0});
  // With 0 the frame is the current mode's split, byte for byte the split 4 case, but at class 0.
  c.push_back({"table restores the split",
               [](mux_state& s) {
                 s.mux_mode = 3;
                 return mux_cmd_21_table(7, 0, &s);
               },
               f26({{0, 0x21}, {1, 3}, {2, 4}, {3, 4}, {4, 5}, {5, 6}, {6, 7}}), 0});
  // Playback layouts with live tiles.
  c.push_back({"playback 15",
               [](mux_state& s) {
                 // Mode 15: code 0x22, layout byte 2, one live tile pb_live_ch 9 at byte 4, and
                 // pb_two_tile_pos 2 at byte 16.
                 s.mux_mode = 15;
                 return mux_pb_live_layout(1, &s);
               },
               f26({{0, 0x22}, {1, 1}, {2, 2}, {3, 1}, {4, 9}, {16, 2}}), 0});
  c.push_back({"playback 16, no flag",
               [](mux_state& s) {
                 // Without the flag the code is 0x26; mode 16 sends the count 5 and then pb_live5
                 // 20..24 from byte 4.
                 s.mux_mode = 16;
                 return mux_pb_live_layout(0, &s);
               },
               with_run(f26({{0, 0x26}, {1, 1}, {2, 6}, {3, 5}}), 4, {20, 21, 22, 23, 24}), 0});
  c.push_back({"playback 17",
               [](mux_state& s) {
                 // Mode 17 sends twelve live tiles, pb_live12 40..51.
                 s.mux_mode = 17;
                 return mux_pb_live_layout(1, &s);
               },
               with_run(f26({{0, 0x22}, {1, 1}, {2, 4}, {3, 12}}), 4, {40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51}),
               0});
  // Eight live tiles pb_live8 30..37; byte 17 is 1 here and stays 0 in the next case, where
  // pb_channel is 1.
  c.push_back({"playback 18, playback picture not at position 1",
               [](mux_state& s) {
                 s.mux_mode = 18;
                 return mux_pb_live_layout_on(1, 2, 3, &s);
               },
               with_run(f26({{0, 0x22}, {1, 1}, {2, 3}, {3, 8}, {17, 1}}), 4, {30, 31, 32, 33, 34, 35, 36, 37}), 0});
  c.push_back({"playback 18 at position 1",
               [](mux_state& s) {
                 s.mux_mode = 18;
                 s.pb.pb_channel = 1;
                 return mux_pb_live_layout(1, &s);
               },
               with_run(f26({{0, 0x22}, {1, 1}, {2, 3}, {3, 8}}), 4, {30, 31, 32, 33, 34, 35, 36, 37}), 0});
  // Mode 19 sends fifteen tiles, pb_live15 50..64, filling bytes 4..18.
  c.push_back({"playback 19",
               [](mux_state& s) {
                 s.mux_mode = 19;
                 return mux_pb_live_layout(1, &s);
               },
               with_run(f26({{0, 0x22}, {1, 1}, {2, 5}, {3, 15}}), 4,
                        {50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64}),
               0});
  // Mode 11 and a live mode both leave only the code and the flag, with no live tiles.
  c.push_back({"playback 11 (playback only)",
               [](mux_state& s) {
                 s.mux_mode = 11;
                 return mux_pb_live_layout(1, &s);
               },
               f26({{0, 0x22}, {1, 1}}), 0});
  c.push_back({"playback request in a live layout",
               [](mux_state& s) {
                 s.mux_mode = 3;
                 return mux_pb_live_layout(1, &s);
               },
               f26({{0, 0x22}, {1, 1}}), 0});
  // Zoom, freeze and the small requests.
  c.push_back({"zoom on keeps the freeze flag", [](mux_state& s) { return mux_zoom(1, &s); },
               f26({{0, 0x23}, {1, 1}, {2, 1}}), 0});
  // Freeze off keeps the zoom box byte from the state: byte 1 = 1, byte 2 = 0.
  c.push_back({"freeze off with the zoom box shown", [](mux_state& s) { return mux_cmd_23b(0, &s); },
               f26({{0, 0x23}, {1, 1}, {2, 0}}), 0});
  // With zoom_box 0 only the freeze byte is set.
  c.push_back({"freeze on without zoom",
               [](mux_state& s) {
                 s.zoom_box = 0;
                 return mux_cmd_23b(1, &s);
               },
               f26({{0, 0x23}, {1, 0}, {2, 1}}), 0});
  // Only the third argument reaches the frame; 8 and 9 do not appear.
  c.push_back({"two-tile position", [](mux_state&) { return mux_cmd_24(8, 9, 4); }, f26({{0, 0x24}, {1, 4}}), 0});
  c.push_back({"playback audio on", [](mux_state&) { return mux_audio_pb_channel(1); }, f26({{0, 0x28}, {1, 1}}), 0});
  // The channel is sent plus one (5 as 6), and -1 as 0 on the next line.
  c.push_back({"motion view of channel 5", [](mux_state&) { return mux_cmd_29(5); }, f26({{0, 0x29}, {1, 6}}), 0});
  c.push_back({"motion view off", [](mux_state&) { return mux_cmd_29(-1); }, f26({{0, 0x29}}), 0});
  c.push_back({"log screen open", [](mux_state&) { return mux_cmd_2f(1); }, f26({{0, 0x2F}, {1, 1}}), 0});
  // PTZ mode 0 sets nothing, 1 sets byte 2, and 2 sets bytes 1 and 2.
  c.push_back({"PTZ mode 0", [](mux_state&) { return mux_cmd_30(0); }, f26({{0, 0x30}}), 0});
  c.push_back({"PTZ mode 1", [](mux_state&) { return mux_cmd_30(1); }, f26({{0, 0x30}, {2, 1}}), 0});
  c.push_back({"PTZ mode 2", [](mux_state&) { return mux_cmd_30(2); }, f26({{0, 0x30}, {1, 1}, {2, 1}}), 0});
  c.push_back({"menu open", [](mux_state&) { return mux_cmd_31(1); }, f26({{0, 0x31}, {1, 1}}), 0});
  // The arguments come out swapped: on/off 1 at byte 1, id 7 at byte 2.
  c.push_back(
      {"remote control id", [](mux_state&) { return mux_remote_ctrl_id(7, 1); }, f26({{0, 0x32}, {1, 1}, {2, 7}}), 0});
  c.push_back(
      {"playback display", [](mux_state&) { return mux_playback_display(5, 1); }, f26({{0, 0x33}, {1, 5}, {2, 1}}), 0});
  c.push_back({"path bytes",
               [](mux_state&) {
                 // Each of the 16 path bytes lands at frame byte 1 + its index, so index 15's 0xA5
                 // is at byte 16.
                 const uint8_t p[16] = {0x11, 0x11, 0, 0x11, 0, 0, 0, 0, 0x11, 0, 0, 0, 0, 0, 0, 0xA5};
                 return mux_set_rec_path(p);
               },
               f26({{0, 0x42}, {1, 0x11}, {2, 0x11}, {4, 0x11}, {9, 0x11}, {16, 0xA5}}), 0});
  // Table 1 is contrast, sent whole as pic.contrast 60..75; the -1 and 99 do not appear in the
  // frame.
  c.push_back({"contrast table", [](mux_state& s) { return mux_picture_adjust1(-1, 99, &s, 0); },
               with_run(f26({{0, 0x50}, {1, 1}}), 2, {60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75}),
               0});
  // Camera 3's stored colour 73 is sent, not 99, and the last argument 9 lands at byte 4.
  c.push_back({"colour of one camera: the stored value, not the caller's",
               [](mux_state& s) { return mux_picture_adjust2(3, 99, &s, 9); },
               f26({{0, 0x51}, {1, 2}, {2, 3}, {3, 73}, {4, 9}}), 0});
  // Table 0 is brightness: camera 15 sends bright[15] = 65.
  c.push_back({"brightness of one camera", [](mux_state& s) { return mux_picture_adjust0(15, 0, &s, 0); },
               f26({{0, 0x51}, {1, 0}, {2, 15}, {3, 65}}), 0});
  c.push_back({"injected key", [](mux_state&) { return mux_inject_key(242); }, f26({{0, 0xFF}, {1, 242}}), 0});
  // Sent because the test resets the alarm-output cache before the loop; a repeated 2 = 1 would be
  // dropped.
  c.push_back(
      {"alarm output 2 on", [](mux_state&) { return mux_alarm_out(2, 1); }, f26({{0, 0x27}, {1, 2}, {2, 1}}), 0});
  // 82 bytes: groups of four in reversed byte order, each byte bit-reversed.
  {
    // Byte 1 is the camera and 80 area bytes follow from byte 2; the head 01 02 03 F0 becomes F0
    // 03 02 01, bit-reversed to 0F C0 40 80.
    std::vector<uint8_t> e(82, 0);
    e[0] = 0x12;
    e[1] = 3;
    e[2] = 0x0F, e[3] = 0xC0, e[4] = 0x40, e[5] = 0x80;
    // The last group 80 00 00 AA at area 76..79 becomes AA 00 00 80, bit-reversed to 55 00 00 01
    // at bytes 78..81.
    e[78] = 0x55, e[81] = 0x01;
    c.push_back({"motion area of camera 3",
                 [](mux_state& s) {
                   const uint8_t head[4] = {0x01, 0x02, 0x03, 0xF0};
                   std::memcpy(s.hmc.area[3], head, 4);
                   s.hmc.area[3][76] = 0x80;
                   s.hmc.area[3][79] = 0xAA;
                   return mux_md_area(3, s.hmc.area[3]);
                 },
                 e, 0});
  }
  return c;
}

}  // namespace

TEST_F(micom_test, EveryBuilderSendsItsGoldenBytesWithItsDelay) {
  // Without this the cache could remember an earlier output 2 = 1 and the alarm output case would
  // send nothing.
  mux_alarm_out_reset_cache();
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    micom_->clear_log();
    // Each case gets a fresh snapshot, since send may edit it.
    mux_state s = fixed_state();
    const uint64_t t0 = plat_mono_us();
    EXPECT_EQ(c.send(s), 0);
    auto log = micom_->log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(hex(log[0].bytes), hex(c.expect));
    // The pause follows the write: the clock moved by the delay class.
    EXPECT_EQ(plat_mono_us() - log[0].mono_us, uint64_t(micom_delay_ms(c.delay_class)) * 1000);
    // The frame is logged at the call's start time, so no pause comes before the write.
    EXPECT_EQ(log[0].mono_us, t0);
  }
}

TEST_F(micom_test, BuildersDoNotChangeTheSnapshot) {
  mux_state s = fixed_state();
  mux_state copy = s;
  for (int mode = 0; mode < 20; ++mode) {
    // Both copies get the same mode so that only a change made by a builder makes memcmp differ;
    // modes 0..19 cover the live, sequence and playback layouts used above.
    s.mux_mode = copy.mux_mode = mode;
    static_cast<void>(mux_split_screen(1, &s));
    static_cast<void>(mux_pb_live_layout(1, &s));
    static_cast<void>(mux_split_by_mask(&s));
    static_cast<void>(mux_md_info(&s));
    EXPECT_EQ(std::memcmp(&s, &copy, sizeof s), 0) << "mode " << mode;
  }
}

TEST_F(micom_test, PictureAdjustOfAChannelOutsideTheTableSendsNothing) {
  mux_state s = fixed_state();
  // Channel 16 is past the 16-entry table and table 3 past the tables 0..2 that mux_init sends;
  // both return -1 without writing.
  EXPECT_EQ(mux_picture_adjust0(16, 0, &s, 0), -1);
  EXPECT_EQ(micom_cmd_picture_table(3, &s), -1);
  EXPECT_TRUE(micom_->log().empty());
}

// Class 0 is index 0 with one slot for any count; class 1 steps at 3, 5 and 9 channels to 4, 8 and
// 16 slots; class 2 starts at 4 slots and steps at 5 and 9.
TEST(MuxPaths, FpsIndexAndSlotTables) {
  struct row {
    int size_class, channels, index, slots;
  } rows[] = {
      {0, 0, 0, 1}, {0, 16, 0, 1}, {1, 0, 0, 2},  {1, 2, 0, 2},   {1, 3, 1, 4}, {1, 4, 1, 4},
      {1, 5, 2, 8}, {1, 8, 2, 8},  {1, 9, 3, 16}, {1, 16, 3, 16}, {2, 1, 0, 4}, {2, 4, 0, 4},
      {2, 5, 1, 8}, {2, 8, 1, 8},  {2, 9, 2, 16}, {2, 16, 2, 16},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(get_mux_fps_index(r.size_class, r.channels), r.index) << r.size_class << "/" << r.channels;
    EXPECT_EQ(get_mux_slot_count(r.size_class, r.channels), r.slots) << r.size_class << "/" << r.channels;
  }
}

TEST_F(micom_test, PathBytesGiveSpareSlotsToTheLowestIdleChannels) {
  struct row {
    const char* name;
    int size_class;
    uint32_t mask;
    std::vector<int> on;  // channels that get the path byte
    int path;
    int index;
  } rows[] = {
      {"class 0: always 0", 0, 0xFFFF, {}, 0x00, 0},
      {"class 0, more cameras than slots", 0, 0x0005, {}, 0x00, 0},
      {"class 1, three cameras: one spare", 1, 0x0109, {0, 1, 3, 8}, 0x11, 1},
      {"class 1, two cameras fill their slots", 1, 0x0300, {8, 9}, 0x10, 0},
      {"class 1, nine cameras: all sixteen",
       1,
       0x01FF,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
       0x13,
       3},
      {"class 2, five cameras: three spare", 2, 0xF800, {0, 1, 2, 11, 12, 13, 14, 15}, 0x21, 1},
      {"class 2, no camera", 2, 0x0000, {0, 1, 2, 3}, 0x20, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    micom_->clear_log();
    // The frame 0x42 holds one byte per channel at 1 + channel, set for the mask's cameras plus
    // (slots - cameras) of the lowest idle channels, and in every row the byte is 0x10 * class +
    // index. Example: mask 0x0109 is cameras 0, 3 and 8; class 1 gives 4 slots and index 1, so
    // idle channel 1 also gets 0x11. Class 0 leaves every channel byte 0.
    EXPECT_EQ(change_fps_mux(r.size_class, r.mask), r.index);
    std::vector<uint8_t> expect(26, 0);
    expect[0] = 0x42;
    for (int ch : r.on) expect[1 + ch] = static_cast<uint8_t>(r.path);
    auto frames = micom_->frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(hex(frames[0]), hex(expect));
  }
}

TEST_F(micom_test, AlarmOutputsAreSentOnlyWhenTheyChange) {
  // Each step expects a frame only when the value differs from the one last remembered for that
  // output, starting from all off; outputs 0..3 are accepted.
  mux_alarm_out_reset_cache();
  struct step {
    int output, value;
    bool sent;
  } steps[] = {
      {1, 0, false},  // never switched on: nothing to switch off
      {1, 1, true},  {1, 1, false}, {0, 1, true}, {1, 0, true}, {1, 0, false}, {0, 1, false}, {3, 1, true},
  };
  for (const auto& s : steps) {
    micom_->clear_log();
    EXPECT_EQ(mux_alarm_out(s.output, s.value), 0);
    auto frames = micom_->frames();
    ASSERT_EQ(frames.size(), s.sent ? 1u : 0u) << s.output << "=" << s.value;
    if (s.sent) {
      EXPECT_EQ(hex(frames[0]), hex(bytes({{0, 0x27}, {1, s.output}, {2, s.value}})));
    }
  }
  micom_->clear_log();
  // Outputs 4 and -1 fail with -1 and leave the log empty.
  EXPECT_EQ(mux_alarm_out(4, 1), -1);
  EXPECT_EQ(mux_alarm_out(-1, 1), -1);
  EXPECT_TRUE(micom_->log().empty());
}

TEST_F(micom_test, AlarmOutputValueIsRememberedEvenWhenTheFrameIsLost) {
  mux_alarm_out_reset_cache();
  micom_->set_fail_open(true);
  EXPECT_EQ(mux_alarm_out(2, 1), -1);
  micom_->set_fail_open(false);
  // The repeat with the same value sends no frame: the value was stored even though the first
  // frame never got out.
  EXPECT_EQ(mux_alarm_out(2, 1), 0);
  EXPECT_TRUE(micom_->frames().empty());
  // The cache is reset again so the remembered value does not carry into later tests.
  mux_alarm_out_reset_cache();
}

TEST_F(micom_test, InitialConfigurationSequenceAndPauses) {
  mux_state s = fixed_state();
  // Area byte 0 of each camera is set to its channel; after the group reversal it lands at byte 5
  // bit-reversed, which the area check below reads back.
  for (int ch = 0; ch < 16; ++ch) s.hmc.area[ch][0] = static_cast<uint8_t>(ch);
  testing::internal::CaptureStdout();
  const uint64_t t0 = plat_mono_us();
  EXPECT_EQ(mux_init(&s), 0);
  const uint64_t total = plat_mono_us() - t0;
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("### micom reset ###\n########### MICOM Init ....\n"), std::string::npos) << out;
  EXPECT_NE(out.find("########### MICOM Init Done....\n"), std::string::npos) << out;

  auto log = micom_->log();
  // One reset, then hello, init begin, camera config, motion info, 16 areas, 3 picture tables,
  // remote id and init end: 26 entries.
  ASSERT_EQ(log.size(), 1u + 4 + 16 + 3 + 2);
  // mux_init resets with kind 2, the same kind that micom_reset(0) records in the next test.
  EXPECT_TRUE(log[0].reset);
  EXPECT_EQ(log[0].reset_kind, 2);
  EXPECT_EQ(micom_->resets(2), 1);
  EXPECT_EQ(micom_->resets(1), 0);
  // Codes in order, and the time from each entry to the next (frame delay
  // plus the sequence's own wait) in milliseconds.
  std::vector<std::pair<int, unsigned>> expect = {
      {0x01, 100 + 3000}, {0x02, 100 + 100}, {0x10, 100 + 100}, {0x11, 1100 + 100}};
  for (int ch = 0; ch < 16; ++ch) expect.push_back({0x12, 100 + 100});
  for (int k = 0; k < 3; ++k) expect.push_back({0x50, 100 + 1000});
  expect.push_back({0x32, 100 + 100});
  expect.push_back({0x02, 100});
  for (size_t i = 0; i < expect.size(); ++i) {
    const auto& e = log[i + 1];
    SCOPED_TRACE(i);
    ASSERT_FALSE(e.reset);
    EXPECT_EQ(e.bytes[0], expect[i].first);
    // The last entry is measured to the end of mux_init, so its 100 ms is only the init end's own
    // delay.
    const uint64_t next = i + 2 < log.size() ? log[i + 2].mono_us : t0 + total;
    EXPECT_EQ(next - e.mono_us, uint64_t(expect[i].second) * 1000);
  }
  // log[2] is init begin, since log[1] is hello.
  EXPECT_EQ(log[1 + 1].bytes[1], 0);  // init begin
  EXPECT_EQ(log.back().bytes[1], 1);  // init end
  for (int ch = 0; ch < 16; ++ch) {
    const auto& b = log[5 + ch].bytes;
    ASSERT_EQ(b.size(), 82u);
    EXPECT_EQ(b[1], ch);
    EXPECT_EQ(b[5], bit_reverse_byte(static_cast<uint8_t>(ch)));
  }
  for (int k = 0; k < 3; ++k) EXPECT_EQ(log[21 + k].bytes[1], k);
  EXPECT_EQ(hex(log[24].bytes), hex(bytes({{0, 0x32}, {1, 1}, {2, 7}})));
  // 3100 + 200 + 200 + 1200 + 16 × 200 + 3 × 1100 + 200 + 100 ms = 11500 ms.
  EXPECT_EQ(total, 11'500'000u);
}

TEST_F(micom_test, ResetKindsAndAMissingDevice) {
  testing::internal::CaptureStdout();
  // Kind 0 is recorded as reset kind 2, while 1 and 7 are both recorded as kind 1.
  micom_reset(0);
  micom_reset(1);
  micom_reset(7);
  EXPECT_EQ(micom_->resets(2), 1);
  EXPECT_EQ(micom_->resets(1), 2);
  plat_dev_unregister("/dev/micom");
  // With the device gone the reset prints the open error and the kind-1 count stays at 2.
  micom_reset(1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("### micom reset ###\nERROR : open commdev\n"), std::string::npos) << out;
  EXPECT_EQ(micom_->resets(1), 2);
}

TEST_F(micom_test, LostFramesAreReportedAndStillPaced) {
  plat_dev_unregister("/dev/micom");
  testing::internal::CaptureStderr();
  const uint64_t t0 = plat_mono_us();
  // Even with no device the builder returns -1 after the full 100 ms class-0 pause, so callers
  // stay paced.
  EXPECT_EQ(micom_cmd_hello(), -1);
  EXPECT_EQ(plat_mono_us() - t0, 100'000u);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("frame 0x01 lost"), std::string::npos) << err;

  // A device that takes the open but refuses the write.
  auto m = sim_micom_install();
  m->shutdown();
  testing::internal::CaptureStderr();
  // The write failure is reported with its own message, distinct from the lost-frame one.
  EXPECT_EQ(micom_cmd_31(1), -1);
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("write of frame 0x31 failed"), std::string::npos) << err;
}

// Frames from several threads: each arrives whole, and the next one comes no
// earlier than the delay of the one before (fake clock: exactly that delay).
TEST_F(micom_test, FramesFromSeveralThreadsAreSerialisedAndPaced) {
  // Each thread sends one kind of frame 25 times, so the interleaving is up to the scheduler but
  // the count per code is fixed.
  constexpr int kThreads = 4, kFrames = 25;
  std::vector<std::thread> t;
  for (int i = 0; i < kThreads; ++i)
    t.emplace_back([i] {
      mux_state s = fixed_state();
      for (int n = 0; n < kFrames; ++n) {
        if (i == 0) static_cast<void>(mux_cmd_24(0, 0, n));                 // class 0
        if (i == 1) static_cast<void>(mux_split_screen(1, &s));             // class 1
        if (i == 2) static_cast<void>(mux_md_info(&s));                     // class 2
        if (i == 3) static_cast<void>(mux_md_area(n % 16, s.hmc.area[0]));  // class 0, 82 bytes
      }
    });
  for (auto& th : t) th.join();
  auto log = micom_->log();
  ASSERT_EQ(log.size(), size_t(kThreads * kFrames));
  int per_code[256] = {};
  for (size_t i = 0; i < log.size(); ++i) {
    const auto& b = log[i].bytes;
    ++per_code[b[0]];
    // Only the 0x12 area frames are 82 bytes; any other length would mean two frames were merged
    // or one was split.
    EXPECT_EQ(b.size(), b[0] == 0x12 ? 82u : 26u);
    // Delay classes as in the cases table: the mode-1 split (0x21) is class 1, motion info (0x11)
    // class 2, the rest class 0.
    const int delay = b[0] == 0x21 ? 1 : b[0] == 0x11 ? 2 : 0;
    if (i + 1 < log.size()) {
      // The gap is the earlier frame's delay, whichever thread sent the next one.
      EXPECT_EQ(log[i + 1].mono_us - log[i].mono_us, uint64_t(micom_delay_ms(delay)) * 1000);
    }
  }
  EXPECT_EQ(per_code[0x24], kFrames);
  EXPECT_EQ(per_code[0x21], kFrames);
  EXPECT_EQ(per_code[0x11], kFrames);
  EXPECT_EQ(per_code[0x12], kFrames);
}

// The same on the real clock: back-to-back frames from different threads
// leave the device at least the first frame's delay apart.
TEST(MicomRealTime, BackToBackFramesFromThreadsKeepTheirDelay) {
  test_sandbox sb;
  auto micom = sim_micom_install();
  // The go flag holds every thread until all are started, so their frames contend for the device.
  std::atomic<bool> go{false};
  std::vector<std::thread> t;
  for (int i = 0; i < 3; ++i)
    t.emplace_back([&go, i] {
      while (!go.load()) std::this_thread::yield();
      // Each thread sends its own arguments, i * 10 + n, two frames back to back.
      for (int n = 0; n < 2; ++n) micom_cmd_2f(i * 10 + n);
    });
  go = true;
  for (auto& th : t) th.join();
  auto log = micom->log();
  ASSERT_EQ(log.size(), 6u);
  // 100 ms is the class-0 pause measured in LostFramesAreReportedAndStillPaced; on the real clock
  // only a lower bound holds.
  for (size_t i = 0; i + 1 < log.size(); ++i) EXPECT_GE(log[i + 1].mono_us - log[i].mono_us, 100'000u);
}
