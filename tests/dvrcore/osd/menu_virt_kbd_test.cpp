// The virtual keyboard in the screen harness, opened by a caller screen as
// the program's screens open it and driven by key messages as the key
// thread posts them: the cursor, Delete and Back at the ends, the full text
// refused with the warning box, the letters-and-digits mode, the focus
// moves between rows, MENU/Cancel/OK and what reaches the caller's buffer
// (guard bytes around a buffer of maximum + 1 bytes), a long caller text;
// and its pictures in the four screen modes, checked by the screen checker
// (menu_screen_check.py, a model of the keyboard written from its
// design apart from this code).
#include "menu_virt_kbd.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main_msg.h"
#include "menu_control.h"
#include "menu_virt_kbd_testing.h"
#include "mid_osg_draw.h"
#include "test_screen_harness.h"

namespace {

// ---- the caller ----------------------------------------------------------------
// A screen that opens the keyboard on ENTER over its buffer and notes, in
// its enterfunc, what the keyboard answered.

struct caller_state {
  char* buffer = nullptr;
  int max_len = 0;
  int mode = 0;
  int opened = 0;        // keyboards opened
  int returns = 0;       // enterfunc runs after a keyboard closed
  int seen_result = -1;  // get_virt_kbd_result() in the last of them
  int init_length = -1;  // what init_virt_kbd answered
};
caller_state g_caller;

void caller_enterfunc() {
  if (g_caller.opened > g_caller.returns) {
    ++g_caller.returns;
    g_caller.seen_result = get_virt_kbd_result();
  }
}

int caller_action(dvr_message* msg) {
  if (msg->id != msg_key_enter) return 0;
  ++g_caller.opened;
  g_caller.init_length = init_virt_kbd(g_caller.buffer, g_caller.max_len, g_caller.mode);
  menu_change(get_virt_kbd_menu());
  return 1;
}

menu_desc s_caller = make_menu().page_bitmap(0).title(u"Caller").enterfunc(caller_enterfunc).action(caller_action);

// Opens the caller, then the keyboard over `buffer`.
void open_keyboard(screen_harness& h, char* buffer, int max_len, int mode = VIRT_KBD_MODE_ALL) {
  g_caller = caller_state{};
  g_caller.buffer = buffer;
  g_caller.max_len = max_len;
  g_caller.mode = mode;
  if (h.current() != &s_caller) h.open(&s_caller);
  h.key(msg_key_enter);
  ASSERT_EQ(h.current(), get_virt_kbd_menu());
}

std::string text() { return virt_kbd_inspect().text; }

// Moves the focus to (row, column) with the arrow keys (the row first, by
// the shorter way round).
void go(screen_harness& h, int row, int column) {
  while (virt_kbd_inspect().row != row) {
    const int down = (row - virt_kbd_inspect().row + 7) % 7;
    h.key(down <= 3 ? msg_key_down : msg_key_up);
  }
  if (row == VIRT_KBD_ROW_TEXT) return;
  while (virt_kbd_inspect().column != column) h.key(msg_key_right);
}

// Presses ENTER on key `index` of the page shown.
void press_key(screen_harness& h, int index) {
  go(h, VIRT_KBD_ROW_KEYS + index / 12, index % 12);
  h.key(msg_key_enter);
}

void press_function(screen_harness& h, int column) {
  go(h, VIRT_KBD_ROW_FUNCTIONS, column);
  h.key(msg_key_enter);
}
constexpr int kCapsLock = 0, kDelete = 1, kBack = 2, kSpace = 3;

const std::string kCapitals = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890_={}:\"~<>?";
const std::string kSmall = "abcdefghijklmnopqrstuvwxyz!@#$%^&*()-+[];'`,./\\";

// ---- editing ---------------------------------------------------------------------

TEST(virt_kbd, OpeningPutsTheCursorAfterTheTextAndBackRemovesItsLastCharacter) {
  screen_harness h;
  const char* const texts[] = {"", "A", "AB1", "Camera 12", "ABCDEFGHIJKLMNO"};
  for (const char* t : texts) {
    char buf[16] = {};
    std::strcpy(buf, t);
    open_keyboard(h, buf, 15);
    const size_t n = std::strlen(t);
    EXPECT_EQ(g_caller.init_length, int(n)) << t;
    EXPECT_EQ(text(), t);
    EXPECT_EQ(virt_kbd_inspect().cursor, int(n)) << t;
    EXPECT_EQ(virt_kbd_inspect().row, VIRT_KBD_ROW_TEXT) << t;
    EXPECT_EQ(virt_kbd_inspect().page, 0) << t;
    press_function(h, kBack);
    EXPECT_EQ(text(), std::string(t).substr(0, n > 0 ? n - 1 : 0)) << t;
    EXPECT_EQ(virt_kbd_inspect().cursor, n > 0 ? int(n) - 1 : 0) << t;
    h.key(msg_key_menu);
    EXPECT_EQ(h.current(), &s_caller) << t;
    EXPECT_STREQ(buf, t) << "MENU leaves the caller's buffer";
  }
}

TEST(virt_kbd, DeleteAtTheEndAndBackAtTheStartChangeNothing) {
  screen_harness h;
  char buf[16] = "ABCD";
  open_keyboard(h, buf, 15);
  press_function(h, kDelete);
  EXPECT_EQ(text(), "ABCD");
  EXPECT_EQ(virt_kbd_inspect().cursor, 4);
  // To the start on the text line, then Back: nothing; Delete: the first.
  go(h, VIRT_KBD_ROW_TEXT, 0);
  for (int i = 0; i < 6; ++i) h.key(msg_key_left);
  EXPECT_EQ(virt_kbd_inspect().cursor, 0);
  press_function(h, kBack);
  EXPECT_EQ(text(), "ABCD");
  EXPECT_EQ(virt_kbd_inspect().cursor, 0);
  press_function(h, kDelete);
  EXPECT_EQ(text(), "BCD");
  EXPECT_EQ(virt_kbd_inspect().cursor, 0);
  h.key(msg_key_menu);
}

TEST(virt_kbd, KeysAreTypedAtTheCursor) {
  screen_harness h;
  char buf[16] = "ABCD";
  open_keyboard(h, buf, 15);
  h.key(msg_key_left);
  h.key(msg_key_left);
  h.key(msg_key_right);
  EXPECT_EQ(virt_kbd_inspect().cursor, 3);
  press_key(h, 25);  // Z
  EXPECT_EQ(text(), "ABCZD");
  EXPECT_EQ(virt_kbd_inspect().cursor, 4);
  press_function(h, kSpace);
  EXPECT_EQ(text(), "ABCZ D");
  press_function(h, kCapsLock);
  EXPECT_EQ(virt_kbd_inspect().page, 1);
  press_key(h, 46);  // the backslash, the last key of the small page
  EXPECT_EQ(text(), "ABCZ \\D");
  press_key(h, 47);  // empty
  EXPECT_EQ(text(), "ABCZ \\D");
  press_function(h, kCapsLock);
  press_key(h, 45);  // ?
  press_key(h, 46);  // empty on the capitals page
  EXPECT_EQ(text(), "ABCZ \\?D");
  press_function(h, kDelete);
  EXPECT_EQ(text(), "ABCZ \\?");
  h.key(msg_key_menu);
}

TEST(virt_kbd, AFullTextOpensTheBoxAndKeepsTheText) {
  screen_harness h;
  char buf[5] = "ABCD";
  open_keyboard(h, buf, 4);
  // ENTER on a key: the box; other keys change nothing while it is open.
  go(h, VIRT_KBD_ROW_KEYS + 1, 3);
  const std::vector<uint8_t> before = h.pixels();
  h.key(msg_key_enter);
  EXPECT_TRUE(virt_kbd_inspect().popup_open);
  EXPECT_EQ(osg_save_depth(), 1);
  EXPECT_EQ(text(), "ABCD");
  for (uint32_t k : {msg_key_left, msg_key_down, msg_key_up, msg_key_right}) h.key(k);
  EXPECT_EQ(virt_kbd_inspect().row, VIRT_KBD_ROW_KEYS + 1);
  EXPECT_EQ(virt_kbd_inspect().column, 3);
  EXPECT_EQ(text(), "ABCD");
  h.key(msg_key_enter);
  EXPECT_FALSE(virt_kbd_inspect().popup_open);
  EXPECT_EQ(osg_save_depth(), 0);
  EXPECT_EQ(text(), "ABCD");
  EXPECT_TRUE(h.pixels() == before) << "the key is not focused again as it was";
  // Space: the box too; MENU takes it off without leaving the keyboard.
  go(h, VIRT_KBD_ROW_FUNCTIONS, kSpace);
  const std::vector<uint8_t> on_space = h.pixels();
  h.key(msg_key_enter);
  EXPECT_TRUE(virt_kbd_inspect().popup_open);
  h.key(msg_key_menu);
  EXPECT_FALSE(virt_kbd_inspect().popup_open);
  EXPECT_EQ(h.current(), get_virt_kbd_menu());
  EXPECT_TRUE(h.pixels() == on_space) << "Space is not focused again as it was";
  EXPECT_EQ(text(), "ABCD");
  h.key(msg_key_menu);
  EXPECT_EQ(h.current(), &s_caller);
}

TEST(virt_kbd, LettersAndDigitsModeTypesNothingElse) {
  screen_harness h;
  char buf[41] = "";
  open_keyboard(h, buf, 40, VIRT_KBD_MODE_ALNUM);
  // "_", "=" and the other symbols of the capitals page, every symbol of
  // the small page, and Space type nothing.
  for (int i = 36; i < 46; ++i) press_key(h, i);
  press_function(h, kSpace);
  press_function(h, kCapsLock);
  for (int i = 26; i < 47; ++i) press_key(h, i);
  EXPECT_EQ(text(), "");
  // Letters and digits do.
  for (int i : {0, 25}) press_key(h, i);
  press_function(h, kCapsLock);
  for (int i : {0, 25, 26, 35}) press_key(h, i);
  EXPECT_EQ(text(), "azAZ10");  // keys 26 and 35 of the capitals: "1" and "0"
  h.key(msg_key_menu);
}

TEST(virt_kbd, FocusMovesBetweenRows) {
  screen_harness h;
  char buf[16] = "AB";
  open_keyboard(h, buf, 15);
  struct row {
    int from_row, from_column;
    uint32_t key;
    int row, column;
  } const rows[] = {
      {2, 7, msg_key_down, 3, 7},                              // between key rows the column stays
      {3, 7, msg_key_up, 2, 7},   {1, 11, msg_key_up, 0, 11},  // to the text line too
      {0, 0, msg_key_down, 1, 0},                              // from it: the first column
      {4, 9, msg_key_down, 5, 0},                              // to the function buttons: CapsLock
      {5, 3, msg_key_up, 4, 0},   {5, 2, msg_key_down, 6, 0},  // OK
      {6, 1, msg_key_down, 0, 1},                              // wraps to the text line
      {0, 1, msg_key_up, 6, 0},                                // and back
  };
  for (const row& r : rows) {
    go(h, r.from_row, r.from_column);
    if (r.from_row != VIRT_KBD_ROW_TEXT) {
      ASSERT_EQ(virt_kbd_inspect().column, r.from_column);
    }
    h.key(r.key);
    EXPECT_EQ(virt_kbd_inspect().row, r.row) << "from row " << r.from_row << " column " << r.from_column;
    EXPECT_EQ(virt_kbd_inspect().column, r.column) << "from row " << r.from_row << " column " << r.from_column;
  }
  // LEFT and RIGHT wrap in every row.
  go(h, 1, 0);
  h.key(msg_key_left);
  EXPECT_EQ(virt_kbd_inspect().column, 11);
  h.key(msg_key_right);
  EXPECT_EQ(virt_kbd_inspect().column, 0);
  go(h, VIRT_KBD_ROW_FUNCTIONS, 0);
  h.key(msg_key_left);
  EXPECT_EQ(virt_kbd_inspect().column, 3);
  go(h, VIRT_KBD_ROW_OK, 0);
  h.key(msg_key_left);
  EXPECT_EQ(virt_kbd_inspect().column, 1);
  h.key(msg_key_right);
  EXPECT_EQ(virt_kbd_inspect().column, 0);
  // On the text line the cursor stops at both ends.
  go(h, VIRT_KBD_ROW_TEXT, 0);
  h.key(msg_key_right);
  EXPECT_EQ(virt_kbd_inspect().cursor, 2);
  h.key(msg_key_menu);
}

// ---- leaving and the caller's buffer --------------------------------------------------

TEST(virt_kbd, MenuAndCancelLeaveTheBufferAndTheResultZero) {
  screen_harness h;
  for (bool cancel : {false, true}) {
    char buf[16] = "Gate";
    open_keyboard(h, buf, 15);
    press_key(h, 0);
    EXPECT_EQ(text(), "GateA");
    if (cancel) {
      go(h, VIRT_KBD_ROW_OK, 1);
      h.key(msg_key_enter);
    } else {
      h.key(msg_key_menu);
    }
    EXPECT_EQ(h.current(), &s_caller) << cancel;
    EXPECT_STREQ(buf, "Gate") << cancel;
    EXPECT_EQ(get_virt_kbd_result(), 0) << cancel;
    EXPECT_EQ(g_caller.returns, 1) << cancel;
    EXPECT_EQ(g_caller.seen_result, 0) << cancel;
  }
}

TEST(virt_kbd, OkWritesNoFurtherThanMaximumPlusOne) {
  screen_harness h;
  // A 5-byte buffer (maximum 4, as the backup file names) between guards.
  struct row {
    const char* start;
    int typed;  // keys A, B, ... typed at the end
    const char* want;
  } const rows[] = {{"AB", 1, "ABA"}, {"", 4, "ABCD"}, {"WXYZ", 2, "WXYZ"}, {"Q", 0, "Q"}};
  for (const row& r : rows) {
    uint8_t mem[8 + 5 + 8];
    std::memset(mem, 0xA5, sizeof mem);
    char* buf = reinterpret_cast<char*>(mem + 8);
    std::strcpy(buf, r.start);
    open_keyboard(h, buf, 4);
    for (int i = 0; i < r.typed; ++i) {
      press_key(h, i);
      if (virt_kbd_inspect().popup_open) h.key(msg_key_enter);
    }
    go(h, VIRT_KBD_ROW_OK, 0);
    h.key(msg_key_enter);
    EXPECT_EQ(h.current(), &s_caller) << r.start;
    EXPECT_EQ(get_virt_kbd_result(), 1) << r.start;
    EXPECT_EQ(g_caller.seen_result, 1) << r.start << ": the caller's enterfunc reads the result";
    EXPECT_STREQ(buf, r.want);
    for (size_t i = std::strlen(r.want); i < 5; ++i) EXPECT_EQ(buf[i], 0) << r.start << " byte " << i;
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(mem[i], 0xA5) << r.start << ": guard before, byte " << i;
      EXPECT_EQ(mem[13 + i], 0xA5) << r.start << ": guard after, byte " << i;
    }
  }
}

