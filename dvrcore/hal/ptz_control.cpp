// PTZ control: commands to the cameras, their pre- and post-steps, and the
// PTZ receive task.
#include "ptz_control.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "hal_skbd.h"
#include "main_sysconf.h"
#include "mid_serial_rtx.h"
#include "mid_util_trace.h"
#include "plat_clock.h"
#include "plat_thread.h"
#include "ptz_control_testing.h"
#include "ptz_position.h"

namespace {

const control_desc s_ptz_control = {
    "ptz",     // name
    0,         // flags
    ptz_init,  // init
    nullptr,   // handler: none, the control is not registered
};

// The PTZ mutex: one command on the line at a time.
std::mutex s_ptz_lock;
std::atomic<int> s_last_channel{0};
std::atomic<int> s_held{0};  // held-key counter of all cameras together (changed under the PTZ mutex)

// What the receive task and the commands share.
std::mutex s_state_lock;
// Set by ptz_pre_exception for a maker camera's menu-enter; ptz_proc_torvale_ack accepts a reply
// only from this address and within kAckWindowS of this time.
struct ack_record {
  int channel = 0;
  int address = 0;
  int cmd = 0;
  long time = 0;  // seconds
};
ack_record s_ack;
int s_ack_value = 0;  // 0 at start and after an acknowledgement, -1 after each check
long s_ack_time = 0;  // when the last acknowledgement came

// Holds one click-to-position request: ptz_proc_power_ptz overwrites it, and the first position
// report from the matching address consumes it.
struct power_request {
  bool pending = false;
  int channel = 0;
  int address = 0;
  int x = 0;
  int y = 0;
  int kind = 0;
};
power_request s_power;

// All 0xFF means no loop-back frame since the last read; the receive task fills it and
// rs485_diag_get_frame empties it.
uint8_t s_diag[PTZ_FRAME_LEN];
bool fill_diag() {
  std::memset(s_diag, 0xFF, sizeof s_diag);
  return true;
}
const bool s_diag_ready = fill_diag();

// The receive task.
std::mutex s_task_lock;
plat_thread s_rx_task;

// A reply counts when now minus the request time is 0 or 1: a menu-enter at 100 s is acknowledged
// by a reply at 100 or 101 s, not at 102 s.
constexpr long kAckWindowS = 2;

long now_s() { return static_cast<long>(plat_time()); }

const ptz_cam& camera(int channel) { return getconf_camera_ptr()->m_ptz_dev.cams[channel]; }

bool channel_ok(int channel) { return channel >= 0 && channel < PTZ_CHANNELS; }

void send_out(const ptz_out& o) {
  if (o.length > 0) mid_serial_tx(o.bytes, o.length);
}

// Callers hold s_ptz_lock and set the keyboard's settings back before releasing it.
void set_camera_line(int channel) {
  ptz_line_settings s{};
  ptz_get_serial_params(channel, &s);
  serial_set_params(static_cast<int>(s.baud), static_cast<int>(s.data), static_cast<int>(s.stop),
                    static_cast<int>(s.parity), static_cast<int>(s.mode));
}

// Before a single press: AD stops and diagonals go out as two frames (the
// second build first), a VICON camera is addressed first, and a maker
// camera's menu-enter is recorded for its acknowledgement.
void ptz_pre_exception(int channel, int address, int cmd, int protocol, int param) {
  if (protocol == PTZ_PROTO_AD && (cmd == PTZ_STOP || (cmd >= PTZ_LEFT_DOWN && cmd <= PTZ_RIGHT_UP))) {
    std::printf("AD moving diagonal direction or stop!!\n");
    ptz_out o{};
    ptz_protocol_table[PTZ_PROTO_AD].build(cmd, param, address, &o);
    send_out(o);
    plat_usleep(100);
  } else if (protocol == PTZ_PROTO_VICON) {
    // Example: address 37 (0x25) goes out as 0x82 then 0x45, its high nibble first and its low
    // nibble second.
    const uint8_t f[2] = {static_cast<uint8_t>(0x80 | ((address >> 4) & 0x0F)),
                          static_cast<uint8_t>(0x40 | (address & 0x0F))};
    mid_serial_tx(f, 2);
    plat_msleep(100);
  } else if (protocol == PTZ_PROTO_TORVALE && cmd == PTZ_MENU_ENTER) {
    std::lock_guard<std::mutex> g(s_state_lock);
    s_ack.channel = channel;
    s_ack.address = address;
    s_ack.cmd = cmd;
    s_ack.time = now_s();
    std::printf("ch : %d addr : %d cmd : %d time : %ld\n", channel, address, cmd, s_ack.time);
  }
}

// After a single press.  A maker camera's menu-enter waits for its
// acknowledgement and tells the PTZ screens (msg_key_preset) unless none
// came.  -1 when refused, else 1.
int ptz_post_exception(int channel, int address, int cmd, int protocol, int param) {
  plat_msleep(100);
  // 600 ms in all pass after the menu-enter, giving the camera's reply time to reach the receive
  // task before the check.
  if (protocol == PTZ_PROTO_TORVALE && cmd == PTZ_MENU_ENTER) {
    plat_msleep(500);
    const long now = now_s();
    bool refused;
    {
      std::lock_guard<std::mutex> g(s_state_lock);
      const long diff = now - s_ack_time;
      std::printf("diff : %ld, time : %ld, acktime : %ld ack : %d\n", diff, now, s_ack_time, s_ack_value);
      // s_ack_value is -1 when the previous check was not followed by an accepted reply. Example:
      // value -1, last reply at 50 s, now 101 s: diff 51, refused. At start, or after a reply, the
      // value is 0 and the press passes.
      refused = s_ack_value != 0 && diff > 1;
    }
    if (refused) return -1;
    send_message(msg_key_preset, 0, 0, 0, 1);
  }
  std::lock_guard<std::mutex> g(s_state_lock);
  // Every single press ends here, so the next menu-enter passes only if a new reply comes or the
  // last one is at most 1 s old.
  s_ack_value = -1;
  return 1;
}

// A maker camera reported its position: answer a pending click-to-position
// request of that camera with the position command.
void proc_position_report(const uint8_t* f) {
  std::printf("position report of %d: %02x %02x %02x %02x\n", f[1], f[4], f[5], f[6], f[7]);
  power_request req;
  {
    std::lock_guard<std::mutex> g(s_state_lock);
    // A report from another address, or one arriving with no request pending, leaves s_power as it
    // is.
    if (!s_power.pending || f[1] != static_cast<uint8_t>(s_power.address)) return;
    req = s_power;
    // Cleared under the lock before the command is built, so a second report from the same camera
    // sends nothing.
    s_power.pending = false;
  }
  uint8_t cmd[PTZ_FRAME_LEN];
  // A coarse report is answered through the degree calculation, every other report through the
  // new-position one; a result other than 1 sends nothing.
  const int built = f[3] == PTZ_REPORT_COARSE ? ptz_calc_position_deg(req.address, req.kind, req.x, req.y, f, cmd)
                                              : ptz_calc_new_position(req.address, req.kind, req.x, req.y, f, cmd);
  if (built != 1) return;
  // A camera frame: at the camera's line settings, like every command.
  std::lock_guard<std::mutex> g(s_ptz_lock);
  set_camera_line(req.channel);
  mid_serial_tx(cmd, PTZ_FRAME_LEN);
  // Set back while the PTZ mutex is still held, so no other command sends with this camera's
  // settings.
  skbd_set_serial_port();
}

void ptz_rx_task() {
  plat_set_thread_name("ptz_rx");
  uint8_t buf[SERIAL_READ_MAX];
  uint8_t frame[PTZ_FRAME_LEN];
  for (;;) {
    const int n = serial_read(buf, SERIAL_READ_MAX);
    if (n < 0) return;  // the port was shut down
    if (n == 0) {
      std::printf("ERR! SN Buffer ???\n");
      continue;
    }
    // The assembler keeps its state across reads, so a frame split over two deliveries is still
    // found.
    for (int i = 0; i < n; ++i)
      if (ptz_frame_assemble(buf[i], frame)) proc_torvale_packet(frame);
  }
}

}  // namespace

