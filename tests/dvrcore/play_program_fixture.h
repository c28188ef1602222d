// Whole-program playback tests: the recorder started on the simulated board
// with its clock in real time (packet times follow the encoder's stamps, made
// in real time), and what the simulated decoder took ("dvrctl decoded", one piece a line)
// read back as the tests judge it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "test_program.h"
#include "test_sandbox.h"
#include "test_tools.h"

// One line of "dvrctl decoded".
struct decoded_piece {
  unsigned long long n = 0;
  int ch = -1;                 // -1: a piece without its packet header
  char kind = '?';             // 'I', 'P', 'B', 'A' (audio)
  bool first = false;          // the first piece of its packet
  unsigned tc = 0;             // the stored header's time code (seconds)
  unsigned trick = 0;          // the trick word the piece was written with
  bool last = false;           // the last piece of its packet
  unsigned long long ms = 0;   // when the decoder took it (device milliseconds)
  unsigned long long pts = 0;  // the stored header's presentation stamp (90 kHz)
};
std::vector<decoded_piece> decoded_pieces(const std::string& text);
// The first piece of a video picture.
bool decoded_video(const decoded_piece& p);
std::vector<decoded_piece> decoded_video_only(const std::vector<decoded_piece>& all);
// The first pieces of video I-pictures.
std::vector<decoded_piece> decoded_iframes(const std::vector<decoded_piece>& all);

// The decoder's trick word: bits 5-7 the mode (0 normal, 1 fast, 3 single
// step, 4 pause), bit 4 backward, bits 0-3 the fast speed's exponent.
inline unsigned trick_mode(unsigned w) { return (w >> 5) & 7; }
inline bool trick_backward(unsigned w) { return (w >> 4) & 1; }
inline unsigned trick_exponent(unsigned w) { return w & 15; }
constexpr unsigned kTrickFast = 1, kTrickStep = 3;

// A recorder program on its own sandbox, driven through the control socket.
class play_program_test : public ::testing::Test {
 protected:
  explicit play_program_test(bool first_disk = true) : sb_(first_disk) {}
  // The same with another build of the recorder ("dvrcore_bdb").
  play_program_test(bool first_disk, const std::string& program) : sb_(first_disk), rec_("dvrcore", program) {}

  // Starts the recorder with its board clock at `start`, running in real
  // time.
  bool start(time_t start);
  std::string ctl(const std::string& args);
  // Presses a front-panel key (the control socket accepts it).
  void key(int code);
  // The board's wall clock.
  double board_now();
  static void sleep_ms(int ms);
  // Waits until `seconds` of board time have passed.
  bool board_sleep(double seconds) { return rec_.board_sleep(seconds); }
  // Saves the OSD plane as sim/screens/<name>.png; its host path.
  std::string screen(const std::string& name);

  // The controller's key log (a line per key it took).
  std::string key_log();
  // A key as a person presses it: 0.6 s of board time after the last one
  // (the key thread takes the same key again within 99 ms as a held one),
  // and waits until the controller has logged it.
  void press(int code);
  // Waits until the "screen" answer shows the menu window `on`; a failure
  // tells the last answer and the keys the controller took.
  ::testing::AssertionResult wait_menu(int on);

  // Waits until exactly the encoders of `mask` are on.
  ::testing::AssertionResult encoders_on(uint32_t mask);
  // Records until the board clock reaches `t`.
  void record_until(time_t t);
  // The orderly pause (message 93) closes the recording: waits until the
  // stream file reads through to its end code, which the recorder writes
  // once the hour's index holds every item and its list the end line.  The
  // player, idle, answers at once and stays idle.
  ::testing::AssertionResult close_recording();

  // What the decoder took since the last look (the log is cleared); the
  // text is kept in `seen_` for failure reports, the time of the latest
  // video picture in `latest_`; entries the log dropped are counted in
  // `dropped_`, and packets the decoder took broken (a packet left without
  // its last piece, or a piece after a last one without a packet header)
  // are noted in `breaks_`.
  std::vector<decoded_piece> take();
  // Polls the decoder's log until `done` holds for what it collected, at
  // most `seconds`; what it collected.
  std::vector<decoded_piece> collect(const std::function<bool(const std::vector<decoded_piece>&)>& done,
                                     double seconds);
  // Waits until the decoder takes video pictures (at least 8, within 30 s).
  bool playing();
  // Waits until the decoder has taken nothing for a while of board time;
  // the video pictures it took meanwhile.
  std::vector<decoded_piece> settle();
  // Presses `code` and waits for the one picture a step takes, then a board
  // second longer for a second one that must not come; the video pictures.
  std::vector<decoded_piece> step(int code);

  test_local_zone utc_{"UTC0"};
  test_sandbox sb_;
  test_program rec_{"dvrcore", "dvrcore"};
  std::string seen_;
  unsigned latest_ = 0;
  unsigned long long dropped_ = 0;
  std::string breaks_;
  decoded_piece prev_;
};
