/*
 * Simulates one codec chip behind a 16-bit register window, and the GPIO pins that reset the
 * chips. Driver calls to read16 and write16 meet a producer thread that makes encoder records in
 * board time into backlog_; pump_locked puts one message at a time into fifo_ and tells whether to
 * raise the interrupt. The host ends each message with an acknowledgement on the command port,
 * freeing the chip for the next, and decoder requests collect what the host writes to the decoder
 * port. All state is under m_, cv_ wakes the producer after each change, and test-side methods
 * read logs and steer the chip.
 */
#include "sim_at2041.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "plat_thread.h"

namespace {

// The chip keeps the simulated devices' time: board time under the gated
// clock, so that it waits for a starved firmware (sim_clock.h).
using clk = sim_device_clock;

// Register offsets and words of the chip.  The driver has its own copy
// (at2041_multi.h); this one is kept apart on purpose, from the chip's side,
// so that a wrong number in the driver shows as a failing test.
constexpr unsigned long kEncData = 0x0000;
constexpr unsigned long kDecData = 0x0800;
constexpr unsigned long kMsg = 0x1000;
constexpr unsigned long kCmd = 0x1800;
constexpr unsigned long kCtrlA = 0x2000;
constexpr unsigned long kCtrlB = 0x2800;
constexpr unsigned long kStatus = 0x3000;

constexpr uint16_t kStMsgEmpty = 0x0100;
constexpr uint16_t kStBusy = 0x0800;
constexpr uint16_t kStHealthyBits = 0x5440;  // 0x5540 with the message register empty

// kEncRecord heads an encoder record message and, written back as a command, reports a header the
// host could not read; kDecRequest heads a decoder request; kAckEnc and kAckDec are the host's
// answers, each with two parameter words.
constexpr uint16_t kAck = 0x8003;
constexpr uint16_t kEncRecord = 0x8803;
constexpr uint16_t kDecRequest = 0x9003;
constexpr uint16_t kAckEnc = 0x8861;
constexpr uint16_t kAckDec = 0x9061;

// A longer packet becomes several records; size_word counts 32-byte units, so a full piece has a
// size_word of 1024.
constexpr uint32_t kPieceMax = 32768;   // payload bytes of one record at most
constexpr size_t kFreeRunLowWater = 4;  // records kept ready when free-running
// keep() drops the older half of a full log, so a log that has once filled holds between half and
// all of this many entries.
constexpr size_t kLogMax = 1u << 20;    // words kept in each log
constexpr auto kRetry = std::chrono::milliseconds(1);
constexpr auto kDecRetry = std::chrono::milliseconds(5);

// Parameter words that follow a command word, by the codec's command set.
int param_count(uint16_t w) {
  // For classes 5, 7 and 9 (bits 11-14), and for one further word, bits 7-10 carry a channel and
  // are masked out before the lookup: 0xA983, channel 3 of 0xA803, counts as 0xA803 and takes one
  // parameter.
  unsigned cls = (w >> 11) & 0xF;
  uint16_t base = w;
  if (cls == 5 || cls == 7 || cls == 9 || (w & ~0x0780) == 0xC045) base = uint16_t(w & ~0x0780);
  switch (base) {
    case 0xA003:
    case 0xA013:
    case 0xA847:
      return 4;
    case 0xA80F:
    case 0xC00F:
    case 0xC02F:
    case 0xC033:
    case 0xC041:
      return 3;
    case 0xA02F:
    case 0xA031:
    case 0xA033:
    case 0xA035:
    case 0xA849:
    case 0xC009:
    case 0xC825:
    case kAckEnc:
    case kAckDec:
      return 2;
    case 0xC011:
      return 6;
    case 0x8005:
    case 0x8007:
    case 0x800B:
    case 0x800D:
    case 0x8025:
    case 0x8805:
    case 0x8807:
    case 0x880B:
    case 0x8863:
    case 0x9005:
    case 0x9007:
    case 0x9021:
    case 0x9023:
    case 0x902D:
    case 0xA007:
    case 0xA015:
    case 0xA017:
    case 0xA019:
    case 0xA01B:
    case 0xA02D:
    case 0xA803:
    case 0xA809:
    case 0xA80B:
    case 0xA80D:
    case 0xB803:
    case 0xC003:
    case 0xC005:
    case 0xC025:
    case 0xC02D:
    case 0xC03D:
    case 0xC047:
    case 0xC04B:
    case 0xC809:
    case 0xC80B:
    case 0xC829:
    case 0xD00F:
      return 1;
    default:
      // An unknown word takes no parameters, so command_word_locked applies it at once.
      return 0;
  }
}

// Rate values per picture the chip knows, by video standard, size class,
// quality step and frame-interval column (interval 1, 2, 4, ... 32, none).
// clang-format off
const uint16_t kRates[2][3][4][7] = {
    {{{172, 215, 258, 344, 430, 688, 688}, {130, 162, 195, 260, 325, 520, 520},
      { 99, 123, 148, 198, 247, 396, 396}, { 65,  81,  97, 130, 162, 260, 260}},
     {{ 94, 117, 141, 188, 235, 376, 376}, { 72,  90, 108, 144, 180, 288, 288},
      { 55,  68,  82, 110, 137, 220, 220}, { 35,  43,  52,  70,  87, 140, 140}},
     {{ 55,  68,  82, 110, 137, 220, 220}, { 41,  51,  61,  82, 102, 164, 164},
      { 32,  40,  48,  64,  80, 128, 128}, { 20,  25,  30,  40,  50,  80,  80}}},
    {{{206, 257, 309, 412, 515, 824, 824}, {156, 195, 234, 312, 390, 624, 624},
      {119, 148, 178, 238, 297, 476, 476}, { 78,  97, 117, 156, 195, 312, 312}},
     {{113, 141, 169, 226, 282, 452, 452}, { 86, 107, 129, 172, 215, 344, 344},
      { 66,  82,  99, 132, 165, 264, 264}, { 43,  53,  64,  86, 107, 172, 172}},
     {{ 66,  82,  99, 132, 165, 264, 264}, { 50,  62,  75, 100, 125, 200, 200},
      { 39,  48,  58,  78,  97, 156, 156}, { 24,  30,  36,  48,  60,  96,  96}}},
};
// clang-format on

template <typename T>
void keep(std::vector<T>& log, const T& v) {
  if (log.size() >= kLogMax) log.erase(log.begin(), log.begin() + kLogMax / 2);
  log.push_back(v);
}

// Picture type of a decoded-log kind: 1 I, 2 P, 3 B.
int picture_type(char kind) { return kind == 'I' ? 1 : kind == 'P' ? 2 : 3; }

// The stored bytes hold each word's two stream bytes swapped, so the start code is checked as
// b[0], b[1], b[3] and the stream id in b[2]; the 33-bit stamp is gathered from the same swapped
// positions, and 0 means none was found.
uint64_t stored_pts(const std::vector<uint16_t>& words) {
  // Stored bytes of the packet header from the decoder words.
  if (words.size() < 16) return 0;
  uint8_t b[32];
  for (int i = 0; i < 16; ++i) {
    b[2 * i] = uint8_t(words[i] & 0xFF);
    b[2 * i + 1] = uint8_t(words[i] >> 8);
  }
  if (b[0] != 0 || b[1] != 0 || b[3] != 1 || (b[2] & 0xF0) != 0xE0) return 0;
  return (uint64_t((b[8] & 0x08) != 0) << 32) | (uint64_t(b[8] & 0x06) << 29) | (uint64_t(b[11]) << 22) |
         (uint64_t(b[10] & 0xFE) << 14) | (uint64_t(b[13]) << 7) | (uint64_t(b[12]) >> 1);
}

}  // namespace

