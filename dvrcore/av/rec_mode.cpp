#include "rec_mode.h"

#include <atomic>
#include <new>

#include "log_sys.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "mid_util_trace.h"
#include "plat_clock.h"
#include "plat_fs.h"
#include "rec_avwriter.h"
#include "rec_encoder.h"
#include "rec_main.h"
#include "rec_mode_testing.h"
#include "rec_pam.h"
#include "rec_sched.h"

const int32_t post_time_table[10] = {0, 5, 10, 20, 30, 60, 180, 300, 600, 1200};
const int32_t pre_time_table[5] = {0, 5, 10, 20, 30};

namespace {

constexpr const char* kKeyRecMark = "/root/mark_key_rec";

// The mode masks; word 1 is read by other threads (is_key_recording), the
// others only here, but all are atomics so a reader never sees a torn word.
std::atomic<uint32_t> s_mode_ch[REC_MODES];
std::atomic<uint32_t> s_pam_ch{0};
std::atomic<int> s_paused{0};
uint32_t s_vloss_mask = 0;
int32_t s_post_time = 0;

rec_mode_snapshot s_ring[REC_SNAPSHOT_RING];
int s_ring_next = 0;

bool valid_mode(int mode) { return mode >= CUR_REC_NORMAL && mode <= CUR_REC_VIDEOLOSS; }

void send_mode_message(uintptr_t type, int mode) {
  rec_mode_snapshot& s = s_ring[s_ring_next];
  s_ring_next = (s_ring_next + 1) % REC_SNAPSHOT_RING;
  s.mask[0] = 0;
  for (int m = CUR_REC_NORMAL; m <= CUR_REC_VIDEOLOSS; ++m) s.mask[m] = s_mode_ch[m].load();
  rec_mode_snapshot* copy = rec_mode_snapshot_new(s);
  if (!copy) TRACE_ERR("no memory for the snapshot of mode %d\n", mode);
  const dvr_message msg = {type, static_cast<uintptr_t>(mode), reinterpret_cast<uintptr_t>(copy),
                           static_cast<uintptr_t>(plat_time())};
  pam_put(&msg);
}

}  // namespace

// ---- state ---------------------------------------------------------------------

void init_rec_state(int seed) {
  set_sched_time(-1);
  rec_set_resol(-1);
  s_vloss_mask = static_cast<uint32_t>(getstat_vloss_mask());
  if (!rec_no_disk()) {
    s_pam_ch.store(calc_pam_ch());
    rec_set_config_seq((seed + 1) & 3);
  }
}

uint32_t rec_mode_get(int mode) { return valid_mode(mode) ? s_mode_ch[mode].load() : 0; }

void rec_mode_set(int mode, uint32_t mask) {
  if (valid_mode(mode)) s_mode_ch[mode].store(mask);
}

rec_mode_snapshot rec_mode_copy() {
  rec_mode_snapshot s;
  for (int m = 0; m < REC_MODES; ++m) s.mask[m] = s_mode_ch[m].load();
  return s;
}

uint32_t get_pam_ch() { return s_pam_ch.load(); }
uint32_t get_rec_vloss_mask() { return s_vloss_mask; }
void set_rec_vloss_mask(uint32_t mask) { s_vloss_mask = mask; }
int rec_is_paused() { return s_paused.load(); }
int32_t get_post_time() { return s_post_time; }
bool is_key_recording() { return s_mode_ch[CUR_REC_NORMAL].load() != 0; }
int get_key_rec_state() { return is_key_recording() ? 1 : 0; }

// ---- mode messages ---------------------------------------------------------------

void rec_mode_on(int mode) { send_mode_message(WR_MSG_MODE_ON, mode); }
void rec_mode_off(int mode) { send_mode_message(WR_MSG_MODE_OFF, mode); }

rec_mode_snapshot* rec_mode_snapshot_new(const rec_mode_snapshot& s) { return new (std::nothrow) rec_mode_snapshot(s); }

