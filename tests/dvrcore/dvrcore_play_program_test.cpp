// Playback of what the whole recorder wrote: dvrcore records sixteen cameras
// on the simulated board and pauses; then, in this process, the playback data
// reader plays the recording at normal speed over every camera, and every
// packet it delivers is the stream file's own bytes, in file order, as an
// independent walk of the file (play_model.py) lists them.  Then the player
// task plays one camera to the simulated decoder, whose capture ffmpeg
// decodes.
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "hal_codec_at2041_api.h"
#include "hal_codec_at2041_api_testing.h"
#include "hal_codec_at2041_dec_testing.h"
#include "hal_codec_at2041_vft.h"
#include "kshim.h"
#include "main_sysconf.h"
#include "main_sysconf_default.h"
#include "main_sysstat.h"
#include "mid_fman_eve_list.h"
#include "mid_fman_eve_list_testing.h"
#include "mid_fman_hdd.h"
#include "mid_fman_hdd_testing.h"
#include "mid_storage_main_testing.h"
#include "plat_fs.h"
#include "play_api.h"
#include "play_black_screen_testing.h"
#include "play_data_read_testing.h"
#include "play_stream_testing.h"
#include "sim_at2041.h"
#include "sim_codec.h"
#include "sim_control.h"
#include "sim_storage_cmds.h"
#include "test_control_spy.h"
#include "test_play_frames.h"
#include "test_program.h"
#include "test_rec_fixture.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

const char* const kStream = "/mnt/hda3/MPEG_STREAM";
constexpr std::chrono::seconds kLong{180};
constexpr std::chrono::milliseconds kPoll{250};

// The hourly index and event list of the recording, where the recorder left
// none: one item per video I-frame of the stream, found by walking it.
// Returns the offset of the first I-frame (-1 when none).
int64_t index_the_stream(const std::string& stream) {
  std::map<uint32_t, std::vector<recfx::index_item>> hours;
  std::map<uint32_t, uint16_t> masks;
  int64_t first = -1;
  uint32_t second = 0, count = 0;
  for (size_t off = 0; off + 32 <= stream.size();) {
    const recfx::header_fields h = recfx::decode_header(reinterpret_cast<const uint8_t*>(stream.data()) + off);
    if (h.start_code == 0x1B7 || h.length < 32) break;
    if ((h.start_code & 0xFFFFFFF0u) == 0x1E0 && h.picture_type == 1) {
      count = h.time == second ? count + 1 : 0;
      second = h.time;
      const uint32_t hour = h.time - h.time % 3600;
      hours[hour].push_back({h.time, count + 1, h.start_code & 0xF, 0, off});  // as microseconds: never 0
      masks[hour] |= static_cast<uint16_t>(1u << (h.start_code & 0xF));
      if (first < 0) first = static_cast<int64_t>(off);
    }
    off += (h.length + 31) / 32 * 32;
  }
  for (const auto& h : hours) {
    const std::string index = recfx::index_path("/mnt/hda", h.first);
    if (!plat_exists(index.c_str())) recfx::write_index(index, h.second);
    const std::string eve = recfx::eve_path("/mnt/hda", h.first);
    if (!plat_exists(eve.c_str()))
      recfx::write_eve(eve, {{'S', 'N', {masks[h.first], 0, 0, 0, 0}, h.second.front().sec}});
  }
  return first;
}

}  // namespace