// The column is the smallest power-of-two interval not below `interval`, capped at 32 (column 5);
// interval 0 or less picks column 6. Interval 3 gives column 2, interval 2 gives column 1.
int sim_at2041_rate_quality(int std, int size_class, int interval, int rate) {
  const auto& t = kRates[std == 1 ? 1 : 0][std::min(std::max(size_class, 0), 2)];
  int col = 6;  // no pictures
  if (interval > 0) {
    col = 0;
    while (col < 5 && (1 << col) < interval) ++col;
  }
  // An exact match of `rate` wins, scored by its distance from the column, and columns to the
  // right are preferred over columns to the left (100 added). NTSC, size 0, interval 2, rate 258
  // matches t[0][2] with score 1, giving quality 0.
  int best = -1, best_score = 1 << 30;
  for (int q = 0; q < 4; ++q)
    for (int i = 0; i < 7; ++i) {
      if (t[q][i] != rate) continue;
      const int score = i >= col ? i - col : 100 + col - i;
      if (score < best_score) {
        best_score = score;
        best = q;
      }
    }
  if (best >= 0) return best;
  // No exact value: the quality whose entry in the column lies nearest. NTSC, size 0, column 0,
  // rate 200: distances 28, 70, 101 and 135 give quality 0.
  for (int q = 0; q < 4; ++q) {
    const int d = std::abs(int(t[q][col]) - rate);
    if (d < best_score) {
      best_score = d;
      best = q;
    }
  }
  return best;
}

// Layout: magic word, program word count n, n program words, then one check word; fewer than 3
// words asked for still yields 3. total_words 10 gives n 7 and 10 words in all.
std::vector<uint32_t> sim_at2041_boot_words(uint32_t total_words) {
  const uint32_t n = total_words < 3 ? 0 : total_words - 3;
  std::vector<uint32_t> w;
  w.reserve(n + 3);
  w.push_back(SIM_AT2041_BOOT_MAGIC);
  w.push_back(n);
  // Program words: a pattern of this project's own (the simulated chip runs
  // no program).
  uint32_t x = 0x2041A5C3u;
  // Each program word is a multiply-add step of x, xored with its index.
  for (uint32_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    w.push_back(x ^ i);
  }
  uint32_t sum = 0;
  for (uint32_t v : w) sum += v;
  // The check word makes the wrapped 32-bit sum of every word zero, which sim_at2041_boot_check
  // tests.
  w.push_back(0u - sum);
  return w;
}

// Each 32-bit word goes out as four bytes, lowest first.
std::vector<uint8_t> sim_at2041_boot_image(uint32_t total_words) {
  std::vector<uint8_t> b;
  for (uint32_t v : sim_at2041_boot_words(total_words))
    for (int k = 0; k < 4; ++k) b.push_back(uint8_t(v >> (8 * k)));
  return b;
}

// Returns an empty string for an accepted image, else the reason. Two 16-bit halves form one word,
// high half first: {0x1234, 0x5678} gives 0x12345678.
std::string sim_at2041_boot_check(const std::vector<uint16_t>& halves) {
  if (halves.size() % 2) return "odd number of 16-bit words";
  std::vector<uint32_t> w;
  for (size_t i = 0; i + 1 < halves.size(); i += 2) w.push_back(uint32_t(halves[i]) << 16 | halves[i + 1]);
  if (w.size() < 3) return "image too short";
  if (w[0] != SIM_AT2041_BOOT_MAGIC) return "no image header";
  const uint64_t n = w[1];
  // n is widened to 64 bits so that n + 3 cannot wrap for a header count near 2^32.
  if (n + 3 > w.size()) return "image cut short";
  uint32_t sum = 0;
  for (uint64_t i = 0; i < n + 3; ++i) sum += w[size_t(i)];
  if (sum != 0) return "check sum wrong";
  // Words past the image's end are accepted only when zero, as padding.
  for (size_t i = size_t(n) + 3; i < w.size(); ++i)
    if (w[i] != 0) return "words after the image";
  return "";
}

// The producer thread starts here and runs until the destructor sets stop_.
sim_at2041::sim_at2041(int index, unsigned irq) : index_(index), irq_(irq) {
  clock_t0_ = born_ = clk::now();
  thread_ = std::thread([this] {
    plat_set_thread_name(index_ == 0 ? "sim_codec0" : "sim_codec1");
    producer();
  });
}

// stop_ is set and the producer notified under the lock, so it cannot miss the change between its
// check and its wait; join then waits for it to leave producer().
sim_at2041::~sim_at2041() {
  {
    std::lock_guard<std::mutex> g(m_);
    stop_ = true;
    cv_.notify_all();
  }
  thread_.join();
}

// ---- registers ----

uint16_t sim_at2041::status_locked() const {
  // While the reset line is held low every status read gives 0xFFFF; a stuck chip clears the
  // healthy bits but still reports message-empty and busy.
  if (in_reset_) return 0xFFFF;
  uint16_t st = stuck_ ? 0 : kStHealthyBits;
  if (fifo_.empty()) st |= kStMsgEmpty;
  if (busy_) st |= kStBusy;
  return st;
}

uint16_t sim_at2041::read16(unsigned long off) {
  if (off == kEncData) {
    // Only the interrupt handler reads here, while the record's message is
    // out; the message was posted under the lock before the line was raised.
    if (!cur_data_ || cur_pos_ >= cur_words_) return 0;
    // Words are read little-endian from the record's payload, cur_pos_ advancing one word per
    // read.
    const uint8_t* p = cur_data_ + 2 * size_t(cur_pos_++);
    return uint16_t(p[0] | (p[1] << 8));
  }
  std::lock_guard<std::mutex> g(m_);
  switch (off) {
    // msg_read_ counts the words taken from the message; ack_locked uses it to tell an
    // acknowledgement of this message from a late one.
    case kMsg: {
      if (fifo_.empty() || in_reset_) return 0;
      uint16_t w = fifo_.front();
      fifo_.pop_front();
      ++msg_read_;
      return w;
    }
    case kStatus:
      return status_locked();
    default:
      return 0;
  }
}

