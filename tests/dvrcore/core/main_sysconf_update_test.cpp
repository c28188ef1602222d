// Announcing a configuration change: what is posted, saved and sent to the
// microcontroller for each setup page.
#include "main_sysconf_update.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conf_test_env.h"

namespace {

using SysconfMenuUpdate = conf_env;

TEST_F(SysconfMenuUpdate, MenuUpdatePostsAndSavesAsTheMenuRequires) {
  struct {
    int des, menu, page;
    bool posted, saved;
  } cases[] = {
      {0, 5, 0, false, true}, {1, 8, 0, false, true}, {2, 5, 0, true, true},  {0, 1, 0, true, true},
      {0, 2, 0, true, true},  {0, 4, 3, true, true},  {0, 7, 1, true, false}, {0, 7, 2, true, false},
      {0, 7, 3, true, true},  {1, 0, 7, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.des << "," << c.menu << "," << c.page);
    plat_unlink("/mnt/hda1/etc/sysconf.dat");
    send_message_menu_update(c.des, c.menu, c.page);
    EXPECT_EQ(plat_exists("/mnt/hda1/etc/sysconf.dat"), c.saved);
    auto msgs = posted();
    // The schedule menus fire the recorder's hour clock (timer slot 8) at once.
    if ((c.menu == 5 || c.menu == 8) && c.des <= 1) {
      ASSERT_FALSE(msgs.empty());
      EXPECT_EQ(msgs[0].id, static_cast<uintptr_t>(msg_ontimer));
      EXPECT_EQ(msgs[0].p1, 8u);
      msgs.erase(msgs.begin());
    }
    ASSERT_EQ(msgs.size(), c.posted ? 1u : 0u);
    if (!c.posted) continue;
    EXPECT_EQ(msgs[0].id, static_cast<uintptr_t>(msg_menu_update));
    EXPECT_EQ(msgs[0].p1, static_cast<uintptr_t>(c.menu));
    EXPECT_EQ(msgs[0].p2, static_cast<uintptr_t>(c.page));
    EXPECT_EQ(msgs[0].p3, static_cast<uintptr_t>(c.des));
  }
}

TEST_F(SysconfMenuUpdate, MenuUpdateFromTheControllerThreadNeverBlocks) {
  // The queue is full; a screen on the controller thread announces a change.
  dvr_message filler = {};
  filler.id = msg_ontimer;
  while (send_message(&filler, 0) == 0) {
  }
  send_message_menu_update(0, 3, 0);
  int updates = 0;
  for (const auto& m : posted()) updates += m.id == msg_menu_update;
  EXPECT_EQ(updates, 1);
  EXPECT_TRUE(plat_exists("/mnt/hda1/etc/sysconf.dat"));
}

TEST_F(SysconfMenuUpdate, MenuUpdateNarrowsTheEventMasksToActiveInputs) {
  event_conf& ev = *getconf_event_ptr();
  ev.m_event_alarm.sensor[0].state = 1;
  ev.m_event_alarm.sensor[0].cams = 0x0003;
  ev.m_event_alarm.sensor[1].state = 0;  // off: its cameras leave the alarm state
  ev.m_event_alarm.sensor[1].cams = 0x00F0;
  ev.m_event_alarm.sensor[2].state = 2;
  ev.m_event_alarm.sensor[2].cams = 0x0100;
  setstat_alarm_mask(0x01F2);
  send_message_menu_update(0, 4, 1);
  EXPECT_EQ(getstat_alarm_mask(), 0x0102);

  ev.m_event_motion.cams[3].state = 1;
  ev.m_event_motion.cams[9].state = 1;
  setstat_motion_mask(0xFFFF);
  send_message_menu_update(0, 4, 2);
  EXPECT_EQ(getstat_motion_mask(), 0x0208);
}

TEST_F(SysconfMenuUpdate, MenuUpdateOfTheCameraPageKeepsTheLiveAudioChoice) {
  setstat_op_mode(3);
  setstat_audio_single(4);
  setstat_audio_split(7);
  send_message_menu_update(0, 1, 0);
  EXPECT_EQ(getstat_audio_single(), 4);
  EXPECT_EQ(getstat_audio_split(), 7);
  setstat_op_mode(0);
}

}  // namespace
