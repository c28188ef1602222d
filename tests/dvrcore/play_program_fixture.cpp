/*
 * Helpers for tests that run the recorder on the simulated board and drive it through its control
 * socket: keys, board clock, screenshots, codec state, stream closing and the decoder's log. The
 * decoder's log is drained by take(), which parses each line into a decoded_piece and keeps state
 * from call to call: a tail of the raw text for failure messages, a dropped-entry count, the
 * latest video timecode and notes on broken piece sequences. The helpers collect, playing, settle
 * and step all read pieces through take(), so any other "decoded clear" would hide pieces from
 * that state. Most helpers poll with a fixed number of tries and report failure with the
 * recorder's output.
 */
#include "play_program_fixture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "test_wait.h"

// Each line reads "n ms channel kind position pts P tc T trick X", optionally ending in " last";
// lines starting with '#' and lines with fewer than eight fields are skipped.
std::vector<decoded_piece> decoded_pieces(const std::string& text) {
  std::vector<decoded_piece> v;
  for (const std::string& line : test_lines(text)) {
    if (line[0] == '#') continue;
    decoded_piece p;
    char ch[8] = "", pos[8] = "";
    if (std::sscanf(line.c_str(), "%llu %llu %7s %c %7s pts %llu tc %u trick %x", &p.n, &p.ms, ch, &p.kind, pos, &p.pts,
                    &p.tc, &p.trick) != 8)
      continue;
    // A channel field not of the form chN gives -1, which decoded_video then rejects.
    if (std::sscanf(ch, "ch%d", &p.ch) != 1) p.ch = -1;
    p.first = std::strcmp(pos, "first") == 0;
    // Only a line ending in exactly " last" marks the last piece of a packet.
    p.last = line.size() >= 5 && line.compare(line.size() - 5, 5, " last") == 0;
    v.push_back(p);
  }
  return v;
}

// A video picture is the first piece of a channel's packet, of any kind except audio 'A'.
bool decoded_video(const decoded_piece& p) { return p.first && p.ch >= 0 && p.kind != 'A'; }

std::vector<decoded_piece> decoded_video_only(const std::vector<decoded_piece>& all) {
  std::vector<decoded_piece> v;
  for (const decoded_piece& p : all)
    if (decoded_video(p)) v.push_back(p);
  return v;
}

// Unlike decoded_video, this keeps first pieces of kind 'I' without looking at the channel.
std::vector<decoded_piece> decoded_iframes(const std::vector<decoded_piece>& all) {
  std::vector<decoded_piece> v;
  for (const decoded_piece& p : all)
    if (p.first && p.kind == 'I') v.push_back(p);
  return v;
}

bool play_program_test::start(time_t start) {
  rec_.set_start_time(start);
  // Board time runs at scale 1, so board seconds pass like real ones unless the machine holds the
  // board back.
  rec_.set_time_scale(1);
  return rec_.start(sb_.root());
}

std::string play_program_test::ctl(const std::string& args) {
  int status = 0;
  return test_dvrctl(sb_.root() + "/sim/control.sock", args, &status);
}

void play_program_test::key(int code) {
  // The reply counts as refused only when it starts with "error".
  EXPECT_EQ(ctl("key " + std::to_string(code)).rfind("error", 0), std::string::npos) << "key " << code;
}

double play_program_test::board_now() { return std::atof(ctl("clock").c_str()); }

void play_program_test::sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string play_program_test::screen(const std::string& name) {
  ctl("screen " + name + ".png --osd");
  return sb_.host("/sim/screens/" + name + ".png");
}

std::string play_program_test::key_log() { return test_sandbox::read_file(sb_.host("/mnt/hda1/log/key.log")); }

// The key counts as taken once key.log gains a line; before sending, the board sleeps 0.6 s of its
// time, then the log is polled up to 600 times 50 ms, 30 s in all.
void play_program_test::press(int code) {
  const int before = test_count(key_log(), "\n");
  ASSERT_TRUE(board_sleep(0.6)) << rec_.output();
  key(code);
  for (int i = 0; i < 600 && test_count(key_log(), "\n") == before; ++i) sleep_ms(50);
  ASSERT_GT(test_count(key_log(), "\n"), before) << "key " << code << " not taken\n" << rec_.output();
}

::testing::AssertionResult play_program_test::wait_menu(int on) {
  // The spaces around the number keep menu 1 from matching menu 12; the probe is tried 240 times
  // 250 ms apart, up to 60 s.
  const std::string want = " menu " + std::to_string(on) + " ";
  std::string answer;
  for (int i = 0; i < 240; ++i) {
    answer = ctl("screen probe --osd");
    if (answer.find(want) != std::string::npos) return ::testing::AssertionSuccess();
    sleep_ms(250);
  }
  // The key log starts on a line of its own even if the last answer had no newline.
  if (answer.empty() || answer.back() != '\n') answer += '\n';
  return ::testing::AssertionFailure() << "no menu window " << on << " on the screen; the last answer: " << answer
                                       << "the keys the controller took:\n"
                                       << key_log();
}

::testing::AssertionResult play_program_test::encoders_on(uint32_t mask) {
  uint32_t on = 0;
  // Up to 240 looks 250 ms apart; a recorder that ended fails at once instead of waiting out the
  // 60 s.
  for (int i = 0; i < 240 && on != mask; ++i) {
    if (rec_.ended()) return ::testing::AssertionFailure() << "the recorder ended\n" << rec_.output();
    on = test_encoders_on(ctl("codec"));
    if (on != mask) sleep_ms(250);
  }
  if (on == mask) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "encoders on: 0x" << std::hex << on << "\n" << rec_.output();
}

