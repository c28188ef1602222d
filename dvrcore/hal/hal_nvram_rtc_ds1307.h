// Board settings kept in the NVRAM of the DS1307 clock chip.
//
// The boot loader and the factory keep a few settings of the board in the
// clock chip's battery-backed NVRAM: the Ethernet MAC address, a two-character
// host name (the model), the boot loader version, the video output selection
// and four IPv4 addresses.  They are reached through the clock's device
// "/dev/rtc" with two block requests and offered to the rest of the program as
// named text values ("MAC_ADDRESS", "HOST_NAME", ...).
//
// The device handle is opened on first use and kept for the life of the
// process.  Each access is one request on that handle; the driver completes it
// whole, so no lock is held around an access.
#pragma once

#include <cstdint>

#include "devif_rtc.h"  // the requests and the NVRAM access block

// Largest text a getter writes, terminating zero included.
constexpr int NVRAM_TEXT_MAX = 18;

// Opens "/dev/rtc" read-write into the kept handle.  0 or -1.
int rtc_open();
// Closes the kept handle; the next access opens it again.  Used when the
// device set changes under the program (tests, shutdown).
void rtc_close();
// Reads `length` NVRAM bytes from `offset` into block[2..]; bytes 0 and 1 of
// the block receive offset and length.  The block holds RTC_NVRAM_BLOCK bytes.
// 0 or -1.
int rtc_read(uint8_t* block, int offset, int length);
// Writes block[2..2+length) to the NVRAM at `offset`.  0 or -1.
int rtc_write(uint8_t* block, int offset, int length);

// The value of a named setting as text, written into `value` (room for
// NVRAM_TEXT_MAX bytes).  A name matches a key when it begins with it.  A
// failed get leaves `value` untouched.  0 or -1.
int nvram_get_config(const char* name, char* value);
// Parses `value` and writes the named setting.  0 or -1.
int nvram_set_config(const char* name, const char* value);

// One getter and one setter per key.  0 or -1.
int get_bios_config_mac_address(char* value);
int set_bios_config_mac_address(const char* value);
int get_bios_config_host_name(char* value);
int set_bios_config_host_name(const char* value);
int get_bios_config_bios_version(char* value);
int set_bios_config_bios_version(const char* value);  // always refused
int get_bios_config_video_out(char* value);
int set_bios_config_video_out(const char* value);
int get_bios_config_ip(char* value);
int set_bios_config_ip(const char* value);
int get_bios_config_server_ip(char* value);
int set_bios_config_server_ip(const char* value);
int get_bios_config_net_mask(char* value);
int set_bios_config_net_mask(const char* value);
int get_bios_config_gateway(char* value);
int set_bios_config_gateway(const char* value);
