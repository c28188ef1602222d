/*
 * Sets up and tears down the shared PTZ and keyboard test environment. SetUp copies the whole
 * configuration record aside and TearDown copies it back, so tests may rewrite keyboard and camera
 * settings freely. The controller's only control is spy, which keeps each dispatched message in
 * g_seen. messages() drains the queue, formats what spy kept and then clears it. line_events and
 * take_sent both consume the simulated line's log, so entries taken by one are gone for the other.
 */
#include "ptz_fixture.h"

#include <cstring>

#include "hal_skbd_testing.h"
#include "main_controller_testing.h"
#include "main_sysstat.h"
#include "mid_serial_rtx.h"
#include "mid_serial_rtx_testing.h"
#include "mid_util_first_hdd.h"
#include "mid_util_string.h"
#include "mid_util_string_testing.h"
#include "ptz_control_testing.h"
#include "ptz_protocol_testing.h"

namespace {

std::vector<dvr_message> g_seen;
// Stores a copy of each message dispatched to the recorder control, for messages() to report.
int spy(dvr_message* m) {
  g_seen.push_back(*m);
  return 1;
}
const control_desc* spy_control() {
  static const control_desc c = {"recorder", 0, nullptr, spy};
  return &c;
}

// Zeroes the status fields a test may change. It runs in both SetUp and TearDown, so no test
// inherits another's mode, zoom, freeze or popup state.
void reset_status() {
  sysstat* st = getstat_ptr();
  st->op_mode = 0;
  st->zoom = 0;
  st->zoom_box = 0;
  st->freeze = 0;
  st->popup_busy = 0;
  st->cam_adjust_open = 0;
  st->event_state = 0;
  st->mux_mode = 0;
}

}  // namespace

void ptz_test::SetUp() {
  clock_ = &sb_.fake_clock();
  std::memcpy(&saved_conf_, getconf_ptr(), sizeof saved_conf_);
  remote_control_conf& rc = getconf_system_ptr()->m_remote_control;
  rc.dev = 1;
  rc.id = 1;
  rc.baudrate = 4;
  rc.parity = 0;
  rc.data = 1;
  rc.stop = 0;
  rc.duplex = 0;
  // Every channel starts with protocol 0 at address channel + 1, e.g. channel 0 at address 1 and
  // channel 15 at 16. Tests then override single channels with camera().
  for (int ch = 0; ch < 16; ++ch) camera(ch, 0, ch + 1);
  getconf_camera_ptr()->m_ptz_dev.serial_mode = 0;
  reset_status();
  setstat_init_done(1);
  std::strcpy(getstat_ptr()->model_name, "ZRK-7382");

  // The millisecond clock starts well before the first key (the throttles
  // start at 0).
  mclock_reset();
  mclock();
  clock_->advance_ms(10000);

  skbd_reset();
  ptz_protocol_reset_state();
  first_hdd_init();
  g_seen.clear();
  // Static so the array outlives SetUp; TearDown hands the controller nullptr in its place.
  static const control_getter table[] = {spy_control, nullptr};
  controller_reset();
  controller_set_control_table(table);
  controller_init();

  micom_ = sim_micom_install();
  micom_->set_report_period_ms(0);
  // The simulated line is installed before mid_serial_init so the port opens on it, and a failing
  // init stops the test.
  line_ = sim_ptz_install();
  ASSERT_EQ(mid_serial_init(), 0);
}

void ptz_test::TearDown() {
  mid_serial_shutdown();
  ptz_control_shutdown();
  micom_->shutdown();
  controller_reset();
  controller_set_control_table(nullptr);
  skbd_reset();
  reset_status();
  setstat_init_done(0);
  std::memcpy(getconf_ptr(), &saved_conf_, sizeof saved_conf_);
}

// Writes straight into the live configuration, which TearDown restores. ch is not checked, and
// SetUp only uses 0 to 15.
void ptz_test::camera(int ch, int protocol, int address, int baud, int data, int stop, int parity) {
  ptz_cam& c = getconf_camera_ptr()->m_ptz_dev.cams[ch];
  c.id = address;
  c.protocol = protocol;
  c.baudrate = baud;
  c.data = data;
  c.stop = stop;
  c.parity = parity;
}

std::vector<std::string> ptz_test::line_events() {
  std::vector<std::string> out;
  for (const sim_ptz::log_entry& e : line_->take_log()) {
    if (e.kind == sim_ptz::entry_kind::line) {
      const ptz_line_settings& s = e.settings;
      out.push_back("line " + std::to_string(s.baud) + " " + std::to_string(s.data) + " " + std::to_string(s.stop) +
                    " " + std::to_string(s.parity) + " " + std::to_string(s.mode));
    } else if (e.kind == sim_ptz::entry_kind::tx) {
      for (const std::string& d : rs485_describe(e.bytes)) out.push_back(d);
    }
  }
  return out;
}

rs485_bytes ptz_test::take_sent() {
  rs485_bytes out;
  for (const sim_ptz::log_entry& e : line_->take_log())
    if (e.kind == sim_ptz::entry_kind::tx) out.insert(out.end(), e.bytes.begin(), e.bytes.end());
  return out;
}

std::vector<std::string> ptz_test::messages() {
  while (controller_dispatch_one(0) == 0) {
  }
  std::vector<std::string> out;
  for (const dvr_message& m : g_seen)
    out.push_back(std::string(get_msg_name(m.id)) + " " + std::to_string(m.p1) + " " + std::to_string(m.p2) + " " +
                  std::to_string(m.p3));
  g_seen.clear();
  return out;
}

std::vector<int> ptz_test::injected() {
  std::vector<int> out;
  const auto frames = micom_->frames();
  // Reads only the frames after micom_seen_, reporting the second byte of each frame whose first
  // byte is 0xFF. It then moves micom_seen_ to the end so the next call starts after them.
  for (size_t i = micom_seen_; i < frames.size(); ++i)
    if (frames[i][0] == 0xFF) out.push_back(frames[i][1]);
  micom_seen_ = frames.size();
  return out;
}