// The interrupt and the command listener are handled after m_ is let go, so a listener may call
// back into the chip without deadlock.
void sim_at2041::write16(unsigned long off, uint16_t value) {
  bool raise = false;
  std::vector<sim_at2041_command> notify;
  command_listener listener;
  {
    std::lock_guard<std::mutex> g(m_);
    if (in_reset_) return;
    switch (off) {
      // Decoder-port words feed the boot image in boot mode, the request's payload while a decoder
      // request is out, and otherwise only the port log.
      case kDecData:
        if (boot_mode_)
          boot_.push_back(value);
        else if (out_ == msg_kind::dec)
          dec_words_.push_back(value);
        else
          keep(dec_port_, value);
        break;
      case kCmd:
        keep(cmd_log_, value);
        command_word_locked(value);
        raise = pump_locked();
        if (listener_ && !to_notify_.empty()) {
          notify.swap(to_notify_);
          listener = listener_;
        }
        break;
      // Value 2 starts a boot, clearing any image; value 1 ends it, checks the image, and boots
      // the chip only when it is not stuck, not set to fail and the image passed.
      case kCtrlA:
        keep(ctrl_a_, value);
        if (value == 2) {
          boot_mode_ = true;
          boot_.clear();
        } else if (value == 1 && boot_mode_) {
          boot_mode_ = false;
          boot_error_ = sim_at2041_boot_check(boot_);
          if (!boot_error_.empty()) ++stats_.boot_refused;
          if (!stuck_ && !boot_fails_ && boot_error_.empty()) {
            // The booted chip leaves its ready word for the ready check,
            // without an interrupt.
            booted_ = true;
            fifo_.assign(1, kAck);
            msg_read_ = 0;
            out_ = msg_kind::ready;
          }
        }
        break;
      case kCtrlB:
        keep(ctrl_b_, value);
        break;
      default:
        break;
    }
    // Any register write may change what the producer waits for.
    cv_.notify_all();
  }
  raise_if(raise);
  for (const auto& c : notify) listener(c);
}

// Low holds the chip in reset and clears its state on every low write; only the rising edge out of
// reset counts in resets_.
void sim_at2041::set_reset_line(bool high) {
  std::lock_guard<std::mutex> g(m_);
  if (!high) {
    in_reset_ = true;
    reset_locked();
  } else if (in_reset_) {
    in_reset_ = false;
    ++resets_;
  }
  cv_.notify_all();
}

// Clears the message, decoder and boot state, but keeps the logs, statistics, channel settings and
// scripted replies; booted_ goes false, so the encoder makes nothing until the next boot.
void sim_at2041::reset_locked() {
  fifo_.clear();
  out_ = msg_kind::none;
  extra_.clear();
  backlog_.clear();
  cur_data_ = nullptr;
  cur_words_ = cur_pos_ = 0;
  params_left_ = 0;
  encoding_ = false;
  dec_on_ = false;
  dec_manual_ = 0;
  trick_ = 0;
  step_taken_ = false;
  dec_expect_head_ = true;
  display_ = sim_dec_display{};
  display_.set_pace(dec_pace_ < 0 ? speed_ : dec_pace_, clk::now());
  booted_ = false;
  boot_mode_ = false;
  retry_wait_ = false;
}

void sim_at2041::raise_if(bool raise) {
  if (raise) kshim_raise_irq(irq_);
}

// ---- command port ----

void sim_at2041::command_word_locked(uint16_t w) {
  // While parameters are still owed, every word, kAck included, is taken as a parameter; the
  // command is applied when the last one arrives.
  if (params_left_ > 0) {
    parsing_.params.push_back(w);
    if (--params_left_ == 0) {
      bool raise = false;
      apply_command_locked(parsing_, &raise);
    }
    return;
  }
  if (w == kAck) {
    ack_locked();
    return;
  }
  // A new command word; one with no parameters is applied straight away.
  parsing_ = sim_at2041_command{w, {}};
  params_left_ = param_count(w);
  if (params_left_ == 0) {
    bool raise = false;
    apply_command_locked(parsing_, &raise);
  }
}

void sim_at2041::ack_locked() {
  // An acknowledgement finishes the message the host has read.  One that
  // comes before any word of the message out was read belongs to an earlier
  // interrupt, and the message stays.
  if (out_ != msg_kind::none && msg_read_ == 0) return;
  fifo_.clear();
  // A plain acknowledgement does not end an encoder or decoder message: out_ stays until kAckEnc,
  // kEncRecord or kAckDec arrives through apply_command_locked.
  if (out_ == msg_kind::ready || out_ == msg_kind::reply) out_ = msg_kind::none;
}

void sim_at2041::apply_command_locked(const sim_at2041_command& c, bool* raise) {
  (void)raise;
  const uint16_t w = c.word;
  // Bits 7-10 of the word are the channel, the same bits param_count masks out.
  const int ch = (w >> 7) & 0xF;
  const uint16_t base = uint16_t(w & ~0x0780);
  auto p = [&](size_t i) -> uint16_t { return i < c.params.size() ? c.params[i] : 0; };
  // kAckEnc with a first parameter of 0 means the host took the record; any other value refuses
  // it.
  if (w == kAckEnc) {
    if (out_ == msg_kind::enc) finish_enc_locked(p(0) == 0);
    return;
  }
  if (w == kEncRecord) {  // the record's header could not be read
    if (out_ == msg_kind::enc) {
      ++stats_.header_failures;
      finish_enc_locked(false);
    }
    return;
  }
  if (w == kAckDec) {
    if (out_ == msg_kind::dec) finish_dec_locked(p(0), p(1));
    return;
  }
  // The parsed log holds the commands; the acknowledgements above only show
  // in the raw log of the port.
  keep(parsed_, c);
  if (listener_) to_notify_.push_back(c);
  display_.command(c, clk::now());
  // Even words are queries. A scripted reply for the word is used once and removed; one scripted
  // with answer false swallows the query with no reply at all. Otherwise the reply is the query
  // word followed by four zero words, except for the two handled below.
  if (!(w & 1)) {
    // A query: the reply follows as a message.
    std::vector<uint16_t> r;
    auto it = std::find_if(scripted_.begin(), scripted_.end(), [w](const scripted& s) { return s.query == w; });
    if (it != scripted_.end()) {
      const bool answer = it->answer;
      r = {w};
      r.insert(r.end(), it->words.begin(), it->words.end());
      scripted_.erase(it);
      if (answer) extra_.emplace_back(r, true);
      return;
    }
    if (w == 0x9022) {
      r = {w, 0};  // the decoder buffer flush has finished
    } else if (w == 0x9026) {
      // The decoder's stamp split in two fields: bits 19-32 and bits 4-18. A stamp of 2^20 gives
      // hi 2 and lo 0.
      uint16_t hi = uint16_t((dec_pts_ >> 19) & 0x3FFF), lo = uint16_t((dec_pts_ >> 4) & 0x7FFF);
      r = {w, lo, hi, lo, hi};
    } else {
      r = {w, 0, 0, 0, 0};
    }
    extra_.emplace_back(r, true);
    return;
  }
  switch (w) {
    // A start while encoding keeps the running clock; only a start from stopped re-anchors it.
    case 0x8805:
      if (!encoding_) {
        encoding_ = true;
        restart_clock_locked();
      }
      return;
    case 0x8807:
      encoding_ = false;
      return;
    case 0xA003: {
      // Picture format codes: NTSC 4, 7, 10 and PAL 3, 6, 9 for full D1,
      // half D1 and CIF.
      int code = p(2) & 0xF;
      if (code == 3 || code == 4) size_ = 0;
      if (code == 6 || code == 7) size_ = 1;
      if (code == 9 || code == 10) size_ = 2;
      if (code == 3 || code == 6 || code == 9) std_ = 1;
      if (code == 4 || code == 7 || code == 10) std_ = 0;
      // A format change re-derives every channel's quality from its rate and makes each channel
      // pick up its stamps again.
      for (int i = 0; i < 16; ++i) {
        requote_locked(i);
        ch_[i].restart = true;
      }
      return;
    }
    // A new trick word also allows the next single step and lets the decoder ask at once.
    case 0x9021:
      trick_ = p(0);
      step_taken_ = false;
      dec_next_ = clk::now();
      return;
    case 0x9023:
      // The flush empties what the decoder holds; a step taken stays taken
      // (the next trick word starts the next one).
      dec_expect_head_ = true;
      return;
    // Only parameter 3 turns the decoder on; other values leave it as it was.
    case 0x9005:
      if (p(0) == 3) {
        dec_on_ = true;
        dec_next_ = clk::now();
      }
      return;
    default:
      break;
  }
  // Per-channel settings: on or off, the picture interval (applied only when the second parameter
  // is not 0, capped at 32), and the rate; interval and rate changes recompute the quality.
  if (base == 0xA803) {
    ch_[ch].cfg.on = p(0) != 0;
    ch_[ch].restart = true;
  } else if (base == 0xA849 && p(1) != 0) {
    ch_[ch].cfg.interval = std::min<int>(p(0), 32);
    requote_locked(ch);
    ch_[ch].restart = true;
  } else if (base == 0xA80D) {
    ch_[ch].cfg.rate = p(0);
    requote_locked(ch);
    ch_[ch].restart = true;
  }
}

