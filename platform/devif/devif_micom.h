// Interface of the board microcontroller's driver ("/dev/micom"), shared by
// the firmware and the simulated board.
//
// Every user opens its own read-write handle.  write() takes one command
// frame per call; read() of 3 bytes hands out the next key record; the
// report requests block in the driver until the microcontroller's next
// report of their kind and fill a 4-byte record.
#pragma once

#include <cstdint>

// ioctl requests.  The resets take the argument 0; the report requests a
// pointer to a micom_report record.
enum micom_request : unsigned long {
  MICOM_IOC_RESET_AFTER_CHECK = 1,  // the microcontroller failed to answer
  MICOM_IOC_RESET_BEFORE_INIT = 2,  // before the initial configuration
  MICOM_IOC_ALARM = 10,             // alarm inputs that fired
  MICOM_IOC_MOTION = 11,            // channels with motion
  MICOM_IOC_VLOSS = 12,             // channels without video (0 = all present)
  MICOM_IOC_FAN = 13,               // fan status bits
};

// Record of the report requests: bytes 1-2 a 16-bit mask, little-endian
// (bit n = input or channel n); for the fan byte 1 alone, bits 0-2 = fan
// failures.  Bytes 0 and 3 carry nothing.
constexpr int MICOM_REPORT_LEN = 4;
constexpr int MICOM_REPORT_MASK_AT = 1;
constexpr int MICOM_REPORT_FAN_AT = 1;

// Key record handed out by read(): {type, code, argument}.  Type 1 comes
// from the front panel, type 7 from the second key source (the remote).
constexpr int MICOM_KEY_RECORD_LEN = 3;
constexpr uint8_t MICOM_KEY_TYPE_PANEL = 1;
constexpr uint8_t MICOM_KEY_TYPE_REMOTE = 7;
