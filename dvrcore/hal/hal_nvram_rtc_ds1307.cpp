/*
 * Gives named text access to board settings held in the clock chip's NVRAM. A single device handle
 * is opened lazily under a mutex and kept. `rtc_read` and `rtc_write` put the offset and length
 * into the first two bytes of a block and issue one ioctl, with the data at block[2..].
 * Per-setting getters and setters convert between those bytes and text: hex MAC, two-character
 * host, version, decimal video output and dotted IPv4 addresses. `nvram_get_config` and
 * `nvram_set_config` route a name through the key table to them.
 */
#include "hal_nvram_rtc_ds1307.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "mid_util_trace.h"
#include "plat_fs.h"

namespace {

// NVRAM places of the settings.
constexpr int kOffBios = 9, kLenBios = 3;
// Addresses take kLenAddr bytes each, so the fields sit back to back: server 30-33, host 34-35,
// MAC 36-41, IP 42-45, gateway 46-49 and netmask 50-53.
constexpr int kOffServer = 30;
constexpr int kOffHost = 34, kLenHost = 2;
constexpr int kOffMac = 36, kLenMac = 6;
constexpr int kOffIp = 42;
constexpr int kOffGateway = 46;
constexpr int kOffNetmask = 50;
constexpr int kOffVideo = 59, kLenVideo = 1;
constexpr int kLenAddr = 4;

// The kept handle.  Opening is guarded so that two first users on different
// threads do not open it twice.
std::mutex s_rtc_lock;
// -1 means not open; it changes only while `s_rtc_lock` is held.
int s_rtc_fd = -1;

// The first successful call opens and keeps the handle; later calls return it unopened. A failed
// open leaves -1, so the next call tries again.
int rtc_handle() {
  std::lock_guard<std::mutex> g(s_rtc_lock);
  if (s_rtc_fd >= 0) return s_rtc_fd;
  int fd = plat_open(RTC_DEV_PATH, O_RDWR);
  if (fd < 0) {
    // errno is saved and restored around the trace so that `perror` reports the open's own error.
    int e = errno;
    TRACE_ERR("RTC(DS1317) open error[%x]\n", e);
    errno = e;
    std::perror("hal_nvram");
    return -1;
  }
  s_rtc_fd = fd;
  return fd;
}

// Copies `text` into the caller's buffer only when the access worked.
int give_text(char* value, const char* text) {
  // `snprintf` cuts the text at NVRAM_TEXT_MAX - 1 characters and always terminates it; the
  // 17-character MAC text fits exactly.
  std::snprintf(value, NVRAM_TEXT_MAX, "%s", text);
  return 0;
}

// Non-hex characters count as 0, so "G1" gives 0x01.
int hex_nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// Dotted decimal: at most 16 characters; a line feed or the end stops; '.'
// stores the group; other characters c make (value * 10 + c - '0') mod 256.
// When 16 characters pass without an end the last group is not stored.  Only
// four groups reach `out`.
void parse_dotted(const char* text, uint8_t out[4]) {
  std::memset(out, 0, 4);
  int group = 0;
  unsigned value = 0;
  bool ended = false;
  for (int i = 0; i < 16; ++i) {
    char c = text[i];
    if (c == '\n' || c == '\0') {
      ended = true;
      break;
    }
    if (c == '.') {
      if (group < 4) out[group] = static_cast<uint8_t>(value);
      ++group;
      value = 0;
      continue;
    }
    // The modulo keeps each group within a byte: "300" becomes 3, 30, then 300 % 256 = 44.
    value = (value * 10 + static_cast<unsigned>(c - '0')) % 256;
  }
  if (ended && group < 4) out[group] = static_cast<uint8_t>(value);
}

int get_addr(char* value, int offset, const char* err) {
  uint8_t block[RTC_NVRAM_BLOCK] = {};
  if (rtc_read(block, offset, kLenAddr) != 0) {
    TRACE_ERR("%s\n", err);
    return -1;
  }
  char text[NVRAM_TEXT_MAX];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", block[2], block[3], block[4], block[5]);
  return give_text(value, text);
}

int set_addr(const char* value, int offset, const char* err) {
  uint8_t block[RTC_NVRAM_BLOCK] = {};
  // Parsing starts at block + 2 because `rtc_write` fills the two header bytes.
  parse_dotted(value, block + 2);
  if (rtc_write(block, offset, kLenAddr) != 0) {
    TRACE_ERR("%s\n", err);
    return -1;
  }
  return 0;
}

struct nvram_key {
  const char* name;
  int (*get)(char* value);
  int (*set)(const char* value);
};

// Keys in the order a name is compared with them.
const nvram_key kKeys[] = {
    {"MAC_ADDRESS", get_bios_config_mac_address, set_bios_config_mac_address},
    {"HOST_NAME", get_bios_config_host_name, set_bios_config_host_name},
    {"BIOS_VERSION", get_bios_config_bios_version, set_bios_config_bios_version},
    {"VIDEO_OUT", get_bios_config_video_out, set_bios_config_video_out},
    {"IP_ADDRESS", get_bios_config_ip, set_bios_config_ip},
    {"SERVER_ADDRESS", get_bios_config_server_ip, set_bios_config_server_ip},
    {"NETMASK", get_bios_config_net_mask, set_bios_config_net_mask},
    {"GATEWAY", get_bios_config_gateway, set_bios_config_gateway},
};

// Only the key's length of `name` is compared, so "IP_ADDRESS_X" matches IP_ADDRESS; the first key
// in table order that matches wins.
const nvram_key* find_key(const char* name) {
  for (const nvram_key& k : kKeys)
    if (std::strncmp(name, k.name, std::strlen(k.name)) == 0) return &k;
  TRACE_ERR("%s is not support BIOS Config\n", name);
  return nullptr;
}

}  // namespace

