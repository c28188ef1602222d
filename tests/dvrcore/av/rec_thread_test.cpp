// The recorder thread with the codec driver and the simulated chip in the
// same process: records injected one by one, what the recording road and
// the live feed get, and twenty seconds of sixteen cameras compared byte by
// byte with what the chip delivered, checked with ffmpeg and ffprobe.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "main_controller_testing.h"
#include "main_msg.h"
#include "main_sched.h"
#include "main_sched_testing.h"
#include "main_sysstat.h"
#include "mid_util_avpacket.h"
#include "mid_util_vbuf.h"
#include "plat_fs.h"
#include "rec_avwriter.h"
#include "rec_encoder.h"
#include "rec_main_testing.h"
#include "rec_sched_testing.h"
#include "rec_thread_fixture.h"
#include "sim_media.h"
#include "test_rec_fixture.h"
#include "test_target.h"
#include "test_tools.h"

namespace {

// Records the writer got for channel `ch` (video or audio) since message
// index `from`.
std::vector<rec_sink_msg> records_of(const std::vector<rec_sink_msg>& v, int ch, size_t from = 0) {
  std::vector<rec_sink_msg> out;
  for (size_t i = from; i < v.size(); ++i)
    if (v[i].type == WR_MSG_RECORD && (v[i].prefix[0] >> 4) == ch) out.push_back(v[i]);
  return out;
}

bool saw(const std::vector<dvr_message>& v, uint32_t id, uintptr_t p1 = UINTPTR_MAX) {
  return std::any_of(v.begin(), v.end(),
                     [&](const dvr_message& m) { return m.id == id && (p1 == UINTPTR_MAX || m.p1 == p1); });
}

// Cameras 0 to 2 record in CIF at rate 2 (camera 0 with its audio); every
// other camera has video but records nothing.
void three_cameras(sysconf_record* c) {
  for (int ch = 0; ch < CONF_CAMS; ++ch) {
    c->m_camera.m_camera_config.cams[ch].video = 1;
    c->m_camera.m_camera_config.cams[ch].audio = ch == 0;
    c->m_record.m_record_mode.cams[ch].rate = ch < 3 ? 2 : 6;
  }
  c->m_record.m_record_video.rec_size = 2;
}

}  // namespace

