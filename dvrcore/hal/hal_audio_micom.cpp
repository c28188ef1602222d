#include "hal_audio_micom.h"

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "devif_commdev.h"
#include "devif_micom.h"
#include "hal_codec_at2041_api.h"
#include "hal_mux_micom.h"
#include "hal_mux_micom_api.h"
#include "hal_skbd.h"
#include "main_msg.h"
#include "mid_util_string.h"
#include "mid_util_trace.h"
#include "mid_util_variant.h"
#include "plat_clock.h"
#include "plat_fs.h"

namespace {

const char kMicomDev[] = "/dev/micom";
const char kCommDev[] = "/dev/commdev";

// State item of the system keyboard that mirrors the record indicator.
constexpr unsigned kBlinkMs = 300;

// Key handle and the repeat detection of get_key_data (key thread only).
int s_key_fd = -1;
bool s_key_failing = false;  // a failure was reported and nothing worked since
uint8_t s_last_key[MICOM_KEY_RECORD_LEN] = {0, 0, 0};
uint32_t s_last_key_ms = 0;
bool s_key_seen = false;  // s_last_key holds a record
bool s_continuous = false;
bool s_skip_next = false;

// Written by the player thread, read by any.
std::atomic<int> s_audio_on{0};

// One row per key code that has a message.
struct key_row {
  uint8_t code;
  uint32_t id;
  int8_t p1;  // fixed p1; KEY_P1_ARG: the record's argument
};
constexpr int8_t KEY_P1_ARG = -1;

const key_row kKeyTable[] = {
    {0, msg_shuttle_clockwize, 0}, {18, msg_key_ptz, 0},
    {19, msg_key_freeze, 0},       {20, msg_key_alarm, 0},
    {21, msg_key_search, 0},       {22, msg_key_menu, 0},
    {23, msg_key_rec, 0},          {25, msg_key_rec_lock, 0},
    {26, msg_key_zoom, 0},         {27, msg_key_fb, 0},
    {28, msg_key_stop, 0},         {29, msg_key_play, 0},
    {30, msg_key_ff, 0},           {38, msg_key_remocon_id, KEY_P1_ARG},
    {65, msg_dkey_num2, 0},        {66, msg_dkey_num1, 0},
    {75, msg_dkey_num4, 0},        {80, msg_jog_counterclockwize, 0},
    {81, msg_jog_clockwize, 0},    {82, msg_key_eject, 0},
    {98, msg_key_audio, 0},        {128, msg_ptz_stop, 0},
    {147, msg_key_wide, 0},        {149, msg_key_view, 0},
    {150, msg_key_preset, 0},      {154, msg_key_tele, 0},
    {240, msg_key_up, 0},          {241, msg_key_down, 0},
    {242, msg_key_left, 0},        {243, msg_key_right, 0},
    {244, msg_key_enter, 0},       {254, msg_micom_version, KEY_P1_ARG},
};

// Codes 1 to 17 are the message ids of the same number (the number keys,
// 10 being 0, the channel keys 11 to 16 and MODE); 48 to 54 and 192 to 198
// are the shuttle's positions.
constexpr uint8_t kFirstNumberCode = 1, kLastNumberCode = 17;
constexpr uint8_t kShuttleCwFirst = 48, kShuttleCwLast = 54;
constexpr uint8_t kShuttleCcwFirst = 192, kShuttleCcwLast = 198;

// Opens /dev/commdev for one request; -1 when it cannot be opened or the
// request fails.
int commdev_call(unsigned long req, int flags = O_RDWR) {
  plat_fd fd(plat_open(kCommDev, flags));
  if (!fd.ok() || plat_ioctl(fd.get(), req, 0UL) != 0) return -1;
  return 0;
}

// Reads one record; 0, or -1 when no handle is open or the read fails.
// A handle that could not be opened is tried again first.
int read_key_record(uint8_t* rec) {
  if (s_key_fd < 0 && key_dev_open() < 0) return -1;
  const ssize_t n = plat_read(s_key_fd, rec, MICOM_KEY_RECORD_LEN);
  if (n == MICOM_KEY_RECORD_LEN) {
    s_key_failing = false;
    return 0;
  }
  if (!s_key_failing) {
    TRACE_ERR("key: %s: %s\n", kMicomDev, n < 0 ? std::strerror(errno) : "short key record");
    s_key_failing = true;
  }
  return -1;
}

}  // namespace

// --- keys ----------------------------------------------------------------

int key_dev_open() {
  if (s_key_fd >= 0) return s_key_fd;
  s_key_fd = plat_open(kMicomDev, O_RDWR | O_CLOEXEC);
  if (s_key_fd < 0) {
    if (!s_key_failing) TRACE_ERR("key: cannot open %s: %s\n", kMicomDev, std::strerror(errno));
    s_key_failing = true;
  }
  return s_key_fd;
}

int key_dev_close() {
  s_key_failing = false;
  if (s_key_fd < 0) return -1;
  const int rc = plat_close(s_key_fd);
  s_key_fd = -1;
  s_key_failing = s_key_seen = s_continuous = s_skip_next = false;
  return rc;
}

