// System keyboard: decoding its frames into controller messages, the state
// items, and the status, model and camera-address replies.
#include "hal_skbd.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "hal_mux_micom_api.h"
#include "hal_skbd_testing.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "mid_serial_rtx.h"
#include "mid_util_string.h"
#include "mid_util_trace.h"
#include "plat_clock.h"
#include "ptz_protocol.h"

namespace {

constexpr int kItems = 256;
std::atomic<int> s_last_state[kItems];
bool init_states() {
  for (auto& v : s_last_state) v = -1;
  return true;
}
const bool s_states_ready = init_states();

// Byte 1 of the last accepted keyboard frame.
std::atomic<int> s_kbd_addr{0};
// The last value given for item 96 (re-sent after a status reply).
std::atomic<int> s_item96{0};

// Throttles: the time of the last accepted press of each kind.  Only the
// PTZ receive task decodes, but a test may reset them.
enum throttle_kind { TH_NONE = -1, TH_MENU, TH_SEARCH, TH_ARROW, TH_REC, TH_MODE, TH_PANIC, TH_KINDS };
std::mutex s_throttle_lock;
uint32_t s_throttle_time[TH_KINDS];

std::atomic<skbd_sched_rec_hook> s_sched_rec_hook{nullptr};
std::atomic<skbd_autoseq_hook> s_autoseq_hook{nullptr};

const control_desc s_skbd_control = {
    "skbd",                // name
    0,                     // flags
    skbd_control_init,     // init
    skbd_control_handler,  // handler
};

// One row of the key map: commands first..last give id (+ p1 counting up
// from p1 when `step` is set).
struct key_row {
  int first;
  int last;
  uint32_t id;
  int p1;
  int step;
  throttle_kind throttle;
};
const key_row kKeyMap[] = {
    {1, 1, msg_key_menu, 0, 0, TH_MENU},
    {2, 2, msg_key_search, 0, 0, TH_SEARCH},
    {4, 4, msg_key_up, 0, 0, TH_ARROW},
    {5, 5, msg_key_down, 0, 0, TH_ARROW},
    {6, 6, msg_key_left, 0, 0, TH_ARROW},
    {7, 7, msg_key_right, 0, 0, TH_ARROW},
    {8, 8, msg_key_play, 0, 0, TH_NONE},
    {9, 9, msg_key_stop, 0, 0, TH_NONE},
    {10, 10, msg_key_rec_lock, 0, 0, TH_NONE},
    {11, 11, msg_key_rec, 0, 0, TH_REC},
    {12, 18, msg_shuttle_clockwize, 0, 1, TH_NONE},
    {20, 26, msg_shuttle_counterclockwize, 0, 1, TH_NONE},
    {28, 28, msg_shuttle_clockwize, 0, 0, TH_NONE},
    {43, 43, msg_key_mode, 0, 0, TH_MODE},
    {45, 45, msg_key_freeze, 0, 0, TH_NONE},
    {46, 46, msg_key_alarm, 0, 0, TH_NONE},
    {47, 47, msg_key_panic, 0, 0, TH_PANIC},
    {48, 48, msg_autoseq, 0, 0, TH_NONE},
    {49, 49, msg_key_fb, 0, 0, TH_NONE},
    {50, 50, msg_key_ff, 0, 0, TH_NONE},
    {51, 51, msg_jog_counterclockwize, 0, 0, TH_NONE},
    {52, 52, msg_jog_clockwize, 0, 0, TH_NONE},
    {53, 53, msg_key_enter, 0, 0, TH_NONE},
    {54, 54, msg_key_ptz, 0, 0, TH_NONE},
    {60, 60, msg_key_zoom, 0, 0, TH_NONE},
    {62, 62, msg_key_eject, 0, 0, TH_NONE},
    {64, 64, msg_key_num0, 0, 0, TH_NONE},
    // 65 to 80: the sixteen camera keys, ids 1 to 16 (id 10 is msg_key_num0).
    {65, 80, msg_key_num1, 0, 0, TH_NONE},
    {96, 96, msg_key_audio, 0, 0, TH_NONE},
    {97, 97, msg_system_keyboard_init, 0, 0, TH_NONE},
};

const key_row* find_row(int command) {
  for (const key_row& r : kKeyMap)
    if (command >= r.first && command <= r.last) return &r;
  return nullptr;
}

uint32_t throttle_ms(throttle_kind k) {
  switch (k) {
    case TH_ARROW:
      return SKBD_THROTTLE_ARROW_MS;
    case TH_REC:
    case TH_PANIC:
      return SKBD_THROTTLE_REC_MS;
    default:
      return SKBD_THROTTLE_MS;
  }
}

// 1 when more than the kind's time has passed since its last accepted
// press (the press is then the new last one).  The distance is taken both
// ways around the 32-bit millisecond clock.
int throttle_accept(throttle_kind k) {
  if (k == TH_NONE) return 1;
  const uint32_t now = mclock();
  std::lock_guard<std::mutex> g(s_throttle_lock);
  const uint32_t a = now - s_throttle_time[k];
  const uint32_t b = s_throttle_time[k] - now;
  const uint32_t dist = a < b ? a : b;
  if (dist <= throttle_ms(k)) return 0;
  s_throttle_time[k] = now;
  return 1;
}

const remote_control_conf& rc() { return getconf_system_ptr()->m_remote_control; }

uint8_t u8(int v) { return static_cast<uint8_t>(v & 0xFF); }

// Sends {A0, REM_CONT_ID, keyboard address, cmd, d4..d7, check}.
int send_frame(uint8_t cmd, int d4, int d5, int d6, int d7) {
  uint8_t f[PTZ_FRAME_LEN] = {
      PTZ_FRAME_START, u8(rc().id), u8(s_kbd_addr.load()), cmd, u8(d4), u8(d5), u8(d6), u8(d7), 0};
  f[8] = skbd_checksum(f, PTZ_FRAME_LEN);
  return mid_serial_tx(f, PTZ_FRAME_LEN);
}

// The status reply: up to six codes, two per byte.
void skbd_send_status() {
  sysstat* st = getstat_ptr();
  int codes[6] = {0, 0, 0, 0, 0, 0};
  int n = 0;
  auto add = [&](int c) {
    if (n < 6) codes[n++] = c;
  };
  const skbd_sched_rec_hook sched = s_sched_rec_hook.load();
  const bool zoomed = st->zoom.load() != 0 || st->zoom_box.load() != 0;
  if (sched && sched()) add(4);
  if (st->event_state.load()) add(6);
  if (zoomed) add(11);
  switch (st->op_mode.load()) {
    case OP_MODE_LIVE: {
      if (st->freeze.load()) add(5);
      if (zoomed) add(11);
      const skbd_autoseq_hook seq = s_autoseq_hook.load();
      if (seq && seq()) add(8);
      break;
    }
    case OP_MODE_SEARCH:
      add(2);
      break;
    case OP_MODE_SETUP:
      add(1);
      break;
    case OP_MODE_PTZ:
      add(13);
      break;
    case OP_MODE_PTZ_MENU:
    case OP_MODE_PTZ_POPUP:
      add(9);
      break;
    case OP_MODE_PTZ_FUNCTION:
      add(10);
      break;
    default:
      break;
  }
  if (rc().dev != 0)
    send_frame(SKBD_CMD_STATUS, 0xF0, codes[0] << 4 | codes[1], codes[2] << 4 | codes[3], codes[4] << 4 | codes[5]);
  const int v96 = s_item96.load();
  if (v96 != 0) {
    plat_msleep(500);
    skbd_send_state(SKBD_ITEM_AUDIO, v96);
  }
}

// The model "ZRK-738x": its four digits at positions 4 to 7, as digit values.
void skbd_send_model() {
  const char* model = getstat_model_name();
  char c[4];
  int m[4];
  for (int i = 0; i < 4; ++i) {
    c[i] = std::strlen(model) > static_cast<size_t>(4 + i) ? model[4 + i] : '0';
    m[i] = c[i] >= '0' && c[i] <= '9' ? c[i] - '0' : 0;
  }
  std::printf("Model : ZRK%c%c%c%c\n", c[0], c[1], c[2], c[3]);
  send_frame(SKBD_CMD_MODEL, m[0] << 4 | m[1], m[2] << 4 | m[3], 0x21, 0x5A);
  send_frame(SKBD_CMD_VERSION, 0x06, 0x79, m[3] == 2 ? 0xB0 : 0x00, 0x00);
}

// The addresses of the maker's cameras, four cameras a frame.
void skbd_send_reply() {
  const ptz_dev_conf& ptz = getconf_camera_ptr()->m_ptz_dev;
  for (int g = 0; g < 4; ++g) {
    int bits = 0;
    int a[4] = {0, 0, 0, 0};
    for (int j = 0; j < 4; ++j) {
      const ptz_cam& cam = ptz.cams[4 * g + j];
      if (cam.protocol != PTZ_PROTO_TORVALE) continue;
      bits |= 1 << j;
      a[j] = cam.id;
    }
    send_frame(static_cast<uint8_t>(SKBD_CMD_CAM_ADDR | g << 4 | bits), a[0], a[1], a[2], a[3]);
  }
}

// The command of a frame, or 0 when the frame ends here.
int skbd_decode(const uint8_t* f) {
  if (rc().dev == 0) {
    std::printf("System Keyboard is not chosen in MENU\n");
    return 0;
  }
  if (f[0] != PTZ_FRAME_START || f[2] != u8(rc().id) || f[3] != SKBD_CMD_KEY) {
    std::printf("[SK] not available command, dvr addr %d\n", rc().id);
    return 0;
  }
  // Only a frame for this recorder tells who the keyboard is: the line also
  // carries the cameras' replies and frames for other recorders.
  s_kbd_addr = f[1];
  const uint8_t d4 = f[4], d5 = f[5], d6 = f[6], d7 = f[7];
  if (d4 == 0xFF && d5 == 0xFF && d6 == 0xFF && d7 == 0xFF) {
    std::printf("[SK] INIT MODE REQ\n");
    return SKBD_INIT_REQUEST;
  }
  const int mode = getstat_op_mode();
  if (mode >= OP_MODE_PTZ && mode <= OP_MODE_PTZ_POPUP) {
    std::printf("SK action in ptz mode , cancel SK action!\n");
    return 0;
  }
  if (d4 == 0x36) {
    std::printf("[SK] DVR PTZ Command\n");
    static const int kPtz[][2] = {{4, 98}, {8, 99}, {16, 100}, {32, 101}, {64, 102}, {128, 103}, {0, 104}};
    for (const auto& p : kPtz)
      if (p[0] == d5) return p[1];
    return 0;
  }
  if (d4 == 0xEE && d5 == 0xFF && d6 == 0xFF && d7 == 0xFF) {
    std::printf("[SK] PTZ CAMERA ADDR REQ\n");
    skbd_send_reply();
    return 0;
  }
  return d4;
}

// The micom key code a navigation message is injected as, or 0.
int inject_code(uint32_t id) {
  switch (id) {
    case msg_key_left:
      return 242;
    case msg_key_right:
      return 243;
    case msg_key_up:
      return 240;
    case msg_key_down:
      return 241;
    case msg_key_enter:
      return 244;
    default:
      return 0;
  }
}

// Live view or playback showing zoom, the zoom box or a camera adjustment:
// the navigation keys go to the microcontroller.
bool navigation_to_micom() {
  sysstat* st = getstat_ptr();
  const int mode = st->op_mode.load();
  if (mode != OP_MODE_LIVE && mode != OP_MODE_PLAYBACK) return false;
  if (st->cam_adjust_open.load()) return true;
  return (st->zoom.load() || st->zoom_box.load()) && !st->popup_busy.load();
}

}  // namespace

