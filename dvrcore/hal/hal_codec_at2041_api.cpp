/*
 * Drives codec chip 0 through the driver's device handle. Command words are queued and flushed
 * under a per-chip lock, and a query keeps that lock until its reply has been fetched; encoder
 * records and decoder packets pass through plain read and write calls. At start-up, at2041_init
 * opens the device, restarts the chip and repeats the image upload until the chip reports ready,
 * then fills the video standard state. The command wrappers only build words (fixed words, channel
 * bits, packed fields) and pass them to at2041_send_words. The codec watchdog keeps atomic flags
 * and counters that the player writes and the checking thread reads and counts down.
 */
#include "hal_codec_at2041_api.h"
#include "hal_codec_at2041_api_testing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "hal_codec_at2041_vft.h"
#include "mid_util_avpacket.h"
#include "mid_util_trace.h"
#include "mid_util_variant.h"
#include "plat_clock.h"
#include "plat_endian.h"
#include "plat_fs.h"
#include "plat_wait.h"

// Starts at -1 for each chip; at2041_open replaces an entry and at2041_close puts -1 back.
int s_at2041_fd[AT2041_CHIPS] = {-1, -1};

namespace {

const char* const kDevice = "/dev/at2041";
const char* const kImageDir = "/root";
const char* const kImageName = "at2041.bin";
const char* const kSafeShutdown = "/root/safe_shutdown";

// Zero words sent after the image words and before boot control 1.
constexpr int kBootTrailerWords = 8;
// Pause after the upload before the ready state is read.
constexpr unsigned kImageSettleMs = 500;
constexpr unsigned kBootRetrySeconds = 1;
// A reply is fetched after the query's own wait; when it has not arrived yet
// it is looked for again this often, 1 ms apart, before the query gives up.
// These extra waits are the chip's time, not the program's: they run on the
// machine's clock even where the program's clock is a test clock.
constexpr int kReplyRetries = 50;

// One lock per chip, so commands to different chips do not wait on each other.
std::mutex s_cmd_lock[AT2041_CHIPS];
// Holds the NTSC values that at2041_set_video_std(0) also writes, so readers get a full state
// before the standard is set.
at2041_std_state s_std = {0, 30, 720, 480, 44, 30, {4, 7, 10}};  // NTSC until set
// Test hook: the index of an image word whose read is made to fail once; -1 means no failure is
// injected.
std::atomic<long> s_fail_read_at{-1};

// Watchdog: armed flag and countdown.  The player task writes them around a
// decoder write, the timer service thread checks and counts down.
std::atomic<int> s_wd_armed{0};
// Starts full; only disarm reloads it, arming does not.
std::atomic<int> s_wd_count{CODEC_WATCHDOG_CHECKS};
// Progress watch of the earlier build.
std::atomic<int> s_wd_progress{0};
std::atomic<int> s_wd_last_seen{-1};
std::atomic<int> s_wd_ticks{0};
std::atomic<int> s_wd_suspicious{0};

bool chip_ok(int chip) { return chip >= 0 && chip < AT2041_CHIPS; }

// Gives -1 for an out-of-range chip, so the driver call that follows fails instead of indexing
// past the array.
int fd_of(int chip) { return chip_ok(chip) ? s_at2041_fd[chip] : -1; }

// Queues the words and flushes them; the chip's command lock is held.  The
// flush's result, or -1 when a word could not be queued (the rest are still
// queued and flushed, as the driver's queue expects whole commands).
int send_locked(int chip, uint16_t word, const uint16_t* params, int n) {
  // The result of each queue request is ANDed into `queued` after the call, so a failure never
  // skips the later words. For n = 2, there are three queue requests and one flush; if the second
  // queue fails, the third is still queued and the result is -1.
  const int fd = fd_of(chip);
  uint16_t w = word;
  bool queued = plat_ioctl(fd, AT2041_IOC_QUEUE_CMD, static_cast<void*>(&w)) == 0;
  for (int i = 0; i < n; ++i) {
    w = params[i];
    queued = plat_ioctl(fd, AT2041_IOC_QUEUE_CMD, static_cast<void*>(&w)) == 0 && queued;
  }
  const int rc = plat_ioctl(fd, AT2041_IOC_FLUSH_CMD, 0ul);
  return queued ? rc : -1;
}

// Sends a query word, waits `wait_us` and fetches the reply.  False when no
// reply to this query came (then *r holds nothing of it).
bool query(int chip, uint16_t word, uint64_t wait_us, at2041_reply* r) {
  // Cleared before the chip check, so a false result for a bad chip also leaves *r zeroed.
  std::memset(r, 0, sizeof *r);
  if (!chip_ok(chip)) return false;
  // Held across the send, the wait and every fetch, so no other command's word can re-arm the
  // reply catcher before this reply is read.
  std::lock_guard<std::mutex> g(s_cmd_lock[chip]);
  if (send_locked(chip, word, nullptr, 0) != 0) TRACE_ERR("query 0x%04x not sent whole\n", word);
  plat_usleep(wait_us);
  // One fetch at once, then one after each 1 ms pause: 51 fetches in all. Only a reply whose first
  // word echoes the query word counts.
  for (int i = 0;; ++i) {
    if (plat_ioctl(fd_of(chip), AT2041_IOC_GET_REPLY, static_cast<void*>(r)) == 0 && r->w[0] == word) return true;
    if (i == kReplyRetries) break;
    plat_pause_ms(1);
  }
  TRACE_ERR("no reply to query 0x%04x\n", word);
  std::memset(r, 0, sizeof *r);
  return false;
}

uint16_t ioctl_word(int chip, unsigned long req) {
  uint16_t w = 0;
  // A failed request reads as 0, which callers take as "not ready" or "no free buffer".
  if (plat_ioctl(fd_of(chip), req, static_cast<void*>(&w)) != 0) return 0;
  return w;
}

// These helpers go through at2041_send_words, so they take the command lock and check the chip and
// the count.
int send0(int chip, uint16_t word) { return at2041_send_words(chip, word, nullptr, 0); }

int send2(int chip, uint16_t word, uint16_t a, uint16_t b) {
  const uint16_t p[] = {a, b};
  return at2041_send_words(chip, word, p, 2);
}

int send3(int chip, uint16_t word, uint16_t a, uint16_t b, uint16_t c) {
  const uint16_t p[] = {a, b, c};
  return at2041_send_words(chip, word, p, 3);
}

int send4(int chip, uint16_t word, uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  const uint16_t p[] = {a, b, c, d};
  return at2041_send_words(chip, word, p, 4);
}

// Start-up sequence sent after a good boot, each command with its own flush.
struct boot_cmd {
  uint16_t word;
  int n;
  uint16_t p[3];
};
// Sent to each chip in this order by at2041_load_image. A failed command is traced and the rest
// are still sent.
const boot_cmd kStartup[] = {
    {0x8005, 1, {2}}, {0x8007, 1, {1024}},        {0x800B, 1, {16}}, {0x800D, 1, {3}},
    {0x8025, 1, {1}}, {0xC005, 1, {0}},           {0xA019, 1, {66}}, {0xA007, 1, {0}},
    {0xC03D, 1, {0}}, {0xC041, 3, {0, 128, 128}}, {0x902D, 1, {16}},
};

// Uploads the image to one chip: boot control 2, the words, eight zero
// words, boot control 1.  A word that cannot be read or handed to the driver
// stops the upload (the chip must not run a program with holes in it).
int upload_image(int chip, FILE* f, int64_t words) {
  const int fd = fd_of(chip);
  // Rewinds, because at2041_load_image left the file at its end to measure it, and each chip reads
  // the image from the start.
  if (fseeko(f, 0, SEEK_SET) != 0) return -1;
  uint16_t ctrl = 2;
  if (plat_ioctl(fd, AT2041_IOC_CTRL_A, static_cast<void*>(&ctrl)) != 0) {
    TRACE_ERR("boot image: chip %d does not take boot control\n", chip);
    return -1;
  }
  for (int64_t i = 0; i < words; ++i) {
    unsigned char b[4];
    // The injected failure is used up at once, so a retried boot reads the whole image.
    const bool fail = s_fail_read_at.load() == i;
    if (fail) s_fail_read_at.store(-1);
    if (fail || std::fread(b, 1, 4, f) != 4) {
      TRACE_ERR("boot image: word %lld of %lld cannot be read, upload stopped\n", static_cast<long long>(i),
                static_cast<long long>(words));
      return -1;
    }
    if (plat_ioctl(fd, AT2041_IOC_BOOT_WORD, static_cast<unsigned long>(get_le32(b))) != 0) {
      TRACE_ERR("boot image: word %lld not taken by the driver, upload stopped\n", static_cast<long long>(i));
      return -1;
    }
  }
  bool ok = true;
  // All eight trailer words and the closing boot control are attempted even after one fails; the
  // result reports whether any of them failed.
  for (int i = 0; i < kBootTrailerWords; ++i) ok = plat_ioctl(fd, AT2041_IOC_BOOT_WORD, 0ul) == 0 && ok;
  ctrl = 1;
  ok = plat_ioctl(fd, AT2041_IOC_CTRL_A, static_cast<void*>(&ctrl)) == 0 && ok;
  return ok ? 0 : -1;
}

}  // namespace

