// Recording screens for tests of the screen framework and of screens that
// open other screens: TEST_SCREENS static screen records whose every callback
// notes "<name>.<callback> cur=<name of the screen open at that moment>"
// (the action also the message: "<name>.action 31 cur=<name>").  The
// records have no page bitmap (their pages are the cleared screen).
//
//   test_screens_reset({"A", "B", "C"});
//   h.open(test_screen(0));
//   h.key(msg_key_down);
//   EXPECT_EQ(test_screen_log(), (std::vector<std::string>{"A.init cur=A", ...}));
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

struct menu_desc;

constexpr int TEST_SCREENS = 6;

// Puts every record back as made (no link, page bitmap -1, actions answer
// 1), names the first ones (the others keep "S<n>") and forgets the log.
void test_screens_reset(std::initializer_list<const char*> names = {});
menu_desc* test_screen(int n);
// What screen n's action answers (1: used).
void test_screen_action_result(int n, int result);
// The notes since the last call.
std::vector<std::string> test_screen_log();
// A record's name: the recording screens by their names, "none" for null,
// "other" for any other record.
std::string test_screen_name(const menu_desc* m);