TEST(virt_kbd, ALongCallerTextIsTakenAsItsFirstMaximumCharacters) {
  screen_harness h;
  char buf[61];
  for (int i = 0; i < 60; ++i) buf[i] = char('a' + i % 26);
  buf[60] = 0;
  const std::string original = buf;
  open_keyboard(h, buf, 15);
  EXPECT_EQ(g_caller.init_length, 15);
  EXPECT_EQ(text(), original.substr(0, 15));
  EXPECT_EQ(virt_kbd_inspect().cursor, 15);
  EXPECT_EQ(std::string(buf), original) << "opening changes nothing";
  go(h, VIRT_KBD_ROW_OK, 0);
  h.key(msg_key_enter);
  // OK writes 16 bytes: the 15 characters and the NUL; the rest stays.
  EXPECT_EQ(std::string(buf), original.substr(0, 15));
  EXPECT_EQ(std::string(buf + 16), original.substr(16));
}

TEST(virt_kbd, TheResultIsZeroFromTheOpeningUntilOk) {
  screen_harness h;
  char buf[9] = "1234";
  open_keyboard(h, buf, 8, VIRT_KBD_MODE_ALNUM);
  go(h, VIRT_KBD_ROW_OK, 0);
  h.key(msg_key_enter);
  EXPECT_EQ(get_virt_kbd_result(), 1);
  open_keyboard(h, buf, 8, VIRT_KBD_MODE_ALNUM);
  EXPECT_EQ(get_virt_kbd_result(), 0) << "a new keyboard starts without a result";
  h.key(msg_key_menu);
  EXPECT_EQ(get_virt_kbd_result(), 0);
}

