// The virtual keyboard: the screen on which names, titles, host names and
// other short texts are typed with the arrow keys and ENTER, since the
// recorder has no text keyboard.  Any screen opens it on top of itself to
// edit one text of up to VIRT_KBD_MAX_LEN characters.
//
// It shows the text with a cursor, 4 x 12 character keys in two pages
// (capitals, digits and symbols; small letters and further symbols), the
// function buttons CapsLock, Delete, << Back and Space, and OK and Cancel.
// UP and DOWN move the focus through seven rows (the text line, the four
// key rows, the function buttons, OK/Cancel; wrapping), LEFT and RIGHT
// inside the row (on the text line: the cursor), ENTER types the focused
// key at the cursor or presses the focused button, MENU leaves like Cancel.
// A text that would grow past its maximum is refused with a warning box
// ("Max string size ." and the maximum), which ENTER or MENU takes off.
//
// Using it (the caller's buffer holds at least max_len + 1 bytes):
//
//   // opening, e.g. from the caller's row handler
//   init_virt_kbd(s_name, 15, VIRT_KBD_MODE_ALL);
//   menu_change(get_virt_kbd_menu());
//
//   // the caller's enterfunc runs again when the keyboard has closed
//   if (get_virt_kbd_result() == 1) { ...s_name holds the new text... }
//
// The keyboard writes the caller's buffer only when it is left with OK:
// the text, its NUL and zeros up to max_len + 1 bytes, never further.  With
// Cancel or MENU the buffer is as it was.  get_virt_kbd_result() reads 0
// from the keyboard's opening until OK, so a caller whose enterfunc also
// runs on its own first opening keeps its own "keyboard was open" flag.
//
// Modes: VIRT_KBD_MODE_ALL types every key and Space; VIRT_KBD_MODE_ALNUM
// only the letters and digits (keys 0-35 of the capitals page, 0-25 of the
// small letters page) and no Space.  VIRT_KBD_HIDDEN, added to either,
// shows every character of the text as "*" (secrets such as a network
// password); editing is the same.  The keyboard never traces the text.
//
// Threads: the controller's main thread only, like every screen.  One
// keyboard exists; a new init_virt_kbd replaces the previous edit.
#pragma once

#include "mid_osg_text.h"

struct menu_desc;

// The edit buffer's size: texts of at most VIRT_KBD_MAX_LEN characters.
constexpr int VIRT_KBD_TEXT_SIZE = 48;
constexpr int VIRT_KBD_MAX_LEN = VIRT_KBD_TEXT_SIZE - 1;

// Modes of init_virt_kbd.
constexpr int VIRT_KBD_MODE_ALL = 0;    // every character and Space
constexpr int VIRT_KBD_MODE_ALNUM = 1;  // letters and digits only
constexpr int VIRT_KBD_HIDDEN = 0x10;   // flag: the text line shows "*" per character

// Prepares an edit of `text`, which is also the buffer OK writes to (at
// least max_len + 1 bytes): at most max_len of its characters are taken
// (a longer text keeps its first max_len), the cursor at the end of them,
// the focus on the text line, the capitals page.  max_len must be below
// VIRT_KBD_TEXT_SIZE (else the program ends: assertion "max_len < 48"); a
// negative one is 0.  A null text starts empty and OK then writes nothing.
// Returns the length taken.  Callers then open get_virt_kbd_menu().
int init_virt_kbd(char* text, int max_len, int mode);
// The keyboard's screen record, to be opened with menu_change.
menu_desc* get_virt_kbd_menu();
// 1 when the last keyboard was left with OK; 0 while it is open and when it
// was left with Cancel or MENU.  Stays readable until the next opens.
int get_virt_kbd_result();

// Texts of the keyboard (slot 0: English).
extern const lang_text_row lang_kbd_capslock;  // "CapsLock"
extern const lang_text_row lang_kbd_delete;    // "Delete"
extern const lang_text_row lang_kbd_back;      // "<< Back"
extern const lang_text_row lang_kbd_space;     // "Space"
extern const lang_text_row lang_kbd_ok;        // "OK"
extern const lang_text_row lang_kbd_cancel;    // "Cancel"
extern const lang_text_row lang_kbd_max_size;  // "Max string size ." (the maximum follows in digits)
