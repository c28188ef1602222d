#include "rec_mode.h"

#include <atomic>
#include <iterator>
#include <new>

#include "log_eve.h"
#include "log_sys.h"
#include "main_input.h"
#include "main_sysconf.h"
#include "main_sysconf_update.h"
#include "main_sysstat.h"
#include "mid_util_channels.h"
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
// Per channel the end of its post-event time (seconds), 0 when none runs;
// the earliest of them.
int32_t s_post[DVR_CHANNELS];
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

uint32_t chk_schedule_event() {
  const stat_word* sched = getstat_sched_mode_ptr();
  uint32_t m = 0;
  for (int ch = 0; ch < CONF_CAMS; ++ch)
    if (sched[ch].load() & 2) m |= 1u << ch;
  return m;
}

namespace {
// Channels recording events (rate 0-5) with a pre-event time, or with a
// pre-event or a post-event time.
uint32_t event_rec_mask(bool pre_only) {
  const event_record_conf& e = getconf_event_ptr()->m_event_record;
  uint32_t m = 0;
  for (int ch = 0; ch < CONF_CAMS; ++ch) {
    const event_record_cam& c = e.cams[ch];
    const bool timed = c.pre != 0 || (!pre_only && c.post != 0);
    if (timed && c.rate >= 0 && c.rate <= 5) m |= 1u << ch;
  }
  return m;
}
}  // namespace

uint32_t get_event_rec_mode_onoff() { return event_rec_mask(false); }
uint32_t get_event_rec_pre_onoff() { return event_rec_mask(true); }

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

namespace {

uint32_t mask_added(uint32_t old_mask, uint32_t new_mask) { return new_mask & ~old_mask; }
uint32_t mask_removed(uint32_t old_mask, uint32_t new_mask) { return old_mask & ~new_mask; }

// Channels with camera video on and video (as the recorder last heard).
uint32_t video_present() { return get_video_on_mask() & ~s_vloss_mask & 0xFFFF; }

// Seconds of a channel's post-event setting (an unknown setting: none).
int32_t post_seconds(int ch) {
  const int32_t i = getconf_event_ptr()->m_event_record.cams[ch].post;
  return i >= 0 && i < static_cast<int32_t>(std::size(post_time_table)) ? post_time_table[i] : 0;
}

// Channels leave a mode; a mode-off message when any did.  1 when any did.
int leave_mode(int mode, uint32_t channels) {
  const uint32_t cur = s_mode_ch[mode].load();
  if (!(cur & channels)) return 0;
  s_mode_ch[mode].store(cur & ~channels);
  rec_mode_off(mode);
  return 1;
}

// Channels join a mode; a mode-on message when any did.  The channels that
// joined.
uint32_t join_mode(int mode, uint32_t channels) {
  const uint32_t cur = s_mode_ch[mode].load();
  const uint32_t added = mask_added(cur, channels);
  if (added) {
    s_mode_ch[mode].store(cur | added);
    rec_mode_on(mode);
  }
  return added;
}

// Moves the channel's post-event end to `end` unless it ends later already.
void prolong(int ch, int32_t end) {
  if (s_post[ch] < end) s_post[ch] = end;
}

// The earliest post-event end among `channels` becomes the next check when
// it comes before the one pending.
void note_post_end(uint32_t channels) {
  int32_t first = 0;
  for (int ch = 0; ch < DVR_CHANNELS; ++ch)
    if ((channels & (1u << ch)) && s_post[ch] && (!first || s_post[ch] < first)) first = s_post[ch];
  if (first && (!s_post_time || s_post_time > first)) s_post_time = first;
}

// Channels of an event join `mode`: the common end of alarm and motion.
void event_tail(int mode, uint32_t channels) {
  const uint32_t busy =
      s_mode_ch[CUR_REC_ALARM].load() | s_mode_ch[CUR_REC_MOTION].load() | s_mode_ch[CUR_REC_VIDEOLOSS].load();
  const uint32_t fresh = mask_added(busy, channels);
  const uint32_t added = join_mode(mode, channels);
  if (fresh) {
    rec_reconfigure();
  } else if (added) {
    // The encoders stay as they are, but a channel that joined a higher
    // mode shows it.
    const rec_mode_snapshot m = rec_mode_copy();
    rec_state_update(m.mask);
  }
}

void video_loss_event(const dvr_message* msg) {
  const uint32_t lost = static_cast<uint32_t>(msg->p1) & 0xFFFF;
  uint32_t logged = lost;
  const bool loss_changed = lost != s_vloss_mask;
  if (loss_changed) {
    logged = mask_added(s_vloss_mask, lost);
    s_vloss_mask = lost;
  }
  rec_evelog(CUR_REC_VIDEOLOSS, logged);
  // Both checks run: a camera that lost video leaves key and schedule
  // recording at once.
  int changed = chk_key_recording();
  changed |= do_sched_chk(msg, 0);
  changed |= leave_mode(CUR_REC_ALARM, lost);
  changed |= leave_mode(CUR_REC_MOTION, lost);
  // A camera encoded only for its pre-event time changes no mode when it
  // loses video (or gets it back), yet whether it is encoded and its record
  // state follow its video.
  if (changed || loss_changed) rec_reconfigure();
  if (getstat_hdd_full()) return;
  const event_conf* ev = getconf_event_ptr();
  uint32_t vloss_rec = 0;
  for (int ch = 0; ch < CONF_CAMS; ++ch)
    if (ev->m_event_videoloss.cams[ch].state) vloss_rec |= 1u << ch;
  const uint32_t v = lost & get_event_rec_pre_onoff() & chk_schedule_event() & vloss_rec & get_video_on_mask();
  if (v) {
    // The event is over as soon as it began: what it records is the
    // channels' pre-event span.
    s_mode_ch[CUR_REC_VIDEOLOSS].store(s_mode_ch[CUR_REC_VIDEOLOSS].load() | v);
    rec_mode_on(CUR_REC_VIDEOLOSS);
    s_mode_ch[CUR_REC_VIDEOLOSS].store(s_mode_ch[CUR_REC_VIDEOLOSS].load() & ~v);
    rec_mode_off(CUR_REC_VIDEOLOSS);
  } else {
    const dvr_message notice = {PAM_MSG_SETTINGS, 0, 0, 0};
    pam_put(&notice);
  }
}

}  // namespace

