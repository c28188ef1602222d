// Test-only API of the virtual keyboard: only the unit itself and tests
// include it.
#pragma once

// Focus rows of the keyboard.
constexpr int VIRT_KBD_ROW_TEXT = 0;
constexpr int VIRT_KBD_ROW_KEYS = 1;  // 1 to 4
constexpr int VIRT_KBD_ROW_FUNCTIONS = 5;
constexpr int VIRT_KBD_ROW_OK = 6;

// The keyboard's state now.
struct virt_kbd_view {
  const char* text;  // the edit buffer
  int cursor;
  int row;     // VIRT_KBD_ROW_*
  int column;  // 0-11 key rows, 0-3 function buttons (CapsLock, Delete, Back, Space), 0-1 OK/Cancel
  int page;    // 0 capitals, 1 small letters
  int max_len;
  bool popup_open;  // the "Max string size" box
};
virt_kbd_view virt_kbd_inspect();