TEST_F(rec_thread_test, PacketsAreCollectedStampedAndHandedOnOnce) {
  start(true, three_cameras, true);
  // Records injected before the encoders are set up would be lost with the
  // driver's ring, which the set-up empties.
  ASSERT_TRUE(eventually([] { return rec_enc_on() == 1; }));
  flush();

  // Start-up: the recording cameras joined schedule recording, announced on
  // the recording road; the encoders run for them; timer client 8 runs.
  auto w = writer_msgs();
  ASSERT_GE(w.size(), 1u);
  EXPECT_EQ(w[0].type, WR_MSG_MODE_ON);
  EXPECT_EQ(w[0].p1, 2u);
  EXPECT_EQ(w[0].snap.mask[2], 0x0007u);
  EXPECT_EQ(get_enc_on_mask(), 0x0007u);
  EXPECT_TRUE(chip_->encoding());
  EXPECT_EQ(getstat_rec_state_ptr()[0].load(), 0x0202) << "CIF, schedule";
  EXPECT_EQ(getstat_rec_state_ptr()[3].load(), 0);
  EXPECT_EQ(commdev_->state(SIM_COMMDEV_REC_LED), 1);
  EXPECT_TRUE(eventually([] { return saw(controller_msgs(), msg_change_rec_info); }));
  sched_client hour;
  ASSERT_EQ(sched_svc_get_client(SCHED_CLIENT_HOUR_CLOCK, &hour), 0);
  EXPECT_EQ(hour.state, SCHED_STATE_RUNNING);
  EXPECT_EQ(hour.flags, 0x2Bu);
  EXPECT_EQ(hour.period.tv_sec, 3600);
  // The windows of the hour reached the recorder: from now to the hour's end.
  EXPECT_TRUE(saw(controller_msgs(), msg_tmr_sched_rec_start));
  sched_window taken[SCHED_WINDOWS];
  rec_sched_test_taken(taken);
  EXPECT_EQ(taken[0].start, 0);
  EXPECT_EQ(taken[0].end % 3600, 0);
  EXPECT_GT(taken[0].end, 1'700'000'000);
  const int seq = rec_config_seq();

  // A picture in three records goes on only with the third; the time and
  // the format bits are in its header, the microseconds with record 0 only.
  size_t mark = writer_msgs().size();
  inject_packet(0, 2, 1, 3, 2);  // the first two records
  ASSERT_TRUE(eventually([] { return recorder_test_pending() == 2 && vbuf_free_count() == VBUF_COUNT - 3; }));
  EXPECT_EQ(records_of(writer_msgs(), 0, mark).size(), 0u);
  inject_continuation(0, true);
  flush();
  auto got = records_of(writer_msgs(), 0, mark);
  ASSERT_EQ(got.size(), 3u);
  const uint8_t* h = got[0].data.data();
  EXPECT_TRUE(pkt_is_video(h));
  EXPECT_EQ(pkt_picture_type(h), 1);
  EXPECT_EQ(pkt_format_bits(h), 4 | seq) << "camera 0 records its audio";
  EXPECT_EQ(pkt_time_sec(h), got[0].p2);
  EXPECT_GE(got[0].p2, 1'700'000'000u);
  EXPECT_LT(got[0].p3, 1'000'000u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(got[i].p2, got[0].p2) << i;
    if (i > 0) {
      EXPECT_EQ(got[i].p3, 0u) << i;
    }
    EXPECT_EQ(got[i].offset, 8u);
    EXPECT_EQ(got[i].data.size(), 64u);
    EXPECT_EQ(got[i].refs, 1u) << "only the recording road holds it";
  }
  EXPECT_EQ(got[1].data[0], 0x5A) << "continuation records are left as they came";

  // An interrupted packet is dropped whole; the new one goes on.
  mark = writer_msgs().size();
  inject_packet(0, 2, 2, 2, 1);
  inject_packet(0, 2, 3, 1);
  flush();
  got = records_of(writer_msgs(), 0, mark);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(pkt_picture_type(got[0].data.data()), 3);

  // Continuations without their beginning, a record of unknown kind, a
  // packet of 17 records: nothing of them goes on.
  mark = writer_msgs().size();
  inject_continuation(0, true);
  inject_packet(0, 2, 1, 1);
  {
    // A record of kind 5 that begins like a video packet.
    std::vector<uint8_t> es(32, 0x5A);
    chip_->inject_record(0x1805, 2, 0, sim_video_packet(0, es.data(), es.size(), 1, 93000, 90000));
  }
  inject_packet(0, 2, 2, 17);
  flush();
  got = records_of(writer_msgs(), 0, mark);
  ASSERT_EQ(got.size(), 1u) << "only the one-record packet";
  EXPECT_EQ(pkt_picture_type(got[0].data.data()), 1);

  // Sixteen records make a packet; a continuation of another channel, and a
  // whole packet of a camera that is not encoded, between its records change
  // nothing.
  mark = writer_msgs().size();
  inject_packet(0, 2, 2, 16);
  inject_packet(0, 2, 2, 2, 1);
  inject_continuation(2, true);
  inject_packet(5, 2, 1, 1);
  inject_continuation(0, true);
  flush();
  got = records_of(writer_msgs(), 0, mark);
  ASSERT_EQ(got.size(), 18u);
  EXPECT_EQ(records_of(writer_msgs(), 2, mark).size(), 0u);
  EXPECT_EQ(records_of(writer_msgs(), 5, mark).size(), 0u);

  // Audio of a camera with recorded audio carries the format bits too;
  // camera 1 has none.
  mark = writer_msgs().size();
  inject_packet(0, 3, 0, 1);
  flush();
  got = records_of(writer_msgs(), 0, mark);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(pkt_is_audio(got[0].data.data()));
  EXPECT_EQ(pkt_format_bits(got[0].data.data()), 4 | seq);
  auto markers = records_of(writer_msgs(), marker_ch_);
  EXPECT_EQ(pkt_format_bits(markers.back().data.data()), 0);
  EXPECT_TRUE(live_msgs().empty()) << "no network client";

  // A network client: every camera is encoded; records of recording cameras
  // go both ways, the others to the live feed only, one reference each.
  post(msg_rec_add_network_send);
  ASSERT_TRUE(eventually([] { return saw(controller_msgs(), msg_rec_add_network_send); }));
  flush();
  ASSERT_EQ(rec_net_send_on(), 1);
  EXPECT_EQ(get_enc_on_mask(), 0xFFFFu);
  mark = writer_msgs().size();
  size_t live_mark = live_msgs().size();
  inject_packet(0, 2, 2, 2);
  inject_packet(5, 2, 2, 1);
  flush();
  got = records_of(writer_msgs(), 0, mark);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].refs, 2u) << "a reference for the writer and one for the live feed";
  EXPECT_EQ(records_of(writer_msgs(), 5, mark).size(), 0u);
  auto live = live_msgs();
  std::map<int, int> live_count;
  for (size_t i = live_mark; i < live.size(); ++i) {
    EXPECT_EQ(live[i].type, 4u);
    EXPECT_EQ(live[i].p2, 0u);
    ++live_count[live[i].prefix[0] >> 4];
  }
  EXPECT_EQ(live_count[0], 2);
  EXPECT_EQ(live_count[5], 1);
  EXPECT_EQ(live_count[marker_ch_], 1);

  // The last client gone: nothing reaches the live feed.
  post(msg_rec_del_network_send);
  ASSERT_TRUE(eventually([] { return saw(controller_msgs(), msg_rec_del_network_send); }));
  flush();
  ASSERT_EQ(rec_net_send_on(), 0);
  EXPECT_EQ(get_enc_on_mask(), 0x0007u);
  live_mark = live_msgs().size();
  mark = writer_msgs().size();
  inject_packet(0, 2, 2, 2);
  inject_packet(5, 2, 2, 1);
  flush();
  EXPECT_EQ(records_of(writer_msgs(), 0, mark).size(), 2u);
  EXPECT_EQ(live_msgs().size(), live_mark);

  // A pause: every mode ends without mode-off messages, the encoders stop,
  // and close-all goes down the recording road.
  post(msg_system_pause);
  ASSERT_TRUE(eventually([] { return saw(controller_msgs(), msg_system_pause); }));
  mark = writer_msgs().size();
  inject_packet(0, 2, 2, 1);
  ASSERT_TRUE(eventually([] {
    const auto v = writer_msgs();
    return !v.empty() && v.back().type == WR_MSG_CLOSE_ALL;
  }));
  EXPECT_EQ(rec_enc_on(), 0);
  w = writer_msgs();
  ASSERT_GT(w.size(), mark);
  EXPECT_EQ(w.back().type, WR_MSG_CLOSE_ALL);
  for (size_t i = mark; i < w.size(); ++i) EXPECT_NE(w[i].type, WR_MSG_MODE_OFF);
  EXPECT_FALSE(chip_->encoding());
  EXPECT_EQ(rec_mode_get(CUR_REC_TIMER), 0u);
  EXPECT_EQ(getstat_rec_state_ptr()[0].load(), 0);
  EXPECT_EQ(commdev_->state(SIM_COMMDEV_REC_LED), 0);
}

