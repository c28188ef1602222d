// The keys an operator presses on the virtual keyboard to replace its text:
// from the keyboard as it opens (focus on the text line, the cursor after
// the text, the capitals page), "<< Back" once per character of the old
// text, each new character's key (capitals page: A-Z, 1-9, 0, then
// _ = { } : " ~ < > ?; 12 keys a row) or Space, then OK.  The keyboard's
// rows: the text line, four key rows, the function buttons (CapsLock,
// Delete, << Back, Space), OK/Cancel; UP and DOWN wrap through them and
// keep the column between key rows, any other row change starts at column
// 0; LEFT and RIGHT wrap in a row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// 'U', 'D', 'L', 'R', 'E' per key; an empty list when a character is not
// on the capitals page.
std::vector<char> test_virt_kbd_keys(const std::string& old_text, const std::string& new_text);
