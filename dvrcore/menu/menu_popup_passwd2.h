// The password popup: every operation a local operator may be refused goes
// through this one small login screen.  The purpose says which operation is
// asked for; the popup asks for a user (ID) and a numeric password where the
// configuration wants one, checks the password against the stored one and
// the user's permission, and on success performs the operation or opens the
// screen that belongs to it.  The MENU key's popup also lets the operator
// choose between the setup menu, the backup screen and shutting down.
//
// Purposes (argument of start_password_popup):
//
//   purpose                          rows asked            without PASSWD LOCK   on success
//   0 MENU key in the live view      Setup, ID, Password   Setup only (no        the setup main screen, or the
//     (the framework)                                      password)             backup screen / shutdown chosen
//   1 clock setting after a clock-   Password (Admin)      the same              the battery-fail date/time screen
//     battery failure (controller)
//   2 record-key release             Password (Admin)      the same              posts msg_rec_key_release {4}
//     (controller)
//   4 search screen (the framework)  ID, Password          opens it at once      the search menu, operating mode 1
//   5 PLAY resuming a stopped        ID, Password          posts at once         posts msg_hotkey_play
//     playback (the player)
//   6 backup (COPY key)              ID, Password          the same              the backup screen
//   7 PTZ key in the live view       ID, Password          enters at once        enter_ptz_mode
//   8 shut down (SHUTDOWN key)       ID, Password          the same              "   Sure to shutdown ?", then the
//                                                                                reboot popup, reboot reason 0
//   9 key-lock release (controller)  Password (Admin)      the same              "Key lock released.", then the key
//                                                                                lock cleared and the settings saved
//  10 service key sequence           Password (Admin)      opens it at once      the diagnostics screen
//     (the framework, 134)
//   3, negative and above 10: nothing opens.
//
// Users: Admin (user 0) may do everything; users 1 to 5 only what their
// permission mask (m_passwd.passwd_option[user]) allows: 1 search and PLAY
// (purposes 4, 5), 2 backup (6), 4 PTZ (7), 8 shut down (8).  The ID row
// offers Admin and the permitted users in that order; the setup menu and
// purposes 1, 2, 9 and 10 are Admin's only.  With PASSWD LOCK 0 the MENU popup's
// Setup row may still choose Backup or Shutdown without a password: the
// setup main screen reached the same way offers the shutdown too.
//
// Keys (the cancel key is MENU, SEARCH for purposes 4 and 5): digits type
// the password (at most 8, shown as "*"), LEFT removes the last one, ENTER
// checks it; UP and DOWN move between the rows and the OK/Cancel buttons;
// ENTER on the Setup or ID row opens its list.  A wrong password shows
// "Incorrect Password" and empties the field; the third of one opening
// closes the popup and raises the event alarm (alarm output) and the
// beeper.  The count starts again at every opening.
//
// Secrets: neither typed digits nor stored passwords are traced, logged or
// drawn (the field shows one "*" per digit); the typed digits are wiped when
// the field is emptied and when the popup ends.  The stored passwords are
// the configuration's 9-byte slots (main_sysconf.h).
//
// Threads: the controller's main thread only (screen callbacks, the
// framework, the controller and the player's handler call in).
#pragma once

#include "main_msg.h"

struct menu_desc;

constexpr int PASSWD_PURPOSE_SETUP = 0;
constexpr int PASSWD_PURPOSE_CLOCK = 1;
constexpr int PASSWD_PURPOSE_REC_RELEASE = 2;
constexpr int PASSWD_PURPOSE_SEARCH = 4;
constexpr int PASSWD_PURPOSE_PLAY = 5;
constexpr int PASSWD_PURPOSE_BACKUP = 6;
constexpr int PASSWD_PURPOSE_PTZ = 7;
constexpr int PASSWD_PURPOSE_SHUTDOWN = 8;
constexpr int PASSWD_PURPOSE_KEY_LOCK = 9;
constexpr int PASSWD_PURPOSE_DIAG = 10;

// Users: 0 Admin, 1 to 5 User1 to User5.
constexpr int PASSWD_USERS = 6;
// Permission bits of users 1 to 5.
constexpr int PASSWD_RIGHT_PLAY = 1;  // search screen and PLAY (purposes 4, 5)
constexpr int PASSWD_RIGHT_BACKUP = 2;
constexpr int PASSWD_RIGHT_PTZ = 4;
constexpr int PASSWD_RIGHT_SHUTDOWN = 8;
// Digits a password holds at most.
constexpr int PASSWD_MAX_DIGITS = 8;

// Prepares the rows for `purpose` and opens the popup (menu_change), or
// performs the operation at once when no password is needed (table above).
// Nothing while the popup is already the current screen, and nothing for a
// purpose outside the table.
void start_password_popup(int purpose);
// 0 when `typed` (a NUL-terminated string; at most 9 bytes are read) equals
// the stored password of `user` (0 to 5), else -1.  The compare reads at most
// the 9 bytes of the slot (a slot without its NUL never matches) and takes
// the same time whatever the bytes hold; an empty stored password matches
// only an empty entry.
int check_user_password(int user, const char* typed);
// OK, or ENTER in the Password row: checks the typed digits (unless no
// password is needed) and finishes: "Key lock released." (purpose 9), the
// shutdown question (8) or password_done(1); a wrong password shows
// "Incorrect Password" and counts the miss.
void ok_button_proc();
// Leaves the popup: with `ok` 1 and the popup authorised it performs the
// purpose's operation and opens its screen (every screen closed first);
// otherwise, or with no screen to open, every screen closes and the live
// view returns.
void password_done(int ok);
// Routes a message to the message box open over the popup and acts on its
// end (closing the box, the third miss's alarm, the shutdown question's
// answer, the key lock release).
void password_popup_proc(dvr_message* msg);

// The popup's screen record (callbacks passwd_initfunc, passwd_enterfunc,
// passwd_exitfunc, passwd_action, passwd_draw; two buttons).
menu_desc* get_passwd_popup_menu();
