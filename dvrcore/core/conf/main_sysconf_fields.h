// One description of the configuration record's fields, shared by the
// factory defaults, the range check and the text form (dvr_conf.txt).
//
// A row describes one field of the record, possibly repeated: `count`
// elements `stride` bytes apart (cameras, inputs, pages), each holding `subs`
// entries `sub_stride` bytes apart (the four bytes of an address, the tiles of
// a page, the presets of a camera).  Rows are listed in text-form order.
// Consecutive rows with the same `block` are walked together element by
// element (VIDEO_00, AUDIO_00, AUTOSEQ_00, CAM_TITLE_00, VIDEO_01, ...); rows
// without a key are not in the text form (binary-only fields that still have
// a default or a range).
//
// The range check walks the rows that have a message, grouped by `check`
// (rows with the same number are checked together per element) in
// ascending `check` order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "main_sysconf.h"

enum conf_kind : uint8_t {
  CONF_NUM,   // 32-bit word
  CONF_TEXT,  // zero-terminated text of `width` bytes
  CONF_BYTE,  // unsigned byte (schedule cells)
};

// Exceptions to a row's plain default / range / reset.
enum conf_flag : uint16_t {
  CF_NONE = 0,
  CF_ADDRESS = 1 << 0,          // four words checked as one address; def is packed a.b.c.d
  CF_DEF_INDEX = 1 << 1,        // default is the linear index (element * subs + sub), 255 from 16 on
  CF_DEF_BIT = 1 << 2,          // default is 1 << element
  CF_DEF_TITLE = 1 << 3,        // default text "CAM %02d" of element + 1
  CF_LANG = 1 << 4,             // default and reset 5 when /root/china_ver exists, else 0
  CF_AUDIO_RESET = 1 << 5,      // reset 1 for cameras 0 to 3, else 0
  CF_CAMERA_OR_EMPTY = 1 << 6,  // valid 0 to 15 or 255; reset to the default
  CF_FACTORY = 1 << 7,          // default comes from the factory settings (fac_* below)
};

// Which factory setting a CF_FACTORY row takes.
enum conf_factory_item : uint8_t {
  FAC_NONE,
  FAC_ADMIN_PASSWD,
  FAC_USER_PASSWD,
  FAC_NET_ADMIN_PASSWD,
  FAC_NET_USER_PASSWD,
  FAC_ADSL_ID,
  FAC_ADSL_PASSWD,
  FAC_DNS,
};

struct conf_field {
  uint8_t block;       // text-form walk unit (see above)
  const char* key;     // key format, or null when not in the text form
  uint8_t key_first;   // number added to the element index in the key
  uint16_t offset;     // byte offset of element 0, entry 0
  uint16_t count;      // elements
  uint16_t stride;     // bytes between elements
  uint8_t subs;        // entries per element
  uint8_t sub_stride;  // bytes between entries
  conf_kind kind;
  uint8_t width;  // bytes of a text (CONF_TEXT)
  int32_t def;    // factory default (words, bytes), see the flags
  uint16_t flags;
  conf_factory_item fac;
  uint8_t check;    // range-check order; 0 = not checked
  int32_t lo, hi;   // valid range (inclusive)
  const char* msg;  // range-check line, "%d" takes the bad value
};

// The rows, in text-form order.
const conf_field* conf_fields(size_t* count);

// Address of entry (element, sub) of a row inside a record.
inline uint8_t* conf_field_ptr(sysconf_record* rec, const conf_field& f, int element, int sub) {
  return reinterpret_cast<uint8_t*>(rec) + f.offset + f.stride * element + f.sub_stride * sub;
}
inline const uint8_t* conf_field_ptr(const sysconf_record* rec, const conf_field& f, int element, int sub) {
  return reinterpret_cast<const uint8_t*>(rec) + f.offset + f.stride * element + f.sub_stride * sub;
}
int32_t conf_get_word(const sysconf_record* rec, const conf_field& f, int element, int sub);
void conf_put_word(sysconf_record* rec, const conf_field& f, int element, int sub, int32_t v);

// The text key of entry (element, sub) of a row into `out`.
void conf_field_key(const conf_field& f, int element, int sub, char* out, size_t n);

// The factory default of entry (element, sub) of a word or byte row.
int32_t conf_field_default(const conf_field& f, int element, int sub);

// Number of lines of the text form (with or without the network block).
int conf_text_line_count(int skip_network);

// The network settings (m_network) form their own block of the text form,
// left out of exports that skip the network.
inline bool conf_field_is_network(const conf_field& f) {
  return f.offset >= offsetof(sysconf_record, m_network) && f.offset < offsetof(sysconf_record, m_live_order);
}
