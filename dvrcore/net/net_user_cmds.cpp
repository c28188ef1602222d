/*
 * Carries out the logged-in commands of the user channel: it issues the session's authority token
 * and device description, starts or pauses playback searches, answers recording searches, and
 * tears a session down. Text bodies are cut into short lines and matched by prefix. Search answers
 * go out as GETPARAMETER_OK, either as text or as runs of 8-byte BINARY period records split
 * across messages. Every send goes through send_answer, so a failed send marks the session broken,
 * and later steps can check that flag. The playback operations and the period reader sit in
 * atomics that the test hooks at the end can replace.
 */
#include "net_user_cmds.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "log_sys.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "mid_fman_eve_files.h"
#include "mid_fman_eve_list.h"
#include "mid_fman_search.h"
#include "mid_util_channels.h"
#include "mid_util_string.h"
#include "mid_util_trace.h"
#include "net_connect.h"
#include "net_rtsp.h"
#include "net_search_api.h"
#include "net_user.h"
#include "net_user_cmds_testing.h"
#include "plat_clock.h"
#include "plat_endian.h"
#include "plat_fs.h"
#include "plat_random.h"

namespace {
// Lines of the request bodies: each is handled in a slot of 128 bytes, so a
// longer one is malformed.
constexpr size_t kLineMax = 127;
// At most this many lines of a play-search body are read; any further lines are ignored.
constexpr size_t kPlaySearchLines = 7;
constexpr size_t kGetParameterLines = 5;
// Bits 0 to 15 set, which selects every channel for the month and day searches.
constexpr uint32_t kAllChannels = 0xFFFF;
// The day search spans from local midnight to this many seconds later.
constexpr int32_t kDaySeconds = 86400;
// The BINARY body ends once this many bytes or fewer are left below the
// message limit.
constexpr size_t kBinaryLimit = 15360;
// Records are written at `used`, which counts the 44-byte header too. A message is flushed once
// 15360 - used is 7 or less, that is, once used reaches 15353.
constexpr size_t kBinaryRoomMin = 7;
// Year and month used by the month search when its value leaves them out.
constexpr int kDefaultYear = 2000;
constexpr int kDefaultMonth = 1;
// Marker of the customer variant whose clients use the Q9 dynamic DNS.
constexpr const char* kQ9Marker = "/root/support_q9";
// Sent as the protocol_version line of the description.
constexpr const char* kProtocolVersion = "V1.0";

const user_search_ops kRtspSearchOps = {play_search_streams, pause_search_streams};
// Loaded on each command, so the test hook can swap it while commands run; the default is the RTSP
// play and pause pair.
std::atomic<const user_search_ops*> s_search_ops{&kRtspSearchOps};
std::atomic<user_period_reader> s_period_reader{read_eve_periods};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns 0 only when the whole message went out. On failure nothing more may be sent on this
// connection, and the broken flag lets later steps and the sweep see that.
int send_answer(user_session* s, const uint8_t* msg, size_t n) {
  if (user_send(s, msg, n) >= 0) return 0;
  s->broken = true;  // closed by the sweep after this pass
  return -1;
}

// Every text answer here is a GETPARAMETER_OK. The buffer has room for the header, the text and
// its counted NUL.
int send_text_answer(user_session* s, const std::string& text) {
  std::vector<uint8_t> msg(NET_MSG_HEADER_SIZE + text.size() + 1);
  const size_t n = net_msg_build_text(msg.data(), "GETPARAMETER_OK", "TEXT", text.c_str());
  return send_answer(s, msg.data(), n);
}

// The body's lines (split at CR and LF, empty ones vanish), at most `max`;
// a line too long for its slot is kept empty (malformed: passed over).
std::vector<std::string> request_lines(const char* body, size_t len, size_t max) {
  std::vector<std::string> lines;
  size_t i = 0;
  // Reading stops at `len`, at the first NUL or at `max` lines. An emptied over-long line still
  // counts toward `max`.
  while (i < len && body[i] != '\0' && lines.size() < max) {
    if (body[i] == '\r' || body[i] == '\n') {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < len && body[end] != '\0' && body[end] != '\r' && body[end] != '\n') ++end;
    // A line of 128 characters or more becomes an empty string. It keeps its place in the count
    // but matches no prefix.
    lines.push_back(end - i > kLineMax ? std::string() : std::string(body + i, end - i));
    i = end;
  }
  return lines;
}

bool has_prefix(const std::string& line, const char* prefix) {
  // compare clamps to the line's length, so a line shorter than the prefix never matches.
  return line.compare(0, std::strlen(prefix), prefix) == 0;
}

// Splits at any of `seps`; empty pieces vanish.
std::vector<std::string> split(const std::string& text, const char* seps) {
  // Example: ",,a,b," split at "," gives "a" and "b".
  std::vector<std::string> parts;
  std::string cur;
  for (char c : text) {
    if (std::strchr(seps, c) != nullptr) {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

// A part "<label><digits>": the number after `skip` characters; false when
// the rest is not 1 to 4 digits.
bool labelled_number(const std::string& part, size_t skip, int* out) {
  // The label itself is not checked, only skipped. "year_2024" with skip 5 gives 2024, and "year_"
  // alone fails. Four digits at most keep the value below 10000.
  if (part.size() <= skip || part.size() - skip > 4) return false;
  int v = 0;
  for (size_t i = skip; i < part.size(); ++i) {
    if (!is_digit(part[i])) return false;
    v = v * 10 + (part[i] - '0');
  }
  *out = v;
  return true;
}

// The local time of a calendar date and time (summer time as the zone says),
// or -1 when it is not one (or lies before 1970 or after 2037).
int64_t local_time_of(int y, int mo, int d, int h, int mi, int s) {
  // Checked before mktime, which would otherwise roll 30 February over into March. The upper bound
  // keeps results within int32.
  if (y < 1970 || y > 2037 || mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, mo) || h < 0 || h > 23 || mi < 0 ||
      mi > 59 || s < 0 || s > 59)
    return -1;
  struct tm tm = {};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // A value of -1 lets mktime decide whether summer time applies.
  tm.tm_isdst = -1;
  const time_t t = std::mktime(&tm);
  // Callers cast the result to int32_t, so anything above INT32_MAX is refused; so are the epoch
  // itself and failures.
  if (t == static_cast<time_t>(-1) || t <= 0 || t > INT32_MAX) return -1;
  return static_cast<int64_t>(t);
}

// Channel mask of the '1' characters among the first 16.
uint32_t channel_mask(const std::string& chars) {
  // Example: "0110" gives 0x6. Characters past DVR_CHANNELS are ignored, and any character other
  // than '1' leaves its bit clear.
  uint32_t mask = 0;
  for (size_t i = 0; i < chars.size() && i < DVR_CHANNELS; ++i)
    if (chars[i] == '1') mask |= 1u << i;
  return mask;
}

// The day map of `mask` for the month that begins at `start`; all '0' when
// the search cannot answer (no recording disk yet).
std::string day_map(uint32_t mask, int64_t start) {
  search_query q = {mask, 0, static_cast<uint32_t>(start)};
  char map[RECORD_DAY_MAP + 1];
  std::memset(map, '0', RECORD_DAY_MAP);
  map[RECORD_DAY_MAP] = '\0';
  // If the calendar call fails, whatever it wrote is overwritten with '0' again.
  if (get_record_calendar(&q, map) != 0) std::memset(map, '0', RECORD_DAY_MAP);
  map[RECORD_DAY_MAP] = '\0';
  return map;
}

bool is_admin(const user_session* s) { return user_level(s) == NET_ID_ADMIN; }
// Only the first four characters are compared, so any content type beginning with "TEXT" passes; a
// null one fails.
bool is_text(const char* content_type) { return content_type && std::strncmp(content_type, "TEXT", 4) == 0; }

// "play_time:" YYYYMMDD?hhmmss: a local time, or -1.
int64_t play_time_of(const std::string& v) {
  // Position 8 may be any non-digit separator. Example: "20240517T083000" gives 2024-05-17
  // 08:30:00 local time.
  if (v.size() < 15 || is_digit(v[8])) return -1;
  for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14})
    if (!is_digit(v[static_cast<size_t>(i)])) return -1;
  auto num = [&](size_t at, size_t n) { return std::stoi(v.substr(at, n)); };
  return local_time_of(num(0, 4), num(4, 2), num(6, 2), num(9, 2), num(11, 2), num(13, 2));
}

// "bandwidth:" digits: the number (at most 2^31 - 1), or -1 when malformed.
int64_t bandwidth_of(const std::string& v) {
  // Eighteen digits cannot overflow int64_t. Larger values are clamped, so "9999999999" gives
  // INT32_MAX.
  if (v.empty() || v.size() > 18) return -1;
  int64_t n = 0;
  for (char c : v) {
    if (!is_digit(c)) return -1;
    n = n * 10 + (c - '0');
  }
  return n > INT32_MAX ? INT32_MAX : n;
}

// The value is masked to `width` bits before shifting, so an oversized field is truncated, not
// spilled. Example: bits(13, 27, 5) is 13 << 27.
uint32_t bits(uint32_t value, int at, int width) { return (value & ((1u << width) - 1)) << at; }

// Each code fits the record's 4-bit mode field.
int record_mode_code(uint32_t letter) {
  switch (letter) {
    case 'N':
      return 1;
    case 'S':
      return 2;
    case 'A':
      return 3;
    case 'M':
      return 4;
    case 'V':
      return 5;
    default:
      return 6;
  }
}
}  // namespace

