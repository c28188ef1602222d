/*
 * Runs the remote playback tests against simulated disks: the constructor resets storage, disk
 * list, event list and search queues, and puts a recording sink and the real stream functions into
 * the search code; the destructor undoes this. A test adds disks, writes recordings while noting
 * each packet in packets_, calls install for storage start-up, queues requests, then drives
 * network_search_cycle itself. Every send of the search code goes through sink_frame or sink_empty
 * into s_sent, whose entries are compared with packets_ and with the bytes read back from the
 * stream files.
 */
#include "search_stream_fixture.h"

#include <algorithm>

#include "mid_fman_eve_list.h"
#include "mid_fman_eve_list_testing.h"
#include "mid_fman_hdd.h"
#include "mid_fman_hdd_testing.h"
#include "mid_storage_main_testing.h"
#include "mid_util_avpacket.h"
#include "net_search_api_testing.h"
#include "net_search_main.h"
#include "net_search_main_testing.h"
#include "net_search_stream_testing.h"
#include "plat_clock.h"
#include "rec_avwriter.h"
#include "sim_disks.h"
#include "sim_storage_cmds.h"

// Static because the sink entries are plain function pointers with no context; the constructor
// clears both.
std::vector<search_test::sent> search_test::s_sent;
std::map<int, int> search_test::s_answer;

namespace {

constexpr uint64_t kMiB = 1 << 20;

// Snapshots the shared sending clock and board time for every send; for a frame it copies
// pkt_frame_length bytes and takes the stamp from the PTS halved for audio (PTS 180000 gives 2000
// ms) or from the 45 kHz stamp for video.
search_test::sent record(const search_stream_ctx* c, bool empty, bool at_once) {
  const net_search_clock k = net_search_get_clock();
  search_test::sent s{};
  s.ch = c->channel;
  s.session = c->session;
  s.session_id = c->session_id;
  s.empty = empty;
  s.clock = k.sending;
  s.clock_sec = k.second;
  s.board_ms = plat_mono_ms();
  s.at_once = at_once;
  if (!empty) {
    const uint8_t* h = c->frame;
    const uint32_t len = pkt_frame_length(h);
    s.bytes.assign(h, h + len);
    s.sec = pkt_time_sec(h);
    s.type = pkt_picture_type(h);
    s.audio = pkt_is_audio(h);
    s.stamp_ms = s.audio ? static_cast<uint32_t>(pkt_pts(h) >> 1) / 45 : pkt_stamp_45k(h) / 45;
  }
  return s;
}

// A channel with no entry answers SEARCH_SENT; only that answer is recorded, so a test can make a
// channel refuse frames and see nothing logged.
int sink_frame(search_stream_ctx* c, int at_once) {
  const auto a = search_test::s_answer.find(c->channel);
  const int answer = a == search_test::s_answer.end() ? SEARCH_SENT : a->second;
  if (answer == SEARCH_SENT) search_test::s_sent.push_back(record(c, false, at_once != 0));
  return answer;
}
// Every empty packet is recorded, and the sink returns 0.
int sink_empty(search_stream_ctx* c) {
  search_test::s_sent.push_back(record(c, true, false));
  return 0;
}
const net_search_sender kSink = {sink_frame, sink_empty};

// No recorder writes while these tests run.
uint64_t no_writer(const char*) { return REC_OFFSET_NONE; }
// The real stream functions are used, with no_writer reporting that no file is being written.
const search_stream_ops kOps = {search_stream_by_time,
                                search_stream_backward,
                                search_stream_range,
                                search_latest_stream,
                                search_next_stream,
                                db_get_Iframe,
                                no_writer};

}  // namespace

// With sec 1 and usec 500000, the PTS is 90000 + 45000 = 135000, halved to 67500, then / 45 gives
// 1500 ms; the 33-bit mask keeps wrapped stamps in line with the stored header.
uint32_t fixture_stamp_ms(uint32_t sec, uint32_t usec) {
  const uint64_t pts = (static_cast<uint64_t>(sec) * 90000 + static_cast<uint64_t>(usec) * 9 / 100) & 0x1FFFFFFFFull;
  return static_cast<uint32_t>(pts >> 1) / 45;
}

search_test::search_test() {
  // The fake clock starts two hours after kSearchH0, so recordings written at H and later are in
  // the past.
  sb_.fake_clock(kSearchH0 + 7200);
  sim_storage_install_commands(sb_.runner());
  storage_table_reset();
  hddman_reset();
  evelist_reset();
  net_search_test_init_queues();
  net_search_reset();
  net_search_set_sender(&kSink);
  net_search_set_stream_ops(&kOps);
  s_sent.clear();
  s_answer.clear();
  for (int ch = 0; ch < 16; ++ch) {
    sessions_[ch].channel = static_cast<int16_t>(ch);
    // Session ids are 100 + channel, so a recorded send can be matched to its session.
    sessions_[ch].id = 100 + static_cast<uint32_t>(ch);
  }
}

