// Register-level simulation of one AT2041 codec chip, for the host build.
//
// The chip answers the driver through its register window (kshim_io_region):
// status bits, the message register (a small queue of words behind the
// "message waiting" bit), the command port, the boot image port, control
// registers A and B and the encoder data port.  Reset comes through the GPIO
// stand-in (sim_gpio).  After reset the chip reads healthy (0x5540) and waits
// for its boot image (control A = 2, image words on the decoder port, control
// A = 1); it then leaves 0x8003 in the message register, without raising its
// interrupt, for the driver's ready check.
//
// Once booted it raises its interrupt line for each message: an encoder
// record (0x8803 and three header words; the payload on the encoder data
// port), a decoder request (0x9003 and one word; the packet words come on the
// decoder port) and query replies.  One message is out at a time; the
// acknowledgement words on the command port finish it.  A refused record
// stays in the chip and is offered again a moment later.
//
// The encoder delivers, for each switched-on channel, pictures of the
// channel's clip (sim_media.h) at the configured frame rate, and the channel's
// audio as IMA ADPCM blocks, cut into records of at most 32,768 bytes.  Its
// pace: `speed` 1 is real time, 10 ten times faster, 0 as fast as the driver
// takes records (nothing is lost then).  When the driver falls behind a paced
// encoder, pictures beyond a backlog of `backlog_limit` records are dropped, as
// a real chip would.
//
// Command words are parsed (parameter counts of the codec's command set) and
// logged.  What acts on the simulation: the encoder start and stop, the
// picture size (0xA003: size class and video standard), the per-channel
// enable (0xA803) and frame interval (0xA849; interval 0 = no pictures), the
// per-channel rate value (0xA80D), which picks one of the chip's four quality
// steps (the step whose rate value it is for the channel's size class and
// frame interval, see sim_at2041_rate_quality), the decoder start, trick word
// (0x9021), flush (0x9023) and the two decoder queries.  The channel's input
// rate is the multiplexer's (set_input_divider; the simulated board follows
// the record-path frames sent to the microcontroller).  Everything else a test
// can also set directly.
//
// The decoder asks for data while it is started: in normal play (trick speed
// 0) and fast play (speed 1) as its display shows the pictures at their
// presentation times, at the pace (fast play times the speed of the word's
// exponent; decoder pace 0: as fast as it gets them; sim_dec_display.h), in
// single-step mode until one picture (not an audio block) is complete, and
// not at all while paused (speed 4 or the flush word); it answers the
// time-stamp query with the stamp of the last picture it took, and the flush
// query with "done".  What its windows show is decoder_view().
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kshim.h"
#include "plat_wait.h"
#include "sim_clock.h"
#include "sim_dec_display.h"
#include "sim_media.h"

struct sim_at2041_channel {
  bool on = true;     // the channel's encoder runs
  int interval = 1;   // frame interval: every interval-th picture of its input (0 = none)
  bool audio = true;  // audio blocks are delivered
  int quality = 1;    // 0 (best) .. 3
  int rate = 0;       // rate value per picture last set (0xA80D; 0 = none)
  int input_div = 1;  // the multiplexer lets full rate / input_div pictures in
};

struct sim_at2041_command {
  uint16_t word = 0;
  std::vector<uint16_t> params;
};

struct sim_at2041_dec_packet {
  std::vector<uint16_t> words;  // every word written to the decoder port
  uint16_t param_a = 0, param_b = 0;
};

// One piece the decoder took, as its log keeps it.  A piece that follows the
// last piece of a frame (or a flush) begins with a stored packet header; the
// pieces after it up to the next last mark continue that frame and repeat its
// channel, kind, stamp and time code.
struct sim_at2041_decoded {
  uint64_t number = 0;  // 1, 2, ... since the chip was made (clear keeps counting)
  uint64_t ms = 0;      // milliseconds since the chip was made
  int ch = -1;          // channel of the frame (-1: no header seen)
  char kind = '?';      // 'I', 'P', 'B', 'A' (audio), '?' not a packet
  bool first = false;   // the piece begins with the frame's header
  uint64_t pts = 0;     // 90 kHz stamp of the stored header
  uint32_t tc = 0;      // time code of the stored header (seconds since 1970)
  uint16_t trick = 0;   // trick word of the piece's parameter word
  uint32_t len = 0;     // data bytes of the piece (the decoder's trailer left out)
  bool last = false;    // the piece completes a frame
};
// How long (90 kHz ticks, before the decoder's pace divides it) the
// decoder's display clock takes from stamp `prev_pts` to stamp `pts` under
// the trick word `trick`: in normal play the stamps' distance, in fast play
// the distance in the play direction divided by the speed 2^exponent (bits
// 0-3); at most SIM_AT2041_MAX_SHOWN_TICKS (a gap in the recording does not
// stall play).  0 against the direction of play and in the other modes
// (step, pause).
constexpr uint64_t SIM_AT2041_MAX_SHOWN_TICKS = 45000;  // 0.5 s
uint64_t sim_at2041_shown_ticks(uint16_t trick, uint64_t prev_pts, uint64_t pts);
// The log line of an entry: "<n> <ms> ch<NN> <kind> <first|cont> pts <pts>
// tc <tc> trick 0x<word> len <bytes> <last|more>".
std::string sim_at2041_decoded_line(const sim_at2041_decoded& d);
// Entries the decoded log keeps; older ones are dropped and counted.
constexpr size_t SIM_AT2041_DECODED_MAX = 20000;

