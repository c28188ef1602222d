/*
 * Computes the virtual keyboard's key sequence with a walker that records each press and tracks
 * the focus row and column. Each move is planned from wherever the previous key left the focus.
 * test_virt_kbd_keys starts on the function row and presses Back once per old character. It then
 * walks to each new character's key, or to Space, and presses Enter, and ends on OK.
 */
#include "test_virt_kbd_keys.h"

#include <cstring>

namespace {

const char kCapitals[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890_={}:\"~<>?";
constexpr int kColumns = 12;
constexpr int kFirstKeyRow = 1, kFunctionRow = 5;
constexpr int kBack = 2, kSpace = 3;

struct walker {
  std::vector<char> keys;
  int row = 0, col = 0;
  void press(char k, int n = 1) { keys.insert(keys.end(), static_cast<size_t>(n), k); }
  // Within one row: the shorter way round.
  void to_column(int c) {
    // From column 1 to 11, right is 10 and left is 2, so two 'L' presses; a tie goes right.
    const int right = (c - col + kColumns) % kColumns;
    if (right <= kColumns - right)
      press('R', right);
    else
      press('L', kColumns - right);
    col = c;
  }
  void to_function(int c) {
    if (row != kFunctionRow) {
      press('D', kFunctionRow - row);
      row = kFunctionRow;
      col = 0;
    }
    // The function row has four buttons, and the walker moves only rightwards, wrapping.
    const int right = (c - col + 4) % 4;
    press('R', right);
    col = c;
  }
  void to_key(int r, int c) {
    // Entering the key rows from the function row or from above puts the focus at column 0, as the
    // keyboard does.
    if (row == kFunctionRow || row < kFirstKeyRow) {
      press(row == kFunctionRow ? 'U' : 'D');
      row = row == kFunctionRow ? kFunctionRow - 1 : kFirstKeyRow;
      col = 0;
    }
    press(r < row ? 'U' : 'D', r < row ? row - r : r - row);
    row = r;
    to_column(c);
  }
};

}  // namespace

std::vector<char> test_virt_kbd_keys(const std::string& old_text, const std::string& new_text) {
  walker w;
  // The text line, UP twice: the function row at column 0.
  w.press('U', 2);
  w.row = kFunctionRow;
  w.col = 0;
  w.to_function(kBack);
  w.press('E', static_cast<int>(old_text.size()));
  for (char ch : new_text) {
    if (ch == ' ') {
      w.to_function(kSpace);
    } else {
      const char* at = std::strchr(kCapitals, ch);
      // ch == 0 must be rejected, because strchr finds the string's terminating NUL.
      if (ch == 0 || at == nullptr) return {};
      const int i = static_cast<int>(at - kCapitals);
      // Index 12 ('M') is key row 2, column 0.
      w.to_key(kFirstKeyRow + i / kColumns, i % kColumns);
    }
    w.press('E');
  }
  // OK: the row below the function buttons, column 0.
  if (w.row != kFunctionRow) w.to_function(0);
  w.press('D');
  w.press('E');
  return w.keys;
}