// The controller forwards recording messages into the recorder's queue and
// waits while it is full; the recorder announces a changed record state with
// a waiting post into the controller's queue.  With both queues full, the
// recorder's announcement must not wait for a controller that waits for the
// recorder.  Here the end of the hour's schedule window, met by a packet,
// makes the announcement while the controller waits on the recorder's full
// queue and other threads have filled the controller's.
TEST_F(rec_thread_test, ARecordStateNoticeNeverWaitsOnAControllerWaitingForTheRecorder) {
  start(true, three_cameras, true);
  ASSERT_TRUE(eventually([] { return rec_enc_on() == 1; }));
  flush();  // the first packet takes the time base
  ASSERT_TRUE(eventually([] { return saw(controller_msgs(), msg_change_rec_info); }));
  ASSERT_EQ(getstat_rec_state_ptr()[0].load(), 0x0202) << "CIF, schedule";
  sched_window taken[SCHED_WINDOWS];
  rec_sched_test_taken(taken);
  ASSERT_GT(taken[0].end, 0);

  // The test is the controller from here on.
  controller_stop_loop();
  controller_.join();
  const dvr_message filler = {msg_ontimer, 0, 0, 0};  // forwarded, and ignored by the recorder
  int in_recorder_queue = 0;
  while (recorder_test_post_nowait(&filler) == 0) ++in_recorder_queue;
  ASSERT_EQ(in_recorder_queue, REC_QUEUE_DEPTH) << "the recorder reads no record, so takes no message";
  int in_controller_queue = 0;
  while (send_message(msg_ontimer, 0, 0, 0, 0) == 0) ++in_controller_queue;
  ASSERT_EQ(in_controller_queue, CONTROLLER_QUEUE_DEPTH);
  // The controller forwards one more message: it waits for room.
  std::atomic<bool> forwarded{false};
  std::thread controller([&] {
    rec_post_msg(&filler);
    forwarded = true;
  });

  // A packet an hour on: the schedule window has ended, the cameras stop
  // and the recorder announces it.
  std::vector<uint8_t> es(64 - 32, 0x5A);
  const uint64_t later = 93000 + 3700ull * 90000;
  const std::vector<uint8_t> pkt = sim_video_packet(0, es.data(), es.size(), 1, later, later - 3000);
  chip_->inject_record(static_cast<uint16_t>(2 | 0 << 4 | 0x0800 | 1 << 12), 2, 0, pkt);
  const bool went_on = eventually([&] { return forwarded.load(); }, 30);
  EXPECT_TRUE(went_on) << "the recorder waits on the controller's queue while the controller waits on the recorder's";

  // The controller takes its queue again: the notice is among what it gets,
  // after the messages that were there first.
  bool noticed = false;
  int taken_first = 0;
  ASSERT_TRUE(eventually([&] {
    dvr_message m;
    while (msg_take(&m, 0) == 0) {
      if (m.id == msg_change_rec_info) noticed = true;
      if (!noticed) ++taken_first;
    }
    return noticed;
  }));
  controller.join();
  EXPECT_EQ(taken_first, CONTROLLER_QUEUE_DEPTH);
  EXPECT_EQ(getstat_rec_state_ptr()[0].load(), 0);
  // Every message of the recorder's queue, and the one forwarded late, was
  // still handled: the queue empties and the recorder goes on reading.
  EXPECT_TRUE(eventually([] { return recorder_test_queued() == 0; }));
}