// ---- device ----------------------------------------------------------------

int at2041_open() {
  for (int chip = 0; chip < AT2041_USED_CHIPS; ++chip) {
    // The node is created only when it is missing. A failed create is traced, and the open below
    // then reports the error.
    if (plat_access(kDevice, F_OK) != 0 && plat_mknod(kDevice, S_IFCHR | 0660, makedev(AT2041_MAJOR, chip)) != 0)
      TRACE_ERR("cannot create %s (%s)\n", kDevice, std::strerror(errno));
    const int fd = plat_open(kDevice, O_RDWR);
    if (fd < 0) {
      std::perror(" device driver open fail!!!");
      std::fflush(stdout);
      // Returns in the middle of the loop; handles already stored for earlier chips stay open.
      return -1;
    }
    // Opened again (a boot retry or a test): the earlier handle goes.
    const int old = s_at2041_fd[chip];
    s_at2041_fd[chip] = fd;
    // The new handle is stored before the old one is closed.
    if (old >= 0) plat_close(old);
  }
  // Sent once, on chip 0's handle, after every open. A failure is only traced, and the open still
  // returns 0.
  if (plat_ioctl(s_at2041_fd[0], AT2041_IOC_AFTER_OPEN) != 0)
    TRACE_ERR("%s: after-open request failed (%s)\n", kDevice, std::strerror(errno));
  return 0;
}