void rec_evelog(int mode, uint32_t mask) {
  int type;
  switch (mode) {
    case CUR_REC_ALARM:
      type = EVELOG_ALARM;
      break;
    case CUR_REC_MOTION:
      type = EVELOG_MOTION;
      break;
    case CUR_REC_VIDEOLOSS:
      type = EVELOG_VIDEO_LOSS;
      break;
    default:
      return;
  }
  for (int i = 0; i < DVR_CHANNELS; ++i)
    if (mask & (1u << i)) write_evelog(type, i);
}

void do_key_rec(int pressed) {
  const uint32_t cur = s_mode_ch[CUR_REC_NORMAL].load();
  if (getconf_system_ptr()->rec_lock && pressed && cur) {
    // Locked: only the Admin password (the screens' release, p1 4) stops it.
    send_message(msg_rec_key_release, 0, 0, 0, 0);
    return;
  }
  const uint32_t next = !cur && !getstat_hdd_full() ? video_present() & get_rec_mode_onoff() : 0;
  if (next != cur) {
    s_mode_ch[CUR_REC_NORMAL].store(next);
    if (!next) {
      rec_mode_off(CUR_REC_NORMAL);
      clear_key_rec_mark();
    } else {
      rec_mode_on(CUR_REC_NORMAL);
      set_key_rec_mark();
    }
    const rec_mode_snapshot m = rec_mode_copy();
    reconfig_encoder(m.mask);
  }
  const rec_mode_snapshot m = rec_mode_copy();
  rec_state_update(m.mask);
}

int chk_key_recording() {
  if (!has_key_rec_mark()) return 0;
  const uint32_t target = video_present() & get_rec_mode_onoff();
  const uint32_t cur = s_mode_ch[CUR_REC_NORMAL].load();
  int changed = leave_mode(CUR_REC_NORMAL, mask_removed(cur, target));
  if (join_mode(CUR_REC_NORMAL, target)) changed = 1;
  return changed;
}

void chk_event_rec(const dvr_message* msg) {
  const bool full = getstat_hdd_full() != 0;
  switch (msg->id) {
    case msg_evt_alarm_in: {
      const uint32_t inputs = static_cast<uint32_t>(msg->p1) & 0xFFFF;
      rec_evelog(CUR_REC_ALARM, inputs);
      if (!full) event_tail(CUR_REC_ALARM, prolong_post_by_alarm(inputs));
      break;
    }
    case msg_evt_motion_detect: {
      uint32_t channels = static_cast<uint32_t>(msg->p1) & video_present();
      rec_evelog(CUR_REC_MOTION, channels);
      if (full) break;
      channels &= get_event_rec_mode_onoff() & chk_schedule_event();
      prolong_post_by_motion(channels);
      event_tail(CUR_REC_MOTION, channels);
      break;
    }
    case msg_evt_video_loss:
      video_loss_event(msg);
      break;
    default:
      break;
  }
}

uint32_t prolong_post_by_alarm(uint32_t inputs) {
  const int32_t now = static_cast<int32_t>(plat_time());
  const event_alarm_conf& alarm = getconf_event_ptr()->m_event_alarm;
  uint32_t cams = 0;
  for (int i = 0; i < CONF_SENSORS; ++i)
    if ((inputs & (1u << i)) && alarm.sensor[i].state) cams |= alarm.sensor[i].cams;
  const uint32_t channels = cams & video_present() & get_event_rec_mode_onoff() & chk_schedule_event();
  for (int ch = 0; ch < DVR_CHANNELS; ++ch)
    if (channels & (1u << ch)) prolong(ch, now + post_seconds(ch) + 2);
  note_post_end(channels);
  return channels;
}

