// Small pieces the search screens share (search by date/time, event,
// calendar, go to first/last, backup search).
#pragma once

#include <cstddef>

// The operator watches one channel only (the monitoring setting).
bool search_one_channel();
// Widens an 8-bit text to 16-bit code units, byte by byte, into room units
// (always zero-terminated, cut where it does not fit).
void search_widen(const char* text, char16_t* out, size_t room);
// The label of channel button n (0-based): "CH 1" .. "CH16".
constexpr size_t SEARCH_CH_LABEL_LEN = 5;
void search_channel_label(int n, char16_t out[SEARCH_CH_LABEL_LEN]);
