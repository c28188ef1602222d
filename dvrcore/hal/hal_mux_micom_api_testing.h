// Test-only API of hal_mux_micom_api: only the unit itself and tests include it.
#pragma once

#include "hal_mux_micom_api.h"

// Forgets the alarm output values (all off).
void mux_alarm_out_reset_cache();