int at2041_get_fd() { return s_at2041_fd[0]; }

uint16_t at2041_ready() {
  uint16_t ready = 0;
  // Each pass overwrites `ready`, so the value returned is the last chip's.
  for (int chip = 0; chip < AT2041_USED_CHIPS; ++chip) ready = ioctl_word(chip, AT2041_IOC_READY);
  return ready;
}

int at2041_restart_chip() {
  uint16_t w = 0;
  return plat_ioctl(fd_of(0), AT2041_IOC_INIT_CHIP, static_cast<void*>(&w));
}

int at2041_reset_enc_ring(int chip) {
  uint16_t w = 0;
  return plat_ioctl(fd_of(chip), AT2041_IOC_RESET_ENC_RING, static_cast<void*>(&w));
}

int at2041_reset_dec_ring(int chip) {
  uint16_t w = 0;
  return plat_ioctl(fd_of(chip), AT2041_IOC_RESET_DEC_RING, static_cast<void*>(&w));
}

uint16_t at2041_dec_state(int chip) { return ioctl_word(chip, AT2041_IOC_DEC_FREE); }

// The buffer length is not passed to the driver; the caller's buffer must hold AT2041_RECORD_MAX
// bytes.
int at2041_read_packet(int chip, uint8_t* buf) { return static_cast<int>(plat_read(fd_of(chip), buf, 0)); }