// ---- dates and times ------------------------------------------------------------------

int parse_date(const char* text, int* year, int* month, int* day) {
  // Outputs are zeroed first, so a failed parse leaves zeros. The digit count follows which
  // outputs are given: 8 with a day, 6 with only a month, otherwise 4. Example: "202405" without a
  // day gives 2024 and 5.
  if (year) *year = 0;
  if (month) *month = 0;
  if (day) *day = 0;
  if (!text || !year) return -1;
  const int digits = day ? 8 : (month ? 6 : 4);
  for (int i = 0; i < digits; ++i) {
    const char c = text[i];
    if (!is_digit(c)) {
      // A NUL before the last digit also lands here, so short text fails without reading past its
      // end.
      std::fprintf(stderr, "%s,%d:invalid token[%d]:0x%X\n", __func__, __LINE__, i,
                   static_cast<unsigned>(static_cast<unsigned char>(c)));
      return -1;
    }
    // Positions 0-3 the year, 4-5 the month, 6-7 the day.
    int* o = i < 4 ? year : (i < 6 ? month : day);
    *o = *o * 10 + (c - '0');
  }
  return 0;
}

// Reads hhmmss with no range checks; local_time_of rejects out-of-range values. Example: "083000"
// gives 8, 30 and 0.
int parse_time(const char* text, int* hour, int* minute, int* second) {
  if (hour) *hour = 0;
  if (minute) *minute = 0;
  if (second) *second = 0;
  if (!text || !hour || !minute || !second) return -1;
  int* const out[] = {hour, minute, second};
  for (int i = 0; i < 6; ++i) {
    const char c = text[i];
    if (!is_digit(c)) {
      std::fprintf(stderr, "%s,%d:invalid token[%d]:0x%X\n", __func__, __LINE__, i,
                   static_cast<unsigned>(static_cast<unsigned char>(c)));
      return -1;
    }
    int* o = out[i / 2];
    *o = *o * 10 + (c - '0');
  }
  return 0;
}

