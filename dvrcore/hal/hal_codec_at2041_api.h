// Codec chip interface: the lowest codec layer of the recorder, over the
// codec driver's device "/dev/at2041" (one handle per chip; only chip 0 is
// opened, booted and used, and every caller passes 0).
//
//  - Commands: a 16-bit command word followed by 0 to 6 parameter words.
//    Bit 15 is always 1, bits 11-14 the class, bits 7-10 the channel of a
//    per-channel word, bits 1-6 the register, bit 0 set for a setting and
//    clear for a query (the chip then answers with a reply record).  Each
//    word is queued in the driver (request 2) and the queue is sent to the
//    chip with one flush (request 17).
//  - Locking: the words of one command (the word, its parameters and the
//    flush) must reach the chip without another thread's words between them,
//    so each chip has a command lock held from the first queued word to the
//    flush.  A query holds it until its reply has been fetched, because any
//    queued word with bit 0 clear re-arms the driver's reply catcher.
//  - Encoder records come one per read, decoder packets go one per write;
//    both calls block in the driver.
//
// Also here: the boot of the chip at start-up and the video standard the
// encoder settings are computed from, and the codec watchdog that restarts
// the system when a decoder write stays blocked.
//
// Every wrapper returns the result of the flush: 0, or -1 when the driver
// refused it (a wrong handle, a busy command port); no caller needs it.
#pragma once

#include <cstdint>

#include "devif_at2041.h"  // the device's numbers, requests (AT2041_IOC_*) and reply record

constexpr int AT2041_USED_CHIPS = 1;  // chips this program opens and boots

// An encoder record: 8 bytes of prefix (p0..p3, little-endian) and at most
// 32,768 bytes of packet.
constexpr int AT2041_RECORD_PREFIX = 2 * AT2041_HDR_WORDS;
constexpr int AT2041_RECORD_MAX = AT2041_RECORD_PREFIX + AT2041_MUX_PAYLOAD;
// Bytes behind the data of a decoder packet: a spare word, the parameter
// word and the discontinuity count.
constexpr int AT2041_DEC_TRAILER = AT2041_DEMUX_TRAILER;
static_assert(AT2041_RECORD_PREFIX == 8 && AT2041_RECORD_MAX == 8 + 32768, "encoder record");
static_assert(sizeof(at2041_reply) == 20, "reply record");

// Device handles, indexed by chip (-1 while not open).  Written by
// at2041_open at start-up.
extern int s_at2041_fd[AT2041_CHIPS];

// ---- device ----------------------------------------------------------------

// Opens "/dev/at2041" read-write for chip 0, creating the node (character,
// 123/chip, mode 0660) when it is missing, then sends request 0x20.  0, or
// -1 with " device driver open fail!!!" and the system error on stderr.
[[nodiscard]] int at2041_open();
// The handle of chip 0.
[[nodiscard]] int at2041_get_fd();
// Ready state of the booted chip 0 (request 7): 1 ready, 0 not.
uint16_t at2041_ready();
// Resets and re-initialises the chips (request 19).
[[nodiscard]] int at2041_restart_chip();
[[nodiscard]] int at2041_reset_enc_ring(int chip);  // request 8
[[nodiscard]] int at2041_reset_dec_ring(int chip);  // request 9: three free decoder buffers
// Free decoder input buffers, 0 to 3 (3 = the decoder holds no unplayed
// data); 0 when the request fails.
uint16_t at2041_dec_state(int chip);
// Reads one encoder record into `buf` (AT2041_RECORD_MAX bytes); blocks until
// one is there.  The record's length, or -1.
[[nodiscard]] int at2041_read_packet(int chip, uint8_t* buf);
// Writes one decoder packet of count bytes (data and the 6-byte trailer);
// blocks until the driver has a free buffer.  A video packet's header is
// first entered in the frame time table (add_vft).  0, or -1.
[[nodiscard]] int at2041_write_data(int chip, uint8_t* buf, int count);

// ---- commands --------------------------------------------------------------

// Sends a command word with one parameter: queue, queue, flush.
[[nodiscard]] int at2041_send_cmd(int chip, uint16_t word, uint16_t param);
// Sends a command word with n (0 to 6) parameters and one flush.
[[nodiscard]] int at2041_send_words(int chip, uint16_t word, const uint16_t* params, int n);
// The word of a per-channel command: base | (channel << 7).
constexpr uint16_t at2041_ch_word(uint16_t base, int ch) { return static_cast<uint16_t>(base | ((ch & 15) << 7)); }