const control_desc* get_skbd_control() { return &s_skbd_control; }

void skbd_control_init() {}
int skbd_control_handler(dvr_message* msg) { return 0; }

uint8_t skbd_checksum(const uint8_t* frame, int length) {
  uint8_t sum = 0;
  for (int i = 1; i <= length - 2; ++i) sum = static_cast<uint8_t>(sum + frame[i]);
  return static_cast<uint8_t>(0xFF - sum);
}

int skbd_key_map(int command, dvr_message* msg) {
  const key_row* r = find_row(command);
  if (!r) return 0;
  if (r->first == 65)
    msg->id = msg_key_num1 + static_cast<uint32_t>(command - 65);
  else
    msg->id = r->id;
  msg->p1 = static_cast<uintptr_t>(r->step ? r->p1 + (command - r->first) : r->p1);
  return 1;
}

int skbd_proc_packet(const uint8_t* frame) {
  if (!frame || getstat_init_done() != 1) return -1;
  const int command = skbd_decode(frame);
  if (command == 0) return -1;
  std::printf(" SYSTEM KEYBOARD key %d\n", command);
  dvr_message msg{};
  const key_row* row = find_row(command);
  if (!row || !skbd_key_map(command, &msg)) {
    std::printf("Wrong System Keyboard Command\n");
    return -1;
  }
  if (!throttle_accept(row->throttle)) return -1;
  if (command == SKBD_INIT_REQUEST) {
    skbd_send_status();
    skbd_send_model();
    skbd_send_reply();
  }
  const int code = inject_code(static_cast<uint32_t>(msg.id));
  if (code != 0 && navigation_to_micom()) {
    TRACE_FAILURE(mux_inject_key(code));
    return 0;
  }
  msg.p2 = 0;
  msg.p3 = 0;
  send_message(&msg, 1);
  return 0;
}

