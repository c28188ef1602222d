// The payload kinds beside the message ids: exactly the messages whose
// parameters point to a sender's record are marked, in the parameter that
// does, and the board's service tools cannot post them.
#include <gtest/gtest.h>

#include "main_msg.h"

namespace {

TEST(MessagePayload, PointerMessagesAreMarkedWhereThePointerIs) {
  struct row {
    uint32_t id;
    msg_payload kind;
  };
  const row pointers[] = {
      {msg_tmr_sched_rec_start, MSG_P1_POINTER}, {msg_rec_rmfile, MSG_P1_POINTER},
      {msg_new_search, MSG_P3_POINTER},          {msg_new_search_backup, MSG_P1_POINTER},
      {msg_backup_start, MSG_P1_POINTER},        {msg_backup_dev_erase, MSG_P1_POINTER},
  };
  int marked = 0;
  for (uint32_t id = msg_begin; id <= msg_end; ++id) {
    msg_payload expect = MSG_NUMBERS;
    for (const row& r : pointers)
      if (r.id == id) expect = r.kind;
    EXPECT_EQ(msg_payload_of(id), expect) << get_msg_name(id);
    EXPECT_EQ(msg_carries_pointer(id), expect != MSG_NUMBERS) << get_msg_name(id);
    marked += msg_carries_pointer(id) ? 1 : 0;
  }
  EXPECT_EQ(marked, 6);
  EXPECT_EQ(msg_payload_of(msg_end + 1), MSG_NUMBERS);
}

}  // namespace