const control_desc* get_ptz_control() {
  std::printf("[%s:%d %s]\n", dvr_base_name(__FILE__), __LINE__, __func__);
  return &s_ptz_control;
}

// The receive task starts only when the port opened, and the joinable check keeps a repeated init
// from starting a second task.
void ptz_init() {
  const int rc = mid_serial_init();
  skbd_set_serial_port();
  std::lock_guard<std::mutex> g(s_task_lock);
  if (rc == 0 && !s_rx_task.joinable() && s_rx_task.start(ptz_rx_task) != 0)
    TRACE_ERR("the PTZ receive thread cannot start\n");
}

int ptz_cmd(int channel, int cmd, int param, int mode) {
  if (!channel_ok(channel)) {
    TRACE_ERR("no PTZ camera %d: command %d not sent\n", channel, cmd);
    return -1;
  }
  // A command outside 0 to PTZ_CMD_LAST is sent as PTZ_STOP.
  if (cmd < 0 || cmd > PTZ_CMD_LAST) cmd = PTZ_STOP;
  std::printf("cmd %d when %ld mode %d\n", cmd, now_s(), mode);
  s_last_channel = channel;
  std::lock_guard<std::mutex> g(s_ptz_lock);
  set_camera_line(channel);
  const int address = camera(channel).id;
  const int protocol = camera(channel).protocol;
  // A protocol of NONE or a code past the table sends nothing; the keyboard settings are still
  // restored and 0 is returned.
  const ptz_builder build =
      protocol > PTZ_PROTO_NONE && protocol < PTZ_PROTOCOL_COUNT ? ptz_protocol_table[protocol].build : nullptr;
  if (build) {
    ptz_out o{};
    // Order: build, pre-step (which may send frames of its own first), main frame, post-step. The
    // held counter is then cleared, so the next held repeat counts from 1.
    if (mode == PTZ_MODE_SINGLE || mode == PTZ_MODE_NETWORK) {
      build(cmd, param, address, &o);
      ptz_pre_exception(channel, address, cmd, protocol, param);
      send_out(o);
      ptz_post_exception(channel, address, cmd, protocol, param);
      s_held = 0;
    } else if (mode == PTZ_MODE_HELD) {
      // Held repeats cycle over seven calls: 1 and 2 send nothing, 3 sends the command, 4 and 5
      // send nothing, 6 sends only for a menu arrow on one of the four menu protocols, and 7 sets
      // the count back to 0.
      const int count = ++s_held;
      if (count == 3) {
        std::printf("Normal Cont. key %d - cnt %d\n", cmd, count);
        build(cmd, param, address, &o);
        send_out(o);
      } else if (count == 6) {
        const bool menu_arrow = cmd >= PTZ_MENU_UP && cmd <= PTZ_MENU_RIGHT;
        const bool menu_protocol = protocol == PTZ_PROTO_TORVALE || protocol == PTZ_PROTO_PANASONIC ||
                                   protocol == PTZ_PROTO_PELCOD || protocol == PTZ_PROTO_PELCOP;
        if (menu_arrow && menu_protocol) {
          std::printf("Menu Cont. key %d - cnt %d\n", cmd, count);
          build(cmd - 18, param, address, &o);
          send_out(o);
        }
      } else if (count > 6) {
        s_held = 0;
      }
    } else {
      std::printf("unknown value of mode %d\n", mode);
    }
  }
  skbd_set_serial_port();
  return 0;
}