// Queries.  read_time_stamp: 0x9026, the decoder's presentation time stamp
// (which != 0: reply words 2 and 1; which == 0: the second stamp, words 4
// and 3) in 90 kHz ticks, or -1 for an invalid stamp or a reply that never
// came.  check_dec_buffer_flush: 0x9022; 1 while the decoder's buffer flush
// has not finished (or no reply came), 0 when it has.
int64_t read_time_stamp(int chip, int which);
int check_dec_buffer_flush(int chip);
// The stamp carried by a reply's high and low word: -1 when bit 14 of the
// high word is set, else ((high & 0x3FFF) << 19) | ((low & 0x7FFF) << 4).
int64_t at2041_decode_time_stamp(uint16_t high, uint16_t low);

// One wrapper per command the system sends.  The values the system sends are
// given in the callers; the chip's meaning of the unnamed words is the chip
// vendor's.
// System (0x80xx), boot sequence.
[[nodiscard]] int at2041_cmd_8005(int chip, uint16_t p);
[[nodiscard]] int at2041_cmd_8007(int chip, uint16_t p);
[[nodiscard]] int at2041_cmd_800b(int chip, uint16_t p);
[[nodiscard]] int at2041_cmd_800d(int chip, uint16_t p);
[[nodiscard]] int at2041_cmd_8025(int chip, uint16_t p);
// Encoder control (0x88xx).
[[nodiscard]] int at2041_venc_start(int chip);  // 0x8805 {3}
[[nodiscard]] int at2041_venc_stop(int chip);   // 0x8807 {3}
[[nodiscard]] int at2041_cmd_880b(int chip, uint16_t p);
[[nodiscard]] int at2041_cmd_8863(int chip, uint16_t p);
// Decoder (0x90xx).
[[nodiscard]] int at2041_decoder_start(int chip);            // 0x9005 {3}
[[nodiscard]] int audio_decoder_start(int chip);             // 0x9005 {2}
[[nodiscard]] int audio_decoder_stop(int chip);              // 0x9007 {2}
[[nodiscard]] int decode_mode(int chip, uint16_t trick);     // 0x9021 {trick word}
[[nodiscard]] int at2041_dec_flush_start(int chip);          // 0x9023 {0}
[[nodiscard]] int at2041_dec_setting(int chip, uint16_t p);  // 0x902D
// Encoder, common (0xA0xx).
// 0xA003 {width (10 bits), height (10 bits), picture format (4 bits),
// half-height flag (1 bit)}.
[[nodiscard]] int at2041_cmd_a003(int chip, uint16_t width, uint16_t height, uint16_t format, uint16_t half);
[[nodiscard]] int at2041_cmd_a007(int chip, uint16_t p);
[[nodiscard]] int at2041_cmd_a013(int chip, uint16_t a, uint16_t b, uint16_t c, uint16_t d);
[[nodiscard]] int at2041_cmd_a015(int chip, uint16_t a, uint16_t b);  // {((b & 1) << 1) | (a & 1)}
[[nodiscard]] int at2041_cmd_a017(int chip, uint16_t p);
[[nodiscard]] int at2041_cmd_a019(int chip, uint16_t p);
[[nodiscard]] int at2041_cmd_a01b(int chip, uint16_t p);
[[nodiscard]] int at2041_cmd_a02d(int chip, uint16_t p);
// 0xA02F, 0xA031, 0xA033, 0xA035: word 0xA001 | ((23 + n) << 1), n = 0..3.
[[nodiscard]] int at2041_cmd_cif_quarter(int chip, int n, uint16_t a, uint16_t b);
// Encoder, per channel (0xA8xx) and audio encoder (0xB8xx).
[[nodiscard]] int at2041_cmd_a803(int chip, int ch, uint16_t on);  // channel encoder enable
[[nodiscard]] int at2041_cmd_a809(int chip, int ch, uint16_t p);
[[nodiscard]] int at2041_cmd_a80b(int chip, int ch, uint16_t p);
[[nodiscard]] int at2041_cmd_a80d(int chip, int ch, uint16_t rate);  // channel rate value
[[nodiscard]] int at2041_cmd_a80f(int chip, int ch, uint16_t a, uint16_t b, uint16_t c);
[[nodiscard]] int at2041_cmd_a811(int chip, int ch);
[[nodiscard]] int at2041_cmd_a847(int chip, int ch, uint16_t a, uint16_t b, uint16_t c, uint16_t d);
[[nodiscard]] int at2041_cmd_a849(int chip, int ch, uint16_t interval, uint16_t on);  // channel frame interval
[[nodiscard]] int at2041_cmd_b803(int chip, int ch, uint16_t p);                      // audio restart
// Display (0xC0xx) and display windows (0xC8xx).
[[nodiscard]] int at2041_cmd_c003(int chip, uint16_t pal);  // playback display standard
[[nodiscard]] int at2041_cmd_c005(int chip, uint16_t p);
[[nodiscard]] int at2041_cmd_c009(int chip, uint16_t a, uint16_t b);
[[nodiscard]] int at2041_cmd_c00f(int chip, uint16_t a, uint16_t b, uint16_t c);
[[nodiscard]] int at2041_cmd_c011(int chip, const uint16_t p[6]);
[[nodiscard]] int at2041_cmd_c025(int chip, uint16_t p);
[[nodiscard]] int at2041_cmd_c02d(int chip, uint16_t p);
[[nodiscard]] int at2041_cmd_c02f(int chip, uint16_t a, uint16_t b, uint16_t c);
[[nodiscard]] int at2041_cmd_c033(int chip, uint16_t a, uint16_t b, uint16_t c);
[[nodiscard]] int at2041_cmd_c03d(int chip, uint16_t p);
[[nodiscard]] int at2041_cmd_c041(int chip, uint16_t a, uint16_t b, uint16_t c);
[[nodiscard]] int at2041_cmd_c045(int chip, int ch);                          // after a window's size and position
[[nodiscard]] int at2041_cmd_c047(int chip, uint16_t p);                      // playback layout setting
[[nodiscard]] int at2041_screen_mode(int chip, uint16_t mode);                // 0xC04B: 0 still image, 1 blue screen
[[nodiscard]] int display(int chip, int ch, uint16_t on);                     // 0xC809
[[nodiscard]] int display_priority(int chip, int ch, uint16_t p);             // 0xC80B
[[nodiscard]] int at2041_cmd_c825(int chip, int ch, uint16_t x, uint16_t y);  // window position, 16-pixel units
// 0xC829 {((a & 1) << 8) | ((h & 15) << 4) | (v & 15)}: window size code.
[[nodiscard]] int at2041_cmd_c829(int chip, int ch, uint16_t a, uint16_t h, uint16_t v);
// Audio output (0xD0xx).
[[nodiscard]] int at2041_audio_channel(int chip, uint16_t ch);  // 0xD00F: playback audio channel