int at2041_write_data(int chip, uint8_t* buf, int count) {
  // Only a first piece carries a packet header; the frame time table reads
  // its time stamp and recording time.
  if (count >= AT2041_DEC_TRAILER + 32 && pkt_is_video(buf)) add_vft(buf);
  const ssize_t n = plat_write(fd_of(chip), buf, static_cast<size_t>(count));
  // Returns the driver's byte count, or -1 when the write fails.
  return n < 0 ? -1 : static_cast<int>(n);
}

// ---- commands --------------------------------------------------------------

int at2041_send_words(int chip, uint16_t word, const uint16_t* params, int n) {
  // Out-of-range input is rejected before the lock is taken, and nothing is queued.
  if (!chip_ok(chip) || n < 0 || n > 6) return -1;
  std::lock_guard<std::mutex> g(s_cmd_lock[chip]);
  return send_locked(chip, word, params, n);
}

int at2041_send_cmd(int chip, uint16_t word, uint16_t param) { return at2041_send_words(chip, word, &param, 1); }

int64_t at2041_decode_time_stamp(uint16_t high, uint16_t low) {
  if (high & 0x4000) return -1;
  // Example: high 0x0001 and low 0x0002 give (1 << 19) | (2 << 4) = 524320. High 0x4001 gives -1.
  // Bit 15 of either word is masked off and never matters.
  return int64_t(high & 0x3FFF) << 19 | int64_t(low & 0x7FFF) << 4;
}

int64_t read_time_stamp(int chip, int which) {
  at2041_reply r;
  if (!query(chip, 0x9026, 1000, &r)) return -1;
  // A non-zero `which` reads the first stamp from reply words 2 and 1; zero reads the second from
  // words 4 and 3.
  const uint16_t high = which ? r.w[2] : r.w[4];
  const uint16_t low = which ? r.w[1] : r.w[3];
  const int64_t stamp = at2041_decode_time_stamp(high, low);
  if (stamp < 0) TRACE2("invalid time stamp!!!\n");
  return stamp;
}

int check_dec_buffer_flush(int chip) {
  at2041_reply r;
  // Waits 100 ms before fetching. A missing reply counts as a flush still running, so a polling
  // caller keeps waiting rather than going on early.
  if (!query(chip, 0x9022, 100000, &r)) return 1;
  return r.w[1] & 1;
}

int at2041_cmd_8005(int chip, uint16_t p) { return at2041_send_cmd(chip, 0x8005, p); }
int at2041_cmd_8007(int chip, uint16_t p) { return at2041_send_cmd(chip, 0x8007, p); }
int at2041_cmd_800b(int chip, uint16_t p) { return at2041_send_cmd(chip, 0x800B, p); }
int at2041_cmd_800d(int chip, uint16_t p) { return at2041_send_cmd(chip, 0x800D, p); }
int at2041_cmd_8025(int chip, uint16_t p) { return at2041_send_cmd(chip, 0x8025, p); }

int at2041_venc_start(int chip) { return at2041_send_cmd(chip, 0x8805, 3); }
int at2041_venc_stop(int chip) { return at2041_send_cmd(chip, 0x8807, 3); }
int at2041_cmd_880b(int chip, uint16_t p) { return at2041_send_cmd(chip, 0x880B, p); }
int at2041_cmd_8863(int chip, uint16_t p) { return at2041_send_cmd(chip, 0x8863, p); }

int at2041_decoder_start(int chip) { return at2041_send_cmd(chip, 0x9005, 3); }
int audio_decoder_start(int chip) { return at2041_send_cmd(chip, 0x9005, 2); }
int audio_decoder_stop(int chip) { return at2041_send_cmd(chip, 0x9007, 2); }
int decode_mode(int chip, uint16_t trick) { return at2041_send_cmd(chip, 0x9021, trick); }
int at2041_dec_flush_start(int chip) { return at2041_send_cmd(chip, 0x9023, 0); }
int at2041_dec_setting(int chip, uint16_t p) { return at2041_send_cmd(chip, 0x902D, p); }