// Boot image of the simulated chip, as 32-bit words (stored little-endian in
// /root/at2041.bin): the magic SIM_AT2041_BOOT_MAGIC, the number n of program
// words, the n program words, and a check word that makes the sum of all
// words 0 (modulo 2^32).  `total_words` (at least 3) is the image's length.
constexpr uint32_t SIM_AT2041_BOOT_MAGIC = 0x31344154u;  // "AT41"
std::vector<uint32_t> sim_at2041_boot_words(uint32_t total_words);
// The same image as the bytes of the file.
std::vector<uint8_t> sim_at2041_boot_image(uint32_t total_words);
// Checks the words the chip received between control A = 2 and 1 (16-bit
// halves, upper half first).  Empty when the image is whole, else why not.
std::string sim_at2041_boot_check(const std::vector<uint16_t>& halves);

struct sim_at2041_stats {
  uint64_t records_offered = 0;  // 0x8803 messages raised
  uint64_t records_taken = 0;
  uint64_t records_refused = 0;
  uint64_t header_failures = 0;  // 0x8003, 0x8803 acknowledgements
  uint64_t packets_dropped = 0;  // pictures or blocks lost to a full backlog
  uint64_t bytes_taken = 0;      // payload bytes of the records taken
  uint64_t dec_requests = 0;
  uint64_t dec_no_data = 0;
  uint64_t boot_refused = 0;  // images that did not come whole
};

class sim_at2041 : public kshim_io_region {
 public:
  sim_at2041(int index, unsigned irq);
  ~sim_at2041() override;
  sim_at2041(const sim_at2041&) = delete;
  sim_at2041& operator=(const sim_at2041&) = delete;

  // ---- registers ----
  uint16_t read16(unsigned long off) override;
  void write16(unsigned long off, uint16_t value) override;
  // Level of the chip's reset line (low = held in reset).
  void set_reset_line(bool high);

  // ---- health (test side) ----
  void set_stuck(bool on);       // never reads healthy after a reset, never boots
  void set_cmd_busy(bool on);    // the command port stays busy
  void set_boot_fails(bool on);  // no ready message after the boot image
  int resets();
  bool booted();

  // ---- observation ----
  std::vector<uint16_t> command_port();        // every word written there
  std::vector<sim_at2041_command> commands();  // the same, parsed, without acknowledgements
  // Called with every command the chip took (acknowledgements left out),
  // outside the chip's lock, so other simulated parts of the board can
  // follow it.  Null removes it.
  using command_listener = std::function<void(const sim_at2041_command&)>;
  void set_command_listener(command_listener fn);
  void clear_logs();
  std::vector<uint16_t> ctrl_a();
  std::vector<uint16_t> ctrl_b();
  std::vector<uint16_t> boot_image();    // words of the last boot image
  std::string boot_error();              // why the last image was refused ("" = taken)
  std::vector<uint16_t> decoder_port();  // words written outside boot and decoder requests
  sim_at2041_stats stats();
  bool message_out();  // a message waits for its acknowledgement

  // ---- messages (test side) ----
  // Queues a message of the given words; it is raised ahead of decoder
  // requests and encoder records.
  void post_message(const std::vector<uint16_t>& words, bool raise_irq = true);
  // Scripts the next reply to the query word `query`: the query word followed
  // by `words`; with answer == false the query goes unanswered.  Scripted
  // replies are used in order, before the chip's own answers.
  void script_reply(uint16_t query, const std::vector<uint16_t>& words, bool answer = true);
  // Queues a raw encoder record: header words p0, size word, p2 and the
  // payload (16 x size words are read; missing words read as 0).
  void inject_record(uint16_t p0, uint16_t size_word, uint16_t p2, const std::vector<uint8_t>& payload);
  // The encoder delivers nothing of its own while held (injected records
  // still go); for tests that script every record.
  void set_hold(bool on);

