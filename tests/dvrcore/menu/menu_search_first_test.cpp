// Go to First and Go to Last in the screen harness, over the search menu's
// time block read from a fake record index: the channel choice over both
// pages, the header, the focus rules (and where the two screens differ),
// the playback request Start sends, and the empty screen.
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main_msg.h"
#include "main_sysstat.h"
#include "menu_control.h"
#include "menu_search.h"
#include "menu_search_ends.h"
#include "menu_search_ends_testing.h"
#include "menu_search_testing.h"
#include "mid_fman_eve_files.h"
#include "search_screen_fixture.h"
#include "test_screen_harness.h"

namespace {

constexpr uint32_t kBaseSearchFirst = 1426240800;  // 13 March 2015 10:00:00 UTC

std::vector<record_time_row>* g_rows = nullptr;

int fake_time_total_search_first(const record_time_request* q, record_time_row* rows, int32_t) {
  size_t i = 0;
  for (; i < g_rows->size() && i < q->max_rows; ++i) rows[i] = (*g_rows)[i];
  return static_cast<int>(i);
}
const search_menu_sources kMenuFakesSearchFirst = {fake_time_total_search_first, no_backup_devices, no_backup_files,
                                                   no_play_osd_redraw};

// Rows for the channels given, first = kBase + 1000 ch, last one hour on.
std::vector<record_time_row> recorded(const std::vector<int>& channels) {
  std::vector<record_time_row> out;
  for (int ch : channels)
    out.push_back({static_cast<uint32_t>(ch), kBaseSearchFirst + 1000u * static_cast<uint32_t>(ch),
                   kBaseSearchFirst + 1000u * static_cast<uint32_t>(ch) + 3600});
  return out;
}

class go_to : public ::testing::Test {
 protected:
  explicit go_to(const screen_harness_options& o = screen_harness_options()) : h(o) {
    g_rows = &rows;
    search_menu_reset();
    search_menu_set_sources(&kMenuFakesSearchFirst);
  }
  ~go_to() override {
    search_menu_reset();
    search_menu_set_sources(nullptr);
    g_rows = nullptr;
  }
  // Opens the search menu (which reads the block) and the screen over it.
  void open(bool last) {
    if (h.current() != get_search_menu()) h.open(get_search_menu());
    last_ = last;
    h.open(last ? get_search_last_menu() : get_search_first_menu());
    h.handed();
  }
  const search_ends_state& st() const { return last_ ? *search_last_state() : *search_first_state(); }
  int buttons_row() const { return search_ends_buttons_row(); }
  void to_row(int r) {
    for (int i = 0; i < 20 && st().row != r; ++i) h.key(r > st().row ? msg_key_down : msg_key_up);
    ASSERT_EQ(st().row, r);
  }
  // Sent playback request: start, count, list.
  const dvr_message* start() {
    h.handed();
    h.key(msg_key_enter);
    sent_ = h.handed();
    for (const dvr_message& m : sent_)
      if (m.id == msg_new_search) return &m;
    return nullptr;
  }

