// The simulated board's search commands as the start-up wiring hands them to
// the controller: message 77 with a channel list, message 78 with a
// PLAY_BUPARA record, each kept where the sender put it; bad words post
// nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hal_skbd.h"
#include "main_controller.h"
#include "main_hooks.h"
#include "main_msg.h"
#include "main_sysstat.h"
#include "plat_board.h"
#include "play_search_msg.h"
#include "sim_control.h"
#include "test_control_spy.h"

namespace {

class SearchPoster : public ::testing::Test {
 protected:
  void SetUp() override {
    // main_install_hooks runs first so that the clears after it leave the menu, post-dispatch,
    // event-state and autoseq hooks off, while the spy answers as "player" and the simulated board
    // posts searches.
    main_install_hooks();
    controller_set_menu_hook(nullptr);
    controller_set_post_dispatch_hook(nullptr);
    sysstat_set_event_state_hook(nullptr);
    skbd_set_autoseq_hook(nullptr);
    test_spy_install("player");
    sim_control_register_post();
  }
  void TearDown() override {
    test_spy_remove();
    // Clearing the search poster here means no later test starts with the one SetUp registered.
    plat_set_search_poster(nullptr);
  }
  // The messages now queued, taken without dispatching them.
  static std::vector<dvr_message> queued() {
    std::vector<dvr_message> out;
    dvr_message m;
    while (msg_take(&m, 0) == 0) out.push_back(m);
    return out;
  }
  static std::vector<int32_t> list_at(uintptr_t p) {
    // p3 carries the list's address, so this reads SEARCH_LIST_LEN entries the sender must still
    // hold alive.
    const int32_t* l = reinterpret_cast<const int32_t*>(p);
    return std::vector<int32_t>(l, l + SEARCH_LIST_LEN);
  }
};

TEST_F(SearchPoster, SearchPostsItsListInTileOrderAndKeepsEveryList) {
  // Time 1700003540 with channels 3, 0 and 15 should post p1 = 1700003540, p2 = 3 and the list in
  // the given order.
  EXPECT_EQ(sim_control_execute("search 1700003540 3 0 15"), "posted 77\nok\n");
  // A hexadecimal time is accepted, and one channel gives p2 = 1.
  EXPECT_EQ(sim_control_execute("search 0x65535f00 7"), "posted 77\nok\n");
  const std::vector<dvr_message> q = queued();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].id, msg_new_search);
  EXPECT_EQ(q[0].p1, 1700003540u);
  EXPECT_EQ(q[0].p2, 3u);
  // Slots past the given channels read -1.
  std::vector<int32_t> want(SEARCH_LIST_LEN, -1);
  want[0] = 3, want[1] = 0, want[2] = 15;
  // The first list is still intact after the second request.
  EXPECT_EQ(list_at(q[0].p3), want);
  EXPECT_EQ(q[1].p1, 0x65535f00u);
  EXPECT_EQ(q[1].p2, 1u);
  std::vector<int32_t> want2(SEARCH_LIST_LEN, -1);
  want2[0] = 7;
  EXPECT_EQ(list_at(q[1].p3), want2);
  // Distinct addresses show each request got its own list rather than a shared buffer.
  EXPECT_NE(q[0].p3, q[1].p3);
}

TEST_F(SearchPoster, SearchBackupPostsAFilledRecordWithAnEmptyPath) {
  // Three comma-separated device words, the name, the time and channels 1 and 0, so count becomes
  // 2.
  EXPECT_EQ(sim_control_execute("search-backup 0x21,4660,0x616473 20231115/ch01_0900 1700010000 1 0"),
            "posted 78\nok\n");
  const std::vector<dvr_message> q = queued();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].id, msg_new_search_backup);
  // The record travels in p1 alone; p2 and p3 stay zero.
  EXPECT_EQ(q[0].p2, 0u);
  EXPECT_EQ(q[0].p3, 0u);
  const PLAY_BUPARA* b = reinterpret_cast<const PLAY_BUPARA*>(q[0].p1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->time, 1700010000u);
  EXPECT_EQ(b->count, 2u);
  EXPECT_EQ(b->enc_ch[0], 1);
  EXPECT_EQ(b->enc_ch[1], 0);
  for (int i = 2; i < SEARCH_LIST_LEN; ++i) EXPECT_EQ(b->enc_ch[i], -1) << i;
  uint32_t words[3];
  // dev_id is compared as three 32-bit words copied out byte for byte.
  std::memcpy(words, b->dev_id, sizeof words);
  EXPECT_EQ(words[0], 0x21u);
  EXPECT_EQ(words[1], 4660u);
  EXPECT_EQ(words[2], 0x616473u);
  EXPECT_STREQ(b->name, "20231115/ch01_0900");
  for (char c : b->path) EXPECT_EQ(c, 0);
}

TEST_F(SearchPoster, BadWordsAnswerAnErrorAndPostNothing) {
  const std::string name64(64, 'n');
  // Cases include missing fields, non-numbers, a negative or over-32-bit time, channel 16 or -1, a
  // repeated channel, 17 channels, a device id of other than three words or with an empty one, a
  // 64-character name and a non-numeric backup time.
  for (const std::string& bad : {
           std::string("search"),
           std::string("search 1700000000"),
           std::string("search x 1"),
           std::string("search -5 1"),
           std::string("search 1700000000 16"),
           std::string("search 1700000000 -1"),
           std::string("search 1700000000 2 2"),
           std::string("search 1700000000 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 0"),
           std::string("search 4294967296 1"),
           std::string("search-backup 1,2,3 a/b 1700000000"),
           std::string("search-backup 1,2 a/b 1700000000 0"),
           std::string("search-backup 1,2,3,4 a/b 1700000000 0"),
           std::string("search-backup 1,,3 a/b 1700000000 0"),
           std::string("search-backup 1,2,3 ") + name64 + " 1700000000 0",
           std::string("search-backup 1,2,3 a/b never 0"),
       }) {
    // rfind at position 0 only matches when the reply begins with "error ".
    EXPECT_EQ(sim_control_execute(bad).rfind("error ", 0), 0u) << bad;
  }
  EXPECT_TRUE(queued().empty());
}

TEST_F(SearchPoster, WithoutAPosterTheSearchIsRefused) {
  // SetUp registered a poster, so it is cleared here to test the refusal.
  plat_set_search_poster(nullptr);
  EXPECT_EQ(sim_control_execute("search 1700000000 1"), "error search refused\n");
  EXPECT_TRUE(queued().empty());
}

}  // namespace