TEST(virt_kbd, AMaximumOf48OrMoreIsAProgrammingError) {
  char buf[64] = "";
  EXPECT_DEATH(init_virt_kbd(buf, 48, VIRT_KBD_MODE_ALL), "max_len < 48");
  EXPECT_EQ(init_virt_kbd(buf, VIRT_KBD_MAX_LEN, VIRT_KBD_MODE_ALL), 0);
}

// ---- pictures ----------------------------------------------------------------------

test_json names_virt_kbd(const std::vector<std::string>& keys) {
  test_json j = test_json::array();
  for (const std::string& k : keys) j.push(k);
  return j;
}

uint32_t key_message(const std::string& k) {
  if (k == "up") return msg_key_up;
  if (k == "down") return msg_key_down;
  if (k == "left") return msg_key_left;
  if (k == "right") return msg_key_right;
  if (k == "enter") return msg_key_enter;
  return msg_key_menu;
}

struct mode_row_virt_kbd {
  int width, height, standard;
};

class virt_kbd_pictures : public ::testing::TestWithParam<mode_row_virt_kbd> {};

TEST_P(virt_kbd_pictures, KeyboardAsItsKeysDrawIt) {
  if (!screen_harness::checker_available()) GTEST_SKIP() << "python3 is needed for the screen checker";
  const mode_row_virt_kbd m = GetParam();
  const std::string mode = std::to_string(m.width) + "x" + std::to_string(m.height);
  screen_harness h({m.width, m.height, m.standard});
  const int T = h.top();

  // One keyboard: every shot is checked against the model replaying every
  // key since the opening.
  struct session {
    screen_harness& h;
    std::string mode;
    test_json open;
    std::vector<std::string> keys;
    int shots = 0;
    std::string shoot(const std::string& what) {
      const std::string png = h.shot(mode + "_" + std::to_string(++shots) + "_" + what);
      test_json e = open;
      e.set("keys", names_virt_kbd(keys));
      h.expect(png,
               test_json::object().set("elements", test_json::array().push(test_json::object().set("virt_kbd", e))));
      return png;
    }
    void press(std::initializer_list<const char*> ks) {
      for (const char* k : ks) {
        keys.push_back(k);
        h.key(key_message(k));
      }
    }
  };

  char name[16] = "Gate 2";
  open_keyboard(h, name, 15);
  session s{h, mode, test_json::object().set("text", "Gate 2").set("max", 15).set("mode", 0), {}};
  s.shoot("open");  // the yellow bar after the text
  s.press({"down"});
  s.shoot("down");  // key A focused, the bar white
  // Where the white bar under the end of the text starts.
  const std::vector<uint8_t> px = h.pixels();
  const int pad_x = h.left() + (h.usable_width() - 544) / 2;
  int bar_x = -1;
  for (int x = pad_x; x < pad_x + 544 && bar_x < 0; ++x) {
    const size_t at = (size_t(T + 127) * size_t(m.width) + size_t(x)) * 3;
    if (px[at] == 0xFF && px[at + 1] == 0xFF && px[at + 2] == 0xFF) bar_x = x;
  }
  ASSERT_GT(bar_x, pad_x + 10);
  s.press({"right"});
  const std::string key_b = s.shoot("key_b");
  s.press({"enter"});
  const std::string one = s.shoot("typed");  // "Gate 2B"
  s.press({"right", "enter", "enter"});
  s.shoot("typed_more");  // "Gate 2BCC"
  // Between the first two only the new character and the bar changed: the
  // old characters were not drawn again.
  {
    const std::string box = h.compare(key_b, one);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ASSERT_EQ(std::sscanf(box.c_str(), "%d %d %d %d", &x0, &y0, &x1, &y1), 4) << box;
    EXPECT_GE(y0, T + 105) << box << ": above the text line";
    EXPECT_LE(y1, T + 129) << box << ": below the cursor bar";
    EXPECT_GE(x0, bar_x) << box << ": left of the new character";
  }
  // Into the text line, the cursor two left, Back; then Space, CapsLock
  // and a small letter, Delete before the end.
  s.press({"up", "left", "left", "down", "down", "down", "down", "down", "right", "right", "enter"});
  s.shoot("back");
  s.press({"right", "enter", "left", "left", "left", "enter", "up", "enter"});
  s.shoot("small_page");
  s.press({"down", "right", "enter", "down", "right", "up", "up"});
  s.shoot("delete_and_moves");
  h.key(msg_key_menu);

  // A full text: the box over the keys, then the key focused again.
  char full[5] = "ABCD";
  open_keyboard(h, full, 4);
  session f{h, mode, test_json::object().set("text", "ABCD").set("max", 4).set("mode", 0), {}};
  f.press({"down", "down", "right", "right", "enter"});
  f.shoot("full_box");
  f.press({"enter"});
  f.shoot("full_box_closed");
  f.press({"down", "down", "down", "left", "enter"});
  f.shoot("full_box_space");
  f.press({"menu"});
  f.shoot("full_box_space_closed");
  h.key(msg_key_menu);

  // Hidden: "*" per character.
  char secret[41] = "pass";
  open_keyboard(h, secret, 40, VIRT_KBD_MODE_ALL | VIRT_KBD_HIDDEN);
  session p{h, mode, test_json::object().set("text", "pass").set("max", 40).set("hidden", true), {}};
  p.press({"left", "down", "enter"});
  p.shoot("hidden");
  h.key(msg_key_menu);
  EXPECT_TRUE(h.check());
}

INSTANTIATE_TEST_SUITE_P(modes, virt_kbd_pictures,
                         ::testing::Values(mode_row_virt_kbd{640, 480, 0}, mode_row_virt_kbd{720, 480, 0},
                                           mode_row_virt_kbd{720, 576, 1}, mode_row_virt_kbd{800, 600, 1}),
                         [](const ::testing::TestParamInfo<mode_row_virt_kbd>& i) {
                           return std::to_string(i.param.width) + "x" + std::to_string(i.param.height);
                         });

}  // namespace
