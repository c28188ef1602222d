// Program-wide fatal exit and process control.
//
// halt_program ends the program with an exit code that tells the board's
// start-up scripts what happened, and leaves a record of the place in
// /root/error (a file "/root/error/%03d_%s[%d]": code, source file, line,
// holding the text).  Codes of the orderly restarts (51, 53 to 56) leave no
// record; 34 (codec failure) reboots the board.
//
// Codes: 2 controller queue; 3 key count; 4 the
// microcontroller does not answer; 10 to 12, 22, 23 recorder; 31 to 33
// player; 34 codec check failed (reboot); 51 to 56, 61 reboot popup; 57 to 60
// display; 62 a picture of the display missing at start; 71, 73 backup.
#pragma once

constexpr int HALT_PLAY_CODEC_ERROR = 34;

// Never returns; may be called from any thread.  `text` may be null.
[[noreturn]] void halt_program(int code, const char* file, int line, const char* text);

#define HALT(code, text) halt_program((code), __FILE__, __LINE__, (text))

// Stops every process of the given program name ("udhcpc", "pppd").
// Returns the status of the process-list command, or -1 when it could not
// be run.
int kill_process(const char* name);