TEST(DvrcorePlayback, NormalPlayOfARecordedStretchDeliversTheFilesBytes) {
  DVR_REQUIRE_HOST_TOOL("python3");
  if (test_emulated()) GTEST_SKIP() << "records sixteen cameras: the host builds only";
  test_sandbox sb;
  test_write_record_schedule(sb.root(), 1);  // every camera records at every hour
  {
    test_program rec("dvrcore", "dvrcore");
    ASSERT_TRUE(rec.start(sb.root()));
    ASSERT_TRUE(rec.wait_for_output("recorder_ready()", 180)) << rec.output();
    ASSERT_TRUE(test_eventually([&] { return ::access(sb.host(kStream).c_str(), F_OK) == 0; }, kLong, kPoll))
        << rec.output();
    ASSERT_TRUE(rec.board_sleep(20)) << rec.output();
    int status = -1;
    EXPECT_EQ(test_dvrctl(sb.root() + "/sim/control.sock", "post 93", &status), "posted 93\n");
    // The pause ends the data with the end code.
    ASSERT_TRUE(test_eventually(
        [&] {
          const std::string out = test_python("tests/dvrcore/rec_stream_check.py", {"walk", sb.host(kStream)});
          return out.rfind("packets ", 0) == 0;
        },
        kLong, kPoll))
        << rec.output();
    rec.stop();
  }
  const std::string stream = test_sandbox::read_file(sb.host(kStream));
  const int64_t first = index_the_stream(stream);
  ASSERT_GE(first, 0);
  const recfx::header_fields key = recfx::decode_header(reinterpret_cast<const uint8_t*>(stream.data()) + first);

  sim_storage_install_commands(sb.runner());
  storage_table_reset();
  hddman_reset();
  evelist_reset();
  check_mounted_hdds();
  hddman_install_hdd();
  hddman_setup_active_hdd_count();
  ASSERT_EQ(build_evelist(), 0);
  drm_test_stop();
  {
    test_frame_queue fq;
    ASSERT_EQ(drm_test_start(fq.queue()), 0);
    flush_req r{};
    r.ch_mask = 0xFFFF;
    r.audio_ch = 0;
    r.speed = 1;
    r.num_ch = 16;
    for (int& t : r.tile_ch) t = -1;
    r.sync_code = 5;
    r.sec = static_cast<int32_t>(key.time) - 1;
    ASSERT_EQ(send_drcmd(PCMD_FLUSH, &r), 0);
    const std::vector<test_played_packet> got = test_packets_of(fq.until_eos());
    drm_test_stop();

    const std::vector<test_model_frame> want = test_model_frames(test_python(
        "tests/dvrcore/av/play_model.py", {"speed1", "0xFFFF", "-1", sb.host(kStream) + ":" + std::to_string(first)}));
    ASSERT_EQ(got.size(), want.size());
    ASSERT_GT(want.size(), 100u);
    EXPECT_EQ(got[0].sync, 5u);
    EXPECT_TRUE(got[0].first_flags & FRM_INFO_FLUSH);
    int unaligned = 0;
    for (size_t i = 0; i < want.size(); ++i) {
      ASSERT_EQ(std::string(got[i].bytes.begin(), got[i].bytes.end()), stream.substr(want[i].offset, want[i].length))
          << i << " at " << want[i].offset;
      if (want[i].length % 32) ++unaligned;
    }
    EXPECT_GT(unaligned, 0) << "packets that end inside the codec's 32-byte unit";
  }

  // The player plays camera 1 at normal speed to the decoder of the
  // simulated chip; the decoder's capture of it decodes, picture for
  // picture.
  DVR_REQUIRE_HOST_TOOL("ffprobe");
  kshim_reset();
  ASSERT_EQ(sim_codec_install(), 0);
  std::shared_ptr<sim_at2041> chip = sim_codec_chip(0);
  chip->set_speed(0);
  chip->set_hold(true);
  chip->set_decoder_pace(0);
  load_default_sysconf(getconf_ptr());
  at2041_init(0);
  ASSERT_TRUE(chip->booted());
  dec_reset_trick_word();
  vft_init();
  sim_control_register_codec();
  ASSERT_EQ(sim_control_execute("decoded capture on"), "capture " + sb.root() + "/sim/decoded\nok\n");
  test_spy_install("player");
  msg_queue* bs = q_create(64);
  {
    test_frame_queue fq;
    play_test_stop(nullptr);
    ASSERT_EQ(drm_test_start(fq.queue()), 0);
    black_screen_start(bs);
    ASSERT_EQ(play_test_start(fq.queue(), bs), 0);
    ASSERT_NE(test_one_camera_play(0, static_cast<int32_t>(key.time) - 1), nullptr);
    notify_player_cmd();
    ASSERT_TRUE(test_eventually([] { return !is_cmd_pending() && get_play_state() == 3; }, kLong, kPoll))
        << "the end of the data";
    play_test_stop([] { sim_codec_chip(0)->decoder_request(); });
    black_screen_test_stop(bs);
    drm_test_stop();
  }
  q_destroy(bs);
  test_spy_remove();
  EXPECT_EQ(sim_control_execute("decoded capture off"), "ok\n");
  size_t taken = 0;
  for (const sim_at2041_decoded& d : chip->decoded()) taken += d.first && d.ch == 0 && d.kind != 'A';
  plat_argv first_args = {"first", "1", std::to_string(key.time - 1)};
  for (uint32_t h : {key.time, key.time + 3600}) {
    const std::string index = recfx::index_path("/mnt/hda", h);
    if (plat_exists(index.c_str())) first_args.push_back(sb.host(index));
  }
  const std::vector<test_model_key> first_key =
      test_model_keys(test_python("tests/dvrcore/av/play_model.py", first_args));
  ASSERT_EQ(first_key.size(), 1u);
  size_t in_file = 0;
  for (const test_model_frame& f : test_model_frames(
           test_python("tests/dvrcore/av/play_model.py",
                       {"speed1", "1", "-1", sb.host(kStream) + ":" + std::to_string(first_key[0].offset)})))
    in_file += recfx::decode_header(reinterpret_cast<const uint8_t*>(stream.data()) + f.offset).start_code == 0x1E0;
  // The pause at the end of the data leaves what the decoder's three input
  // buffers hold.
  EXPECT_LE(taken, in_file);
  EXPECT_GE(taken + 3, in_file);
  ASSERT_GT(taken, 10u);
  const std::string es = sb.root() + "/sim/decoded/ch00.m4v";
  std::string out;
  EXPECT_EQ(test_run({"ffmpeg", "-v", "error", "-xerror", "-f", "m4v", "-i", es, "-f", "null", "-"}, &out), 0) << out;
  out.clear();
  EXPECT_EQ(test_run({"ffprobe", "-v", "error", "-f", "m4v", "-count_frames", "-select_streams", "v:0", "-show_entries",
                      "stream=nb_read_frames", "-of", "csv=p=0", es},
                     &out),
            0)
      << out;
  EXPECT_EQ(out, std::to_string(taken) + "\n");
  at2041_close();
  sim_codec_remove();
  kshim_reset();
  evelist_reset();
  hddman_reset();
  storage_table_reset();
}