void sim_at2041::requote_locked(int ch) {
  sim_at2041_channel& c = ch_[ch].cfg;
  // A rate of 0 keeps the quality set earlier.
  if (c.rate > 0) c.quality = sim_at2041_rate_quality(std_, size_, c.interval, c.rate);
}

// A taken record leaves the backlog; a refused one stays at its front and pump_locked offers it
// again once retry_at_ has passed.
void sim_at2041::finish_enc_locked(bool taken) {
  if (taken) {
    ++stats_.records_taken;
    if (!backlog_.empty()) {
      const record& r = backlog_.front();
      stats_.bytes_taken += r.len;
      if (tap_) tap_record_locked(r);
      backlog_.pop_front();
    }
  } else {
    // Nothing is removed here: the same record comes again after kRetry.
    ++stats_.records_refused;
    retry_wait_ = true;
    retry_at_ = clk::now() + kRetry;
  }
  out_ = msg_kind::none;
  cur_data_ = nullptr;
  cur_words_ = cur_pos_ = 0;
}

void sim_at2041::tap_record_locked(const record& r) {
  const uint16_t words[4] = {r.p0, r.size_word, r.p2, 0};
  // The tap sees the bytes as the driver reads them: four little-endian header words (8 bytes) and
  // then 32 × size_word payload bytes; size_word 3 gives 104 bytes.
  tap_buf_.assign(8 + 32 * size_t(r.size_word), 0);
  for (int i = 0; i < 4; ++i) {
    tap_buf_[2 * i] = uint8_t(words[i] & 0xFF);
    tap_buf_[2 * i + 1] = uint8_t(words[i] >> 8);
  }
  // The driver reads 32 x size bytes; what the record lacks reads as 0.
  if (r.data) std::copy_n(r.data->data() + r.off, std::min<size_t>(r.len, tap_buf_.size() - 8), tap_buf_.begin() + 8);
  tap_(tap_buf_.data(), tap_buf_.size());
}

void sim_at2041::finish_dec_locked(uint16_t a, uint16_t b) {
  // The host answered a request with nothing to decode: the next request is held back by
  // kDecRetry.
  if (dec_words_.empty() && a == 2) {
    ++stats_.dec_no_data;
    dec_next_ = clk::now() + kDecRetry;
  } else {
    uint64_t pts = stored_pts(dec_words_);
    if (pts) dec_pts_ = pts;
    log_piece_locked(a);
    // Only the last 256 decoder packets are kept for the tests.
    if (dec_packets_.size() >= 256) dec_packets_.pop_front();
    dec_packets_.push_back(sim_at2041_dec_packet{std::move(dec_words_), a, b});
    dec_next_ = clk::now();
    // Bit 0 of the first acknowledgement parameter marks a picture's last piece; audio pieces
    // never reach the display.
    if ((a & 1) && !piece_audio_) {
      // A picture is complete.  Single step: that was the step.
      if (((trick_ >> 5) & 7) == 3) step_taken_ = true;
      // The display takes it; the next piece comes when the display's clock
      // has reached its decoding stamp.
      const sim_at2041_decoded& d = decoded_.back();
      if (d.ch >= 0 && d.kind != '?')
        dec_next_ = display_.picture(d.ch, picture_type(d.kind), d.pts, frame_dts_, std::move(picture_es_), dec_next_);
      picture_es_.clear();
    }
  }
  dec_words_.clear();
  out_ = msg_kind::none;
}

// The speed field is bits 5-7 of the trick word: 4 pauses (when the word is not 0), 3 allows one
// picture per step, any other value lets the decoder take freely.
bool sim_at2041::dec_may_take_locked() const {
  const int speed = (trick_ >> 5) & 7;
  if (trick_ && speed == 4) return false;  // paused (also during a flush)
  if (speed == 3) return !step_taken_;
  return true;
}

bool sim_at2041::pump_locked() {
  // Only one message is out at a time; nothing is queued while in reset.
  if (in_reset_ || out_ != msg_kind::none) return false;
  auto now = clk::now();
  // Posted messages and query replies go first, then decoder requests, then encoder records. The
  // return value is whether to raise the interrupt.
  if (!extra_.empty()) {
    auto m = extra_.front();
    extra_.pop_front();
    fifo_.assign(m.first.begin(), m.first.end());
    msg_read_ = 0;
    uint16_t first = m.first.empty() ? 0 : m.first[0];
    // The first word of a posted message decides how its end is awaited: a record, a decoder
    // request or a reply that a plain acknowledgement ends.
    out_ = first == kEncRecord ? msg_kind::enc : first == kDecRequest ? msg_kind::dec : msg_kind::reply;
    if (out_ == msg_kind::dec) dec_words_.clear();
    if (out_ == msg_kind::enc) ++stats_.records_offered;
    cur_data_ = nullptr;  // a raw record message carries no payload
    return m.second;
  }
  // Requests asked for by decoder_request go out even with the decoder off or paused, one per
  // call.
  if (dec_manual_ > 0 || (dec_on_ && now >= dec_next_ && dec_may_take_locked())) {
    if (dec_manual_ > 0) --dec_manual_;
    fifo_ = {kDecRequest, 64};
    msg_read_ = 0;
    out_ = msg_kind::dec;
    dec_words_.clear();
    ++stats_.dec_requests;
    return true;
  }
  // A refused record waits for retry_at_ before it is offered again.
  if (!backlog_.empty() && (!retry_wait_ || now >= retry_at_)) {
    retry_wait_ = false;
    const record& r = backlog_.front();
    fifo_ = {kEncRecord, r.p0, r.size_word, r.p2};
    msg_read_ = 0;
    cur_data_ = r.data ? r.data->data() + r.off : nullptr;
    cur_words_ = r.len / 2;
    cur_pos_ = 0;
    out_ = msg_kind::enc;
    ++stats_.records_offered;
    return true;
  }
  return false;
}