  // ---- tap (test side) ----
  // Called with every encoder record the driver took, as the driver hands
  // it on: the 8-byte prefix (p0, size word, p2, 0 as little-endian words)
  // and 32 x size data bytes.  Runs on the thread that acknowledged the
  // record, under the chip's lock: it must be short and must not call the
  // chip.  Null switches the tap off.
  using tap_fn = std::function<void(const uint8_t* record, size_t n)>;
  void set_tap(tap_fn tap);

  // ---- encoder ----
  void set_video_std(int std);    // 0 NTSC (30 pictures/s), 1 PAL (25)
  void set_size_class(int size);  // 0 full D1, 1 half D1, 2 CIF
  void set_channel(int ch, const sim_at2041_channel& c);
  // The multiplexer's share of a channel's input: full rate / div pictures.
  void set_input_divider(int ch, int div);
  sim_at2041_channel channel(int ch);
  void set_speed(double speed);
  void set_backlog_limit(size_t records);
  void encoder_start();
  void encoder_stop();
  bool encoding();
  int video_std();
  int size_class();

  // ---- decoder ----
  // While started, the decoder asks for data on its own: at once after a
  // packet, `retry_ms` after an empty answer.
  void decoder_start();
  void decoder_stop();
  // Asks for data once.
  void decoder_request();
  std::vector<sim_at2041_dec_packet> decoder_packets();
  uint16_t trick_word();
  // The pieces taken, oldest first (at most SIM_AT2041_DECODED_MAX), and how
  // many older ones were dropped; `forget`: and forgets both in the same
  // hold of the lock, so that no piece taken meanwhile is lost.
  std::vector<sim_at2041_decoded> decoded(uint64_t* dropped = nullptr, bool forget = false);
  // Appends each channel's video (headers and the decoder's trailer left
  // out, the 16-bit words back in stream byte order) to <dir>/chNN.m4v;
  // "" stops.  The folder must exist.
  void set_decoded_capture(const std::string& dir);
  // Pace of normal and fast play: 1 real time (fast play at its speed), 10
  // ten times faster, 0 as fast as the decoder gets pictures; negative
  // follows the encoder's speed (the start).
  void set_decoder_pace(double pace);
  // What the decoder's output shows now: its windows and each channel's
  // picture on screen.
  sim_dec_view decoder_view();

 private:
  struct record {
    std::shared_ptr<const std::vector<uint8_t>> data;  // stored-order bytes
    uint32_t off = 0, len = 0;                         // this piece
    uint16_t p0 = 0, size_word = 0, p2 = 0;
    uint64_t packet = 0;  // packet number, for drops
  };
  enum class msg_kind { none, ready, enc, dec, reply };
  struct chan_state {
    sim_at2041_channel cfg;
    uint64_t next_video = 0;  // 90 kHz ticks
    uint64_t next_audio = 0;  // 8 kHz samples
    size_t frame = 0;
    size_t block = 0;
    bool restart = true;  // begin the clip again (settings changed)
  };

  uint16_t status_locked() const;
  bool pump_locked();  // posts the next message; true when the line must be raised
  void raise_if(bool raise);
  void command_word_locked(uint16_t w);
  void apply_command_locked(const sim_at2041_command& c, bool* raise);
  void ack_locked();
  void finish_enc_locked(bool taken);
  void tap_record_locked(const record& r);
  void finish_dec_locked(uint16_t a, uint16_t b);
  void reset_locked();
  void producer();
  bool produce_one(std::unique_lock<std::mutex>& g);
  void push_packet_locked(int ch, int kind, int pict_type, std::shared_ptr<const std::vector<uint8_t>> pkt);
  uint64_t frame_ticks(const chan_state& c) const;
  void restart_clock_locked();

  const int index_;
  const unsigned irq_;
  std::mutex m_;
  plat_cond cv_;  // the producer waits here, through the clock seam
  bool stop_ = false;
  std::thread thread_;

  // health
  bool stuck_ = false, busy_ = false, boot_fails_ = false;
  bool in_reset_ = false;
  int resets_ = 0;
  bool booted_ = false;
  bool boot_mode_ = false;