// ---- records --------------------------------------------------------------------------

void make_search_period_record(uint32_t channel, uint32_t mode_letter, int32_t start, int32_t end,
                               uint8_t out[SEARCH_PERIOD_RECORD_SIZE]) {
  const time_t st = static_cast<time_t>(start), et = static_cast<time_t>(end);
  struct tm s = {}, e = {};
  // The broken-down fields are the UTC view of the two values.
  gmtime_r(&st, &s);
  gmtime_r(&et, &e);
  // Only the end's time of day is stored, so an end at exactly 00:00:00 is shown as the last
  // second of the start's day.
  if (e.tm_hour == 0 && e.tm_min == 0 && e.tm_sec == 0) {
    e.tm_hour = 23;  // midnight ends the start's day
    e.tm_min = 59;
    e.tm_sec = 59;
  }
  // Word 0 holds the channel in bits 0-4, the mode code in 5-8, tm_year (years since 1900, e.g.
  // 124) in 9-17, month 1-12 in 18-21, day in 22-26 and hour in 27-31. Word 1 holds the start
  // minute and second, then the end hour, minute and second.
  const uint32_t w0 = bits(channel, 0, 5) | bits(static_cast<uint32_t>(record_mode_code(mode_letter)), 5, 4) |
                      bits(static_cast<uint32_t>(s.tm_year), 9, 9) | bits(static_cast<uint32_t>(s.tm_mon + 1), 18, 4) |
                      bits(static_cast<uint32_t>(s.tm_mday), 22, 5) | bits(static_cast<uint32_t>(s.tm_hour), 27, 5);
  const uint32_t w1 = bits(static_cast<uint32_t>(s.tm_min), 0, 6) | bits(static_cast<uint32_t>(s.tm_sec), 6, 6) |
                      bits(static_cast<uint32_t>(e.tm_hour), 12, 5) | bits(static_cast<uint32_t>(e.tm_min), 17, 6) |
                      bits(static_cast<uint32_t>(e.tm_sec), 23, 6);
  put_le32(out, w0);
  put_le32(out + 4, w1);
}