int micom_key_to_msg(const uint8_t* record, dvr_message* msg) {
  const uint8_t code = record[1];
  msg->p1 = 0;
  msg->p2 = record[0] == MICOM_KEY_TYPE_REMOTE ? KEY_SOURCE_REMOTE : KEY_SOURCE_PANEL;
  if (code >= kFirstNumberCode && code <= kLastNumberCode) {
    msg->id = code;
    return 1;
  }
  if (code >= kShuttleCwFirst && code <= kShuttleCwLast) {
    msg->id = msg_shuttle_clockwize;
    msg->p1 = code - (kShuttleCwFirst - 1u);
    return 1;
  }
  if (code >= kShuttleCcwFirst && code <= kShuttleCcwLast) {
    msg->id = msg_shuttle_counterclockwize;
    msg->p1 = code - kShuttleCcwFirst;
    return 1;
  }
  for (const key_row& r : kKeyTable) {
    if (r.code != code) continue;
    msg->id = r.id;
    msg->p1 = r.p1 == KEY_P1_ARG ? record[2] : static_cast<uintptr_t>(r.p1);
    return 1;
  }
  return 0;
}

int get_key_data(dvr_message* msg) {
  for (;;) {
    uint8_t rec[MICOM_KEY_RECORD_LEN];
    if (read_key_record(rec) != 0) return -1;
    // The earlier build maps every record, whatever its type byte.
    if (!dvr_build_is_earlier() && rec[0] != MICOM_KEY_TYPE_PANEL && rec[0] != MICOM_KEY_TYPE_REMOTE) {
      std::printf("Wrong Key input : 0x%x\n", rec[0]);
      continue;
    }
    // A held key repeats its record every few tens of milliseconds: the
    // first repeat is dropped, the later ones are marked as continuous.
    const uint32_t now = mclock();
    const int32_t since = static_cast<int32_t>(now - s_last_key_ms);
    const bool repeat = s_key_seen && std::memcmp(rec, s_last_key, sizeof rec) == 0 &&
                        (since < 0 ? -static_cast<int64_t>(since) : since) <= KEY_REPEAT_MS;
    if (repeat) {
      if (!s_continuous) s_skip_next = true;
      s_continuous = true;
    } else {
      s_continuous = s_skip_next = false;
    }
    std::memcpy(s_last_key, rec, sizeof rec);
    s_last_key_ms = now;
    s_key_seen = true;
    if (s_skip_next) {
      s_skip_next = false;
      continue;
    }
    if (!micom_key_to_msg(rec, msg)) continue;
    msg->p3 = s_continuous ? 1 : 0;
    return 1;
  }
}

// --- /dev/commdev --------------------------------------------------------

int buzzer_on() {
  if (commdev_call(COMMDEV_IOC_BEEPER_ON) != 0) std::printf("ERROR : open buzzer\n");
  return 0;
}

int buzzer_off() {
  if (commdev_call(COMMDEV_IOC_BEEPER_OFF) != 0) std::printf("ERROR : open buzzer\n");
  return 0;
}

void rec_indicator(int on) {
  commdev_call(on ? COMMDEV_IOC_REC_LED_ON : COMMDEV_IOC_REC_LED_OFF);
  skbd_send_state(SKBD_ITEM_REC, on);
}

void backup_indicator(int on) { commdev_call(on ? COMMDEV_IOC_SECOND_LED_ON : COMMDEV_IOC_SECOND_LED_OFF); }

int get_video_std_strap() {
  plat_fd fd(plat_open(kCommDev, O_RDONLY));
  if (!fd.ok()) return 0;
  uint32_t word = 0;
  const int rc = plat_ioctl(fd.get(), COMMDEV_IOC_VIDEO_STRAP, &word);
  const int err = errno;
  fd.reset();
  if (rc != 0) {
    // An unread strap counts as NTSC, as an absent device does.
    TRACE_ERR("%s: strap not read: %s\n", kCommDev, std::strerror(err));
    return 0;
  }
  std::printf("IS_NTSC = %d\n", static_cast<int>(word));
  return word != 0 ? 0 : 1;
}

// --- microcontroller -----------------------------------------------------

void micom_alarm_indicator(int on) { micom_cmd_alarm_indicator(on); }

void micom_alarm_indicator_blink(int n) {
  for (int i = 0; i < n; ++i) {
    micom_alarm_indicator(1);
    plat_msleep(kBlinkMs);
    micom_alarm_indicator(0);
    plat_msleep(kBlinkMs);
  }
}

// --- playback audio --------------------------------------------------------

int audio_pb() {
  TRACE_FAILURE(audio_decoder_start(0));
  TRACE_FAILURE(mux_audio_pb_channel(1));
  s_audio_on = 1;
  return 0;
}

int audio_pb_channel(int channel) {
  TRACE_FAILURE(at2041_audio_channel(0, static_cast<uint16_t>(channel)));
  s_audio_on = 1;
  return 0;
}

int audio_mute(int stop) {
  if (stop) {
    std::printf("audio mute\n");
    TRACE_FAILURE(audio_decoder_stop(0));
    TRACE_FAILURE(mux_audio_pb_channel(0));
  }
  s_audio_on = 0;
  return 0;
}

int audio_is_on() { return s_audio_on; }

int audio_init() { return 0; }
int board_config_stub() { return 0; }
