// Test-only view of the controller's modal notices.
#pragma once

bool controller_actions_startup_notice_shown();
bool controller_actions_hdd_failure_box_shown();
// Closes both notices without any action.
void controller_actions_reset();
