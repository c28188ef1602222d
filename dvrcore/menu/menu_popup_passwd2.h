// The password popup: every operation a local operator may be refused goes
// through it.  The purpose says what is asked for:
//   1 set the clock after the start-up notice, 2 release the record key,
//   6 backup (COPY key), 7 PTZ control from the live view (ends in
//   enter_ptz_mode), 8 shut down, 9 leave the key lock.
#pragma once

constexpr int PASSWD_PURPOSE_SETUP = 0;
constexpr int PASSWD_PURPOSE_CLOCK = 1;
constexpr int PASSWD_PURPOSE_REC_RELEASE = 2;
constexpr int PASSWD_PURPOSE_SEARCH = 4;
constexpr int PASSWD_PURPOSE_BACKUP = 6;
constexpr int PASSWD_PURPOSE_PTZ = 7;
constexpr int PASSWD_PURPOSE_SHUTDOWN = 8;
constexpr int PASSWD_PURPOSE_KEY_LOCK = 9;

// Opens the popup for a purpose, or performs the operation at once when no
// password is needed.
void start_password_popup(int purpose);
