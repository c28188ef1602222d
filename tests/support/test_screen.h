// Screenshots of the simulated display in tests.  An area of video memory is
// saved through the board's control command "screen" as a PNG file and
// questioned with python3-pil (tests/support/png_probe.py lists the
// questions: size, pixel, count, row, colours, bmp).  Where the build writes
// no PNG files (the board build) or python3 may not be run, the same
// questions but bmp are answered from the simulated chip's memory, so the
// tests still run there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Saves area `area` to `png` (a host path) and answers `questions`, one line
// each.  `screen_answer` receives the control command's answer line (the
// same line when read from memory).  Empty
// with a failure message in `screen_answer` when the shot failed.
std::vector<std::string> test_screen_probe(const std::string& png, const std::vector<std::string>& questions,
                                           int area = 0, std::string* screen_answer = nullptr);

// "rrggbb" of a colour 0xRRGGBB.
std::string test_rgb(uint32_t colour);
