// The whole-program diagnostics tests' common start: the front panel's
// cursor keys and the recorder started on the diagnostics screen.
#pragma once

#include "test_program.h"
#include "test_sandbox.h"

// Front-panel key codes ("dvrctl key").
constexpr int kPanelUp = 240;
constexpr int kPanelDown = 241;
constexpr int kPanelLeft = 242;
constexpr int kPanelEnter = 244;

// The screen's trace when it opens.
constexpr const char* kDiagOpened = "diagnostics screen opened";

// Writes /root/diag_mode, starts `rec` and waits until the screen has
// opened and the recorder is ready (the cursor on AUTO RUN).  False, with
// a test failure, when the program did not get there.
bool start_on_diag_screen(test_program& rec, const test_sandbox& sb);
