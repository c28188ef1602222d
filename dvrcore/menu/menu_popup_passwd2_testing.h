// Test access to the password popup's state (menu_popup_passwd2.h): what the
// rows, the user list, the focus and the geometry are now.  The typed digits
// themselves are not offered, only their count.
#pragma once

#include <cstdint>

struct menu_desc;

// Row kinds.
constexpr int PASSWD_ROW_SETUP = 1;
constexpr int PASSWD_ROW_ID = 2;
constexpr int PASSWD_ROW_PASSWORD = 3;
// Message boxes over the popup.
constexpr int PASSWD_BOX_NONE = 0;
constexpr int PASSWD_BOX_WRONG = 1;     // "Incorrect Password"
constexpr int PASSWD_BOX_SHUTDOWN = 2;  // "   Sure to shutdown ?"
constexpr int PASSWD_BOX_RELEASED = 3;  // "Key lock released."

struct passwd_popup_view {
  int reason;  // -1: none
  menu_desc* target;
  int rows;
  int row_kind[3];
  int focus_row;
  int buttons_focused;
  int focus_button;  // 0 OK, 1 Cancel
  int setup_choice;  // 0 Menu, 1 Backup, 2 Shutdown
  int user_count;
  int user_ids[6];
  const char16_t* user_names[6];
  int user_selected;
  int typed_count;
  int authorised;
  uint32_t cancel_key;
  int wrong_count;
  int box;  // PASSWD_BOX_*
  bool box_open;
  bool dropdown_open;
  const char16_t* title;
  int title_bitmap;  // -1 none
  int x, y, width, height;
  int value_x, value_width, first_row_y;
};

passwd_popup_view get_passwd_popup_view();