// Full messages go out with param 1, 2, 3 and so on, and the last one with param 0. That last
// message is sent even when it holds no records. Returns -1 at the first failed send, and any
// remaining channels are skipped.
int send_search_info(user_session* s, uint32_t mask, int32_t start, int32_t end) {
  std::vector<uint8_t> msg(NET_MSG_BUF_SIZE);
  size_t used = NET_MSG_HEADER_SIZE;
  uint8_t continuation = 1;
  auto flush = [&](uint8_t param) {
    // The header is rebuilt over the first 44 bytes. Its total is then patched to `used`, so it
    // covers the records already placed after it.
    net_msg_build(msg.data(), "GETPARAMETER_OK", "BINARY", nullptr, 0, param);
    put_le32(msg.data() + 4, static_cast<uint32_t>(used));
    const int rc = send_answer(s, msg.data(), used);
    used = NET_MSG_HEADER_SIZE;
    return rc;
  };
  for (int ch = 0; ch < DVR_CHANNELS; ++ch) {
    if (!(mask & (1u << ch))) continue;
    eve_period* list = nullptr;
    if (s_period_reader.load()(static_cast<uint32_t>(ch), start, end, &list) != 0 || !list) {
      free_period_list(list);
      continue;  // a channel whose lists cannot be read gives nothing
    }
    int32_t earliest = list->start, latest = list->end;
    for (const eve_period* p = list; p; p = p->next) {
      // Checked before each record is written, so a record is never cut across two messages.
      if (kBinaryLimit - used <= kBinaryRoomMin) {
        if (flush(continuation++) != 0) {
          free_period_list(list);
          return -1;
        }
      }
      make_search_period_record(p->channel, p->mode, p->start, p->end, msg.data() + used);
      used += SEARCH_PERIOD_RECORD_SIZE;
      if (p->start < earliest) earliest = p->start;
      if (p->end > latest) latest = p->end;
    }
    // Receives the span from the earliest start to the latest end among this channel's periods.
    set_record_period_of_day(ch, earliest, latest);
    free_period_list(list);
  }
  // Param 0 marks the last message of the answer.
  return flush(0);
}

// ---- the searches ---------------------------------------------------------------------

