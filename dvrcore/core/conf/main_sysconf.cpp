/*
 * Holds the one live configuration record, hands out pointers to its sections, builds camera
 * bitmasks from the camera entries, and moves whole sections in and out under a single recursive
 * mutex. A working copy taken with sysconf_copy_out goes back through sysconf_copy_back, which
 * writes only when the bytes differ and reports whether it wrote. The stored form is handled one
 * 4-byte word at a time. stored_words builds, once, a map of the slots that hold bytes or texts.
 * sysconf_encode and sysconf_decode copy those slots as they stand and convert every other slot to
 * or from little-endian.
 */
#include "main_sysconf.h"

#include <cstdio>

#include "mid_util_trace.h"
#include "plat_endian.h"

namespace {

sysconf_record s_sysconf;

// A function-local static, so the mutex is built on first use, whatever order other files' static
// objects are initialised in.
std::recursive_mutex& conf_lock() {
  static std::recursive_mutex m;
  return m;
}

bool inside_live_record(const void* p, size_t n) {
  const uint8_t* base = reinterpret_cast<const uint8_t*>(&s_sysconf);
  const uint8_t* q = static_cast<const uint8_t*>(p);
  // True when [p, p+n) lies wholly inside s_sysconf. The check tests n <= size before comparing
  // offset <= size - n, so nothing can wrap. For example, n = 16 passes at offset 15484 and fails
  // at 15488.
  return q >= base && n <= sizeof(s_sysconf) && static_cast<size_t>(q - base) <= sizeof(s_sysconf) - n;
}

// Word slots of the stored record that hold bytes or texts rather than a
// 32-bit number.  Every such area starts on a word boundary and spans whole
// words; everything else is a little-endian word.
struct byte_area {
  // Byte offset from the start of the record and length in bytes. mark turns these into word
  // indices by dividing by 4.
  int offset, length;
};
constexpr byte_area kByteAreas[] = {
    {56, 64},       // passwords and the reserved bytes after them
    {156, 40},      // version text
    {200, 16},      // MAC address and reserved bytes
    {3784, 5616},   // both schedules with their holiday tables
    {9408, 20},     // remote passwords and reserved bytes
    {9492, 100},    // PPPoE user name and password
    {9632, 136},    // dynamic-DNS texts and the reserved byte
    {10180, 5128},  // reserved end of the live orders, then the preset names
};

struct word_map {
  // bytes[k] is true when word k (bytes 4k to 4k+3) is copied unchanged instead of being
  // converted.
  bool bytes[SYSCONF_SIZE / 4];
  word_map() : bytes() {
    auto mark = [this](int off, int len) {
      // Marks word indices from off/4 up to, but not including, (off+len)/4. For example, {56, 64}
      // marks words 14 to 29.
      for (int k = off / 4; k < (off + len) / 4; ++k) bytes[k] = true;
    };
    for (const byte_area& a : kByteAreas) mark(a.offset, a.length);
    // The per-camera areas are marked here with their strides. Titles sit at 268 + 28*i, the size
    // of camera_cam. Motion areas sit at 2056 + 4 + 96*i, the size of motion_cam with area at
    // offset 4. Camera 0's title covers words 67 to 70.
    for (int i = 0; i < CONF_CAMS; ++i) {
      mark(268 + 28 * i, CONF_TITLE_LEN);     // camera titles
      mark(2060 + 96 * i, CONF_MOTION_AREA);  // motion areas
    }
  }
};
// Keeps the record a whole number of words, so the encode and decode loops reach every byte.
static_assert(SYSCONF_SIZE % 4 == 0, "whole words");

// Built once, on the first encode or decode.
const word_map& stored_words() {
  static const word_map m;
  return m;
}

}  // namespace

// Plain addresses into the static record, with no locking. A caller holding one sees later changes
// in place.
sysconf_record* getconf_ptr() { return &s_sysconf; }
system_conf* getconf_system_ptr() { return &s_sysconf.m_system; }
camera_conf* getconf_camera_ptr() { return &s_sysconf.m_camera; }
monitoring_conf* getconf_monitoring_ptr() { return &s_sysconf.m_monitoring; }
record_conf* getconf_record_ptr() { return &s_sysconf.m_record; }
event_conf* getconf_event_ptr() { return &s_sysconf.m_event; }
schedule_conf* getconf_schedule_ptr() { return &s_sysconf.m_schedule; }
alarmout_sched_conf* getconf_alarmout_sched_ptr() { return &s_sysconf.m_alarmout_sched; }
network_conf* getconf_network_ptr() { return &s_sysconf.m_network; }
live_order_conf* getconf_live_order_ptr() { return &s_sysconf.m_live_order; }
preset_name_conf* getconf_preset_ptr() { return &s_sysconf.m_preset_name; }
ptz_flag_conf* getconf_ptz_flag_ptr() { return &s_sysconf.m_ptz_flag; }
int get_video_standard() { return s_sysconf.m_system.video_std; }