// ---- encoder ----

uint64_t sim_at2041::frame_ticks(const chan_state& c) const {
  // A picture's duration in 90 kHz ticks: 3000 for NTSC, 3600 for PAL, times the interval and the
  // input divider. PAL at interval 2 gives 7200.
  return uint64_t(std_ ? 3600 : 3000) * uint64_t(std::max(1, c.cfg.interval)) * uint64_t(std::max(1, c.cfg.input_div));
}

void sim_at2041::restart_clock_locked() {
  clock_t0_ = clk::now();
  clock_vt0_ = vt_;
  for (int ch = 0; ch < 16; ++ch) {
    chan_state& c = ch_[ch];
    // Channels are spread over one picture time so records interleave.
    c.next_video = vt_ + uint64_t(ch) * frame_ticks(c) / 16;
    // Audio runs on 8 kHz samples: vt_ × 4 / 45 turns 90 kHz ticks into samples, since 90000 × 4 /
    // 45 is 8000.
    c.next_audio = vt_ * 4 / 45 + uint64_t(ch) * kSimAdpcmSamples / 16;
    c.frame = 0;
    c.restart = false;
  }
}

void sim_at2041::push_packet_locked(int ch, int kind, int pict_type, std::shared_ptr<const std::vector<uint8_t>> pkt) {
  // Only a paced chip drops whole packets on a full backlog; a free-running one never does, as the
  // producer keeps it short itself.
  if (speed_ > 0 && backlog_.size() >= backlog_limit_) {
    ++stats_.packets_dropped;
    return;
  }
  const uint32_t len = uint32_t(pkt->size());
  ++packet_no_;
  uint16_t piece = 0;
  // A 70000-byte packet gives pieces of 32768, 32768 and 4464 bytes, numbered 0, 1 and 2 in p2,
  // with size_words 1024, 1024 and 139.
  for (uint32_t off = 0; off < len; off += kPieceMax, ++piece) {
    uint32_t n = std::min(kPieceMax, len - off);
    bool last = off + n == len;
    record r;
    r.data = pkt;
    r.off = off;
    r.len = n;
    // p0 carries the kind in bits 0-3, the channel in bits 4-7, 0x0800 on the last piece, and the
    // picture type in bits 12-13 of the first piece only.
    r.p0 = uint16_t(kind | (ch << 4) | (last ? 0x0800 : 0) | (off == 0 ? (pict_type & 3) << 12 : 0));
    r.size_word = uint16_t(n / 32);
    r.p2 = piece;
    r.packet = packet_no_;
    backlog_.push_back(std::move(r));
  }
}

// Produces the next picture or audio block in encoder time.  False when no
// channel runs.  The lock is let go while a clip is loaded.
bool sim_at2041::produce_one(std::unique_lock<std::mutex>& g) {
  // The channel with the earliest due picture or audio block wins; on equal times the first one
  // found stays.
  int best = -1;
  bool best_audio = false;
  uint64_t best_t = UINT64_MAX;
  for (int ch = 0; ch < 16; ++ch) {
    chan_state& c = ch_[ch];
    if (!c.cfg.on) continue;
    if (c.restart) {
      // One clock stamps every channel: a channel switched on while the
      // others run starts its pictures and its audio where they are.
      c.next_video = std::max(c.next_video, vt_);
      c.next_audio = std::max(c.next_audio, vt_ * 4 / 45);
      c.frame = 0;
      c.restart = false;
    }
    if (c.cfg.interval > 0 && c.next_video < best_t) {
      best_t = c.next_video;
      best = ch;
      best_audio = false;
    }
    // next_audio is in 8 kHz samples; × 45 / 4 brings it back to 90 kHz ticks for the comparison.
    uint64_t at = c.next_audio * 45 / 4;
    if (c.cfg.audio && at < best_t) {
      best_t = at;
      best = ch;
      best_audio = true;
    }
  }
  if (best < 0) return false;
  chan_state& c = ch_[best];
  if (best_audio) {
    auto blocks = sim_media_audio_cached(best);
    if (!blocks) {
      // A real chip has no clip to make: board time waits meanwhile.
      const sim_clock_busy busy;
      g.unlock();
      blocks = sim_media_audio(best);
      g.lock();
      // A clip that could not be made skips that block's time, so the channel does not retry it at
      // once.
      if (blocks) return true;  // choose again: things may have changed meanwhile
      c.next_audio += kSimAdpcmSamples;
      return true;
    }
    size_t nb = blocks->size() / kSimAdpcmBlock;
    // Audio blocks cycle through the cached clip, one block per call.
    const uint8_t* blk = blocks->data() + (c.block++ % nb) * kSimAdpcmBlock;
    auto pkt =
        std::make_shared<const std::vector<uint8_t>>(sim_audio_packet(best, blk, kSimAdpcmBlock, pts_base_ + best_t));
    c.next_audio += kSimAdpcmSamples;
    vt_ = std::max(vt_, best_t);
    push_packet_locked(best, 3, 0, std::move(pkt));
    return true;
  }
  // The clip made at the channel's picture rate (clips go down to 1/32 of
  // the full rate).
  sim_clip_key key{best, std_, size_, std::min(c.cfg.interval * std::max(1, c.cfg.input_div), 32), c.cfg.quality};
  // The clip's key caps interval × divider at 32, the slowest clip made.
  auto clip = sim_media_clip_cached(key);
  if (!clip) {
    const sim_clock_busy busy;
    g.unlock();
    clip = sim_media_clip(key);
    g.lock();
    if (clip) return true;
    c.next_video += frame_ticks(c);
    return true;
  }
  // Pictures cycle through the clip's frames in coding order.
  const sim_frame& f = clip->frames[c.frame++ % clip->frames.size()];
  // Pictures leave the encoder in coding order: the decoding stamp is the
  // encoder time, the presentation stamp that of the picture's display slot.
  const uint64_t dts = pts_base_ + best_t;
  // The presentation stamp lies pts_delay pictures after the decoding stamp, for pictures shown
  // later than they are coded.
  const uint64_t pts = dts + uint64_t(f.pts_delay) * frame_ticks(c);
  auto pkt = std::make_shared<const std::vector<uint8_t>>(
      sim_video_packet(best, f.data.data(), f.data.size(), f.type, pts, dts));
  c.next_video += frame_ticks(c);
  // Encoder time only moves forward, whatever order channels are picked in.
  vt_ = std::max(vt_, best_t);
  push_packet_locked(best, 2, f.type, std::move(pkt));
  return true;
}