TEST_F(rec_thread_test, WithoutAFirstDiskOnlyTheNetworkStartsTheEncoders) {
  start(false, three_cameras, true);
  EXPECT_EQ(rec_no_disk(), 1);
  // A pause is answered at once.
  post(msg_system_pause);
  ASSERT_TRUE(eventually([] { return saw(controller_msgs(), msg_sub_system_paused, 0); }));
  EXPECT_EQ(rec_enc_on(), 0);
  EXPECT_FALSE(chip_->encoding());

  post(msg_rec_add_network_send);
  ASSERT_TRUE(eventually([] { return rec_enc_on() == 1; }));
  EXPECT_TRUE(chip_->encoding());
  EXPECT_EQ(get_enc_on_mask(), 0xFFFFu);
  inject_packet(7, 2, 1, 2);
  ASSERT_TRUE(eventually([] { return live_msgs().size() == 2; }));
  EXPECT_TRUE(writer_msgs().empty()) << "no writer without a disk";

  // The message is taken with the next record.
  post(msg_rec_del_network_send);
  ASSERT_TRUE(eventually([] { return saw(controller_msgs(), msg_rec_del_network_send); }));
  inject_packet(7, 2, 2, 1);
  ASSERT_TRUE(eventually([] { return rec_enc_on() == 0; }));
  EXPECT_FALSE(chip_->encoding());
  EXPECT_EQ(live_msgs().size(), 3u);
}

// ---- twenty seconds of sixteen cameras -------------------------------------------

namespace {

constexpr int kCamera = 3;              // camera checked with ffmpeg: 3.75 pictures/s
constexpr uint64_t kSpan = 20 * 90000;  // encoder time to record

struct tap_state {
  std::mutex m;
  std::vector<std::vector<uint8_t>> records;  // prefix and data
  uint64_t first_dts = 0, last_dts = 0;
};

// A packet: its records' data, in order, and its channel and kind.
struct packet_rec_thread {
  int ch = 0;
  int kind = 0;
  std::vector<std::vector<uint8_t>> records;
  std::vector<const rec_sink_msg*> msgs;  // the writer's messages (writer side)
};

// Records put together into packets (records follow one another per
// packet: the chip hands a packet over in one piece).
std::vector<packet_rec_thread> packets_of(const std::vector<std::vector<uint8_t>>& recs) {
  std::vector<packet_rec_thread> out;
  packet_rec_thread cur;
  for (const auto& r : recs) {
    if (cur.records.empty()) {
      cur.ch = r[0] >> 4;
      cur.kind = r[0] & 15;
    }
    cur.records.emplace_back(r.begin() + 8, r.end());
    if (r[1] & 0x08) {
      out.push_back(std::move(cur));
      cur = packet_rec_thread();
    }
  }
  return out;
}

// Four cameras with audio; camera 3 at 3.75 pictures per second, the others
// at 0.94, all in full D1 at the best quality (so I-frames span records).
void sixteen_cameras(sysconf_record* c) {
  for (int ch = 0; ch < CONF_CAMS; ++ch) {
    c->m_camera.m_camera_config.cams[ch].video = 1;
    c->m_camera.m_camera_config.cams[ch].audio = ch < 4;
    c->m_record.m_record_mode.cams[ch].rate = ch == kCamera ? 3 : 5;
    c->m_record.m_record_mode.cams[ch].quality = 0;
  }
  c->m_record.m_record_video.rec_size = 0;
}

}  // namespace