int getparam_search_month(user_session* s, const char* value) {
  // Example: "year_2024,month_5" answers "search_month_param:year_2024,month_05\r\nday:" plus the
  // map. A malformed part gives -1 with no answer.
  const std::vector<std::string> parts = split(value ? value : "", ",");
  int year = kDefaultYear, month = kDefaultMonth;
  if (parts.size() > 0 && !labelled_number(parts[0], 5, &year)) return -1;
  if (parts.size() > 1 && !labelled_number(parts[1], 6, &month)) return -1;
  const int64_t start = local_time_of(year, month, 1, 0, 0, 0);
  if (start < 0) return -1;
  char head[96];
  std::snprintf(head, sizeof head, "search_month_param:year_%02d,month_%02d\r\nday:", year, month);
  return send_text_answer(s, head + day_map(kAllChannels, start) + "\r\n");
}

int getparam_search_calendar(user_session* s, const char* value) {
  const std::vector<std::string> parts = split(value ? value : "", ",");
  // Expected form: "channel=" plus up to 16 flags, then "time=" plus YYYYMM. The labels are
  // skipped by length and not checked. The flags are echoed as given.
  if (parts.size() < 2 || parts[0].size() <= 8 || parts[1].size() <= 5) return -1;
  const std::string channels = parts[0].substr(8, DVR_CHANNELS);
  const std::string when = parts[1].substr(5, 6);
  int year = 0, month = 0;
  if (parse_date(when.c_str(), &year, &month, nullptr) != 0) return -1;
  const int64_t start = local_time_of(year, month, 1, 0, 0, 0);
  if (start < 0) return -1;
  return send_text_answer(s, "search_calendar_param:channel=" + channels + ",time=" + when +
                                 "\r\nday:" + day_map(channel_mask(channels), start) + "\r\n");
}

int getparam_search_day(user_session* s, const char* value) {
  const std::vector<std::string> parts = split(value ? value : "", ",");
  // Example: "year_2024,month_5,day_17" searches the local day that begins at 2024-05-17 00:00.
  int year = 0, month = 0, day = 0;
  if (parts.size() < 3 || !labelled_number(parts[0], 5, &year) || !labelled_number(parts[1], 6, &month) ||
      !labelled_number(parts[2], 4, &day))
    return -1;
  const int64_t start = local_time_of(year, month, day, 0, 0, 0);
  if (start < 0) return -1;
  return send_search_info(s, kAllChannels, static_cast<int32_t>(start), static_cast<int32_t>(start + kDaySeconds));
}

int getparam_search_duration(user_session* s, const char* value) {
  // Example: "channel=1000000000000000,time=20240517T083000Z-20240517T090000Z" splits into five
  // parts: the flags, "time=20240517", "083000", "-20240517" (whose first character is skipped)
  // and "090000".
  const std::vector<std::string> parts = split(value ? value : "", " ,TZ\r\n");
  if (parts.size() < 5 || parts[0].size() < 8 || parts[1].size() < 5 || parts[3].size() < 1) return -1;
  const uint32_t mask = channel_mask(parts[0].substr(8));
  int y0, mo0, d0, h0, mi0, s0, y1, mo1, d1, h1, mi1, s1;
  if (parse_date(parts[1].c_str() + 5, &y0, &mo0, &d0) != 0 || parse_time(parts[2].c_str(), &h0, &mi0, &s0) != 0 ||
      parse_date(parts[3].c_str() + 1, &y1, &mo1, &d1) != 0 || parse_time(parts[4].c_str(), &h1, &mi1, &s1) != 0)
    return -1;
  const int64_t start = local_time_of(y0, mo0, d0, h0, mi0, s0);
  const int64_t end = local_time_of(y1, mo1, d1, h1, mi1, s1);
  if (start < 0 || end < 0) return -1;
  return send_search_info(s, mask, static_cast<int32_t>(start), static_cast<int32_t>(end));
}

// ---- commands -------------------------------------------------------------------------

