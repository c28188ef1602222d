// Test access to the encoder settings.
#pragma once

#include "rec_encoder.h"

// Encoders taken as stopped, the saved settings zero, the sequence 0.
void rec_encoder_test_reset();
