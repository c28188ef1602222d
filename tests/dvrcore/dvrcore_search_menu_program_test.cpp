// The search menu in the whole recorder, over playback: cameras 1-4 record,
// "dvrctl search" plays them, SEARCH opens the search menu over the playback
// (its page passes the screen checker), DOWN moves its focus, and SEARCH
// gives the monitor back to the paused player: the menu window goes off, and
// PLAY is a player key again (the playback operating mode), so the decoder
// takes pictures again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "play_program_fixture.h"
#include "sim_display.h"
#include "test_key_codes.h"
#include "test_target.h"
#include "test_tools.h"

namespace {

class DvrcoreSearchMenu : public play_program_test {
 protected:
  void SetUp() override { ASSERT_EQ(test_write_schedule_hours(sb_.root(), {10, 10, 10, 10}), 0); }
};

// The menu's page as its description says: no page bitmap or title icon,
// "Search", six plain rows, the focused one `focus`, "bottom_bar_search.bmp"
// (cached 2) with its help texts 110, 380 and 570 from the left margin.
std::string search_page_fixture(const std::string& picture, const std::string& bmp_dir, int focus) {
  std::string items;
  for (const char* name : {"Calendar", "Event", "Date/Time", "Go to First", "Go to Last", "Backup"}) {
    if (!items.empty()) items += ",";
    items += std::string("{\"bitmaps\":[-1,-1,-1],\"text\":\"") + name +
             "\",\"sub_texts\":null,\"panel_x\":0,\"panel_y\":0,\"sub_selected\":0}";
  }
  return "{\"picture\":\"" + picture + "\",\"width\":720,\"height\":480,\"bmp_dir\":\"" + bmp_dir +
         "\",\"elements\":[{\"page\":{\"page_bitmap\":-1,\"title_icon\":-1,"
         "\"title\":\"Search\",\"items\":[" +
         items + "],\"item_focus\":" + std::to_string(focus) +
         ",\"bottom_bitmap\":2,\"help\":[{\"x\":110,\"text\":\"Move/Control\"},{\"x\":380,\"text\":\"Select\"},"
         "{\"x\":570,\"text\":\"Exit\"}],\"buttons\":[]}}]}";
}

TEST_F(DvrcoreSearchMenu, SearchOverPlaybackOpensTheMenuAndSearchReturnsToThePlayer) {
  DVR_REQUIRE_HOST_TOOL("python3");
  if (test_emulated()) GTEST_SKIP() << "records and plays in real time: the host builds only";
  ASSERT_TRUE(start(test_local_time(2024, 3, 13, 10, 20, 0)));
  ASSERT_TRUE(encoders_on(0x000F));
  const time_t from = static_cast<time_t>(board_now()) + 2;
  record_until(from + 14);
  ASSERT_TRUE(close_recording());

  EXPECT_EQ(ctl("search " + std::to_string(from) + " 0 1 2 3"), "posted 77\n");
  ASSERT_TRUE(playing()) << rec_.output();

  key(kKeySearch);
  ASSERT_TRUE(wait_menu(1)) << rec_.output();
  key(kKeyDown);
  if (sim_png_available()) {
    // The read popup has closed and DOWN has been taken once the page
    // shows "Event" focused.
    ::testing::AssertionResult ok = ::testing::AssertionFailure();
    for (int i = 0; i < 40; ++i) {
      const std::string png = screen("search_menu");
      const std::string fixture = sb_.root() + "/search_menu.json";
      test_sandbox::write_file(fixture, search_page_fixture(png, sb_.host("/root/bmp"), 1));
      const std::string report = test_python("tests/dvrcore/osd/menu_screen_check.py", {fixture});
      if (report.rfind("ok ", 0) == 0) {
        ok = ::testing::AssertionSuccess();
        break;
      }
      ok = ::testing::AssertionFailure() << report;
      sleep_ms(250);
    }
    EXPECT_TRUE(ok);
  }

  key(kKeySearch);
  ASSERT_TRUE(wait_menu(0)) << rec_.output();
  // Back in the playback operating mode, the paused player has its keys
  // again (while the menu was open over it, it kept none): PLAY plays on.
  settle();
  take();
  key(kKeyPlay);
  EXPECT_TRUE(playing()) << rec_.output();
  EXPECT_FALSE(rec_.ended()) << rec_.output();
}

}  // namespace