  // message register and the message out
  std::deque<uint16_t> fifo_;
  msg_kind out_ = msg_kind::none;
  int msg_read_ = 0;                                          // words of the message out read so far
  std::deque<std::pair<std::vector<uint16_t>, bool>> extra_;  // queued messages
  // The record of the 0x8803 message out; its payload is read word by word
  // without the lock (the handler is its only reader while it is out).
  const uint8_t* cur_data_ = nullptr;
  uint32_t cur_words_ = 0;
  uint32_t cur_pos_ = 0;

  struct scripted {
    uint16_t query;
    std::vector<uint16_t> words;
    bool answer;
  };
  std::deque<scripted> scripted_;

  // command port parser
  sim_at2041_command parsing_;
  int params_left_ = 0;

  // logs
  std::string boot_error_;
  std::vector<uint16_t> cmd_log_;
  std::vector<sim_at2041_command> parsed_;
  command_listener listener_;
  std::vector<sim_at2041_command> to_notify_;  // taken under the lock, told after it
  std::vector<uint16_t> ctrl_a_, ctrl_b_, boot_, dec_port_;
  sim_at2041_stats stats_;

  // encoder
  bool hold_ = false;
  tap_fn tap_;
  std::vector<uint8_t> tap_buf_;
  int std_ = 0, size_ = 2;
  double speed_ = 1.0;
  size_t backlog_limit_ = 800;
  bool encoding_ = false;
  std::deque<record> backlog_;
  uint64_t packet_no_ = 0;
  chan_state ch_[16];
  uint64_t pts_base_ = 90000;
  uint64_t vt_ = 0;         // encoder time of the last event, 90 kHz
  uint64_t clock_vt0_ = 0;  // pacing: encoder time at clock_t0_
  sim_device_clock::time_point clock_t0_;
  sim_device_clock::time_point retry_at_{};
  bool retry_wait_ = false;

  // decoder
  bool dec_on_ = false;
  int dec_manual_ = 0;  // requests asked for by decoder_request()
  sim_device_clock::time_point dec_next_{};
  std::vector<uint16_t> dec_words_;
  std::deque<sim_at2041_dec_packet> dec_packets_;
  uint64_t dec_pts_ = 0;
  uint16_t trick_ = 0;       // last trick word (0 = none yet: normal play)
  bool step_taken_ = false;  // single step: the picture is complete
  double dec_pace_ = -1;     // < 0: the encoder's speed
  sim_dec_display display_;
  uint64_t frame_dts_ = 0;           // decoding stamp of the picture being taken
  std::vector<uint8_t> picture_es_;  // its coded bytes so far
  // decoded log
  sim_device_clock::time_point born_;
  std::deque<sim_at2041_decoded> decoded_;
  uint64_t decoded_no_ = 0, decoded_dropped_ = 0;
  bool dec_expect_head_ = true;   // the next piece begins a frame
  bool piece_audio_ = false;      // the last piece was audio: no picture for a step
  sim_at2041_decoded dec_frame_;  // the frame the pieces continue
  std::string capture_dir_;
  uint32_t cap_left_ = 0;  // data bytes of the captured packet still to come
  std::shared_ptr<FILE> capture_[16];
  void log_piece_locked(uint16_t a);
  bool dec_may_take_locked() const;
  void requote_locked(int ch);  // quality of the channel's rate value
};

// The quality step (0 best .. 3) a rate value per picture selects for a
// video standard, size class and frame interval: the step whose rate value
// it is in the chip's table (the frame interval tells the column, up to
// three columns further for a multiplexer that shares the input), else the
// step whose value in that column is nearest.
int sim_at2041_rate_quality(int std, int size_class, int interval, int rate);

// The SoC's GPIO pin-mode and pin-data registers (0xFFF00024, 0xFFF00028):
// pins 6 and 7, when set as outputs, drive the reset lines of chips 0 and 1.
class sim_gpio : public kshim_io_region {
 public:
  explicit sim_gpio(std::vector<std::shared_ptr<sim_at2041>> chips);
  uint16_t read16(unsigned long off) override;
  void write16(unsigned long off, uint16_t value) override;
  uint32_t read32(unsigned long off) override;
  void write32(unsigned long off, uint32_t value) override;

 private:
  std::mutex m_;
  std::vector<std::shared_ptr<sim_at2041>> chips_;
  uint32_t mode_ = 0;
  uint32_t data_ = 0xFFFFFFFFu;
};