int skbd_send_state(int item, int value) {
  if (item >= 0 && item < kItems) s_last_state[item] = value;
  if (item == SKBD_ITEM_AUDIO) s_item96 = value;
  if (rc().dev == 0) return 0;
  send_frame(SKBD_CMD_STATE, 0, item, value, 0xFF);
  return 1;
}

void skbd_enter_ptz_mode() {
  std::printf("enter ptz mode!!\n");
  skbd_send_state(SKBD_ITEM_PTZ_MODE, 1);
}

int skbd_get_serial_params(ptz_line_settings* s) {
  const remote_control_conf& r = rc();
  if (r.dev == 0) return -1;
  serial_line_from_conf(r.baudrate, r.data, r.stop, r.parity, r.duplex, s);
  return 1;
}

int skbd_set_serial_port() {
  ptz_line_settings s{};
  if (skbd_get_serial_params(&s) != 1) return -1;
  serial_set_params(static_cast<int>(s.baud), static_cast<int>(s.data), static_cast<int>(s.stop),
                    static_cast<int>(s.parity), static_cast<int>(s.mode));
  return 1;
}

void skbd_set_sched_rec_hook(skbd_sched_rec_hook fn) { s_sched_rec_hook = fn; }
void skbd_set_autoseq_hook(skbd_autoseq_hook fn) { s_autoseq_hook = fn; }
skbd_autoseq_hook skbd_get_autoseq_hook() { return s_autoseq_hook.load(); }

int skbd_last_state(int item) { return item >= 0 && item < kItems ? s_last_state[item].load() : -1; }
int skbd_keyboard_address() { return s_kbd_addr.load(); }
void skbd_reset() {
  for (auto& v : s_last_state) v = -1;
  s_kbd_addr = 0;
  s_item96 = 0;
  std::lock_guard<std::mutex> g(s_throttle_lock);
  for (uint32_t& t : s_throttle_time) t = 0;
}