int at2041_cmd_a003(int chip, uint16_t width, uint16_t height, uint16_t format, uint16_t half) {
  // Each field is masked to its width, so a width of 1024 is sent as 0.
  return send4(chip, 0xA003, width & 0x3FF, height & 0x3FF, format & 0xF, half & 1);
}
int at2041_cmd_a007(int chip, uint16_t p) { return at2041_send_cmd(chip, 0xA007, p); }
int at2041_cmd_a013(int chip, uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  return send4(chip, 0xA013, a, b, c, d);
}
int at2041_cmd_a015(int chip, uint16_t a, uint16_t b) {
  // Example: a = 1 and b = 1 give 3; a = 0 and b = 1 give 2.
  return at2041_send_cmd(chip, 0xA015, static_cast<uint16_t>((b & 1) << 1 | (a & 1)));
}
int at2041_cmd_a017(int chip, uint16_t p) { return at2041_send_cmd(chip, 0xA017, p); }
int at2041_cmd_a019(int chip, uint16_t p) { return at2041_send_cmd(chip, 0xA019, p); }
int at2041_cmd_a01b(int chip, uint16_t p) { return at2041_send_cmd(chip, 0xA01B, p); }
int at2041_cmd_a02d(int chip, uint16_t p) { return at2041_send_cmd(chip, 0xA02D, p); }
int at2041_cmd_cif_quarter(int chip, int n, uint16_t a, uint16_t b) {
  // Example: n = 0 gives 0xA001 | 46 = 0xA02F, and n = 3 gives 0xA035. Only the low two bits of n
  // are used, so n = 5 sends 0xA031.
  return send2(chip, static_cast<uint16_t>(0xA001 | ((23 + (n & 3)) << 1)), a, b);
}

// Channel bits go into bits 7 to 10: channel 2 turns 0xA803 into 0xA903.
int at2041_cmd_a803(int chip, int ch, uint16_t on) { return at2041_send_cmd(chip, at2041_ch_word(0xA803, ch), on); }
int at2041_cmd_a809(int chip, int ch, uint16_t p) { return at2041_send_cmd(chip, at2041_ch_word(0xA809, ch), p); }
int at2041_cmd_a80b(int chip, int ch, uint16_t p) { return at2041_send_cmd(chip, at2041_ch_word(0xA80B, ch), p); }
int at2041_cmd_a80d(int chip, int ch, uint16_t rate) { return at2041_send_cmd(chip, at2041_ch_word(0xA80D, ch), rate); }
int at2041_cmd_a80f(int chip, int ch, uint16_t a, uint16_t b, uint16_t c) {
  return send3(chip, at2041_ch_word(0xA80F, ch), a, b, c);
}
int at2041_cmd_a811(int chip, int ch) { return send0(chip, at2041_ch_word(0xA811, ch)); }
int at2041_cmd_a847(int chip, int ch, uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  return send4(chip, at2041_ch_word(0xA847, ch), a, b, c, d);
}
int at2041_cmd_a849(int chip, int ch, uint16_t interval, uint16_t on) {
  return send2(chip, at2041_ch_word(0xA849, ch), interval, on);
}
int at2041_cmd_b803(int chip, int ch, uint16_t p) { return at2041_send_cmd(chip, at2041_ch_word(0xB803, ch), p); }