void rec_mode_snapshot_free(uintptr_t p2) { delete reinterpret_cast<rec_mode_snapshot*>(p2); }

void rec_reconfigure() {
  const rec_mode_snapshot m = rec_mode_copy();
  reconfig_encoder(m.mask);
  rec_state_update(m.mask);
}

// ---- channel predicates ------------------------------------------------------------

uint32_t get_rec_mode_onoff() {
  const record_mode_conf& r = getconf_record_ptr()->m_record_mode;
  uint32_t m = 0;
  for (int ch = 0; ch < CONF_CAMS; ++ch)
    if (r.cams[ch].rate >= 0 && r.cams[ch].rate <= 5) m |= 1u << ch;
  return m;
}

uint32_t event_rate_on_mask() {
  const event_record_conf& e = getconf_event_ptr()->m_event_record;
  uint32_t m = 0xFFFF;
  for (int ch = 0; ch < CONF_CAMS; ++ch)
    if (e.cams[ch].rate > 5) m &= ~(1u << ch);
  return m;
}

uint32_t calc_pam_ch() {
  const event_conf* ev = getconf_event_ptr();
  uint32_t alarm_linked = 0;
  for (int i = 0; i < CONF_SENSORS; ++i)
    if (ev->m_event_alarm.sensor[i].state) alarm_linked |= ev->m_event_alarm.sensor[i].cams;
  const uint32_t video = get_video_on_mask();
  uint32_t m = 0;
  for (int ch = 0; ch < CONF_CAMS; ++ch) {
    const uint32_t bit = 1u << ch;
    const bool source =
        (alarm_linked & bit) || ev->m_event_motion.cams[ch].state || ev->m_event_videoloss.cams[ch].state;
    const event_record_cam& r = ev->m_event_record.cams[ch];
    if ((video & bit) && source && r.pre != 0 && r.rate >= 0 && r.rate <= 5) m |= bit;
  }
  return m & 0xFFFF;
}

// ---- key-record marker ------------------------------------------------------------

bool has_key_rec_mark() { return plat_exists(kKeyRecMark); }

// The marker is made and removed by the file calls themselves, not through
// the shell.
void set_key_rec_mark() {
  plat_touch(kKeyRecMark);
  send_message(msg_check_rec_lock_icon, 0, 0, 0, 0);
}

void clear_key_rec_mark() {
  plat_unlink(kKeyRecMark);
  send_message(msg_check_rec_lock_icon, 0, 0, 0, 0);
}

// ---- message entry points ----------------------------------------------------------

void do_key_rec(int pressed) { (void)pressed; }

void chk_event_rec(const dvr_message* msg) { (void)msg; }

void stop_rec_disk_full() {
  for (int m = CUR_REC_VIDEOLOSS; m >= CUR_REC_NORMAL; --m) {
    if (!s_mode_ch[m].load()) continue;
    s_mode_ch[m].store(0);
    rec_mode_off(m);
  }
  rec_reconfigure();
  write_syslog(SYSLOG_DISK_FULL, 0);
  clear_key_rec_mark();
}

int do_menu_update(const dvr_message* msg) {
  (void)msg;
  return 0;
}

void rec_pause() {
  s_paused.store(1);
  s_pam_ch.store(0);
  for (int m = 0; m < REC_MODES; ++m) s_mode_ch[m].store(0);
  rec_reconfigure();
  const dvr_message close_all = {WR_MSG_CLOSE_ALL, 0, 0, 0};
  pam_put(&close_all);
}

void rec_resume() {}

void chk_post_time(int32_t t) { (void)t; }

void rec_mode_test_reset() {
  for (auto& m : s_mode_ch) m.store(0);
  s_pam_ch.store(0);
  s_paused.store(0);
  s_vloss_mask = 0;
  s_post_time = 0;
  s_ring_next = 0;
}