void ptz_key_delay() { plat_msleep(30); }

// Baud, data and stop indices come from the camera's own entry; the mode comes from the port-wide
// setting.
int ptz_get_serial_params(int channel, ptz_line_settings* s) {
  if (!channel_ok(channel)) return -1;
  const ptz_dev_conf& ptz = getconf_camera_ptr()->m_ptz_dev;
  const ptz_cam& c = ptz.cams[channel];
  serial_line_from_conf(c.baudrate, c.data, c.stop, c.parity, ptz.serial_mode, s);
  return 1;
}

// Accepts only a maker camera and a point within -100 to 100 on both axes. The request is recorded
// before the position query goes out, so the camera's report finds it.
int ptz_proc_power_ptz(int channel, int x, int y, int kind) {
  if (!channel_ok(channel)) {
    TRACE_ERR("no PTZ camera %d: no position request\n", channel);
    return -1;
  }
  const int address = camera(channel).id;
  const int protocol = camera(channel).protocol;
  std::printf("power ptz addr %d, prot %d\n", address, protocol);
  if (protocol != PTZ_PROTO_TORVALE) return -1;
  if (x < -100 || x > 100 || y < -100 || y > 100) {
    TRACE_ERR("point %d, %d outside the picture: no position request\n", x, y);
    return -1;
  }
  {
    std::lock_guard<std::mutex> g(s_state_lock);
    s_power.pending = true;
    s_power.channel = channel;
    s_power.address = address;
    s_power.x = x;
    s_power.y = y;
    s_power.kind = kind;
  }
  ptz_out o{};
  ptz_cmd_torvale(PTZ_POSITION_QUERY, 0, address, &o);
  std::lock_guard<std::mutex> g(s_ptz_lock);
  set_camera_line(channel);
  send_out(o);
  skbd_set_serial_port();
  return 0;
}

