// Screen texts (temporary minimal declarations until they land).
#pragma once

#include <cstdint>

// Language slot (0 to 15) that every screen text is taken from.
extern int32_t cur_lang;