// Bit i comes from camera i. For example, video codes {1, 0, 3} give 0b101 = 5.
uint32_t get_video_on_mask() {
  uint32_t mask = 0;
  for (int i = 0; i < CONF_CAMS; ++i)
    if (s_sysconf.m_camera.m_camera_config.cams[i].video != 0) mask |= 1u << i;
  return mask;
}

// With video codes {1, 2, 0, 1}, any != 0 counts 3 and any == 0 counts 2.
int count_video_on_cams(int any) {
  int n = 0;
  for (int i = 0; i < CONF_CAMS; ++i) {
    int32_t v = s_sysconf.m_camera.m_camera_config.cams[i].video;
    if (any ? v != 0 : v == 1) ++n;
  }
  return n;
}

// A camera's audio counts only when its video is also non-zero.
uint32_t get_audio_on_mask() {
  uint32_t mask = 0;
  for (int i = 0; i < CONF_CAMS; ++i) {
    const camera_cam& c = s_sysconf.m_camera.m_camera_config.cams[i];
    if (c.video != 0 && c.audio != 0) mask |= 1u << i;
  }
  return mask;
}

std::recursive_mutex& sysconf_mutex() { return conf_lock(); }

void sysconf_copy_out(void* work, const void* section, size_t n) {
  DVR_ASSERT(inside_live_record(section, n));
  std::lock_guard<std::recursive_mutex> g(conf_lock());
  std::memcpy(work, section, n);
}

int sysconf_copy_back(void* section, const void* work, size_t n) {
  DVR_ASSERT(inside_live_record(section, n));
  std::lock_guard<std::recursive_mutex> g(conf_lock());
  // Comparing first means an unchanged section returns 0 and is not rewritten. Holding the lock
  // makes the compare and the copy one step as seen by sysconf_snapshot.
  if (std::memcmp(section, work, n) == 0) return 0;
  std::memcpy(section, work, n);
  return 1;
}

void sysconf_snapshot(sysconf_record* out) {
  std::lock_guard<std::recursive_mutex> g(conf_lock());
  // Uses the same lock as copy-backs, so the copy never catches a section halfway through a
  // write-back.
  std::memcpy(out, &s_sysconf, sizeof s_sysconf);
}

// Copies at most width - 1 characters and zero-fills the rest. A null text gives an all-zero
// field. For example, width 9 with "ab\ncd" gives "ab cd" followed by four zeros.
void conf_set_text(char* field, size_t width, const char* text) {
  if (!field || width == 0) return;
  size_t i = 0;
  if (text)
    for (; i + 1 < width && text[i]; ++i) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      field[i] = (c < 0x20 || c == 0x7F) ? ' ' : static_cast<char>(c);
    }
  std::memset(field + i, 0, width - i);
}

bool pppoe_account_valid(const char* text) {
  if (!text || !*text) return false;
  for (const char* p = text; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    // Any byte at or below the blank, or at 0x7F and above (which includes every non-ASCII byte),
    // rejects the whole text.
    if (c <= ' ' || c >= 0x7F || c == '"' || c == '\'' || c == '#' || c == '\\') return false;
  }
  return true;
}

void sysconf_encode(const sysconf_record& rec, uint8_t out[SYSCONF_SIZE]) {
  const uint8_t* in = reinterpret_cast<const uint8_t*>(&rec);
  const word_map& m = stored_words();
  for (int k = 0; k < SYSCONF_SIZE / 4; ++k) {
    if (m.bytes[k]) {
      std::memcpy(out + 4 * k, in + 4 * k, 4);
      continue;
    }
    uint32_t w;
    std::memcpy(&w, in + 4 * k, 4);
    // Slots not marked as bytes are written little-endian through put_le32. The marked slots above
    // keep their bytes unchanged.
    put_le32(out + 4 * k, w);
  }
}

void sysconf_decode(const uint8_t in[SYSCONF_SIZE], sysconf_record* rec) {
  uint8_t* out = reinterpret_cast<uint8_t*>(rec);
  const word_map& m = stored_words();
  for (int k = 0; k < SYSCONF_SIZE / 4; ++k) {
    if (m.bytes[k]) {
      std::memcpy(out + 4 * k, in + 4 * k, 4);
      continue;
    }
    // The inverse of sysconf_encode: marked slots are copied unchanged, and the other words are
    // read little-endian into native order.
    const uint32_t w = get_le32(in + 4 * k);
    std::memcpy(out + 4 * k, &w, 4);
  }
}