// ---- boot ------------------------------------------------------------------

// Video standard state: what the encoder settings are computed from.
struct at2041_std_state {
  int32_t standard;   // the value given (NTSC) or 1 (PAL)
  int32_t fps;        // 30 or 25
  int32_t width;      // 720
  int32_t height;     // 480 or 576
  int32_t mb_width;   // 44
  int32_t mb_height;  // 30 or 36
  int32_t format[3];  // picture format codes of FULL_D1, HALF_D1, CIF
};

// Opens the device, re-initialises the chip and uploads the boot image until
// the chip is up, then sets the video standard (0 NTSC, 1 PAL).  Returns only
// when the chip is up: a failed boot is traced and tried again after a
// second, for as long as it takes.
void at2041_init(int video_std);
// Uploads "/root/at2041.bin" (32-bit little-endian words, eight zero words
// after them) and, when the chip then reports ready, sends the start-up
// sequence.  0, or -1 (image missing or unreadable, chip not ready).
[[nodiscard]] int at2041_load_image();
// Fills the video standard state: 1 PAL, any other value NTSC.
void at2041_set_video_std(int video_std);
const at2041_std_state* at2041_get_std();

// ---- codec watchdog --------------------------------------------------------

constexpr int CODEC_WATCHDOG_CHECKS = 300;

// The player arms the watchdog just before a decoder write and disarms it as
// soon as the write returns; disarming reloads the countdown.  0.
int codec_watchdog_arm();
int codec_watchdog_disarm();
// Codec watchdog, checked once a second by the watchdog job after the
// hardware watchdog was kicked: 1 while the decoder takes data, -1 when one
// decoder write has stayed blocked for 300 checks (then "/root/safe_shutdown"
// exists and the caller restarts the system).
//
// The earlier build (dvrcore_bdb) watches the player's progress instead:
// the player resets the watchdog whenever it waits while not playing and
// steps it on every pass of its frame loop; the check then returns 0 between
// comparisons, compares the progress every 300 checks, and after one
// comparison without progress compares every check until the player resets
// it: -1 (marker as above) at the next one still without progress, else 1.
int codec_watchdog_check();
// Progress watch of the earlier build: the player's reset and step.  0.
int codec_watchdog_reset();
int codec_watchdog_step();
// The progress count wraps to 0 after this many steps.
constexpr int CODEC_WATCHDOG_PROGRESS_WRAP = 10000;