int dvr_describe_ok(user_session* s, const char* content_type, const char* body, size_t len) {
  (void)content_type;
  (void)body;
  (void)len;
  // A negative value means no random number could be had.
  const int32_t r = plat_random_u31();
  if (r < 0) {
    TRACE_FL("no random number for the authority token\n");
    return -1;
  }
  const int level = user_level(s);
  // Example: r 12345, level 1, pool index 0 gives "0000012345-01-01". That is 16 characters, well
  // within the 32-byte field.
  std::snprintf(s->authority, sizeof s->authority, "%010d-%02d-%02d", r, level, s->index + 1);

  std::string version, model;
  uint8_t mac[6];
  int udp_port, multicast;
  int mip[4];
  {
    // The configuration is copied out under its mutex, so the text is built without holding it.
    // The version field may lack a NUL, hence strnlen.
    std::lock_guard<std::recursive_mutex> g(sysconf_mutex());
    const system_conf* sys = getconf_system_ptr();
    version.assign(sys->version, strnlen(sys->version, sizeof sys->version));
    std::memcpy(mac, sys->mac, sizeof mac);
    const net_trans_conf& t = getconf_network_ptr()->m_trans;
    udp_port = t.udp_port;
    multicast = t.multicast;
    for (int i = 0; i < 4; ++i) mip[i] = t.multicast_ip[i];
  }
  model = getstat_model_name();

  char line[128];
  std::string text = "encoder_number:" + std::to_string(CONF_CAMS) + "\r\nversion:" + version +
                     "\r\nauthority:" + s->authority + "\r\n";
  // With multicast, every session shares the 16 ports from udp_port. Otherwise each session gets
  // its own 16 ports past that range: udp_port 5000 and pool index 0 give 5016-5031.
  if (is_tcp_mode() == 0 && multicast != 0)
    std::snprintf(line, sizeof line, "multicast:ip=%d.%d.%d.%d,port=%d-%d\r\n", mip[0], mip[1], mip[2], mip[3],
                  udp_port, udp_port + 15);
  else
    std::snprintf(line, sizeof line, "unicast:port=%d-%d\r\n", udp_port + 16 * (s->index + 1),
                  udp_port + 16 * (s->index + 2) - 1);
  text += line;
  text += "time:" + std::to_string(static_cast<long long>(plat_time())) + "\r\n";
  text += user_channel_lines(level);
  text += std::string("ddns:") + (plat_exists(kQ9Marker) ? "q9" : "torvale") + "\r\n";
  std::snprintf(line, sizeof line, "mac:%02X-%02X-%02X-%02X-%02X-%02X\r\n", mac[0], mac[1], mac[2], mac[3], mac[4],
                mac[5]);
  text += line;
  text += "model_name:" + model + "\r\nprotocol_version:" + kProtocolVersion + "\r\n";

  std::vector<uint8_t> msg(NET_MSG_HEADER_SIZE + text.size() + 1);
  const size_t n = net_msg_build_text(msg.data(), "DESCRIBE_OK", "TEXT", text.c_str());
  // A failed send only marks the session broken; the login is still logged and pushed.
  send_answer(s, msg.data(), n);

  // Any level other than ADMIN is logged as a user login. The text is pushed to every other
  // logged-in session.
  const int code = level == NET_ID_ADMIN ? SYSLOG_LOGIN_ADMIN : SYSLOG_LOGIN_USER;
  write_syslog(code);
  char log_text[LOG_TEXT_SIZE] = {};
  if (get_syslog_text(code, log_text) == 0 && log_text[0] != '\0') send_systemlog_to_users(log_text, s);
  return 0;
}