int rtc_open() { return rtc_handle() < 0 ? -1 : 0; }

void rtc_close() {
  // Closing under the same lock keeps `rtc_handle` from returning a handle that is being closed;
  // -1 makes the next access reopen it.
  std::lock_guard<std::mutex> g(s_rtc_lock);
  if (s_rtc_fd >= 0) plat_close(s_rtc_fd);
  s_rtc_fd = -1;
}

int rtc_read(uint8_t* block, int offset, int length) {
  // Length is capped at the block size minus the two header bytes, and offset at 255 so that it
  // fits its one-byte header.
  if (!block || offset < 0 || offset > 255 || length < 0 || length > RTC_NVRAM_BLOCK - 2) return -1;
  int fd = rtc_handle();
  if (fd < 0) return -1;
  // These header bytes tell the driver where to read and how much; the data returns in block[2..].
  block[0] = static_cast<uint8_t>(offset);
  block[1] = static_cast<uint8_t>(length);
  if (plat_ioctl(fd, RTC_NVRAM_READ, static_cast<void*>(block)) < 0) {
    int e = errno;
    TRACE_ERR("rtc read data error[0x%x]\n", e);
    errno = e;
    std::perror("hal_nvram");
    return -1;
  }
  return 0;
}

int rtc_write(uint8_t* block, int offset, int length) {
  if (!block || offset < 0 || offset > 255 || length < 0 || length > RTC_NVRAM_BLOCK - 2) return -1;
  int fd = rtc_handle();
  if (fd < 0) return -1;
  // The same header as the read; the data must already sit at block[2..2+length).
  block[0] = static_cast<uint8_t>(offset);
  block[1] = static_cast<uint8_t>(length);
  if (plat_ioctl(fd, RTC_NVRAM_WRITE, static_cast<void*>(block)) < 0) {
    int e = errno;
    TRACE_ERR("rtc_write error[0x%x]\n", e);
    errno = e;
    std::perror("hal_nvram");
    return -1;
  }
  return 0;
}

int get_bios_config_mac_address(char* value) {
  uint8_t block[RTC_NVRAM_BLOCK] = {};
  if (rtc_read(block, kOffMac, kLenMac) != 0) {
    TRACE_ERR("mac address error\n");
    return -1;
  }
  char text[NVRAM_TEXT_MAX];
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", block[2], block[3], block[4], block[5], block[6],
                block[7]);
  return give_text(value, text);
}

int set_bios_config_mac_address(const char* value) {
  // Six hexadecimal pairs at text positions 0-1, 3-4, ... 15-16; the
  // separators are not looked at.  A shorter text is refused rather than
  // read past its end.
  if (std::strlen(value) < 17) {
    TRACE_ERR("mac address error\n");
    return -1;
  }
  uint8_t block[RTC_NVRAM_BLOCK] = {};
  // Pair k is at positions 3k and 3k+1: in "00:1A:2B:3C:4D:5E", k = 1 reads '1' and 'A', giving
  // 0x1A.
  for (int k = 0; k < kLenMac; ++k)
    block[2 + k] = static_cast<uint8_t>(hex_nibble(value[3 * k]) << 4 | hex_nibble(value[3 * k + 1]));
  if (rtc_write(block, kOffMac, kLenMac) != 0) {
    TRACE_ERR("mac address error\n");
    return -1;
  }
  return 0;
}