// Each turn first puts out any pending message and raises the interrupt outside the lock; then it
// produces, or works out when the next thing falls due and waits until then or a notify.
void sim_at2041::producer() {
  std::unique_lock<std::mutex> g(m_);
  while (!stop_) {
    if (pump_locked()) {
      g.unlock();
      kshim_raise_irq(irq_);
      g.lock();
      continue;
    }
    auto now = clk::now();
    auto wake = clk::time_point::max();
    if (encoding_ && booted_ && !in_reset_ && !hold_) {
      if (speed_ <= 0) {
        // Free-running keeps a few records ready; with no channel running produce_one returns
        // false and the loop waits.
        if (backlog_.size() < kFreeRunLowWater && produce_one(g)) continue;
      } else {
        // The next event in encoder time, on the real clock.
        uint64_t next = UINT64_MAX;
        for (auto& c : ch_) {
          if (!c.cfg.on) continue;
          // A channel awaiting restart is due at the current encoder time.
          if (c.cfg.interval > 0) next = std::min(next, c.restart ? vt_ : c.next_video);
          if (c.cfg.audio) next = std::min(next, c.next_audio * 45 / 4);
        }
        if (next != UINT64_MAX) {
          // Encoder ticks map to board time from the last anchor: at speed 2, 180000 ticks past
          // clock_vt0_ fall due one second after clock_t0_.
          double secs = double(next > clock_vt0_ ? next - clock_vt0_ : 0) / 90000.0 / speed_;
          auto due = clock_t0_ + std::chrono::duration_cast<clk::duration>(std::chrono::duration<double>(secs));
          if (due <= now) {
            produce_one(g);
            continue;
          }
          wake = due;
        }
      }
    }
    // With a message out, retries and decoder pacing wait; the host's acknowledgement reaches
    // write16, which notifies cv_.
    if (out_ == msg_kind::none) {
      if (retry_wait_ && !backlog_.empty()) wake = std::min(wake, retry_at_);
      if (dec_on_ && dec_may_take_locked()) wake = std::min(wake, dec_next_);
    }
    // time_point::max() waits for a notify only.
    sim_device_wait_until(cv_, g, wake);
  }
}

// ---- test side ----

void sim_at2041::set_stuck(bool on) {
  std::lock_guard<std::mutex> g(m_);
  stuck_ = on;
}

void sim_at2041::set_cmd_busy(bool on) {
  std::lock_guard<std::mutex> g(m_);
  busy_ = on;
}

void sim_at2041::set_boot_fails(bool on) {
  std::lock_guard<std::mutex> g(m_);
  boot_fails_ = on;
}

int sim_at2041::resets() {
  std::lock_guard<std::mutex> g(m_);
  return resets_;
}

bool sim_at2041::booted() {
  std::lock_guard<std::mutex> g(m_);
  return booted_;
}

std::vector<uint16_t> sim_at2041::command_port() {
  std::lock_guard<std::mutex> g(m_);
  return cmd_log_;
}

std::vector<sim_at2041_command> sim_at2041::commands() {
  std::lock_guard<std::mutex> g(m_);
  return parsed_;
}

// Notifications pending for an earlier listener are dropped with it.
void sim_at2041::set_command_listener(command_listener fn) {
  std::lock_guard<std::mutex> g(m_);
  listener_ = std::move(fn);
  to_notify_.clear();
}

void sim_at2041::clear_logs() {
  std::lock_guard<std::mutex> g(m_);
  cmd_log_.clear();
  parsed_.clear();
  ctrl_a_.clear();
  ctrl_b_.clear();
  dec_port_.clear();
  dec_packets_.clear();
}

std::vector<uint16_t> sim_at2041::ctrl_a() {
  std::lock_guard<std::mutex> g(m_);
  return ctrl_a_;
}

std::vector<uint16_t> sim_at2041::ctrl_b() {
  std::lock_guard<std::mutex> g(m_);
  return ctrl_b_;
}

std::vector<uint16_t> sim_at2041::boot_image() {
  std::lock_guard<std::mutex> g(m_);
  return boot_;
}

std::string sim_at2041::boot_error() {
  std::lock_guard<std::mutex> g(m_);
  return boot_error_;
}

std::vector<uint16_t> sim_at2041::decoder_port() {
  std::lock_guard<std::mutex> g(m_);
  return dec_port_;
}

sim_at2041_stats sim_at2041::stats() {
  std::lock_guard<std::mutex> g(m_);
  return stats_;
}

bool sim_at2041::message_out() {
  std::lock_guard<std::mutex> g(m_);
  return out_ != msg_kind::none;
}

// A posted message goes out at once when nothing else is out, else after the messages ahead of it.
void sim_at2041::post_message(const std::vector<uint16_t>& words, bool raise_irq) {
  bool raise;
  {
    std::lock_guard<std::mutex> g(m_);
    extra_.emplace_back(words, raise_irq);
    raise = pump_locked();
    cv_.notify_all();
  }
  raise_if(raise);
}

void sim_at2041::script_reply(uint16_t query, const std::vector<uint16_t>& words, bool answer) {
  std::lock_guard<std::mutex> g(m_);
  scripted_.push_back(scripted{query, words, answer});
}

// The payload is padded with zeros to 32 × size_word bytes and the record's length is cut to that:
// 10 bytes with size_word 1 give a 32-byte record.
void sim_at2041::inject_record(uint16_t p0, uint16_t size_word, uint16_t p2, const std::vector<uint8_t>& payload) {
  bool raise;
  {
    std::lock_guard<std::mutex> g(m_);
    record r;
    auto data = std::make_shared<std::vector<uint8_t>>(payload);
    data->resize(std::max<size_t>(data->size(), size_t(size_word) * 32), 0);
    r.len = uint32_t(std::min<size_t>(data->size(), size_t(size_word) * 32));
    r.data = std::move(data);
    r.p0 = p0;
    r.size_word = size_word;
    r.p2 = p2;
    backlog_.push_back(std::move(r));
    raise = pump_locked();
    cv_.notify_all();
  }
  raise_if(raise);
}

// While held, the producer makes nothing new; messages and the backlog still go out.
void sim_at2041::set_hold(bool on) {
  std::lock_guard<std::mutex> g(m_);
  hold_ = on;
  cv_.notify_all();
}

void sim_at2041::set_tap(tap_fn tap) {
  std::lock_guard<std::mutex> g(m_);
  tap_ = std::move(tap);
}

// Channels restart their stamps so that picture times follow the new standard.
void sim_at2041::set_video_std(int std) {
  std::lock_guard<std::mutex> g(m_);
  std_ = std ? 1 : 0;
  for (auto& c : ch_) c.restart = true;
  cv_.notify_all();
}

