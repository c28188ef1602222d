// Program-wide fatal exit and process control.
//
// halt_program ends the program with an exit code that tells the board's
// start-up scripts what happened, and leaves a record of the place in
// /root/error (a file "/root/error/%03d_%s[%d]": code, source file, line,
// holding the text).  Codes of the orderly restarts (51, 53 to 56) leave no
// record; 34 (codec failure) reboots the board.
#pragma once

// Exit codes of halt_program (the program's exit status).
enum halt_code : int {
  HALT_BITMAP_FILE = 0,        // a display bitmap file cannot be opened
  HALT_CONTROLLER_QUEUE = 2,   // the controller queue cannot be created
  HALT_KEY_COUNT = 3,          // a key message count left 0 to 1
  HALT_MICOM_NO_ANSWER = 4,    // the microcontroller did not answer at start
  HALT_REC_FAIL = 10,          // the recorder cannot set up, read back or trust its data
  HALT_REC_FILE = 11,          // a record file cannot be opened or written in full
  HALT_REC_BUFFER = 12,        // the writer's buffer is missing
  HALT_REC_SEGMENTS = 22,      // the hourly segment list cannot be built or extended
  HALT_REC_OVERWRITE = 23,     // the oldest segment cannot be removed on overwrite
  HALT_PLAY_NOT_OPEN = 31,     // the stream file of playback is not open
  HALT_PLAY_READ = 32,         // a read from the stream file failed
  HALT_PLAY_OPEN = 33,         // the stream file cannot be opened
  HALT_PLAY_CODEC_ERROR = 34,  // the codec check failed: the board reboots
  // Orderly restarts of the reboot popup, by reason (51 and 53 to 56 write
  // no record).
  HALT_REBOOT = 51,
  HALT_SOFTWARE_UPDATE = 52,
  HALT_POWER_OFF = 53,
  HALT_POWER_OFF_LANG5 = 54,          // power off with language 5
  HALT_FACTORY_TEST = 55,             // with the test program present
  HALT_SERVICE = 56,                  // service function
  HALT_FACTORY_TEST_NO_PROGRAM = 61,  // without the test program or a disk
  HALT_FB_OPEN = 57,                  // /dev/fb0 cannot be opened
  HALT_SAVE_STACK_FULL = 58,          // the screen save stack is full, or an area lies outside
  HALT_SAVE_STACK_EMPTY = 59,         // a restore finds the save stack empty
  HALT_BITMAP_TABLE = 60,             // the bitmap table is inconsistent
  HALT_PICTURE_MISSING = 62,          // a picture of the display is missing at start
  HALT_BACKUP_OPEN = 71,              // a backup source stream cannot be opened
  HALT_BACKUP_NOT_OPEN = 73,          // a header read without an open source stream
};

// Never returns; may be called from any thread.  `text` may be null.
[[noreturn]] void halt_program(int code, const char* file, int line, const char* text);

#define HALT(code, text) halt_program((code), __FILE__, __LINE__, (text))

// Stops every process of the given program name ("udhcpc", "pppd").
// Returns the status of the process-list command, or -1 when it could not
// be run.
int kill_process(const char* name);
