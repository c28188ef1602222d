// "Password" (System -> "Password"): the administrator's password, the
// passwords of User1 to User5 and what each user may do, the password lock
// and the record lock, and "All Key Lock On", which saves, locks the
// front-panel keys and leaves setup at once.
//
// The screen edits a working copy of the configuration's password block (the
// 100 bytes from m_passwd to rec_lock); OK writes it back and announces it
// (category 0, item 1) when it changed; Cancel and MENU discard it.
//
// Passwords are typed with the number keys (at most 8 digits) into "New
// Password" and then "Confirm"; the cells show one "*" per digit, and
// "********" when no entry is in progress.  The typed digits are wiped when
// the entry ends; no password is traced, logged or drawn.  A confirmation
// that differs, or an entry without any digit, is refused with "Incorrect
// Password" and changes nothing.
//
// Threads: the main thread only (screen callbacks).
#pragma once

#include "menu_control.h"

menu_desc* get_passwd_menu();