void sim_at2041::set_size_class(int size) {
  std::lock_guard<std::mutex> g(m_);
  size_ = std::min(std::max(size, 0), 2);
  for (auto& c : ch_) c.restart = true;
  cv_.notify_all();
}

// Out-of-range values are clamped: interval 0-32, quality 0-3, divider 1-8.
void sim_at2041::set_channel(int ch, const sim_at2041_channel& c) {
  std::lock_guard<std::mutex> g(m_);
  if (ch < 0 || ch > 15) return;
  ch_[ch].cfg = c;
  ch_[ch].cfg.interval = std::min(std::max(c.interval, 0), 32);
  ch_[ch].cfg.quality = std::min(std::max(c.quality, 0), 3);
  ch_[ch].cfg.input_div = std::min(std::max(c.input_div, 1), 8);
  ch_[ch].restart = true;
  cv_.notify_all();
}

void sim_at2041::set_input_divider(int ch, int div) {
  std::lock_guard<std::mutex> g(m_);
  if (ch < 0 || ch > 15) return;
  div = std::min(std::max(div, 1), 8);
  // An unchanged divider keeps the channel's stamps running.
  if (ch_[ch].cfg.input_div == div) return;
  ch_[ch].cfg.input_div = div;
  ch_[ch].restart = true;
  cv_.notify_all();
}

sim_at2041_channel sim_at2041::channel(int ch) {
  std::lock_guard<std::mutex> g(m_);
  // Only the low four bits choose the channel.
  return ch_[ch & 15].cfg;
}

// Re-anchoring the pace at the current encoder time keeps due times from jumping when the speed
// changes.
void sim_at2041::set_speed(double speed) {
  std::lock_guard<std::mutex> g(m_);
  speed_ = speed;
  if (dec_pace_ < 0) display_.set_pace(speed_, clk::now());
  clock_t0_ = clk::now();
  clock_vt0_ = vt_;
  cv_.notify_all();
}

// At least one record is allowed.
void sim_at2041::set_backlog_limit(size_t records) {
  std::lock_guard<std::mutex> g(m_);
  backlog_limit_ = std::max<size_t>(records, 1);
}

void sim_at2041::encoder_start() {
  std::lock_guard<std::mutex> g(m_);
  if (!encoding_) {
    encoding_ = true;
    restart_clock_locked();
  }
  cv_.notify_all();
}

void sim_at2041::encoder_stop() {
  std::lock_guard<std::mutex> g(m_);
  encoding_ = false;
  cv_.notify_all();
}

bool sim_at2041::encoding() {
  std::lock_guard<std::mutex> g(m_);
  return encoding_;
}

int sim_at2041::video_std() {
  std::lock_guard<std::mutex> g(m_);
  return std_;
}

int sim_at2041::size_class() {
  std::lock_guard<std::mutex> g(m_);
  return size_;
}

void sim_at2041::decoder_start() {
  std::lock_guard<std::mutex> g(m_);
  dec_on_ = true;
  dec_next_ = clk::now();
  cv_.notify_all();
}

void sim_at2041::decoder_stop() {
  std::lock_guard<std::mutex> g(m_);
  dec_on_ = false;
  cv_.notify_all();
}

void sim_at2041::decoder_request() {
  bool raise;
  {
    std::lock_guard<std::mutex> g(m_);
    ++dec_manual_;
    raise = pump_locked();
    cv_.notify_all();
  }
  raise_if(raise);
}

uint16_t sim_at2041::trick_word() {
  std::lock_guard<std::mutex> g(m_);
  return trick_;
}

std::vector<sim_at2041_dec_packet> sim_at2041::decoder_packets() {
  std::lock_guard<std::mutex> g(m_);
  return std::vector<sim_at2041_dec_packet>(dec_packets_.begin(), dec_packets_.end());
}

// With forget, the list and its drop count start afresh after this read.
std::vector<sim_at2041_decoded> sim_at2041::decoded(uint64_t* dropped, bool forget) {
  std::lock_guard<std::mutex> g(m_);
  if (dropped) *dropped = decoded_dropped_;
  std::vector<sim_at2041_decoded> v(decoded_.begin(), decoded_.end());
  if (forget) {
    decoded_.clear();
    decoded_dropped_ = 0;
  }
  return v;
}

// Open capture files are closed; the next decoded picture opens them under the new directory.
void sim_at2041::set_decoded_capture(const std::string& dir) {
  std::lock_guard<std::mutex> g(m_);
  capture_dir_ = dir;
  for (auto& f : capture_) f.reset();
}

void sim_at2041::set_decoder_pace(double pace) {
  std::lock_guard<std::mutex> g(m_);
  dec_pace_ = pace;
  // A negative pace makes the display follow the encoder speed.
  display_.set_pace(pace < 0 ? speed_ : pace, clk::now());
  dec_next_ = clk::now();
  cv_.notify_all();
}

sim_dec_view sim_at2041::decoder_view() {
  std::lock_guard<std::mutex> g(m_);
  return display_.view(clk::now());
}