void prolong_post_by_motion(uint32_t channels) {
  const int32_t now = static_cast<int32_t>(plat_time());
  for (int ch = 0; ch < DVR_CHANNELS; ++ch)
    if (channels & (1u << ch)) prolong(ch, now + post_seconds(ch) + 2);
  note_post_end(channels);
}

void chk_post_time(int32_t t) {
  const uint32_t motion = s_mode_ch[CUR_REC_MOTION].load();
  uint32_t ended = 0;
  int32_t first = 0;
  for (int ch = 0; ch < DVR_CHANNELS; ++ch) {
    if (!s_post[ch]) continue;
    if (t >= s_post[ch]) {
      const int64_t seen = static_cast<int64_t>(get_motion_time(ch)) + 2 + post_seconds(ch);
      if ((motion & (1u << ch)) && seen > t) {
        // Motion goes on: the channel's end moves with it.
        s_post[ch] = static_cast<int32_t>(seen);
      } else {
        ended |= 1u << ch;
        s_post[ch] = 0;
        continue;
      }
    }
    if (!first || s_post[ch] < first) first = s_post[ch];
  }
  s_post_time = first;
  if (!ended) return;
  for (int m = CUR_REC_ALARM; m <= CUR_REC_VIDEOLOSS; ++m) leave_mode(m, ended);
  rec_reconfigure();
}

void stop_rec_disk_full() {
  for (int m = CUR_REC_VIDEOLOSS; m >= CUR_REC_NORMAL; --m) leave_mode(m, 0xFFFFFFFFu);
  rec_reconfigure();
  write_syslog(SYSLOG_DISK_FULL, 0);
  clear_key_rec_mark();
}

int end_event_modes(int first, int last, uint32_t keep) {
  int changed = 0;
  for (int m = first; m <= last; ++m) changed |= leave_mode(m, ~keep);
  return changed;
}

int do_menu_update(const dvr_message* msg) {
  int changed = 0;
  bool notify = false;
  switch (msg->p1) {
    case CONF_MENU_CAMERA:
    case CONF_MENU_RECORD: {
      chk_key_recording();
      do_sched_chk(msg, 0);
      const uint32_t keep = msg->p1 == CONF_MENU_RECORD ? event_rate_on_mask() : video_present();
      changed = end_event_modes(CUR_REC_ALARM, CUR_REC_VIDEOLOSS, keep);
      notify = msg->p1 == CONF_MENU_RECORD;
      // The Record Mode screens edit the event rates and pre-event spans
      // too: the buffered channels follow them at once, as for the event
      // screens.
      if (notify) {
        const uint32_t pam = calc_pam_ch();
        if (pam != s_pam_ch.load() && !s_paused.load()) s_pam_ch.store(pam);
      }
      break;
    }
    case CONF_MENU_EVENT: {
      notify = true;
      const uint32_t pam = calc_pam_ch();
      if (pam != s_pam_ch.load() && !s_paused.load()) s_pam_ch.store(pam);
      changed = end_event_modes(CUR_REC_ALARM, CUR_REC_VIDEOLOSS, pam);
      break;
    }
    default:
      break;
  }
  rec_reconfigure();
  if (!changed && !notify) return 0;
  const dvr_message notice = {PAM_MSG_SETTINGS, 0, 0, 0};
  pam_put(&notice);
  return 1;
}

void rec_pause() {
  s_paused.store(1);
  s_pam_ch.store(0);
  for (int m = 0; m < REC_MODES; ++m) s_mode_ch[m].store(0);
  // The post-event times ended with their modes.
  for (int32_t& p : s_post) p = 0;
  s_post_time = 0;
  rec_reconfigure();
  const dvr_message close_all = {WR_MSG_CLOSE_ALL, 0, 0, 0};
  pam_put(&close_all);
}

void rec_resume() {
  if (!s_paused.load()) return;
  const int seed = avwriter_init();
  rec_set_config_seq((seed + 1) & 3);
  s_paused.store(0);
  s_pam_ch.store(calc_pam_ch());
  chk_key_recording();
  const dvr_message sched = {msg_tmr_sched_rec_start, 0, 0, 0};
  do_sched_chk(&sched, 0);
  // Also when no mode changed: the pre-event channels are encoded again.
  rec_reconfigure();
}

int get_sched_rec_state() { return s_mode_ch[CUR_REC_TIMER].load() ? 1 : 0; }

void rec_mode_test_reset() {
  for (auto& m : s_mode_ch) m.store(0);
  s_pam_ch.store(0);
  s_paused.store(0);
  s_vloss_mask = 0;
  s_post_time = 0;
  for (int32_t& p : s_post) p = 0;
  s_ring_next = 0;
}

int32_t rec_mode_test_post_end(int ch) { return ch >= 0 && ch < DVR_CHANNELS ? s_post[ch] : 0; }