// Polls the board clock with no limit, so a board that stops keeping time blocks the test.
void play_program_test::record_until(time_t t) {
  while (board_now() < static_cast<double>(t)) sleep_ms(250);
}

::testing::AssertionResult play_program_test::close_recording() {
  const std::string stream = sb_.host("/mnt/hda3/MPEG_STREAM");
  // Where the stream reads through to an end code: -1 while it does not
  // (being written) or there is none.
  const auto closed_at = [&] {
    long long packets = 0, end = -1;
    const std::string walk = test_python("tests/dvrcore/rec_stream_check.py", {"walk", stream});
    // An answer not of the form "packets P end E" counts as not closed, -1.
    return std::sscanf(walk.c_str(), "packets %lld end %lld", &packets, &end) == 2 ? end : -1LL;
  };
  // A file an earlier run closed already reads through to its end code
  // before this run's first write goes over it: the end must move past it.
  const long long before = closed_at();
  EXPECT_EQ(ctl("post 93"), "posted 93\n");
  // Success needs the end to move past the one seen before the post; polled every 250 ms for up to
  // 60 s.
  if (test_eventually([&] { return closed_at() > before; }, std::chrono::seconds(60), std::chrono::milliseconds(250)))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the stream file was not closed after its end at " << before << "\n"
                                       << rec_.output();
}

std::vector<decoded_piece> play_program_test::take() {
  const std::string text = ctl("decoded clear");
  seen_ += text;
  // Past 60000 characters only the last 30000 are kept; seen_ only feeds failure messages.
  if (seen_.size() > 60000) seen_.erase(0, seen_.size() - 30000);
  unsigned long long dropped = 0;
  // A "# N earlier entries dropped" header adds N to the running drop count.
  if (std::sscanf(text.c_str(), "# %llu earlier entries dropped", &dropped) == 1) dropped_ += dropped;
  std::vector<decoded_piece> got = decoded_pieces(text);
  for (const decoded_piece& p : got) {
    if (decoded_video(p)) latest_ = p.tc;
    // Continuity is checked only between pieces with consecutive numbers, after a piece with a
    // nonzero number, and stops once breaks_ passes 4000 characters: a first piece must follow a
    // last one, and a last one must be followed by a first one.
    if (prev_.n != 0 && p.n == prev_.n + 1 && breaks_.size() < 4000) {
      if (p.first && !prev_.last)
        breaks_ += "piece " + std::to_string(prev_.n) + " ch" + std::to_string(prev_.ch) + " left its packet open\n";
      if (!p.first && prev_.last)
        breaks_ += "piece " + std::to_string(p.n) + " came after a last piece without a header\n";
    }
    prev_ = p;
  }
  return got;
}

std::vector<decoded_piece> play_program_test::collect(
    const std::function<bool(const std::vector<decoded_piece>&)>& done, double seconds) {
  std::vector<decoded_piece> all;
  // The limit in seconds becomes whole milliseconds for the guard.
  test_guard limit{std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(seconds))};
  while (!limit.expired()) {
    const std::vector<decoded_piece> got = take();
    all.insert(all.end(), got.begin(), got.end());
    // done sees every piece gathered so far, not only the newest batch.
    if (done(all)) break;
    sleep_ms(250);
  }
  return all;
}

bool play_program_test::playing() {
  size_t n = 0;
  // Playing means at least 8 video pictures within 120 looks 250 ms apart, 30 s in all.
  for (int i = 0; i < 120 && n < 8; ++i) {
    sleep_ms(250);
    n += decoded_video_only(take()).size();
  }
  return n >= 8;
}

std::vector<decoded_piece> play_program_test::settle() {
  // Quiet: three looks in a row found nothing, and board time went on for
  // 0.9 s meanwhile (a board held by a busy machine takes nothing either).
  std::vector<decoded_piece> got;
  int quiet = 0;
  double since = board_now();
  bool settled = false;
  // At most 300 looks 300 ms apart, 90 s, before it gives up unsettled.
  for (int i = 0; i < 300 && !settled; ++i) {
    sleep_ms(300);
    const std::vector<decoded_piece> more = take();
    if (!more.empty()) {
      quiet = 0;
      since = board_now();
    } else {
      // Three empty looks alone are not enough: board time must also have moved 0.9 s since the
      // last piece.
      settled = ++quiet >= 3 && board_now() - since >= 0.9;
    }
    for (const decoded_piece& p : decoded_video_only(more)) got.push_back(p);
  }
  EXPECT_TRUE(settled) << "the decoder still takes pictures\n" << seen_;
  return got;
}

std::vector<decoded_piece> play_program_test::step(int code) {
  key(code);
  // The picture comes after a moment of board time; a busy machine may hold
  // the firmware back for seconds, so the limit in machine time is generous.
  std::vector<decoded_piece> got;
  // The 60 s limit counts machine time, not board time.
  test_guard limit{std::chrono::seconds(60)};
  while (got.empty() && !limit.expired() && !rec_.ended()) {
    sleep_ms(100);
    got = decoded_video_only(take());
  }
  // One more board second gathers pictures that follow the first, since a step may give more than
  // one.
  EXPECT_TRUE(board_sleep(1)) << rec_.output();
  for (const decoded_piece& p : decoded_video_only(take())) got.push_back(p);
  return got;
}