int dvr_playsearch_ok(user_session* s, const char* content_type, const char* body, size_t len) {
  if (!is_text(content_type) || len < 1 || !is_admin(s)) return -1;
  int mode = 0;
  int64_t when = 0;
  bool have_time = false, have_channels = false;
  int64_t bandwidth = -1;
  std::string channels;
  // A later line overrides an earlier one, so whichever of play_mode and use_timeline:none comes
  // last decides the mode. Unknown lines are ignored.
  for (const std::string& l : request_lines(body, len, kPlaySearchLines)) {
    if (has_prefix(l, "play_mode:")) {
      mode = playsearch_mode(l.c_str() + std::strlen("play_mode:"));
    } else if (has_prefix(l, "use_timeline:none")) {
      mode = 7;
    } else if (has_prefix(l, "play_time:")) {
      when = play_time_of(l.substr(std::strlen("play_time:")));
      have_time = true;
    } else if (has_prefix(l, "play_channel:")) {
      channels = l.substr(std::strlen("play_channel:"));
      have_channels = true;
    } else if (has_prefix(l, "bandwidth:")) {
      const int64_t b = bandwidth_of(l.substr(std::strlen("bandwidth:")));
      if (b >= 0) bandwidth = b;
    }
  }
  // A malformed play_time yields -1 and is refused here.
  if (!have_time || when <= 0) return -1;
  if (!have_channels || channels.size() != DVR_CHANNELS) return -1;
  uint32_t mask = 0;
  int selected = 0;
  for (int i = 0; i < DVR_CHANNELS; ++i)
    if (channels[static_cast<size_t>(i)] == '1') {
      mask |= 1u << i;
      ++selected;
    }
  // Each stream gets its share; without a bandwidth line each keeps its own.
  if (bandwidth >= 0 && selected > 0) bandwidth /= selected;
  s_search_ops.load()->play(s, mask, mode, static_cast<long>(when), static_cast<int>(bandwidth));
  return 0;
}

int dvr_pausesearch_ok(user_session* s, const char* content_type, const char* body, size_t len) {
  (void)content_type;
  (void)body;
  (void)len;
  // Only an administrator may pause; any other session gets no answer.
  if (!is_admin(s)) return -1;
  s_search_ops.load()->pause(s);
  return 0;
}

int dvr_getparameter_ok(user_session* s, const char* content_type, const char* body, size_t len) {
  if (!is_text(content_type) || len < 1 || !is_admin(s)) return -1;
  struct search {
    const char* prefix;
    int (*handler)(user_session* s, const char* value);
  };
  static const search kSearches[] = {
      {"search_month_param:", getparam_search_month},
      {"search_day_param:", getparam_search_day},
      {"search_record_param:", getparam_search_duration},
      {"search_calendar_param:", getparam_search_calendar},
  };
  // Each of up to 5 lines runs the first search whose prefix it matches and sends its own answer,
  // so one request can draw several answers in line order. Handler failures and unmatched lines
  // are ignored.
  for (const std::string& l : request_lines(body, len, kGetParameterLines)) {
    if (s->broken) break;  // the connection failed: nothing more goes out
    for (const search& q : kSearches) {
      if (!has_prefix(l, q.prefix)) continue;
      q.handler(s, l.c_str() + std::strlen(q.prefix));
      break;
    }
  }
  return 0;
}

int dvr_teardown_ok(user_session* s, const char* content_type, const char* body, size_t len) {
  (void)content_type;
  (void)body;
  (void)len;
  uint8_t msg[NET_MSG_HEADER_SIZE];
  const size_t n = net_msg_build(msg, "TEARDOWN_OK", "TEXT", nullptr, 0);
  // The answer is sent before the close takes the socket away; the close happens whether or not it
  // was delivered.
  send_answer(s, msg, n);
  close_user_session(s);
  return 0;
}

// The first four characters pick the speed: "+1.0" gives 1, "-1.0" 2, "+2.0" 3, "-2.0" 4, "+0.0" 5
// and "-0.0" 6. Null or anything else gives 0.
int playsearch_mode(const char* four) {
  static const char* const kModes[] = {"+1.0", "-1.0", "+2.0", "-2.0", "+0.0", "-0.0"};
  if (!four) return 0;
  for (int i = 0; i < 6; ++i)
    if (std::strncmp(four, kModes[i], 4) == 0) return i + 1;
  return 0;
}

// ---- tests ---------------------------------------------------------------------------

void net_user_cmds_set_search_ops(const user_search_ops* ops) { s_search_ops = ops ? ops : &kRtspSearchOps; }

// A null reader restores read_eve_periods.
void net_user_cmds_set_period_reader(user_period_reader reader) {
  s_period_reader = reader ? reader : read_eve_periods;
}
