/*
 * Builds the recorder thread test fixture: it starts the codec driver over a simulated chip, a
 * simulated microcontroller and display, and the controller running the recorder control plus a
 * capturing control. Sinks installed in place of the stream writer and the live feed copy each
 * message, release its buffers and store the copies under one mutex, and the accessors hand copies
 * back to the test thread. start must run before any injection. TearDown stops the recorder before
 * the controller, and it checks that every vbuf went back to the pool.
 */
#include "rec_thread_fixture.h"

#include <cstring>
#include <future>

#include "hal_codec_at2041_api.h"
#include "hal_codec_at2041_api_testing.h"
#include "kshim.h"
#include "main_controller_testing.h"
#include "main_msg.h"
#include "main_sched.h"
#include "main_sched_testing.h"
#include "main_sysconf_default.h"
#include "mid_util_first_hdd.h"
#include "mid_util_vbuf.h"
#include "rec_avwriter_testing.h"
#include "rec_encoder_testing.h"
#include "rec_main_testing.h"
#include "rec_mode_testing.h"
#include "rec_pam_testing.h"
#include "rec_sched_testing.h"
#include "sim_codec.h"
#include "sim_media.h"
#include "test_wait.h"

namespace {

// Written by the recorder and controller threads and read by the test thread, so every access
// takes m. As a function-local static it outlives each test, which is why start clears it.
struct captures {
  std::mutex m;
  std::vector<rec_sink_msg> writer, live;
  std::vector<dvr_message> controller;
};
captures& cap() {
  static captures c;
  return c;
}

// For a record, p1 is a vbuf: prefix holds the buffer's first 8 bytes, and data holds length bytes
// from offset, which is the payload the writer would store.
rec_sink_msg copy_of(const dvr_message* msg, bool record) {
  rec_sink_msg s;
  s.type = msg->id;
  s.p1 = msg->p1;
  s.p2 = msg->p2;
  s.p3 = msg->p3;
  if (record) {
    vbuf* b = reinterpret_cast<vbuf*>(msg->p1);
    s.offset = b->offset;
    s.refs = b->ref_count;
    s.prefix.assign(b->data, b->data + 8);
    s.data.assign(b->data + b->offset, b->data + b->offset + b->length);
  }
  return s;
}

// The sink owns what it receives. After copying, it releases the record's vbuf and frees a mode
// message's snapshot (p2 may be null), so the vbuf free-count check in TearDown can pass.
void writer_sink_fn(const dvr_message* msg) {
  rec_sink_msg s = copy_of(msg, msg->id == WR_MSG_RECORD);
  if (msg->id == WR_MSG_RECORD) {
    vbuf_release(reinterpret_cast<vbuf*>(msg->p1));
  } else if (msg->id == WR_MSG_MODE_ON || msg->id == WR_MSG_MODE_OFF) {
    if (msg->p2) s.snap = *reinterpret_cast<const rec_mode_snapshot*>(msg->p2);
    rec_mode_snapshot_free(msg->p2);
  }
  std::lock_guard<std::mutex> g(cap().m);
  cap().writer.push_back(std::move(s));
}

// Every live-feed message is taken as a record carrying a vbuf in p1.
int live_sink_fn(const dvr_message* msg) {
  rec_sink_msg s = copy_of(msg, true);
  vbuf_release(reinterpret_cast<vbuf*>(msg->p1));
  std::lock_guard<std::mutex> g(cap().m);
  cap().live.push_back(std::move(s));
  return 0;
}

int capture_handler(dvr_message* m) {
  std::lock_guard<std::mutex> g(cap().m);
  cap().controller.push_back(*m);
  return 0;
}
const control_desc* capture_control() {
  static const control_desc c = {"capture", 0, nullptr, capture_handler};
  return &c;
}
// Null-terminated; the recorder control comes before the capturing control.
const control_getter kTableRecThread[] = {get_recorder_control, capture_control, nullptr};

}  // namespace

