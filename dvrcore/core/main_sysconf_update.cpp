/*
 * Applies a menu change from a screen or the web. Schedule and holiday changes from sources up to
 * CONF_FROM_WEB only wake the hour-clock slot and save. Every other change is posted as a
 * menu-update message, pushed to the multiplexer where that menu needs it, and saved. Network
 * submenus 0 to 2 return the post's result without saving.
 */
#include "main_sysconf_update.h"

#include <cstdio>

#include "main_controller.h"
#include "main_mux_state.h"
#include "main_sched.h"
#include "main_sysconf.h"
#include "main_sysconf_file.h"
#include "main_sysstat.h"

int send_message_menu_update(int des, int m_menu, int s_menu) {
  std::fprintf(stderr, "## %s[%d] : des(%d), m_menu(%d), s_menu(%d)\n", __func__, __LINE__, des, m_menu, s_menu);

  // Schedules: the recorder's hour clock re-reads them at once; nothing is
  // announced.
  if ((m_menu == CONF_MENU_SCHEDULE || m_menu == CONF_MENU_HOLIDAY) && des <= CONF_FROM_WEB) {
    req_sched_svc(SCHED_CLIENT_HOUR_CLOCK, SCHED_CMD_FIRE, nullptr);
    return save_sysconf();
  }

  dvr_message msg = {};
  msg.id = msg_menu_update;
  msg.p1 = static_cast<uint32_t>(m_menu);
  msg.p2 = static_cast<uint32_t>(s_menu);
  msg.p3 = static_cast<uint32_t>(des);
  int rc = send_message(&msg, 1);

  const event_conf& ev = *getconf_event_ptr();
  if (m_menu == CONF_MENU_CAMERA && s_menu == 0) {
    // The camera screen's own audio preview must not reach the multiplexer.
    if (getstat_op_mode() == OP_MODE_SETUP) {
      // During setup -1 is pushed for both audio choices, and the screen's values are restored
      // afterwards.
      int single = getstat_audio_single(), split = getstat_audio_split();
      setstat_audio_single(-1);
      setstat_audio_split(-1);
      rc = mux_update_event_config();
      setstat_audio_single(single);
      setstat_audio_split(split);
    } else {
      rc = mux_update_event_config();
    }
  } else if (m_menu == CONF_MENU_EVENT && s_menu == CONF_EVENT_ALARM) {
    uint32_t cams = 0;
    for (int i = 0; i < CONF_SENSORS; ++i)
      if (ev.m_event_alarm.sensor[i].state != 0) cams |= ev.m_event_alarm.sensor[i].cams;
    // The alarm mask keeps only cameras that some enabled sensor points at: mask 0b0110 with
    // enabled sensor cams 0b0010 becomes 0b0010.
    setstat_alarm_mask(static_cast<int>(static_cast<uint32_t>(getstat_alarm_mask()) & cams));
    rc = mux_update_event_config();
  } else if (m_menu == CONF_MENU_EVENT && s_menu == CONF_EVENT_VIDEO_LOSS) {
    rc = mux_update_event_config();
  } else if (m_menu == CONF_MENU_EVENT && s_menu == CONF_EVENT_MOTION) {
    uint32_t cams = 0;
    for (int i = 0; i < CONF_CAMS; ++i)
      if (ev.m_event_motion.cams[i].state != 0) cams |= 1u << i;
    setstat_motion_mask(static_cast<int>(static_cast<uint32_t>(getstat_motion_mask()) & cams));
    rc = mux_update_md_config();
  } else if (m_menu == CONF_MENU_MONITORING) {
    rc = mux_update_event_config();
  } else if (m_menu == CONF_MENU_NETWORK && s_menu >= 0 && s_menu <= 2) {
    // Saved by the network apply functions.
    return rc;
  }
  // Any message or multiplexer result is dropped here; the save's result is returned.
  return save_sysconf();
}
