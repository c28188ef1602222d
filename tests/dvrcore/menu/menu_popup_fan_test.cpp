// The fan popup in the screen harness: its box by language (the checker
// places it from the screen's design), the live view's modes
// cancelled and the system popup word held while it is open, ENTER as the
// only key it reacts to, and the live view given back.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main_msg.h"
#include "main_sysstat.h"
#include "menu_control.h"
#include "menu_popup_fan.h"
#include "mid_osg_text.h"
#include "test_screen_harness.h"

namespace {

using S = std::vector<std::string>;

test_json fan_fixture(int lang) {
  return test_json::object().set(
      "elements", test_json::array().push(test_json::object().set("fan_popup", test_json::object().set("lang", lang))));
}

struct mode_row {
  int width, height, standard;
};

class fan_popup_modes : public ::testing::TestWithParam<mode_row> {};

TEST_P(fan_popup_modes, BoxByLanguageOverTheClearedScreenUntilEnter) {
  const mode_row m = GetParam();
  screen_harness_options o;
  o.width = m.width;
  o.height = m.height;
  o.standard = m.standard;
  screen_harness h(o);
  for (int lang : {0, 5, 8}) {
    SCOPED_TRACE("language " + std::to_string(lang));
    cur_lang = lang;
    h.open(get_fan_popup_menu());
    EXPECT_EQ(h.current(), get_fan_popup_menu());
    EXPECT_EQ(getstat_popup_busy(), 1);
    EXPECT_EQ(h.live_calls(), S({"cancel_live_modes()"}));
    EXPECT_TRUE(h.menu_mode());
    const std::string name = "fan_" + std::to_string(m.width) + "_" + std::to_string(lang);
    const std::string png = h.shot(name);
    if (screen_harness::checker_available()) h.expect(png, fan_fixture(lang));

    // Nothing but ENTER moves it: the picture stays as it was.
    for (uint32_t id : {msg_key_menu, msg_key_up, msg_key_left, msg_key_search, msg_key_mode}) h.key(id);
    h.post(msg_sub_system_paused, 0);
    EXPECT_EQ(h.current(), get_fan_popup_menu());
    if (screen_harness::checker_available()) {
      EXPECT_EQ(h.compare(png, h.shot(name + "_keys")), "same");
    }
    EXPECT_TRUE(h.live_calls().empty());
    EXPECT_TRUE(h.frames().empty());

    h.key(msg_key_enter, lang == 5 ? key_source::remote : key_source::panel);
    EXPECT_EQ(h.current(), nullptr);
    EXPECT_EQ(getstat_popup_busy(), 0);
    EXPECT_EQ(h.live_calls(), S({"restore_live_screen()"}));
    EXPECT_EQ(h.frames(), S({"31 00 00 00"}));
    EXPECT_FALSE(h.menu_mode());
  }
  cur_lang = 0;
  if (screen_harness::checker_available()) {
    EXPECT_TRUE(h.check());
  }
}

INSTANTIATE_TEST_SUITE_P(modes, fan_popup_modes, ::testing::Values(mode_row{720, 480, 0}, mode_row{800, 600, 1}),
                         [](const ::testing::TestParamInfo<mode_row>& i) {
                           return std::to_string(i.param.width) + "x" + std::to_string(i.param.height);
                         });

TEST(fan_popup, WidthByLanguageAndAnActionThatUsesNothing) {
  const int widths[16] = {320, 455, 455, 455, 455, 230, 455, 320, 340, 320, 320, 320, 320, 320, 320, 320};
  for (int lang = 0; lang < 16; ++lang) EXPECT_EQ(fan_popup_width(lang), widths[lang]) << lang;

  screen_harness h;
  h.open(get_fan_popup_menu());
  // ENTER closes it, yet the action answers 0 as for every message.
  dvr_message enter = {msg_key_enter, 0, 0, 0};
  EXPECT_EQ(get_fan_popup_menu()->action(&enter), 0);
  EXPECT_EQ(h.current(), nullptr);
  EXPECT_EQ(getstat_popup_busy(), 0);
  // Opened again, it draws its picture again (freed when it closed).
  h.open(get_fan_popup_menu());
  const std::string png = h.shot("again");
  if (screen_harness::checker_available()) {
    h.expect(png, fan_fixture(0));
    EXPECT_TRUE(h.check());
  }
  h.key(msg_key_enter);
  EXPECT_EQ(h.current(), nullptr);
}

}  // namespace
