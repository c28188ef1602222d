// The front-panel key codes of the board's microcontroller, as the
// whole-program tests press them (the digits 1 to 9 and 0 are codes 1 to 10).
#pragma once

inline constexpr int kKeyMode = 17;
inline constexpr int kKeySearch = 21;
inline constexpr int kKeyMenu = 22;
inline constexpr int kKeyRec = 23;
inline constexpr int kKeyFb = 27;
inline constexpr int kKeyStop = 28;
inline constexpr int kKeyPlay = 29;
inline constexpr int kKeyFf = 30;
inline constexpr int kKeyUp = 240;
inline constexpr int kKeyDown = 241;
inline constexpr int kKeyLeft = 242;
inline constexpr int kKeyRight = 243;
inline constexpr int kKeyEnter = 244;
