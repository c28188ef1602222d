// Popups: boxes drawn over the current screen (a message, a question with
// two buttons, an information or warning box, progress boxes, table popups).
// One function makes every kind; the screen that opened a popup passes it
// its messages and closes it, which restores the screen under it.
//
// Least form until the popups are drawn: the record is made and freed,
// nothing is drawn.
#pragma once

#include <cstdint>

// Kinds of popup_init.
constexpr int POPUP_MESSAGE = 0;   // plain message, no buttons
constexpr int POPUP_QUESTION = 1;  // two buttons
constexpr int POPUP_INFO = 2;      // information box with one "OK"
constexpr int POPUP_WARNING = 3;   // warning box with one "OK"
constexpr int POPUP_WARNING2 = 4;
constexpr int POPUP_TABLE = 5;
constexpr int POPUP_PROGRESS = 6;
constexpr int POPUP_PROGRESS_PLAIN = 7;

struct popup_rec;

// Makes a popup of `kind` with `count` 16-bit text lines; `arg` belongs to the
// kind (button set, table description, percentage); a negative frame colour
// takes the page colour.  The popup, or null for a kind above 7.
popup_rec* popup_init(const char16_t* const* lines, int count, void* arg, int kind, int frame_colour);
// Restores the screen under the popup and frees it; the focused button.
int popup_close(popup_rec* popup);