int at2041_cmd_c003(int chip, uint16_t pal) { return at2041_send_cmd(chip, 0xC003, pal); }
int at2041_cmd_c005(int chip, uint16_t p) { return at2041_send_cmd(chip, 0xC005, p); }
int at2041_cmd_c009(int chip, uint16_t a, uint16_t b) { return send2(chip, 0xC009, a, b); }
int at2041_cmd_c00f(int chip, uint16_t a, uint16_t b, uint16_t c) { return send3(chip, 0xC00F, a, b, c); }
int at2041_cmd_c011(int chip, const uint16_t p[6]) { return at2041_send_words(chip, 0xC011, p, 6); }
int at2041_cmd_c025(int chip, uint16_t p) { return at2041_send_cmd(chip, 0xC025, p); }
int at2041_cmd_c02d(int chip, uint16_t p) { return at2041_send_cmd(chip, 0xC02D, p); }
int at2041_cmd_c02f(int chip, uint16_t a, uint16_t b, uint16_t c) { return send3(chip, 0xC02F, a, b, c); }
int at2041_cmd_c033(int chip, uint16_t a, uint16_t b, uint16_t c) { return send3(chip, 0xC033, a, b, c); }
int at2041_cmd_c03d(int chip, uint16_t p) { return at2041_send_cmd(chip, 0xC03D, p); }
int at2041_cmd_c041(int chip, uint16_t a, uint16_t b, uint16_t c) { return send3(chip, 0xC041, a, b, c); }
int at2041_cmd_c045(int chip, int ch) { return send0(chip, at2041_ch_word(0xC045, ch)); }
int at2041_cmd_c047(int chip, uint16_t p) { return at2041_send_cmd(chip, 0xC047, p); }
int at2041_screen_mode(int chip, uint16_t mode) { return at2041_send_cmd(chip, 0xC04B, mode); }
int display(int chip, int ch, uint16_t on) { return at2041_send_cmd(chip, at2041_ch_word(0xC809, ch), on); }
int display_priority(int chip, int ch, uint16_t p) { return at2041_send_cmd(chip, at2041_ch_word(0xC80B, ch), p); }
int at2041_cmd_c825(int chip, int ch, uint16_t x, uint16_t y) { return send2(chip, at2041_ch_word(0xC825, ch), x, y); }
int at2041_cmd_c829(int chip, int ch, uint16_t a, uint16_t h, uint16_t v) {
  return at2041_send_cmd(chip, at2041_ch_word(0xC829, ch),
                         static_cast<uint16_t>((a & 1) << 8 | (h & 15) << 4 | (v & 15)));
}

int at2041_audio_channel(int chip, uint16_t ch) { return at2041_send_cmd(chip, 0xD00F, ch); }

// ---- boot ------------------------------------------------------------------

int at2041_load_image() {
  char path[64];
  std::snprintf(path, sizeof path, "%s/%s", kImageDir, kImageName);
  plat_file f(plat_fopen(path, "rb"));
  if (!f.ok()) {
    std::printf("[at2041_app] cannot found boot image");
    std::fflush(stdout);
    return -1;
  }
  int64_t size = -1;
  // The image size comes from seeking to the end; a failed seek or tell leaves the size at -1, and
  // the load fails.
  if (fseeko(f.get(), 0, SEEK_END) == 0) size = static_cast<int64_t>(ftello(f.get()));
  int rc = size < 0 ? -1 : 0;
  // Stops at the first chip whose upload fails. Whole 32-bit words only: the 1 to 3 bytes left
  // after the last whole word are not sent.
  for (int chip = 0; chip < AT2041_USED_CHIPS && rc == 0; ++chip) rc = upload_image(chip, f.get(), size / 4);
  // The file is closed before the settle wait and the ready check.
  f.reset();
  if (rc != 0) return -1;
  plat_msleep(kImageSettleMs);
  // Ready must be exactly 1; the start-up sequence is not sent to a chip that is not ready.
  if (at2041_ready() != 1) return -1;
  for (int chip = 0; chip < AT2041_USED_CHIPS; ++chip)
    for (const boot_cmd& c : kStartup) TRACE_FAILURE(at2041_send_words(chip, c.word, c.p, c.n));
  return 0;
}

void at2041_init(int video_std) {
  TRACE_FAILURE(at2041_open());
  TRACE_FAILURE(at2041_restart_chip());
  plat_usleep(100);
  // The recorder cannot run without the codec, so the boot is tried until it
  // succeeds; each failure is reported, and the next try comes a second
  // later.
  for (int tries = 1; at2041_load_image() != 0; ++tries) {
    TRACE_ERR("codec boot failed (try %d), trying again\n", tries);
    plat_sleep(kBootRetrySeconds);
    // Reopens only when chip 0 has no handle. The chip is restarted before every retry, as it was
    // before the first try.
    if (s_at2041_fd[0] < 0) TRACE_FAILURE(at2041_open());
    TRACE_FAILURE(at2041_restart_chip());
  }
  at2041_set_video_std(video_std);
}