void sim_at2041::log_piece_locked(uint16_t a) {
  // Stored bytes of the piece; the driver follows the last piece of a frame
  // with 128 zero words, the decoder's trailer.
  size_t words = dec_words_.size();
  const bool last = (a & 1) != 0;
  // The trailer is removed only from a last piece and only when at least 128 words are there.
  if (last && words >= 128) words -= 128;
  std::vector<uint8_t> b(2 * words);
  for (size_t i = 0; i < words; ++i) {
    b[2 * i] = uint8_t(dec_words_[i] & 0xFF);
    b[2 * i + 1] = uint8_t(dec_words_[i] >> 8);
  }
  sim_at2041_decoded d;
  // A header is looked for only where a new packet is expected: a video or audio start code, with
  // the bytes swapped as in stored_pts.
  const bool head = dec_expect_head_ && b.size() >= 32 && b[0] == 0 && b[1] == 0 && b[3] == 1 &&
                    ((b[2] & 0xF0) == 0xE0 || (b[2] & 0xF0) == 0xC0);
  if (head) {
    d.ch = b[2] & 0x0F;
    const bool video = (b[2] & 0xF0) == 0xE0;
    static const char kKinds[4] = {'?', 'I', 'P', 'B'};
    d.kind = video ? kKinds[b[26] & 3] : 'A';
    d.first = true;
    d.pts = (uint64_t((b[8] & 0x08) != 0) << 32) | (uint64_t(b[8] & 0x06) << 29) | (uint64_t(b[11]) << 22) |
            (uint64_t(b[10] & 0xFE) << 14) | (uint64_t(b[13]) << 7) | (uint64_t(b[12]) >> 1);
    d.tc = uint32_t((b[26] >> 5) & 3) << 30 | uint32_t(b[29] & 0x7F) << 23 | uint32_t(b[28]) << 15 |
           uint32_t(b[31] & 0x7F) << 8 | uint32_t(b[30]);
    // The decoding stamp, where the header carries one (PES flags, stored
    // byte 6, bit 6); else the picture is decoded at its presentation.
    frame_dts_ = (b[6] & 0x40) ? (uint64_t(b[15] & 0x0E) << 29) | (uint64_t(b[14]) << 22) |
                                     (uint64_t(b[17] & 0xFE) << 14) | (uint64_t(b[16]) << 7) | (uint64_t(b[19]) >> 1)
                               : d.pts;
    dec_frame_ = d;
  } else if (!dec_expect_head_) {
    // A continuation piece repeats the packet's details from its first piece.
    d = dec_frame_;
    d.first = false;
  }
  // Each entry then gets its own sequence number, time since construction and length.
  d.number = ++decoded_no_;
  d.ms = uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(clk::now() - born_).count());
  d.trick = uint16_t((a >> 2) & 0x3FF);
  d.len = uint32_t(b.size());
  d.last = last;
  if (decoded_.size() >= SIM_AT2041_DECODED_MAX) {
    decoded_.pop_front();
    ++decoded_dropped_;
  }
  decoded_.push_back(d);
  // The piece after a last piece is expected to start a new packet.
  dec_expect_head_ = last;
  piece_audio_ = d.kind == 'A';

  // The picture's coded bytes (for the display) and the capture: video
  // only, without the header, each word's bytes swapped back into stream
  // order, up to the packet's length.
  if (head) {
    // The packet's length from the header bounds how many bytes count as the picture; the 32
    // header bytes are taken off it.
    cap_left_ = uint32_t(b[24] >> 4) << 11 | uint32_t(b[24] & 7) << 8 | uint32_t(b[25] & 0x7F) << 15 | b[27];
    cap_left_ = cap_left_ > 32 ? cap_left_ - 32 : 0;
    picture_es_.clear();
  }
  if (d.ch < 0 || d.kind == 'A' || d.kind == '?') return;
  const size_t from = d.first ? 32 : 0;
  if (b.size() <= from) return;
  // Whole words of what is left: an odd length's last byte is the first
  // byte of its word once swapped back.
  const size_t n = std::min<size_t>(b.size() - from, cap_left_ + (cap_left_ & 1));
  // cap_left_ 5 with 100 bytes left copies 6 bytes, swaps both pairs, then keeps the first 5.
  const size_t keep_n = std::min<size_t>(n, cap_left_);
  cap_left_ -= uint32_t(keep_n);
  std::vector<uint8_t> out(b.begin() + long(from), b.begin() + long(from + n));
  for (size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
  out.resize(keep_n);
  picture_es_.insert(picture_es_.end(), out.begin(), out.end());
  if (capture_dir_.empty()) return;
  std::shared_ptr<FILE>& f = capture_[d.ch];
  if (!f) {
    char name[24];
    // One file per channel, appended to across captures.
    std::snprintf(name, sizeof name, "/ch%02d.m4v", d.ch & 15);
    FILE* raw = std::fopen((capture_dir_ + name).c_str(), "ab");
    if (!raw) return;
    f.reset(raw, [](FILE* p) { std::fclose(p); });
  }
  std::fwrite(out.data(), 1, out.size(), f.get());
  std::fflush(f.get());
}

// Display time of one picture in trick mode: only modes 0 and 1 show time, bit 4 reverses
// direction in mode 1, and mode 1 divides the stamp step by 2 to the low four bits. Forward mode 1
// with a shift of 2 turns a step of 12000 into 3000. A step the wrong way gives 0.
uint64_t sim_at2041_shown_ticks(uint16_t trick, uint64_t prev_pts, uint64_t pts) {
  const int mode = (trick >> 5) & 7;
  const bool backward = mode == 1 && ((trick >> 4) & 1);
  if (mode != 0 && mode != 1) return 0;
  if (backward ? pts >= prev_pts : pts <= prev_pts) return 0;
  uint64_t ticks = backward ? prev_pts - pts : pts - prev_pts;
  if (mode == 1) ticks >>= (trick & 15);
  return std::min<uint64_t>(ticks, SIM_AT2041_MAX_SHOWN_TICKS);
}

// One line per decoded piece: number, milliseconds, channel, kind, first or cont, stamp, time
// code, trick, length and last or more.
std::string sim_at2041_decoded_line(const sim_at2041_decoded& d) {
  char b[200];
  char ch[16] = "ch--";
  if (d.ch >= 0) std::snprintf(ch, sizeof ch, "ch%02d", d.ch & 15);
  std::snprintf(b, sizeof b, "%llu %llu %s %c %s pts %llu tc %u trick 0x%04x len %u %s\n",
                static_cast<unsigned long long>(d.number), static_cast<unsigned long long>(d.ms), ch, d.kind,
                d.first ? "first" : "cont", static_cast<unsigned long long>(d.pts), d.tc, d.trick, d.len,
                d.last ? "last" : "more");
  return b;
}

// ---- GPIO ----

sim_gpio::sim_gpio(std::vector<std::shared_ptr<sim_at2041>> chips) : chips_(std::move(chips)) {}

// Offset bit 1 picks the upper half of the 32-bit register: a 16-bit access at 6 is the upper half
// of register 4.
uint16_t sim_gpio::read16(unsigned long off) {
  uint32_t v = read32(off & ~3ul);
  return uint16_t((off & 2) ? v >> 16 : v & 0xFFFF);
}

void sim_gpio::write16(unsigned long off, uint16_t value) {
  uint32_t v = read32(off & ~3ul);
  // The other half keeps its value, so a half write never touches the other half's reset pins.
  v = (off & 2) ? (v & 0xFFFF) | (uint32_t(value) << 16) : (v & 0xFFFF0000u) | value;
  write32(off & ~3ul, v);
}

uint32_t sim_gpio::read32(unsigned long off) {
  std::lock_guard<std::mutex> g(m_);
  return off == 0 ? mode_ : off == 4 ? data_ : 0;
}

// Register 0 holds two mode bits per pin, register 4 the pin levels; writes elsewhere are ignored.
void sim_gpio::write32(unsigned long off, uint32_t value) {
  std::vector<std::pair<std::shared_ptr<sim_at2041>, bool>> changes;
  {
    std::lock_guard<std::mutex> g(m_);
    if (off == 0) {
      mode_ = value;
      return;
    }
    if (off != 4) return;
    uint32_t old = data_;
    data_ = value;
    // Pins 6 and 7 drive the reset lines of chips 0 and 1 when set as outputs (mode 1) and only
    // when their level changed.
    for (size_t i = 0; i < chips_.size() && i < 2; ++i) {
      int pin = 6 + int(i);
      bool output = ((mode_ >> (2 * pin)) & 3) == 1;
      uint32_t bit = 1u << pin;
      if (output && ((old ^ value) & bit)) changes.emplace_back(chips_[i], (value & bit) != 0);
    }
  }
  // The reset lines are set after the GPIO lock is let go, each chip taking its own lock.
  for (auto& c : changes)
    if (c.first) c.first->set_reset_line(c.second);
}