TEST_F(rec_thread_test, TwentySecondsOfSixteenCamerasReachTheWriterAsTheChipDeliveredThem) {
  DVR_REQUIRE_HOST_TOOL("ffmpeg");
  DVR_REQUIRE_HOST_TOOL("ffprobe");
  std::vector<sim_clip_key> keys;
  for (int ch = 0; ch < 16; ++ch) keys.push_back({ch, 0, 0, ch == kCamera ? 8 : 32, 0});
  ASSERT_EQ(sim_media_prepare(keys, 4), 16) << "clips of the full-D1 cameras";

  auto tap = std::make_shared<tap_state>();
  std::atomic<bool> enough{false};
  start(true, sixteen_cameras, true);
  chip_->set_tap([tap, &enough](const uint8_t* rec, size_t n) {
    std::lock_guard<std::mutex> g(tap->m);
    tap->records.emplace_back(rec, rec + n);
    // Decoding stamps of camera 3's pictures tell the encoder's time.
    const uint8_t* h = rec + 8;
    if ((rec[0] & 15) == 2 && (rec[0] >> 4) == kCamera && n >= 40 && pkt_is_video(h)) {
      const uint64_t dts = 2 * uint64_t(pkt_stamp_45k(h));
      if (!tap->first_dts) tap->first_dts = dts;
      tap->last_dts = dts;
      if (dts - tap->first_dts >= kSpan) enough = true;
    }
  });
  chip_->set_hold(false);
  ASSERT_TRUE(eventually([&] { return enough.load(); }, 240));
  chip_->set_hold(true);
  chip_->set_tap(nullptr);  // what the chip still has goes to the driver untapped
  // The records tapped before the tap was switched off are the ones compared.
  std::vector<packet_rec_thread> chip_side;
  {
    std::lock_guard<std::mutex> g(tap->m);
    chip_side = packets_of(tap->records);
  }
  // Audio records of cameras without recorded audio never reach the recorder.
  chip_side.erase(std::remove_if(chip_side.begin(), chip_side.end(),
                                 [](const packet_rec_thread& p) { return p.kind == 3 && p.ch >= 4; }),
                  chip_side.end());
  size_t chip_records = 0;
  for (const auto& p : chip_side) chip_records += p.records.size();
  ASSERT_TRUE(eventually([&] {
    size_t n = 0;
    for (const auto& m : writer_msgs()) n += m.type == WR_MSG_RECORD;
    return n >= chip_records;
  }));

  // The writer's records, put together the same way.
  const auto w = writer_msgs();
  std::vector<packet_rec_thread> writer_side;
  packet_rec_thread cur;
  for (const auto& m : w) {
    if (m.type != WR_MSG_RECORD) continue;
    if (cur.records.empty()) {
      cur.ch = m.prefix[0] >> 4;
      cur.kind = m.prefix[0] & 15;
    }
    cur.records.push_back(m.data);
    cur.msgs.push_back(&m);
    if (m.prefix[1] & 0x08) {
      writer_side.push_back(std::move(cur));
      cur = packet_rec_thread();
    }
  }
  ASSERT_GE(writer_side.size(), chip_side.size());
  const int seq = rec_config_seq();
  int multi = 0;
  std::vector<uint8_t> es;
  int pictures = 0;
  for (size_t i = 0; i < chip_side.size(); ++i) {
    const packet_rec_thread& c = chip_side[i];
    const packet_rec_thread& r = writer_side[i];
    SCOPED_TRACE("packet " + std::to_string(i) + " channel " + std::to_string(c.ch));
    ASSERT_EQ(r.ch, c.ch);
    ASSERT_EQ(r.kind, c.kind);
    ASSERT_EQ(r.records.size(), c.records.size());
    multi += c.records.size() > 1;
    // Byte for byte as delivered, but for the recorder's fields: format
    // bits, time and its markers (stored bytes 26 bits 2-7, 28 to 31).
    for (size_t k = 0; k < c.records.size(); ++k) {
      std::vector<uint8_t> a = c.records[k], b = r.records[k];
      ASSERT_EQ(a.size(), b.size()) << "record " << k;
      if (k == 0) {
        a[26] &= 0x03;
        b[26] &= 0x03;
        for (int j = 28; j < 32; ++j) a[j] = b[j] = 0;
      }
      ASSERT_TRUE(a == b) << "record " << k;
    }
    const uint8_t* h = r.records[0].data();
    const recfx::header_fields f = recfx::decode_header(h);
    EXPECT_EQ(f.format_bits, c.ch < 4 ? (4 | seq) : 0);
    EXPECT_EQ(f.time, r.msgs[0]->p2) << "seconds in the header";
    EXPECT_EQ(h[26] >> 7, 1);
    EXPECT_EQ(h[29] >> 7, 1);
    EXPECT_EQ(h[31] >> 7, 1);
    for (size_t k = 0; k < r.msgs.size(); ++k) {
      EXPECT_EQ(r.msgs[k]->p2, r.msgs[0]->p2);
      if (k > 0) {
        EXPECT_EQ(r.msgs[k]->p3, 0u) << "microseconds with the first record only";
      }
    }
    EXPECT_LT(r.msgs[0]->p3, 1'000'000u);
    if (c.ch == kCamera && c.kind == 2) {
      // Swapped back and cut to the packet's length: the elementary stream.
      std::vector<uint8_t> whole;
      for (const auto& rec : r.records) whole.insert(whole.end(), rec.begin(), rec.end());
      for (size_t j = 0; j + 1 < whole.size(); j += 2) std::swap(whole[j], whole[j + 1]);
      const uint32_t len = f.length;
      ASSERT_EQ(pkt_stored_length(h), whole.size()) << "the chip's 32-byte units";
      es.insert(es.end(), whole.begin() + 32, whole.begin() + len);
      ++pictures;
    }
  }
  EXPECT_GT(multi, 0) << "pictures in several records";
  EXPECT_GE(pictures, 75);

  const std::string m4v = sb_->root() + "/cam03.m4v";
  test_sandbox::write_file(m4v, std::string(es.begin(), es.end()));
  EXPECT_EQ(test_run({"ffmpeg", "-v", "error", "-xerror", "-f", "m4v", "-i", m4v, "-f", "null", "-"}), 0);
  std::string out;
  ASSERT_EQ(test_run({"ffprobe", "-v", "error", "-f", "m4v", "-show_entries", "frame=pict_type", "-of", "csv=p=0", m4v},
                     &out),
            0);
  const auto types = test_lines(out);
  EXPECT_EQ(types.size(), size_t(pictures));
  // In presentation order: I B B P B B P B B P B B P, every whole group of
  // 13 (the last may be cut short).
  const std::string gop = "IBBPBBPBBPBBP";
  for (size_t i = 0; i < types.size() / 13 * 13; ++i) EXPECT_EQ(types[i], std::string(1, gop[i % 13])) << i;
}

// The marker left by record-key recording before a restart: the thread's
// start resumes it on every camera that may record.
TEST_F(rec_thread_test, KeyRecordingOfBeforeARestartResumes) {
  start(
      true,
      [](sysconf_record* c) {
        three_cameras(c);
        std::memset(c->m_schedule.sched, 2, sizeof c->m_schedule.sched);  // events only
        ASSERT_EQ(plat_touch("/root/mark_key_rec"), 0);
      },
      true);
  ASSERT_TRUE(eventually([] {
    for (const rec_sink_msg& m : writer_msgs())
      if (m.type == WR_MSG_MODE_ON && m.p1 == 1) return true;
    return false;
  }));
  const std::vector<rec_sink_msg> road = writer_msgs();
  ASSERT_EQ(road.size(), 1u);
  EXPECT_EQ(road[0].snap.mask[1], 0x0007u);
  EXPECT_TRUE(is_key_recording());
  EXPECT_TRUE(eventually([this] { return chip_->encoding(); }));
  EXPECT_TRUE(plat_exists("/root/mark_key_rec"));
}