void at2041_set_video_std(int video_std) {
  // Example: PAL gives 25 fps, 720x576, 44x36 macroblocks and formats 3, 6, 9; NTSC gives 30, 480,
  // 30 and 4, 7, 10. Any value other than 1 is kept as the standard, so 2 is stored as 2 with NTSC
  // sizes.
  const bool pal = video_std == 1;
  s_std.standard = pal ? 1 : video_std;
  s_std.fps = pal ? 25 : 30;
  s_std.width = 720;
  s_std.height = pal ? 576 : 480;
  s_std.mb_width = 44;
  s_std.mb_height = pal ? 36 : 30;
  s_std.format[0] = pal ? 3 : 4;
  s_std.format[1] = pal ? 6 : 7;
  s_std.format[2] = pal ? 9 : 10;
}

const at2041_std_state* at2041_get_std() { return &s_std; }

// ---- codec watchdog --------------------------------------------------------

int codec_watchdog_arm() {
  s_wd_armed.store(1);
  return 0;
}

int codec_watchdog_disarm() {
  s_wd_armed.store(0);
  // The countdown is reloaded here, so every decoder write starts with the full 300 checks.
  s_wd_count.store(CODEC_WATCHDOG_CHECKS);
  return 0;
}

int codec_watchdog_reset() {
  s_wd_progress.store(0);
  s_wd_last_seen.store(-1);
  s_wd_ticks.store(0);
  s_wd_suspicious.store(0);
  return 0;
}

int codec_watchdog_progress() { return s_wd_progress.load(); }

int codec_watchdog_step() {
  const int next = s_wd_progress.load() + 1;
  // Example: from 10000, the next step gives 0.
  s_wd_progress.store(next > CODEC_WATCHDOG_PROGRESS_WRAP ? 0 : next);
  return 0;
}

namespace {
void codec_watchdog_fire() {
  std::fputs("CODEC WATCH DOG\n", stderr);
  std::fputs("CODEC ERROR REBOOT\n", stderr);
  // With the marker in place the next start logs no power failure.
  if (plat_touch(kSafeShutdown) != 0) TRACE_ERR("cannot create %s (%s)\n", kSafeShutdown, std::strerror(errno));
}

int codec_watchdog_check_progress() {
  const int ticks = s_wd_ticks.load() + 1;
  s_wd_ticks.store(ticks);
  // Between comparisons, only the tick count moves. Once the state is suspicious, every check
  // compares, until codec_watchdog_reset clears it.
  if (!s_wd_suspicious.load() && ticks < CODEC_WATCHDOG_CHECKS) return 0;
  s_wd_ticks.store(0);
  const int progress = s_wd_progress.load();
  // Progress of 0 is never stored in s_wd_last_seen, so after a reset or a wrap a count still at 0
  // never matches the -1 that reset stores.
  if (progress == s_wd_last_seen.load()) {
    if (s_wd_suspicious.load()) {
      codec_watchdog_fire();
      return -1;
    }
    s_wd_suspicious.store(1);
  }
  // Moved progress is recorded and returns 1, but the suspicious flag stays set, so the next check
  // compares again.
  if (progress >= 1) s_wd_last_seen.store(progress);
  return 1;
}
}  // namespace

int codec_watchdog_check() {
  // The earlier build uses the progress watch; the armed flag and countdown are then unused.
  if (dvr_build_is_earlier()) return codec_watchdog_check_progress();
  if (!s_wd_armed.load()) return 1;
  // fetch_sub returns the count before the decrement. Armed from a full count of 300, checks 1 to
  // 299 return 1, and the 300th leaves 0 and falls through.
  if (s_wd_count.fetch_sub(1) - 1 > 0) return 1;
  // The write may have returned while the count ran out.
  if (!s_wd_armed.load()) return 1;
  codec_watchdog_fire();
  return -1;
}

// ---- for tests ---------------------------------------------------------------

void at2041_close() {
  // Closes every chip's handle and marks each one -1, so a later at2041_open starts with no handle
  // to close.
  for (int& fd : s_at2041_fd) {
    if (fd >= 0) plat_close(fd);
    fd = -1;
  }
}

// Takes effect at the next upload that reaches that word index; -1 turns the hook off.
void at2041_fail_image_read_at(long word) { s_fail_read_at.store(word); }
