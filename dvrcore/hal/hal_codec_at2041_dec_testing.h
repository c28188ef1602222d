// Test-only API of hal_codec_at2041_dec: only the unit itself and tests include it.
#pragma once

#include "hal_codec_at2041_dec.h"

void dec_reset_trick_word();
