// Interface of the RS-485 line driver behind /dev/ptz, shared by the
// firmware (mid_serial_rtx) and the simulated line of the host build.
//
// The driver is a character device (major 241, minor 0): read() hands out
// the bytes received on the line, write() sends bytes, poll() reports input.
// Two requests set the line up:
//   PTZ_IOC_SET_LINE  argument: pointer to a ptz_line_settings block;
//   PTZ_IOC_SET_MODE  argument: pointer to the 32-bit mode word.
// The words are in the processor's own byte order (the driver reads the
// caller's memory).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr const char* PTZ_DEV_PATH = "/dev/ptz";
constexpr unsigned PTZ_DEV_MAJOR = 241;
constexpr unsigned PTZ_DEV_MINOR = 0;

constexpr unsigned long PTZ_IOC_SET_MODE = 0;
constexpr unsigned long PTZ_IOC_SET_LINE = 1;

// Parity codes, as the configuration stores them.
enum ptz_parity : uint32_t { PTZ_PARITY_NONE = 0, PTZ_PARITY_EVEN = 1, PTZ_PARITY_ODD = 2 };
// Line modes, as the configuration stores them.
enum ptz_line_mode : uint32_t { PTZ_MODE_HALF_DUPLEX = 0, PTZ_MODE_FULL_DUPLEX = 1 };

// The line settings block: five 32-bit words in this order.
struct ptz_line_settings {
  uint32_t baud;    // 600, 1200, 2400, 4800, 9600, 19200 or 38400
  uint32_t data;    // data bits, 7 or 8
  uint32_t stop;    // stop bits, 1 or 2
  uint32_t parity;  // ptz_parity
  uint32_t mode;    // ptz_line_mode
};
static_assert(sizeof(ptz_line_settings) == 20, "five words");
static_assert(offsetof(ptz_line_settings, data) == 4 && offsetof(ptz_line_settings, stop) == 8 &&
                  offsetof(ptz_line_settings, parity) == 12 && offsetof(ptz_line_settings, mode) == 16,
              "word order");
