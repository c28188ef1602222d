// Whole program: the diagnostics screen's "LIVE A/V" and "PLAYBACK A/V"
// rows.  ENTER on the first makes the recorder record every camera (all 16
// encoders on, watched in the codec report; the event list and the stream)
// while the live display walks through its layouts; when the recording
// windows close the encoders stop, the screen comes back with the question,
// and answering "OK" closes it.  The second plays that recording back: the
// decoder takes all 16 channels, then cameras 1, 2, 3 and 4 alone, then
// 5-8 and 9-16.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "diag_program_fixture.h"
#include "test_panel_keys.h"
#include "test_program.h"
#include "test_rec_fixture.h"
#include "test_sandbox.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

constexpr const char* kQuestion = "[Diag] Is LIVE AUDIO/VIDEO test ok ?";
constexpr uint32_t kAllCameras = 0xFFFF;

// Whether an hour's event list holds an entry whose schedule mask (the
// second of its five masks) is every camera.
bool all_cameras_scheduled(const std::string& text) {
  for (const std::string& line : test_lines(text)) {
    char event = 0, mode = 0;
    char m[5][5] = {};
    if (std::sscanf(line.c_str(), "%c %c %4[0-9A-F]%4[0-9A-F]%4[0-9A-F]%4[0-9A-F]%4[0-9A-F]", &event, &mode, m[0], m[1],
                    m[2], m[3], m[4]) == 7 &&
        std::strcmp(m[1], "FFFF") == 0)
      return true;
  }
  return false;
}

std::set<int> range_set(int first, int count) {
  std::set<int> out;
  for (int i = 0; i < count; ++i) out.insert(first + i);
  return out;
}

// The channels of the decoder's pictures (their first pieces), in
// stretches that each begin where a picture's time code falls back more
// than a second below the stretch's latest.
std::vector<std::set<int>> played_stretches(const std::string& decoded) {
  std::vector<std::set<int>> out;
  long latest = 0;
  for (const std::string& line : test_lines(decoded)) {
    unsigned long n = 0, ms = 0;
    int ch = -1;
    char kind = 0;
    char piece[8] = {};
    unsigned long long pts = 0;
    long tc = 0;
    if (std::sscanf(line.c_str(), "%lu %lu ch%d %c %7s pts %llu tc %ld", &n, &ms, &ch, &kind, piece, &pts, &tc) != 7)
      continue;
    if (kind == 'A' || std::strcmp(piece, "first") != 0) continue;
    if (out.empty() || tc < latest - 1) {
      out.emplace_back();
      latest = 0;
    }
    out.back().insert(ch);
    latest = std::max(latest, tc);
  }
  return out;
}

// Whether the played stretches are the wanted requests in order.  A camera
// played alone for less than a second before the next request starts at the
// same time code gives no time code falling back, so it shows in the next
// request's stretch.  On a machine whose disk lags far behind the board's
// clock, a request may end before some or all of its cameras showed a
// picture (the requests themselves are checked in menu_diag_av_test): those
// cameras are named in `missing`.  The first request (every camera) shows
// whole, a later request shows, and no camera shows outside its request or
// out of order.
bool stretches_follow(const std::vector<std::set<int>>& got, const std::vector<std::set<int>>& want,
                      std::string* missing) {
  if (got.size() < 2 || want.empty() || got[0] != want[0]) return false;
  size_t w = 1;
  const auto meets = [](const std::set<int>& a, const std::set<int>& b) {
    return std::any_of(a.begin(), a.end(), [&b](int c) { return b.count(c) != 0; });
  };
  for (size_t i = 1; i < got.size(); ++i) {
    const std::set<int>& g = got[i];
    while (w < want.size() && !meets(g, want[w])) ++w;  // requests that showed nothing
    std::set<int> taken;
    bool group = false;  // a request of more than one camera is taken
    while (w < want.size()) {
      if (!meets(g, want[w])) {
        // Cameras alone that showed nothing, between two requests that ran
        // together.
        size_t k = w;
        while (k < want.size() && want[k].size() == 1 && !meets(g, want[k])) ++k;
        if (k > w && k < want.size() && meets(g, want[k])) {
          w = k;
          continue;
        }
        break;
      }
      // Only a camera alone runs into the next request's stretch.
      if (group) return false;
      taken.insert(want[w].begin(), want[w].end());
      group = want[w].size() > 1;
      ++w;
    }
    if (!std::includes(taken.begin(), taken.end(), g.begin(), g.end())) return false;
  }
  std::set<int> later;  // the cameras shown after the first request
  for (size_t i = 1; i < got.size(); ++i) later.insert(got[i].begin(), got[i].end());
  for (size_t k = 1; k < want.size(); ++k) {
    for (int c : want[k])
      if (later.count(c) == 0) *missing += " " + std::to_string(c + 1);
  }
  return true;
}

