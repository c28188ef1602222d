// Test-only access to the PTZ protocol builders (ptz_protocol.h).
#pragma once

// Puts the remembered state of every builder back to its start (all 0).
void ptz_protocol_reset_state();