  std::vector<record_time_row> rows;
  screen_harness h;
  bool last_ = false;
  std::vector<dvr_message> sent_;
};

TEST_F(go_to, RowsOnBothPagesStartFromTheEarliestFirstTime) {
  rows = recorded({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
  rows[2].first = kBaseSearchFirst + 50000;   // channel 3
  rows[11].first = kBaseSearchFirst + 40000;  // channel 12: the earlier
  open(false);
  EXPECT_EQ(get_search_first_menu()->title, std::u16string(u"Go to First"));
  EXPECT_EQ(st().row, 1);
  to_row(3);
  h.key(msg_key_enter);
  to_row(buttons_row());
  EXPECT_EQ(st().button, ENDS_BTN_PAGE);
  h.key(msg_key_enter);  // channels 9-16
  EXPECT_EQ(st().page, 1);
  EXPECT_EQ(std::u16string(st().buttons[ENDS_BTN_PAGE].text), u"1-8");
  EXPECT_EQ(st().button, ENDS_BTN_PAGE);
  h.key(msg_key_up);  // the lowest row with recordings
  EXPECT_EQ(st().row, 8);
  to_row(4);  // channel 12
  h.key(msg_key_enter);
  to_row(buttons_row());
  h.key(msg_key_right);
  ASSERT_EQ(st().button, ENDS_BTN_START);
  const dvr_message* play = start();
  ASSERT_NE(play, nullptr);
  EXPECT_EQ(h.current(), nullptr);
  EXPECT_EQ(play->p1, static_cast<uintptr_t>(kBaseSearchFirst + 40000));
  EXPECT_EQ(play->p2, 2u);
  const auto* list = reinterpret_cast<const int32_t*>(play->p3);
  EXPECT_EQ(std::vector<int32_t>(list, list + 16),
            (std::vector<int32_t>{-1, -1, 2, -1, -1, -1, -1, -1, -1, -1, -1, 11, -1, -1, -1, -1}));
}

TEST_F(go_to, LastStartsFromTheLatestLastTime) {
  rows = {{0, kBaseSearchFirst - 7200, kBaseSearchFirst + 1},
          {1, kBaseSearchFirst - 3600, kBaseSearchFirst + 3601}};  // last 10:00 and 11:00
  open(true);
  EXPECT_EQ(get_search_last_menu()->title, std::u16string(u"Go to Last"));
  h.key(msg_key_enter);  // channel 1
  h.key(msg_key_down);
  h.key(msg_key_enter);  // channel 2
  to_row(buttons_row());
  h.key(msg_key_right);
  const dvr_message* play = start();
  ASSERT_NE(play, nullptr);
  EXPECT_EQ(play->p1, static_cast<uintptr_t>(kBaseSearchFirst + 3600));
  EXPECT_EQ(play->p2, 2u);
}

TEST_F(go_to, FirstIgnoresAZeroFirstWord) {
  // Channel 2's span is one second: the block holds 0/0 for it, which the
  // menu reads as nothing recorded; the row cannot be chosen.
  rows = {{0, kBaseSearchFirst + 500, kBaseSearchFirst + 900}, {1, kBaseSearchFirst + 100, kBaseSearchFirst + 101}};
  open(false);
  EXPECT_TRUE(st().norec[1]);
  h.key(msg_key_enter);
  h.key(msg_key_down);  // no row below with recordings: the buttons
  EXPECT_EQ(st().row, buttons_row());
  h.key(msg_key_right);
  const dvr_message* play = start();
  ASSERT_NE(play, nullptr);
  EXPECT_EQ(play->p1, static_cast<uintptr_t>(kBaseSearchFirst + 500));
  EXPECT_EQ(play->p2, 1u);
}

TEST_F(go_to, OnlyTheSecondPageRecordedStartsOnThePageButton) {
  rows = recorded({8, 10, 15});
  open(false);
  EXPECT_EQ(st().row, buttons_row());
  EXPECT_EQ(st().button, ENDS_BTN_PAGE);
  EXPECT_EQ(st().norec_page, 8);
  EXPECT_EQ(st().norec_total, 13);
  h.key(msg_key_up);
  EXPECT_EQ(st().row, buttons_row());
  h.key(msg_key_enter);
  EXPECT_EQ(st().norec_page, 5);
  h.key(msg_key_down);  // the header
  EXPECT_EQ(st().row, ENDS_ROW_HEADER);
  h.key(msg_key_down);
  EXPECT_EQ(st().row, 1);  // channel 9
  h.key(msg_key_down);
  EXPECT_EQ(st().row, 3);  // channel 11
  h.key(msg_key_down);
  EXPECT_EQ(st().row, 8);
  h.key(msg_key_up);
  EXPECT_EQ(st().row, 3);
  h.key(msg_key_left);  // not used in the table
  EXPECT_EQ(st().row, 3);
}

TEST_F(go_to, MarksSurvivePagesAndTheHeaderChoosesOrClearsThePage) {
  rows = recorded({0, 2, 3, 9});
  open(false);
  h.key(msg_key_enter);  // channel 1
  EXPECT_TRUE(st().chosen[0]);
  to_row(buttons_row());
  h.key(msg_key_enter);
  h.key(msg_key_enter);  // 9-16 and back
  EXPECT_EQ(st().page, 0);
  EXPECT_TRUE(st().chosen[0]);
  // The header with channel 1 chosen clears the page's recorded channels.
  h.key(msg_key_down);
  ASSERT_EQ(st().row, ENDS_ROW_HEADER);
  h.key(msg_key_enter);
  for (int ch = 0; ch < 16; ++ch) EXPECT_FALSE(st().chosen[ch]) << ch;
  // Without channel 1 chosen it chooses every recorded channel of the page.
  h.key(msg_key_enter);
  for (int ch = 0; ch < 16; ++ch) EXPECT_EQ(st().chosen[ch], ch == 0 || ch == 2 || ch == 3) << ch;
  // Channel 1 cleared, channel 3 kept: ENTER chooses the page again.
  h.key(msg_key_down);
  h.key(msg_key_enter);
  h.key(msg_key_up);
  h.key(msg_key_enter);
  EXPECT_TRUE(st().chosen[0]);
  EXPECT_TRUE(st().chosen[2]);
}

TEST_F(go_to, ButtonsWithoutAChoiceSkipStart) {
  rows = recorded({0});
  open(false);
  to_row(buttons_row());
  h.key(msg_key_right);
  EXPECT_EQ(st().button, ENDS_BTN_CANCEL);
  h.key(msg_key_right);
  EXPECT_EQ(st().button, ENDS_BTN_PAGE);
  h.key(msg_key_left);
  EXPECT_EQ(st().button, ENDS_BTN_CANCEL);
  h.key(msg_key_up);  // channel 1
  h.key(msg_key_enter);
  to_row(buttons_row());
  h.key(msg_key_right);
  EXPECT_EQ(st().button, ENDS_BTN_START);
  h.key(msg_key_right);
  EXPECT_EQ(st().button, ENDS_BTN_CANCEL);
  h.key(msg_key_left);
  h.key(msg_key_left);
  EXPECT_EQ(st().button, ENDS_BTN_PAGE);
  h.key(msg_key_left);
  EXPECT_EQ(st().button, ENDS_BTN_CANCEL);
  dvr_message m = {msg_key_menu, 0, 0, 0};
  EXPECT_EQ(get_search_first_menu()->action(&m), 0);
  h.key(msg_key_enter);  // Cancel
  EXPECT_EQ(h.current(), get_search_menu());
}

TEST_F(go_to, OnAPageWithoutRecordingsFirstAndLastKeepTheirFocusDifferently) {
  struct focus_case {
    bool last;
    uint32_t key;
    int want_button;
  };
  const std::vector<focus_case> cases = {{false, msg_key_up, ENDS_BTN_PAGE},
                                         {false, msg_key_down, ENDS_BTN_PAGE},
                                         {true, msg_key_up, ENDS_BTN_CANCEL},
                                         {true, msg_key_down, ENDS_BTN_CANCEL}};
  rows = recorded({1});
  for (const focus_case& c : cases) {
    SCOPED_TRACE(std::string(c.last ? "last " : "first ") + std::to_string(c.key));
    open(c.last);
    to_row(buttons_row());
    h.key(msg_key_enter);  // 9-16: nothing recorded there
    h.key(msg_key_right);  // Cancel (nothing chosen)
    ASSERT_EQ(st().button, ENDS_BTN_CANCEL);
    h.key(c.key);
    EXPECT_EQ(st().row, buttons_row());
    EXPECT_EQ(st().button, c.want_button);
    h.key(msg_key_search);  // back to the search menu
    EXPECT_EQ(h.current(), get_search_menu());
  }
}

TEST_F(go_to, NothingRecordedShowsNoSearchDataWithCancelFocused) {
  for (bool last : {false, true}) {
    SCOPED_TRACE(last ? "last" : "first");
    open(last);
    EXPECT_TRUE(search_ends_empty(&st()));
    EXPECT_EQ(st().row, buttons_row());
    EXPECT_EQ(st().button, ENDS_BTN_CANCEL);
    h.key(msg_key_up);
    h.key(msg_key_down);
    EXPECT_EQ(st().row, buttons_row());
    // As on any page without recordings: Go to First moves to the page
    // button, Go to Last keeps Cancel.
    const int after = last ? ENDS_BTN_CANCEL : ENDS_BTN_PAGE;
    EXPECT_EQ(st().button, after);
    // The text's ink in its place: left margin + 72, 105 above the bottom.
    const std::vector<uint8_t> px = h.pixels();
    int ink = 0;
    for (int y = 375; y < 395; ++y)
      for (int x = 72; x < 240; ++x)
        if (pixel_at(px, 720, x, y) == 0xBFC9EA) ++ink;
    EXPECT_GT(ink, 20);
    for (int y = 365; y < 375; ++y)
      for (int x = 72; x < 240; ++x) EXPECT_NE(pixel_at(px, 720, x, y), 0xBFC9EAu);
    h.key(msg_key_right);
    EXPECT_EQ(st().button, ENDS_BTN_PAGE + ENDS_BTN_CANCEL - after);
    h.key(msg_key_right);
    EXPECT_EQ(st().button, after);
    h.key(msg_key_search);
    EXPECT_EQ(h.current(), get_search_menu());
  }
}

TEST(go_to_picture, RowsStandOnTheirPitchInBothWidths) {
  struct mode {
    int width, height, left, top, table_x;
  };
  const mode modes[] = {{720, 480, 0, 0, 72}, {800, 600, 40, 30, 112}, {640, 480, 0, 0, 32}};
  std::vector<record_time_row> rows = recorded({0, 1, 2, 3, 4, 5, 6, 7});
  g_rows = &rows;
  for (const mode& m : modes) {
    SCOPED_TRACE(std::to_string(m.width));
    screen_harness_options o;
    o.width = m.width;
    o.height = m.height;
    screen_harness h(o);
    search_menu_reset();
    search_menu_set_sources(&kMenuFakesSearchFirst);
    h.open(get_search_menu());
    h.open(get_search_first_menu());
    h.key(msg_key_down);
    h.key(msg_key_down);  // row 3 focused
    const std::vector<uint8_t> px = h.pixels();
    const int x = m.table_x, y = m.top + 90;
    EXPECT_EQ(pixel_at(px, m.width, x + 2, y + 3 * 31 + 5), 0xF1DEA5u);
    EXPECT_EQ(pixel_at(px, m.width, x + 2, y + 2 * 31 + 5), 0x6A82D0u);
    EXPECT_EQ(pixel_at(px, m.width, x + 2, y + 5), 0x606EA1u);  // the header
    EXPECT_NE(pixel_at(px, m.width, x - 3, y + 5), 0x606EA1u);
    h.shot("go_to_first_" + std::to_string(m.width));
    search_menu_reset();
    search_menu_set_sources(nullptr);
  }
  g_rows = nullptr;
}

class go_to_one : public go_to {
 protected:
  go_to_one() : go_to(one_channel_options()) {}
};

TEST_F(go_to_one, OneRowOfChannel1) {
  rows = recorded({0, 4});
  open(false);
  EXPECT_EQ(buttons_row(), 2);
  EXPECT_EQ(st().row, 1);
  h.key(msg_key_enter);
  h.key(msg_key_down);
  EXPECT_EQ(st().row, 2);
  h.key(msg_key_right);
  const dvr_message* play = start();
  ASSERT_NE(play, nullptr);
  EXPECT_EQ(play->p1, static_cast<uintptr_t>(kBaseSearchFirst));
  EXPECT_EQ(play->p2, 1u);
}

TEST_F(go_to_one, Channel1WithoutRecordingsIsAnEmptyScreen) {
  rows = recorded({4});
  open(true);
  EXPECT_TRUE(search_ends_empty(&st()));
  EXPECT_EQ(st().button, ENDS_BTN_CANCEL);
}

}  // namespace