// LIVE A/V, then PLAYBACK A/V over what it recorded.
TEST(DvrcoreDiagAv, LiveRowRecordsEveryCameraAndPlaybackRowPlaysThemInOrder) {
  test_sandbox sb;
  const std::string sock = sb.root() + "/sim/control.sock";
  test_program rec("dvrcore", "dvrcore");
  ASSERT_TRUE(start_on_diag_screen(rec, sb));
  // From AUTO RUN down to "LIVE A/V" (row 6 is skipped without a drive).
  for (int i = 0; i < 7; ++i) test_press_logged(rec, sb, sock, kPanelDown);
  const double started = rec.board_clock();
  test_press_logged(rec, sb, sock, kPanelEnter);

  // Every camera records while the walk runs (its windows last 100 s, the
  // walk ends sooner and closes them).
  int status = 0;
  uint32_t on = 0;
  std::string report;
  while (!rec.ended() && rec.output().find(kQuestion) == std::string::npos) {
    report = test_dvrctl(sock, "codec", &status);
    on |= test_encoders_on(report);
    if (on == kAllCameras) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  EXPECT_EQ(on, kAllCameras) << report << rec.output();

  ASSERT_TRUE(rec.wait_for_output(kQuestion, 300)) << rec.output();
  ASSERT_TRUE(test_wait_menu_window(sock, 1));
  // The closed windows stop the encoders.
  bool stopped = false;
  for (int i = 0; i < 240 && !stopped && !rec.ended(); ++i) {
    stopped = test_encoders_on(test_dvrctl(sock, "codec", &status)) == 0;
    if (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  EXPECT_TRUE(stopped) << test_dvrctl(sock, "codec", &status);
  // The recorder's event list tells schedule recording of all 16 cameras,
  // and the stream holds it (the list is written with the data behind the
  // write buffer: on a busy machine after the encoders stopped).
  std::string eve;
  const double stopped_at = rec.board_clock();
  EXPECT_TRUE(test_eventually([&] {
    eve.clear();
    for (double t : {started, stopped_at})
      eve += test_sandbox::read_file(sb.host(recfx::eve_path("/mnt/hda", static_cast<uint32_t>(t))));
    return all_cameras_scheduled(eve);
  })) << eve;
  EXPECT_FALSE(test_sandbox::read_file(sb.host(recfx::stream_path("/mnt/hda"))).empty());
  // "OK" (LEFT from "Cancel"), ENTER: the program goes on.
  test_press_logged(rec, sb, sock, kPanelLeft);
  test_press_logged(rec, sb, sock, kPanelEnter);
  EXPECT_FALSE(rec.ended()) << rec.output();

  // PLAYBACK A/V, one row down, plays what was recorded.
  test_press_logged(rec, sb, sock, kPanelDown);
  test_dvrctl(sock, "decoded clear", &status);
  test_dvrctl(sock, "decoded pace 10", &status);
  test_press_logged(rec, sb, sock, kPanelEnter);
  ASSERT_TRUE(rec.wait_for_output("[Diag] Is PLAYBACK AUDIO/VIDEO test ok ?", 300)) << rec.output();
  const std::string decoded = test_dvrctl(sock, "decoded", &status);
  // Each request plays from the first recording on: a picture whose time
  // code goes back begins the next request's stretch.
  const std::vector<std::set<int>> want = {range_set(0, 16), {0}, {1}, {2}, {3}, range_set(4, 4), range_set(8, 8)};
  std::string missing;
  EXPECT_TRUE(stretches_follow(played_stretches(decoded), want, &missing)) << decoded;
  if (!missing.empty())
    std::fprintf(stderr, "note: cameras whose request ended before they showed a picture:%s\n", missing.c_str());
  test_press_logged(rec, sb, sock, kPanelLeft);
  test_press_logged(rec, sb, sock, kPanelEnter);
  EXPECT_FALSE(rec.ended()) << rec.output();
}

}  // namespace