void rec_thread_test::start(bool first_disk, const std::function<void(sysconf_record*)>& conf, bool hold) {
  {
    std::lock_guard<std::mutex> g(cap().m);
    cap().writer.clear();
    cap().live.clear();
    cap().controller.clear();
  }
  sb_ = std::make_unique<test_sandbox>(first_disk);
  // Tests rely on this base: record stamps in p2 are expected to be at least 1'700'000'000.
  sb_->fake_clock(1'700'000'000);
  kshim_reset();
  ASSERT_EQ(sim_codec_install(), 0);
  chip_ = sim_codec_chip(0);
  chip_->set_speed(0);
  chip_->set_hold(hold);
  micom_ = sim_micom_install();
  micom_->set_report_period_ms(0);
  sim_codec_follow_micom(micom_);
  commdev_ = sim_commdev_install(sb_->root() + "/sim/display.desc");
  first_hdd_init();
  load_default_sysconf(getconf_ptr());
  // Every camera records by schedule around the clock (the factory
  // schedule allows events only) unless the test's settings say otherwise.
  std::memset(getconf_schedule_ptr()->sched, 1, sizeof getconf_schedule_ptr()->sched);
  if (conf) conf(getconf_ptr());
  // The road up to the pre-event buffer: records go straight to the writer
  // (the buffer has tests of its own).
  pam_test_set_off(true);
  at2041_init(0);
  // An ASSERT here only returns from start, leaving the fixture half set up for TearDown.
  ASSERT_TRUE(chip_->booted());
  sched_svc_reset();
  rec_sched_test_reset();
  writer_set_sink(writer_sink_fn);
  rec_set_live_feed_hook(live_sink_fn);

  // The controller thread: the controls' inits (recorder_ready starts the
  // recorder), then the loop.
  controller_reset();
  controller_set_control_table(kTableRecThread);
  std::promise<void> inited;
  auto ready = inited.get_future();
  // inited lives on start's stack; waiting on ready below keeps it alive until set_value.
  controller_ = std::thread([&inited] {
    controller_init();
    inited.set_value();
    controller_main_loop();
  });
  ready.wait();
}

void rec_thread_test::TearDown() {
  // Order matters: hold the chip so it delivers nothing more, then remove the codec so a blocked
  // read returns, and only then wait up to 30000 ms for the recorder.
  recorder_test_request_stop();
  if (chip_) chip_->set_hold(true);
  sim_codec_remove();  // ends a read blocked in the driver
  EXPECT_EQ(recorder_test_wait_stopped(30000), 0) << "the recorder thread did not end";
  if (controller_.joinable()) {
    controller_stop_loop();
    controller_.join();
  }
  // Schedule windows left in the controller's queue are the recorder's to
  // free.
  dvr_message left;
  // Drains the controller queue without waiting; windows carried in p1 would otherwise leak.
  while (msg_take(&left, 0) == 0)
    if (left.id == msg_tmr_sched_rec_start) sched_window_free(left.p1);
  controller_reset();
  controller_set_control_table(nullptr);
  pam_test_reset();  // what it holds goes back to the pool
  pam_test_set_off(false);
  writer_set_sink(nullptr);
  rec_set_live_feed_hook(nullptr);
  // Checked only after the pre-event buffer is reset and the sinks are removed, when all records
  // should be back.
  EXPECT_EQ(vbuf_free_count(), VBUF_COUNT) << "every record released once";
  recorder_test_reset();
  avwriter_test_reset();
  rec_mode_test_reset();
  rec_encoder_test_reset();
  rec_sched_test_reset();
  at2041_close();
  if (micom_) micom_->set_frame_listener(nullptr);
  micom_.reset();
  commdev_.reset();
  chip_.reset();
  kshim_reset();
  sb_.reset();
}

std::vector<rec_sink_msg> rec_thread_test::writer_msgs() {
  std::lock_guard<std::mutex> g(cap().m);
  return cap().writer;
}

std::vector<rec_sink_msg> rec_thread_test::live_msgs() {
  std::lock_guard<std::mutex> g(cap().m);
  return cap().live;
}

std::vector<dvr_message> rec_thread_test::controller_msgs() {
  std::lock_guard<std::mutex> g(cap().m);
  return cap().controller;
}

void rec_thread_test::post(uint32_t id, uintptr_t p1) { send_message(id, p1, 0, 0, 1); }

void rec_thread_test::inject_packet(int ch, int kind, int picture_type, int records, int send) {
  // A negative send means every record, as in a whole packet.
  if (send < 0) send = records;
  // 64 bytes per record, for example 3 records give 192 bytes: a 32-byte header plus a 160-byte
  // video stream, or less the audio pad for audio.
  const size_t total = 64 * static_cast<size_t>(records);
  std::vector<uint8_t> pkt;
  if (kind == 3) {
    std::vector<uint8_t> block(total - 32 - kSimAudioPad, 0x33);
    pkt = sim_audio_packet(ch, block.data(), block.size(), 90000);
  } else {
    std::vector<uint8_t> es(total - 32, 0x5A);
    pkt = sim_video_packet(ch, es.data(), es.size(), picture_type, 93000, 90000);
  }
  EXPECT_EQ(pkt.size(), total);
  for (int r = 0; r < send; ++r) {
    const bool end = r == records - 1;
    // Kind sits in bits 0-3, channel in bits 4-7, 0x0800 marks the last record, and the picture
    // type goes in bits 12 and up on record 0 only. For example, one record of channel 0, kind 2,
    // picture 1 gives 0x1802.
    const uint16_t p0 = static_cast<uint16_t>(kind | ch << 4 | (end ? 0x0800 : 0) | (r == 0 ? picture_type << 12 : 0));
    chip_->inject_record(p0, 2, static_cast<uint16_t>(r),
                         std::vector<uint8_t>(pkt.begin() + 64 * r, pkt.begin() + 64 * (r + 1)));
  }
}

void rec_thread_test::inject_continuation(int ch, bool last, int kind) {
  const uint16_t p0 = static_cast<uint16_t>(kind | ch << 4 | (last ? 0x0800 : 0));
  // The record index is always 1, so the record never starts a packet.
  chip_->inject_record(p0, 2, 1, std::vector<uint8_t>(64, 0x11));
}

void rec_thread_test::flush() {
  inject_packet(marker_ch_, 2, 2, 1);
  const int want = ++markers_;
  ASSERT_TRUE(eventually([&] {
    int seen = 0;
    for (const auto& m : writer_msgs())
      if (m.type == WR_MSG_RECORD && m.data.size() >= 4 && m.data[2] == 0xE0 + marker_ch_) ++seen;
    // The recorder has gone back to wait for the next record in a buffer of
    // its own.
    return seen >= want && vbuf_free_count() == VBUF_COUNT - 1;
  })) << "marker "
      << want;
}

bool rec_thread_test::eventually(const std::function<bool()>& done, int seconds) {
  // Polls every 2 ms until done holds or the time runs out.
  return test_eventually(done, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(seconds)),
                         std::chrono::milliseconds(2));
}