// Returns a stored loop-back frame at once; otherwise waits 500 ms once and returns whatever is
// stored then, which stays all 0xFF if nothing came. The store is cleared either way, so each
// frame is read once. The result is always 0.
int rs485_diag_get_frame(uint8_t* frame) {
  {
    std::lock_guard<std::mutex> g(s_state_lock);
    std::memcpy(frame, s_diag, PTZ_FRAME_LEN);
    if (frame[0] != 0xFF) {
      std::memset(s_diag, 0xFF, sizeof s_diag);
      return 0;
    }
  }
  std::printf("rs485 diag try one more..\n");
  plat_msleep(500);
  std::lock_guard<std::mutex> g(s_state_lock);
  std::memcpy(frame, s_diag, PTZ_FRAME_LEN);
  std::memset(s_diag, 0xFF, sizeof s_diag);
  return 0;
}

int ptz_proc_torvale_ack(const uint8_t* f) {
  const long now = now_s();
  std::lock_guard<std::mutex> g(s_state_lock);
  // Accepted only within the window, from the address that got the menu-enter, with byte 5 zero
  // and byte 7 0xAF; s_ack_value then becomes 0.
  if (now - s_ack.time < kAckWindowS && f[1] == static_cast<uint8_t>(s_ack.address) && f[5] == 0 &&
      s_ack.cmd == PTZ_MENU_ENTER && f[7] == 0xAF) {
    s_ack_value = f[5];
    s_ack_time = now;
    std::printf("ack manual after enter key\ttime : %ld\n", now);
    return 0;
  }
  return -1;
}

void proc_torvale_packet(const uint8_t* f) {
  // Dispatches on the command byte: position reports go to proc_position_report; the loop-back
  // pattern is stored for diagnostics and also handed to the keyboard; 0xFF frames are replies;
  // every other frame goes to the keyboard.
  switch (f[3]) {
    case PTZ_REPORT_COARSE:
    case PTZ_REPORT_FINE:
      proc_position_report(f);
      break;
    case PTZ_FRAME_DIAG_LOOPBACK: {
      {
        std::lock_guard<std::mutex> g(s_state_lock);
        std::memcpy(s_diag, f, PTZ_FRAME_LEN);
      }
      skbd_proc_packet(f);
      break;
    }
    case 0xFF:
      ptz_proc_torvale_ack(f);
      break;
    default:
      skbd_proc_packet(f);
      break;
  }
}

// join returns only after ptz_rx_task ends, and that happens only when serial_read returns -1, so
// mid_serial_shutdown must run first.
void ptz_control_shutdown() {
  {
    std::lock_guard<std::mutex> g(s_task_lock);
    s_rx_task.join();
  }
  s_held = 0;
  std::lock_guard<std::mutex> g(s_state_lock);
  s_ack = ack_record{};
  s_ack_value = 0;
  s_ack_time = 0;
  s_power = power_request{};
  std::memset(s_diag, 0xFF, sizeof s_diag);
}

int ptz_held_count() { return s_held.load(); }
int ptz_power_pending() {
  std::lock_guard<std::mutex> g(s_state_lock);
  return s_power.pending ? 1 : 0;
}
