// Test access to the Password screen's state.
#pragma once

#include <cstdint>

struct passwd_setup_state {
  int user;         // selected user, 0 to 4 = User1 to User5
  bool entering;    // a password entry is in progress
  bool confirming;  // ... on its "Confirm" field
  int digits;       // digits typed into the field being entered
  bool popup;       // the result box is open
  int popup_kind;   // its popup_init kind (2 changed, 3 refused), -1 none yet
  int all_toggle;   // the all-permissions toggle of row 7
  // The unpacked permission flags: flags[user][b], b 0 Search, 1 Backup,
  // 2 PTZ, 3 Shutdown.
  bool flags[5][4];
};
passwd_setup_state passwd_setup_get_state();