search_test::~search_test() {
  net_search_reset();
  net_search_set_sender(nullptr);
  net_search_set_stream_ops(nullptr);
  net_search_test_init_queues();
  evelist_reset();
  hddman_reset();
  storage_table_reset();
}

// The ASSERT only returns from this helper, so the calling test carries on after a failed add.
void search_test::disk(const char* node) {
  sim_disk_spec d;
  d.node = node;
  d.hddsize = 16 * kMiB;
  ASSERT_EQ(sim_disk_add(d), 0);
}

// The order follows storage start-up: mounted disks, then the recording-disk list and its count,
// then the event list built from them.
void search_test::install() {
  check_mounted_hdds();
  hddman_install_hdd();
  hddman_setup_active_hdd_count();
  build_evelist();
}

// Returning off lets a writer call be wrapped inline, as seconds does with r.video and r.audio.
uint64_t search_test::note(const recfx::recording& r, int ch, bool audio, int type, uint32_t sec, uint32_t usec,
                           uint32_t len, uint64_t off) {
  packets_.push_back({ch, audio, type, sec, usec, off, len, r.prefix()});
  return off;
}

void search_test::seconds(recfx::recording& r, uint32_t from, uint32_t to, uint16_t mask, int fps, bool audio) {
  const uint32_t step = 1000000u / static_cast<uint32_t>(fps);
  for (uint32_t s = from; s < to; ++s)
    for (int k = 0; k < fps; ++k)
      for (int c = 0; c < 16; ++c) {
        if (!(mask & (1u << c))) continue;
        const uint32_t us = static_cast<uint32_t>(k) * step + static_cast<uint32_t>(c) * 1000;
        const int type = k == 0 ? 1 : 2;
        const uint32_t len = k == 0 ? 2048 : 500 + static_cast<uint32_t>(c);
        note(r, c, false, type, s, us, len, r.video(c, s, us, type, len));
        if (audio && k == 0) {
          const uint32_t aus = 50000 + static_cast<uint32_t>(c) * 1000;
          note(r, c, true, 0, s, aus, 300, r.audio(c, s, aus, 300));
        }
      }
}

std::vector<search_test::written> search_test::channel_from(int ch, uint32_t sec, uint32_t usec, bool strict) const {
  std::vector<written> out;
  bool started = false;
  for (const written& w : packets_) {
    if (w.ch != ch) continue;
    if (!started) {
      const bool after = w.sec > sec || (w.sec == sec && (strict ? w.usec > usec : w.usec >= usec));
      if (w.audio || w.type != 1 || !after) continue;
      started = true;
    }
    out.push_back(w);
  }
  return out;
}

// Each stream file is read once and cached by path; a packet reaching past the file's end gives an
// empty vector.
std::vector<uint8_t> search_test::bytes_of(const written& w) {
  const std::string path = recfx::stream_path(w.disk);
  std::string& s = files_[path];
  if (s.empty()) s = test_sandbox::read_file(sb_.host(path));
  if (w.offset + w.length > s.size()) return {};
  return std::vector<uint8_t>(s.begin() + static_cast<long>(w.offset),
                              s.begin() + static_cast<long>(w.offset + w.length));
}

void search_test::request(const std::vector<int>& channels, int command, int mode, uint32_t time) {
  std::vector<search_request> list;
  for (int ch : channels)
    list.push_back({command, ch, &sessions_[ch], mode, static_cast<long>(time), sessions_[ch].id});
  const search_request_list batch{static_cast<int>(list.size()), list.data()};
  ASSERT_EQ(send_search_request(&batch), 0);
}

// network_search_cycle(0) is called directly, so nothing waits on a real clock; the return value
// is the number of cycles run.
int search_test::cycles_until(const std::function<bool()>& done, int max) {
  int n = 0;
  while (n < max && !done()) {
    network_search_cycle(0);
    ++n;
  }
  return n;
}

// This ends only as the cycles move the fake clock forward; if they never do, it stops at the
// 200000-cycle cap.
void search_test::run_for_ms(uint64_t ms) {
  const uint64_t end = plat_mono_ms() + ms;
  cycles_until([&] { return plat_mono_ms() >= end; });
}

std::vector<search_test::sent> search_test::frames_of(int ch) {
  std::vector<sent> out;
  for (const sent& s : s_sent)
    if (s.ch == ch && !s.empty) out.push_back(s);
  return out;
}

int search_test::empties_of(int ch) {
  return static_cast<int>(
      std::count_if(s_sent.begin(), s_sent.end(), [ch](const sent& s) { return s.ch == ch && s.empty; }));
}
