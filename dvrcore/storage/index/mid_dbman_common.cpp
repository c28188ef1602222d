// Byte forms of the record index and the helpers both builds of the index
// share (see mid_dbman_common.h).
#include "mid_dbman_common.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plat_endian.h"

void rec_index_encode_key(const rec_index_key& k, uint8_t out[REC_INDEX_KEY_SIZE]) {
  put_le32(out, k.sec);
  put_le32(out + 4, k.usec);
}

void rec_index_decode_key(const uint8_t in[REC_INDEX_KEY_SIZE], rec_index_key* k) {
  k->sec = get_le32(in);
  k->usec = get_le32(in + 4);
}

void rec_index_encode_record(const rec_index_record& r, uint8_t out[REC_INDEX_DATA_SIZE]) {
  put_le32(out, r.channel);
  put_le32(out + 4, r.accu_size);
  put_le32(out + 8, static_cast<uint32_t>(r.offset));
  put_le32(out + 12, static_cast<uint32_t>(r.offset >> 32));
}

void rec_index_decode_record(const uint8_t in[REC_INDEX_DATA_SIZE], rec_index_record* r) {
  r->channel = get_le32(in);
  r->accu_size = get_le32(in + 4);
  r->offset = static_cast<uint64_t>(get_le32(in + 8)) | static_cast<uint64_t>(get_le32(in + 12)) << 32;
}

int32_t rec_index_key_diff(const rec_index_key& a, const rec_index_key& b) {
  if (a.sec != b.sec) return static_cast<int32_t>(a.sec - b.sec);
  return static_cast<int32_t>(a.usec - b.usec);
}

bool rec_index_match(uint32_t mask, uint32_t channel) {
  const uint32_t ch = channel & 0xFF;
  return ch < 32 && (mask >> ch & 1u) != 0;
}

int rec_index_path(const char* prefix, uint32_t time, char* out, size_t size) {
  const int n =
      std::snprintf(out, size, "%.8s1/%d.%s", prefix, static_cast<int>(rec_index_hour_of(time)), rec_index_ext());
  return n < 0 || static_cast<size_t>(n) >= size ? -1 : 0;
}

int rec_index_open_path(const char* prefix, uint32_t time, char* out, size_t size) {
  if (time != 0) return rec_index_path(prefix, time, out, size);
  const int n = std::snprintf(out, size, "%s", prefix);
  return n < 0 || static_cast<size_t>(n) >= size ? -1 : 0;
}

uint32_t rec_index_hour_of_path(const char* path, uint32_t fallback) {
  const char* slash = std::strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(name, &end, 10);
  if (end == name || errno != 0 || v > 0xFFFFFFFFull) return rec_index_hour_of(fallback);
  return static_cast<uint32_t>(v);
}

int rec_index_backup_path(const char* path, char* out, size_t size) {
  const char* slash = std::strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  const char* dot = std::strrchr(name, '.');
  const size_t stem = dot ? static_cast<size_t>(dot - path) : std::strlen(path);
  const int n = std::snprintf(out, size, "%.*s.%s", static_cast<int>(stem), path, rec_index_ext());
  return n < 0 || static_cast<size_t>(n) >= size ? -1 : 0;
}

void rec_index_fill_dbkey(const rec_index_key& k, const rec_index_record& d, dbkey* out) {
  out->channel = d.channel;
  out->sec = k.sec;
  out->usec = k.usec;
  out->offset_lo = static_cast<uint32_t>(d.offset);
  out->offset_hi = static_cast<uint32_t>(d.offset >> 32);
}
