#include "main_sysconf_range.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "main_sysconf_fields.h"

namespace {

constexpr size_t kBandwidthOffset =
    offsetof(sysconf_record, m_network) + offsetof(network_conf, m_mode) + offsetof(net_mode_conf, bandwidth);

bool in_range(const conf_field& f, int32_t v) {
  if ((f.flags & CF_CAMERA_OR_EMPTY) && v == LIVE_EMPTY_TILE) return true;
  return v >= f.lo && v <= f.hi;
}

int32_t reset_value(const conf_field& f, int element, int sub) {
  if (f.flags & CF_AUDIO_RESET) return element < 4 ? 1 : 0;
  return conf_field_default(f, element, sub);
}

void report(const conf_field& f, int32_t v) {
  std::fprintf(stderr, f.msg, v);
  std::fputc('\n', stderr);
}

// One element of one row: an address is checked word by word and reset whole
// at its first bad word; any other entry on its own.
void check_entry(sysconf_record* rec, const conf_field& f, int e) {
  if (f.flags & CF_ADDRESS) {
    for (int s = 0; s < f.subs; ++s) {
      int32_t v = conf_get_word(rec, f, e, s);
      if (in_range(f, v)) continue;
      report(f, v);
      for (int k = 0; k < f.subs; ++k) conf_put_word(rec, f, e, k, reset_value(f, e, k));
      return;
    }
    return;
  }
  for (int s = 0; s < f.subs; ++s) {
    int32_t v = conf_get_word(rec, f, e, s);
    if (in_range(f, v)) continue;
    report(f, v);
    conf_put_word(rec, f, e, s, reset_value(f, e, s));
  }
}

}  // namespace

int check_sysconf_range(sysconf_record* rec) {
  std::lock_guard<std::recursive_mutex> g(sysconf_mutex());
  size_t n = 0;
  const conf_field* rows = conf_fields(&n);

  // Checks in their order; rows sharing a number are checked together,
  // element by element.
  uint8_t last = 0;
  for (;;) {
    uint8_t next = 0;
    for (size_t r = 0; r < n; ++r)
      if (rows[r].check > last && (next == 0 || rows[r].check < next)) next = rows[r].check;
    if (next == 0) break;
    last = next;
    std::vector<const conf_field*> unit;
    for (size_t r = 0; r < n; ++r)
      if (rows[r].check == next) unit.push_back(&rows[r]);

    int32_t bandwidth_read = rec->m_network.m_mode.bandwidth;
    for (int e = 0; e < unit.front()->count; ++e)
      for (const conf_field* f : unit) check_entry(rec, *f, e);

    // In ADSL mode a bandwidth read as 4 or less becomes 8, after the
    // bandwidth's own check.
    if (unit.front()->offset == kBandwidthOffset && rec->m_network.m_mode.mode == 2 && bandwidth_read <= 4)
      rec->m_network.m_mode.bandwidth = 8;
  }

  // Every text ends inside its field, whatever the file held.
  for (size_t r = 0; r < n; ++r) {
    const conf_field& f = rows[r];
    if (f.kind != CONF_TEXT) continue;
    for (int e = 0; e < f.count; ++e)
      for (int s = 0; s < f.subs; ++s) conf_field_ptr(rec, f, e, s)[f.width - 1] = 0;
  }
  return 1;
}
