// Private register ioctls of the display chip's framebuffer driver on
// /dev/fb0, shared by the on-screen display and the simulated board.  Both
// take a pointer to one register record; the chip's registers are 16 bits.
#pragma once

#include <cstdint>

struct tviafb_reg {
  uint32_t reg;    // register address
  uint32_t value;  // 16-bit value (low half)
};
static_assert(sizeof(tviafb_reg) == 8, "register record is two words");

// Writes the value to the register.
constexpr unsigned long TVIAFB_SET_REG = 0x40021402;
// Reads the register's value into the record's value word.
constexpr unsigned long TVIAFB_GET_REG = 0xC0021403;
