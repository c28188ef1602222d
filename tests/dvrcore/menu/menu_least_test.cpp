// The screens not built yet, in the screen harness: each opens as a page of
// its own (checked by the screen checker), is saved as a picture, and its
// leaving key (MENU) closes every screen and gives the monitor back to the
// live view; other keys are not used.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main_msg.h"
#include "menu_control.h"
#include "menu_diag.h"
#include "test_screen_fixture.h"
#include "test_screen_harness.h"

namespace {

struct least_row {
  const char* name;
  menu_getter get;
  uint32_t leave;
};

const least_row kRows[] = {
    {"diag", get_diag_menu, msg_key_menu},
};

TEST(menu_least, EachOpensSavesAPictureAndLeavesWithItsKey) {
  screen_harness h;
  for (const least_row& r : kRows) {
    SCOPED_TRACE(r.name);
    h.open(r.get());
    EXPECT_EQ(h.current(), r.get());
    EXPECT_EQ(h.state_line(), "720x480 key 0,0,0 menu 1 off 0");
    const std::string png = h.shot(r.name);
    EXPECT_FALSE(png.empty());
    // An empty framed page: the page colour under the top bar.
    if (screen_harness::checker_available()) h.expect(png, test_screen_elements(test_screen_page(*r.get())));
    // Keys other than the leaving one are not used.
    for (uint32_t id : {msg_key_enter, msg_key_up, msg_key_mode, msg_key_menu, msg_key_search}) {
      if (id == r.leave) continue;
      dvr_message m = {id, 0, 0, 0};
      EXPECT_EQ(r.get()->action(&m), 0) << id;
    }
    EXPECT_EQ(h.current(), r.get());
    h.key(r.leave);
    EXPECT_EQ(h.current(), nullptr);
    EXPECT_EQ(h.live_calls(), std::vector<std::string>({"restore_live_screen()"}));
    EXPECT_EQ(h.frames(), std::vector<std::string>({"31 00 00 00"}));
    EXPECT_EQ(h.state_line(), "720x480 key 230,230,230 menu 0 off 0");
  }
  if (screen_harness::checker_available()) {
    EXPECT_TRUE(h.check());
  }
}

}  // namespace
