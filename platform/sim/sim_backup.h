// The simulated board's stand-in of the backup screen: what the backup
// screen posts to the backup task (a backup request, an erase) and every
// message the backup posted back, through the control socket:
//   backup native|avi <device> <mask> <from> <to> [name <n>] [folder <f>]
//          [size <bytes>] [avail <bytes>]
//   backup-erase <device>
//   backup-messages [clear]
// <device> is "/dev/<node>" or the id words "w0,w1,w2".  Each message line
// is "<n> <seconds.micro> <id> <p1> <p2> <p3>" (p3 signed), with " dropped"
// when the controller's queue was full; the latest 20000 are kept.
#pragma once

#include <string>
#include <vector>

// Registers the three commands and starts listening to the backup's
// messages (plat_set_backup_message_listener).
void sim_control_register_backup();

// The message lines kept so far (and forgets them with `clear`).
std::vector<std::string> sim_backup_messages(bool clear = false);