int get_bios_config_host_name(char* value) {
  uint8_t block[RTC_NVRAM_BLOCK] = {};
  if (rtc_read(block, kOffHost, kLenHost) != 0) {
    TRACE_ERR("host name error\n");
    return -1;
  }
  // "%c%c": a zero byte ends the text there.
  char text[NVRAM_TEXT_MAX] = {};
  // Byte 2 equal to zero gives an empty text; the zero-filled buffer keeps a two-byte name
  // terminated.
  text[0] = static_cast<char>(block[2]);
  text[1] = static_cast<char>(block[3]);
  return give_text(value, text);
}

int set_bios_config_host_name(const char* value) {
  uint8_t block[RTC_NVRAM_BLOCK] = {};
  // At most two bytes are copied; "A" writes 'A' and a zero byte.
  size_t n = strnlen(value, kLenHost);
  std::memcpy(block + 2, value, n);
  if (rtc_write(block, kOffHost, kLenHost) != 0) {
    TRACE_ERR("host name error\n");
    return -1;
  }
  return 0;
}

int get_bios_config_bios_version(char* value) {
  uint8_t block[RTC_NVRAM_BLOCK] = {};
  if (rtc_read(block, kOffBios, kLenBios) != 0) {
    TRACE_ERR("bios version error\n");
    return -1;
  }
  char text[NVRAM_TEXT_MAX];
  // Bytes 1, 5 and 'a' give "1.05a"; a zero third byte ends the text after the number.
  std::snprintf(text, sizeof text, "%d.%02d%c", block[2], block[3], static_cast<char>(block[4]));
  return give_text(value, text);
}

int set_bios_config_bios_version(const char* value) {
  (void)value;
  // Always refused, without an NVRAM access.
  TRACE_ERR("not support\n");
  return -1;
}

int get_bios_config_video_out(char* value) {
  uint8_t block[RTC_NVRAM_BLOCK] = {};
  if (rtc_read(block, kOffVideo, kLenVideo) != 0) {
    TRACE_ERR("video out error\n");
    return -1;
  }
  char text[NVRAM_TEXT_MAX];
  std::snprintf(text, sizeof text, "%d", block[2]);
  return give_text(value, text);
}

int set_bios_config_video_out(const char* value) {
  uint8_t block[RTC_NVRAM_BLOCK] = {};
  // `atoi` gives 0 for non-numeric text, and only the low byte is kept, so "258" stores 2.
  block[2] = static_cast<uint8_t>(std::atoi(value) & 0xFF);
  if (rtc_write(block, kOffVideo, kLenVideo) != 0) {
    TRACE_ERR("video out error\n");
    return -1;
  }
  return 0;
}

int get_bios_config_ip(char* value) { return get_addr(value, kOffIp, "ip error"); }
int set_bios_config_ip(const char* value) { return set_addr(value, kOffIp, "ip error"); }
int get_bios_config_server_ip(char* value) { return get_addr(value, kOffServer, "server ip error"); }
int set_bios_config_server_ip(const char* value) { return set_addr(value, kOffServer, "server_ip error"); }
int get_bios_config_net_mask(char* value) { return get_addr(value, kOffNetmask, "net mask error"); }
int set_bios_config_net_mask(const char* value) { return set_addr(value, kOffNetmask, "net mask error"); }
int get_bios_config_gateway(char* value) { return get_addr(value, kOffGateway, "gate_way error"); }
int set_bios_config_gateway(const char* value) { return set_addr(value, kOffGateway, "gate_way error"); }

int nvram_get_config(const char* name, char* value) {
  // Null pointers are refused before the name lookup.
  if (!name || !value) {
    TRACE_ERR("pName[0x%x] or pValue[0x%x] is NULL\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(name)),
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(value)));
    return -1;
  }
  const nvram_key* k = find_key(name);
  // An unknown name has already been traced by `find_key` and returns -1.
  return k ? k->get(value) : -1;
}

int nvram_set_config(const char* name, const char* value) {
  if (!name || !value) {
    TRACE_ERR("pName[0x%x] or pValue[0x%x] is NULL\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(name)),
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(value)));
    return -1;
  }
  const nvram_key* k = find_key(name);
  return k ? k->set(value) : -1;
}
