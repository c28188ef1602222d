// The requests of the RTSP control server (net_rtsp.h): parsing, answers,
// SDP, transports, PTZ parameters and the remote playback hooks.
//
// Every walk through a request stays inside the bytes received: lines end at
// CR, LF or the end of the text, and a Content-Length never reaches past it.
#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "main_sysconf.h"
#include "main_sysconf_file.h"
#include "main_sysstat.h"
#include "net_connect.h"
#include "net_rtp.h"
#include "net_rtsp.h"
#include "net_search_api.h"
#include "net_user.h"
#include "plat_clock.h"

namespace {

// Each of method, URL and version is copied into a buffer of this size, so a longer token is cut
// to 255 bytes.
constexpr int TOKEN_SIZE = 256;
// Room for the headers of an answer plus a body of RTSP_ANSWER_BODY bytes; answer::add never lets
// its text reach past ANSWER_SIZE - 1 bytes.
constexpr int ANSWER_SIZE = RTSP_RECV_SIZE + RTSP_ANSWER_BODY;
// read_number stops adding digits once the value reaches this, so "12345678901" gives 1234567890
// and its last digit is dropped, and a long never overflows.
constexpr long NUMBER_LIMIT = 1000000000L;
// Bandwidth asked in kbit/s: kept below what bits per second can hold.
constexpr int BANDWIDTH_LIMIT = 2000000;

// ---- text walking --------------------------------------------------------------------

struct cursor {
  // Next byte to read; the walk is over when p reaches end.
  const char* p;
  const char* end;
};

// A half-open range [b, e) into the received text; it is not NUL-terminated, so size() bounds
// every read of it.
struct span {
  const char* b;
  const char* e;
  int size() const { return static_cast<int>(e - b); }
  bool empty() const { return b == e; }
};

// The next line (without its end); false at the end of the text.
bool next_line(cursor* c, span* line) {
  // An empty remainder gives no line at all, while a blank line inside the text gives an empty
  // span, and that span ends a header block.
  if (c->p >= c->end) return false;
  const char* q = c->p;
  while (q < c->end && *q != '\r' && *q != '\n') ++q;
  *line = {c->p, q};
  // CR, LF or CRLF each end a line: "A\r\nB" gives "A" then "B", and "A\rB" gives the same two
  // lines.
  if (q < c->end && *q == '\r') ++q;
  if (q < c->end && *q == '\n') ++q;
  c->p = q;
  return true;
}

// The size check comes before memcmp, so a line shorter than `word` is never read past its end.
bool begins(span s, const char* word) {
  const size_t n = std::strlen(word);
  return static_cast<size_t>(s.size()) >= n && std::memcmp(s.b, word, n) == 0;
}

// What follows `name` on a header line, blanks skipped.
span value_after(span line, const char* name) {
  // The caller has already checked that the line begins with `name` (begins); the value runs to
  // the line's end.
  const char* p = line.b + std::strlen(name);
  while (p < line.e && (*p == ' ' || *p == '\t')) ++p;
  return {p, line.e};
}

// A decimal number at *p (optional sign when `sign`), moved past it; digits
// beyond the limit are read and dropped.  false when no digit came.
bool read_number(const char** p, const char* e, long* out, bool sign = false) {
  // *p and *out are left alone when no digit follows, so callers can keep a default value.
  const char* q = *p;
  bool neg = false;
  if (sign && q < e && (*q == '-' || *q == '+')) neg = *q++ == '-';
  long v = 0;
  const char* digits = q;
  while (q < e && *q >= '0' && *q <= '9') {
    // Digits past the limit are still consumed, so the cursor lands after the whole number.
    if (v < NUMBER_LIMIT) v = v * 10 + (*q - '0');
    ++q;
  }
  if (q == digits) return false;
  *p = q;
  *out = neg ? -v : v;
  return true;
}

// A span that does not begin with a digit gives `fallback`, for example an empty Content-Length
// value gives 0.
long number_of(span s, long fallback = 0) {
  const char* p = s.b;
  long v = 0;
  return read_number(&p, s.e, &v) ? v : fallback;
}

// Copies at most size - 1 bytes and terminates.
void copy_text(char* dst, size_t size, span s) {
  // `size` must be at least 1; the copy holds at most size - 1 bytes and is always terminated.
  const size_t n = std::min(static_cast<size_t>(s.size()), size - 1);
  std::memcpy(dst, s.b, n);
  dst[n] = '\0';
}

bool text_is(const char* field, const char* word) { return std::strcmp(field, word) == 0; }

// ---- request line ----------------------------------------------------------------

struct request_line {
  char method[TOKEN_SIZE];
  char url[TOKEN_SIZE];
  char version[TOKEN_SIZE];
};

// Tokens are split on spaces only, so a tab stays inside a token.
span next_token(const char** p, const char* e) {
  while (*p < e && **p == ' ') ++*p;
  const char* b = *p;
  while (*p < e && **p != ' ') ++*p;
  return {b, *p};
}

// Method, URL and version of the first line; a CSeq header right after it
// sets the session's CSeq.  The cursor is left at the next header line.
void parse_rtsp_request_line(rtsp_session* s, cursor* c, request_line* r) {
  // An empty first line leaves method, URL and version as empty strings.
  span line{c->p, c->p};
  next_line(c, &line);
  const char* p = line.b;
  copy_text(r->method, sizeof r->method, next_token(&p, line.e));
  copy_text(r->url, sizeof r->url, next_token(&p, line.e));
  copy_text(r->version, sizeof r->version, next_token(&p, line.e));
  // The CSeq line is only looked at through a copy of the cursor, so a request with no CSeq right
  // after its first line keeps that line for the header loops.
  cursor peek = *c;
  span h{};
  if (next_line(&peek, &h) && begins(h, "CSeq")) {
    const char* q = h.b + 4;
    while (q < h.e && (*q == ':' || *q == ' ')) ++q;
    long v = 0;
    // The value is cut to 16 bits: "CSeq: 70000" stores 4464.
    if (read_number(&q, h.e, &v)) s->cseq = static_cast<uint16_t>(v);
    *c = peek;
  }
}

// 0 when a "Session:" line carries this session's id, else RTSP_OTHER_SESSION.
int check_session_line(const rtsp_session* s, span line) {
  const span v = value_after(line, "Session:");
  const char* p = v.b;
  long id = -1;
  // A missing number also counts as another session; the id is compared as a uint32_t.
  if (!read_number(&p, v.e, &id) || static_cast<uint32_t>(id) != s->id) return RTSP_OTHER_SESSION;
  return RTSP_DONE;
}

// The request line, then every header: a "Session:" line must carry this
// session's id.  0, or RTSP_OTHER_SESSION.
int check_any_session_line(rtsp_session* s, const char* text, int len) {
  // The scan stops at the first blank line, so a Session line in a body is not checked.
  cursor c{text, text + len};
  request_line r;
  parse_rtsp_request_line(s, &c, &r);
  span line{};
  while (next_line(&c, &line) && !line.empty())
    if (begins(line, "Session:") && check_session_line(s, line) != RTSP_DONE) return RTSP_OTHER_SESSION;
  return RTSP_DONE;
}

// ---- answers ---------------------------------------------------------------------

int date_text(char* out, size_t size) {
  // The answer's Date field has the form MM/DD/YY hh:mm:ss in local time.
  const time_t now = plat_time();
  struct tm tm = {};
  localtime_r(&now, &tm);
  return std::snprintf(out, size, "%02d/%02d/%02d %02d:%02d:%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100,
                       tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// Appends to a fixed answer buffer; a text that does not fit is cut.
struct answer {
  // The buffer is only terminated after the first add; send paths always call add before they
  // send.
  char buf[ANSWER_SIZE];
  int len = 0;
  void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    // Once the buffer is full, later parts are dropped whole, so a cut answer keeps its beginning.
    if (len >= ANSWER_SIZE - 1) return;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf + len, ANSWER_SIZE - len, fmt, ap);
    va_end(ap);
    // vsnprintf returns the full length even when it cuts, so len is capped at the bytes really
    // written.
    if (n > 0) len = std::min(len + n, ANSWER_SIZE - 1);
  }
};

// Sends the text with its terminating NUL, all of it or nothing more: the
// session thread never waits on a client.  true when all went out.
bool send_whole(const rtsp_session* s, const char* text, int len) {
  // A closed socket counts as a failed send.
  if (!s->sock.ok()) return false;
  // MSG_DONTWAIT makes a full socket buffer a short send rather than a wait, and MSG_NOSIGNAL
  // makes a dropped peer an error rather than SIGPIPE; a short send counts as failure.
  const ssize_t n = ::send(s->sock.get(), text, static_cast<size_t>(len) + 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  return n == len + 1;
}

// Answers 401; the third refusal closes the session.  RTSP_UNAUTHORIZED, or
// RTSP_SEND_FAILED when the session was closed.
int refuse(rtsp_session* s, bool count) {
  // Only DESCRIBE passes count = true, so the other methods answer 401 without moving the session
  // toward closing.
  const bool sent = send_rtsp_response(s, nullptr, 401) == 200;
  if (count) ++s->auth_failures;
  // After this close `s` is back in the pool; callers return at once and do not touch it.
  if (!sent || (count && s->auth_failures >= RTSP_MAX_AUTH_FAILURES)) {
    close_rtsp_session(s);
    return RTSP_SEND_FAILED;
  }
  return RTSP_UNAUTHORIZED;
}

// Sends a 200 answer; a failed send closes the session.
int answer_or_close(rtsp_session* s, const char* body) {
  // A session that cannot be answered is closed, so a stuck client never holds a pool slot.
  if (send_rtsp_response(s, body, 200) != 200) {
    close_rtsp_session(s);
    return RTSP_SEND_FAILED;
  }
  return RTSP_DONE;
}

// ---- settings --------------------------------------------------------------------

struct trans_view {
  // A copy of the transport settings, taken under the settings mutex so the handlers never read
  // the configuration while it is being written.
  int tcp_port;
  int udp_port;
  int mc_ip[4];
};

trans_view read_trans() {
  std::lock_guard<std::recursive_mutex> g(sysconf_mutex());
  const net_trans_conf& t = getconf_network_ptr()->m_trans;
  trans_view v{t.tcp_port, t.udp_port, {}};
  // Only the low byte of each multicast address part is kept, ready for the "%d.%d.%d.%d"
  // destination.
  for (int k = 0; k < 4; ++k) v.mc_ip[k] = t.multicast_ip[k] & 0xFF;
  return v;
}

// A channel outside 0 to CONF_CAMS - 1 is read as channel 0, so table lookups by channel stay in
// range.
int channel_of(const rtsp_session* s) { return s->channel >= 0 && s->channel < CONF_CAMS ? s->channel : 0; }

bool is_live(const rtsp_session* s) { return (s->flags & RTSP_LIVE) != 0; }

// The bandwidth is written under the list mutex because the live thread reads it there; the
// channel's limit is worked out again after the lock is released.
void set_bandwidth(rtsp_session* s, int kbps) {
  {
    std::lock_guard<std::recursive_mutex> g(rtsp_list_mutex());
    s->bandwidth = kbps;
  }
  update_channel_bandwidth_limit(channel_of(s));
}

// Every request but DESCRIBE and TEARDOWN needs a client DESCRIBE has known.
bool owned(const rtsp_session* s) { return s->owner != nullptr; }

// ---- URL -------------------------------------------------------------------------

struct url_kind {
  // live is true for a URL ending in "/live.NNN" and false for one ending in "searchNNNN".
  bool live;
  int channel;
};

// Three digits naming channel 1 to 16; -1 otherwise.
int url_channel(const char* p) {
  // Each of the three bytes must be a digit, which also stops the read at a NUL: "007" gives
  // channel 6.
  for (int k = 0; k < 3; ++k)
    if (p[k] < '0' || p[k] > '9') return -1;
  const int n = (p[0] - '0') * 100 + (p[1] - '0') * 10 + (p[2] - '0');
  return n >= 1 && n <= CONF_CAMS ? n - 1 : -1;
}

url_kind kind_of_url(const char* url) {
  const size_t n = std::strlen(url);
  // "/live." sits nine bytes from the end, and the last three bytes are the channel, as in
  // ".../live.003".
  if (n >= 9 && std::strncmp(url + n - 9, "/live.", 6) == 0) {
    const int ch = url_channel(url + n - 3);
    if (ch >= 0) return {true, ch};
  } else if (n >= 10 && std::strncmp(url + n - 10, "search", 6) == 0) {
    const int ch = url_channel(url + n - 3);
    if (ch >= 0) return {false, ch};
  }
  // An unrecognized URL, or one with a bad channel, is taken as live channel 0.
  return {true, 0};
}

// ---- transport -----------------------------------------------------------------

void read_range(const char** p, const char* e, int32_t* lo, int32_t* hi) {
  // "5000-5001" sets lo and hi; "5000" sets lo only; a field without digits is left as it was.
  long v = 0;
  if (read_number(p, e, &v)) *lo = static_cast<int32_t>(v);
  if (*p < e && **p == '-') {
    ++*p;
    if (read_number(p, e, &v)) *hi = static_cast<int32_t>(v);
  }
}

// `tp` has been zeroed by the caller; fields the client does not name stay 0 or empty, and the
// answer leaves those out.
void parse_transport(span v, rtsp_transport_params* tp) {
  // Example: "RTP/AVP/TCP;unicast;interleaved=0-1" gives protocol RTP, profile AVP, lower TCP,
  // cast unicast and interleaved 0 and 1.
  const char* p = v.b;
  const char* spec_end = p;
  while (spec_end < v.e && *spec_end != ';') ++spec_end;
  // protocol[/profile[/lower]]
  const char* q = p;
  while (q < spec_end && *q != '/') ++q;
  copy_text(tp->protocol, sizeof tp->protocol, {p, q});
  if (q < spec_end) {
    p = ++q;
    while (q < spec_end && *q != '/') ++q;
    copy_text(tp->profile, sizeof tp->profile, {p, q});
    if (q < spec_end) copy_text(tp->lower, sizeof tp->lower, {q + 1, spec_end});
  }
  // Each parameter starts after a ';'; a name without '=' gets an empty value.
  p = spec_end;
  while (p < v.e) {
    ++p;  // the ';'
    const char* b = p;
    while (p < v.e && *p != ';') ++p;
    const span par{b, p};
    const char* eq = b;
    while (eq < p && *eq != '=') ++eq;
    const span name{b, eq};
    // For a parameter without '=', val equals p, so the value readers below see an empty range.
    const char* val = eq < p ? eq + 1 : p;
    auto is = [&](const char* w) {
      return name.size() == static_cast<int>(std::strlen(w)) && std::memcmp(name.b, w, name.size()) == 0;
    };
    long n = 0;
    if (is("unicast") || is("multicast")) {
      // "unicast" or "multicast" is stored as the cast itself, and only when it fits the field.
      if (name.size() < static_cast<int>(sizeof tp->cast)) copy_text(tp->cast, sizeof tp->cast, name);
    } else if (is("destination")) {
      copy_text(tp->destination, sizeof tp->destination, {val, p});
    } else if (is("interleaved")) {
      read_range(&val, p, &tp->interleaved_lo, &tp->interleaved_hi);
    } else if (is("append")) {
      tp->append = 1;
    } else if (is("ttl")) {
      if (read_number(&val, p, &n)) tp->ttl = static_cast<int32_t>(n);
    } else if (is("layers")) {
      if (read_number(&val, p, &n)) tp->layers = static_cast<int32_t>(n);
    } else if (is("port")) {
      read_range(&val, p, &tp->port_lo, &tp->port_hi);
    } else if (is("client_port")) {
      read_range(&val, p, &tp->client_port_lo, &tp->client_port_hi);
    } else if (is("ssrc")) {
      copy_text(tp->ssrc, sizeof tp->ssrc, {val, p});
    } else if (is("mode")) {
      copy_text(tp->mode, sizeof tp->mode, {val, p});
    }
    (void)par;
  }
}

// A zero lo stands for an absent field and writes nothing; a zero hi writes a single port, as in
// ";server_port=5002".
void add_range(answer* a, const char* name, int lo, int hi) {
  if (lo == 0) return;
  a->add(";%s=%d", name, lo);
  if (hi != 0) a->add("-%d", hi);
}

// ---- GET/SET_PARAMETER headers ---------------------------------------------------

// The request line and header scan of GET_PARAMETER and SET_PARAMETER; the
// body (bounded by Content-Length and the bytes received) in *body.  0, or
// RTSP_OTHER_SESSION.
int scan_parameter_headers(rtsp_session* s, const char* text, int len, span* body) {
  // Unlike PLAY, this scan looks at every header up to the blank line, except those after
  // Authorization.
  cursor cur{text, text + len};
  cursor* c = &cur;
  request_line r;
  parse_rtsp_request_line(s, c, &r);
  long length = 0;
  span line{};
  bool auth = false;
  while (next_line(c, &line)) {
    if (line.empty()) break;
    // Session and Content-Length lines after the Authorization line are not checked.
    if (auth) continue;  // after Authorization: up to the empty line
    if (begins(line, "Session:")) {
      if (check_session_line(s, line) != RTSP_DONE) return RTSP_OTHER_SESSION;
    } else if (begins(line, "Content-Length:")) {
      length = number_of(value_after(line, "Content-Length:"));
    } else if (begins(line, "Authorization:")) {
      auth = true;
    }
  }
  // Example: Content-Length 500 with 40 bytes left gives a 40-byte body; a negative length gives
  // an empty one.
  const long left = c->end - c->p;
  *body = {c->p, c->p + std::min(std::max(length, 0L), left)};
  return RTSP_DONE;
}

// ---- PTZ -----------------------------------------------------------------------

int ptz(int ch, int code, int param) { return rtsp_ptz_cmd(ch, code, param); }

// Maps a command word to the code handed to rtsp_ptz_cmd.
struct arg_code {
  const char* word;
  int code;
};

// The code of the first word `arg` begins with, else `other`.
int code_of(const char* arg, const arg_code* table, int n, int other) {
  // Words are matched as prefixes in table order, so the longer words ("leftup", "rightdown") come
  // before "left" and "right".
  for (int k = 0; k < n; ++k)
    if (std::strncmp(arg, table[k].word, std::strlen(table[k].word)) == 0) return table[k].code;
  return other;
}

const arg_code kPantilt[] = {{"leftup", 7},    {"leftdown", 5}, {"left", 3}, {"rightup", 8},
                             {"rightdown", 6}, {"right", 4},    {"up", 1},   {"down", 2}};
const arg_code kZoom[] = {{"in", 9}, {"out", 10}};
const arg_code kSetup[] = {{"start", 25}, {"end", 26}, {"enter", 23}, {"left", 21},
                           {"right", 22}, {"up", 19},  {"down", 20}};

// A preset number 1-20 at *p; -1 otherwise.
int preset_number(const char** p) {
  // Reads to the end of the NUL-terminated argument; on success *p is left just past the digits.
  const char* e = *p + std::strlen(*p);
  long n = 0;
  // A number from 1 to CONF_PRESETS is accepted; 0, larger numbers and a missing number all give
  // -1.
  if (!read_number(p, e, &n) || n < 1 || n > CONF_PRESETS) return -1;
  return static_cast<int>(n);
}

// A failed save is only logged, and the request is still answered 200.
void save_presets() {
  if (save_sysconf() != 0) std::fprintf(stderr, "rtsp: preset names not saved\n");
}

int preset_command(int ch, const char* arg, char* reply) {
  // The channel's row of preset names in the live configuration; every write to it below holds the
  // settings mutex.
  char(*names)[CONF_PRESET_LEN] = getconf_preset_ptr()->name[ch];
  if (std::strncmp(arg, "move:", 5) == 0) {
    const char* p = arg + 5;
    long n = 0;
    // The number after "move:" is passed to code 17 as it stands.
    if (read_number(&p, p + std::strlen(p), &n)) ptz(ch, 17, static_cast<int>(n));
    return 200;
  }
  if (std::strncmp(arg, "save:", 5) == 0) {
    const char* p = arg + 5;
    const int n = preset_number(&p);
    // "save:3:Gate" names preset 3 "Gate"; a bad number or a missing ':' is answered 200 with an
    // empty reply and changes nothing.
    if (n < 0 || *p != ':') return 200;
    ++p;
    size_t len = 0;
    while (p[len] && len < CONF_PRESET_LEN - 1 && static_cast<unsigned char>(p[len]) >= 0x20) ++len;
    {
      std::lock_guard<std::recursive_mutex> g(sysconf_mutex());
      // The slot is cleared before the copy, so a shorter new name leaves no bytes of the old one.
      std::memset(names[n - 1], 0, CONF_PRESET_LEN);
      std::memcpy(names[n - 1], p, len);
    }
    save_presets();
    // Code 15 goes to the camera only after the name is saved; the reply lists the presets as they
    // now stand.
    ptz(ch, 15, n);
    make_preset_list(ch, reply, RTSP_ANSWER_BODY);
    return 200;
  }
  if (std::strncmp(arg, "delete:", 7) == 0) {
    const char* p = arg + 7;
    if (std::strncmp(p, "all", 3) == 0) {
      {
        std::lock_guard<std::recursive_mutex> g(sysconf_mutex());
        // Every name of the channel is cleared in one step; then code 16 goes out for each preset
        // number from 1 to CONF_PRESETS.
        std::memset(names, 0, sizeof(char[CONF_PRESETS][CONF_PRESET_LEN]));
      }
      save_presets();
      for (int k = 1; k <= CONF_PRESETS; ++k) ptz(ch, 16, k);
      std::snprintf(reply, RTSP_ANSWER_BODY, "ptzparam: preset:list\r\n");
      return 200;
    }
    const int n = preset_number(&p);
    if (n < 0) return 200;
    {
      std::lock_guard<std::recursive_mutex> g(sysconf_mutex());
      std::memset(names[n - 1], 0, CONF_PRESET_LEN);
    }
    save_presets();
    ptz(ch, 16, n);
    make_preset_list(ch, reply, RTSP_ANSWER_BODY);
    return 200;
  }
  // Subcommands other than move, save and delete are answered 400.
  return 400;
}

int power_ptz(int ch, const char* arg) {
  // Three signed numbers separated by commas, as in "-10,5,2" giving x -10, y 5, kind 2; text
  // after the third number is ignored.
  long v[3] = {};
  const char* p = arg;
  const char* e = arg + std::strlen(arg);
  for (int k = 0; k < 3; ++k) {
    const char* start = p;
    // A number of more than 31 characters, sign included, is refused like a missing one.
    if (!read_number(&p, e, &v[k], true) || p - start > 31) return 400;
    if (k < 2) {
      // The first two numbers must each be followed directly by a comma.
      if (p >= e || *p != ',') return 400;
      ++p;
    }
  }
  rtsp_ptz_power(ch, static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]));
  return 200;
}

}  // namespace

// ---- method table ------------------------------------------------------------------

const rtsp_method rtsp_method_table[] = {
    {"DESCRIBE", rtsp_describe},
    {"SETUP", rtsp_setup},
    {"PLAY", rtsp_play},
    {"PAUSE", rtsp_pause},
    {"TEARDOWN", rtsp_teardown},
    {"GET_PARAMETER", rtsp_get_parameter},
    {"SET_PARAMETER", rtsp_set_parameter},
    {nullptr, nullptr},
};

// Matches a method name as a prefix of the request text; "SET_PARAMETER" cannot match "SETUP", so
// table order only matters for names that share a prefix.
int dispatch_rtsp_request(rtsp_session* s, const char* text, int len) {
  for (const rtsp_method* m = rtsp_method_table; m->name; ++m) {
    const int n = static_cast<int>(std::strlen(m->name));
    if (len < n || std::memcmp(text, m->name, static_cast<size_t>(n)) != 0) continue;
    return m->handler(s, text, len);
  }
  // Text that begins with no known method gets no answer.
  return RTSP_DONE;
}

// Builds the whole answer in one buffer so that send_whole can send it in a single call.
int send_rtsp_response(rtsp_session* s, const char* body, int status) {
  answer a;
  // A 401 answer carries neither CSeq nor Date.
  if (status == 401) {
    a.add("RTSP/1.0 %d Unauthorized\r\n", 401);
  } else {
    char date[32];
    date_text(date, sizeof date);
    a.add("RTSP/1.0 200 OK\r\nCSeq: %d\r\nDate: %s\r\n", s->cseq, date);
    if (body && *body) {
      // Content-Length is the body's strlen; the final "\r\n" added below comes after it and is
      // not counted.
      a.add("Content-Length: %d\r\nContent-Type: %s\r\n\r\n", static_cast<int>(std::strlen(body)), "text/parameters");
      a.add("%s", body);
    }
  }
  // Without a body this ends the header block; with one it follows the body.
  a.add("\r\n");
  return send_whole(s, a.buf, a.len) ? 200 : RTSP_SEND_FAILED;
}

const char* rtsp_ptz_protocol_name(int protocol) {
  static const char* const names[] = {"NONE", "TORVALE", "VICON",  "PANASONIC", "AD",      "PHILIPS",
                                      "ERNA", "PELCOD",  "PELCOP", "VCLTP",     "DIAMOND", "KALATEL"};
  // Protocol numbers outside 0 to 11 are shown as "VICON".
  return protocol >= 0 && protocol <= 11 ? names[protocol] : "VICON";
}

int make_describe_sdp(const rtsp_session* s, char* out, int size) {
  const int ch = channel_of(s);
  // The title field is not always terminated in the configuration, so it is copied to a buffer one
  // byte longer and terminated there.
  char title[CONF_TITLE_LEN + 1];
  int protocol, audio, rec_size, pal;
  {
    std::lock_guard<std::recursive_mutex> g(sysconf_mutex());
    const camera_conf* cam = getconf_camera_ptr();
    std::memcpy(title, cam->m_camera_config.cams[ch].title, CONF_TITLE_LEN);
    title[CONF_TITLE_LEN] = '\0';
    protocol = cam->m_ptz_dev.cams[ch].protocol;
    audio = cam->m_camera_config.cams[ch].audio;
    rec_size = getconf_record_ptr()->m_record_video.rec_size;
    pal = getconf_system_ptr()->video_std == 1;
  }
  static const char* const sizes[2][3] = {{"720_480", "720_240", "352_240"}, {"720_576", "720_288", "352_288"}};
  // The row is picked by video standard, the column by rec_size (0, 1, other): PAL with rec_size 1
  // gives "720_288".
  const char* res = sizes[pal][rec_size == 0 ? 0 : rec_size == 1 ? 1 : 2];
  const bool tcp = is_tcp_mode() != 0;
  int n = std::snprintf(out, static_cast<size_t>(size), "v=0\r\ni=camera_name:%s\r\ni=ptz_protocol:%s\r\n", title,
                        rtsp_ptz_protocol_name(protocol));
  // snprintf returns the length it wanted; n is clamped so that the next write starts inside
  // `out`.
  n = std::min(std::max(n, 0), size - 1);
  n += std::snprintf(out + n, static_cast<size_t>(size - n), "m=video 0 %sRTP/AVP 97 %s %s\r\n", tcp ? "TCP " : "",
                     "MP4V", res);
  n = std::min(n, size - 1);
  // A search session on channel 0 to 3 in TCP mode gets the audio line even when the camera's
  // audio setting is off.
  const bool search_audio = tcp && !is_live(s) && ch < 4;
  if (audio != 0 || search_audio)
    n += std::snprintf(out + n, static_cast<size_t>(size - n), "m=audio 0 RTP/AVP 101 G.711\r\n");
  return std::min(n, size - 1);
}

// Example: preset 3 named "Gate" gives "03:Gate\x07"; unnamed presets are skipped.
int make_preset_list(int ch, char* out, int size) {
  int n = std::snprintf(out, static_cast<size_t>(size), "ptzparam: preset:list\r\n");
  // The lock is held for the whole list so that it reflects one state of the names.
  std::lock_guard<std::recursive_mutex> g(sysconf_mutex());
  const preset_name_conf* p = getconf_preset_ptr();
  // Entries are added only while the buffer has room, so a full buffer ends the list without its
  // closing "\r\n".
  for (int k = 0; k < CONF_PRESETS && n < size - 1; ++k) {
    // The channel index is masked to four bits.
    const char* name = p->name[ch & 15][k];
    if (!name[0]) continue;
    const int len = static_cast<int>(strnlen(name, CONF_PRESET_LEN - 1));
    n += std::snprintf(out + n, static_cast<size_t>(size - n), "%02d:%.*s\x07", k + 1, len, name);
  }
  if (n < size - 1) n += std::snprintf(out + n, static_cast<size_t>(size - n), "\r\n");
  return std::min(n, size - 1);
}

// ---- handlers ----------------------------------------------------------------------

int rtsp_describe(rtsp_session* s, const char* text, int len) {
  // Known only by its Authorization header: the first one found is used, and a DESCRIBE without
  // one is refused and counted.
  cursor c{text, text + len};
  request_line r;
  parse_rtsp_request_line(s, &c, &r);
  const url_kind k = kind_of_url(r.url);

  user_session* owner = nullptr;
  span line{};
  while (next_line(&c, &line) && !line.empty()) {
    if (!begins(line, "Authorization:")) continue;  // Accept: and others
    const span v = value_after(line, "Authorization:");
    copy_text(s->authorization, sizeof s->authorization, v);
    // The owner depends on the token and on the peer's address, so a token is only taken from the
    // address it was handed out to.
    owner = authorize_rtsp_client(s->authorization, s->peer.sin_addr.s_addr);
    break;
  }
  if (!owner) return refuse(s, true);

  // A new kind or channel: the transport of the old one goes.
  if ((is_live(s) != k.live || s->channel != k.channel) && (s->rtp_sock.ok() || (s->flags & RTSP_OPEN))) {
    std::lock_guard<std::recursive_mutex> g(rtsp_list_mutex());
    close_rtp_transport(s);
  }
  const int old_channel = channel_of(s);
  {
    std::lock_guard<std::recursive_mutex> g(rtsp_list_mutex());
    if (k.live)
      s->flags |= RTSP_LIVE;
    else
      s->flags &= static_cast<uint8_t>(~RTSP_LIVE);
    s->channel = static_cast<int16_t>(k.channel);
  }
  // Both the channel left and the channel joined have their bandwidth limits worked out again.
  if (old_channel != k.channel) {
    update_channel_bandwidth_limit(old_channel);
    update_channel_bandwidth_limit(k.channel);
  }

  const trans_view t = read_trans();
  // Example: udp_port 6000 and pool index 5 gives RTP port 6021 for a unicast UDP session; live
  // multicast shares udp_port + channel.
  if (is_tcp_mode())
    s->tp.server_port_lo = t.tcp_port + 2;
  else if (k.live && is_multicast_on())
    s->tp.server_port_lo = t.udp_port + k.channel;
  else
    s->tp.server_port_lo = t.udp_port + s->index + 16;
  // SETUP keeps these two ports across its reset of the transport fields.
  s->tp.server_port_hi = 0;

  char sdp[RTSP_ANSWER_BODY];
  make_describe_sdp(s, sdp, sizeof sdp);
  // The answer goes out before the owner changes, so a session that fails here keeps no new owner.
  if (send_rtsp_response(s, sdp, 200) != 200) {
    close_rtsp_session(s);
    return RTSP_SEND_FAILED;
  }
  // A session adds one to its owner's stream count only once; a DESCRIBE with another owner moves
  // the count from the old owner to the new one.
  if (s->owner != owner || !s->counted_stream) {
    if (s->counted_stream && s->owner && s->owner->stream_count > 0) --s->owner->stream_count;
    ++owner->stream_count;
    s->counted_stream = true;
  }
  s->owner = owner;
  // A DESCRIBE that succeeds resets the refusal count to zero.
  s->auth_failures = 0;
  return RTSP_DONE;
}

int rtsp_setup(rtsp_session* s, const char* text, int len) {
  cursor c{text, text + len};
  request_line r;
  parse_rtsp_request_line(s, &c, &r);
  if (!owned(s)) return refuse(s, false);

  rtsp_transport_params& tp = s->tp;
  // The server ports set by DESCRIBE survive the reset of the transport fields below.
  const int32_t port_lo = tp.server_port_lo, port_hi = tp.server_port_hi;
  std::memset(&tp, 0, sizeof tp);
  tp.server_port_lo = port_lo;
  tp.server_port_hi = port_hi;
  span line{};
  // Only the first Transport header is parsed; without one all transport fields stay zero.
  while (next_line(&c, &line) && !line.empty()) {
    if (begins(line, "Transport:")) {
      parse_transport(value_after(line, "Transport:"), &tp);
      break;
    }
  }

  const bool mc = is_live(s) && is_multicast_on();
  // A UDP socket is opened unless the client asked for TCP as the lower transport; this runs under
  // the list mutex, which the live thread holds while it sends.
  if (!text_is(tp.lower, "TCP")) {
    std::lock_guard<std::recursive_mutex> g(rtsp_list_mutex());
    open_rtp_udp(s, mc ? 1 : 0);
  }

  const trans_view t = read_trans();
  // The server's mode overrides what the client asked: TCP mode answers unicast over TCP on
  // tcp_port + 2, and multicast names the group and its port.
  if (is_tcp_mode()) {
    std::snprintf(tp.cast, sizeof tp.cast, "%s", "unicast");
    std::snprintf(tp.lower, sizeof tp.lower, "%s", "TCP");
    tp.client_port_hi = 0;
    tp.server_port_lo = t.tcp_port + 2;
    tp.server_port_hi = 0;
  } else if (mc) {
    std::snprintf(tp.cast, sizeof tp.cast, "%s", "multicast");
    std::snprintf(tp.destination, sizeof tp.destination, "%d.%d.%d.%d", t.mc_ip[0], t.mc_ip[1], t.mc_ip[2], t.mc_ip[3]);
    // The multicast port follows the channel, matching the RTP port DESCRIBE chose for live
    // multicast.
    tp.client_port_lo = t.udp_port + channel_of(s);
    tp.client_port_hi = 0;
  } else {
    std::snprintf(tp.cast, sizeof tp.cast, "%s", "unicast");
  }

  answer a;
  char date[32];
  date_text(date, sizeof date);
  // The Session id in this answer is what the client must send back in PLAY, PAUSE and the other
  // requests.
  a.add("RTSP/1.0 200 OK\r\nCSeq: %d\r\nDate: %s\r\nSession: %u\r\n", s->cseq, date, s->id);
  a.add("Transport: %s/%s", tp.protocol, tp.profile);
  if (tp.lower[0]) a.add("/%s", tp.lower);
  if (tp.cast[0]) a.add(";%s", tp.cast);
  if (tp.destination[0]) a.add(";destination=%s", tp.destination);
  add_range(&a, "interleaved", tp.interleaved_lo, tp.interleaved_hi);
  if (tp.append) a.add(";append");
  if (tp.ttl) a.add(";ttl=%d", tp.ttl);
  if (tp.layers) a.add(";layers=%d", tp.layers);
  add_range(&a, "port", tp.port_lo, tp.port_hi);
  add_range(&a, "client_port", tp.client_port_lo, tp.client_port_hi);
  add_range(&a, "server_port", tp.server_port_lo, tp.server_port_hi);
  if (tp.ssrc[0]) a.add(";ssrc=%s", tp.ssrc);
  if (tp.mode[0]) a.add(";mode=%s", tp.mode);
  a.add("\r\n");
  // Unlike the other handlers, a failed send here returns RTSP_SEND_FAILED without closing the
  // session.
  return send_whole(s, a.buf, a.len) ? RTSP_DONE : RTSP_SEND_FAILED;
}

int rtsp_play(rtsp_session* s, const char* text, int len) {
  cursor c{text, text + len};
  request_line r;
  parse_rtsp_request_line(s, &c, &r);
  long bandwidth = 0;
  span line{};
  // The scan passes over Range and Speed and stops at Bandwidth or at any other header, so later
  // lines are not looked at.
  while (next_line(&c, &line) && !line.empty()) {
    if (begins(line, "Session:")) {
      if (check_session_line(s, line) != RTSP_DONE) return RTSP_OTHER_SESSION;
    } else if (begins(line, "Range:") || begins(line, "Speed:")) {
      continue;
    } else if (begins(line, "Bandwidth:")) {
      bandwidth = number_of(value_after(line, "Bandwidth:"));
      break;
    } else {
      break;
    }
  }
  // The session check comes first, so a request naming another session goes unanswered whether or
  // not the client is known.
  if (!owned(s)) return refuse(s, false);
  // A PLAY without a Bandwidth header sets 0, which sends no frames; requests above
  // BANDWIDTH_LIMIT are cut to it, and search sessions keep theirs.
  if (is_live(s)) set_bandwidth(s, static_cast<int>(std::min<long>(bandwidth, BANDWIDTH_LIMIT)));
  return answer_or_close(s, nullptr);
}

int rtsp_pause(rtsp_session* s, const char* text, int len) {
  if (check_any_session_line(s, text, len) != RTSP_DONE) return RTSP_OTHER_SESSION;
  if (!owned(s)) return refuse(s, false);
  // A live session is paused by dropping its bandwidth to 0; a search session is only answered
  // here.
  if (is_live(s)) set_bandwidth(s, 0);
  return answer_or_close(s, nullptr);
}

int rtsp_teardown(rtsp_session* s, const char* text, int len) {
  if (check_any_session_line(s, text, len) != RTSP_DONE) return RTSP_OTHER_SESSION;
  // TEARDOWN needs no owner; the session is closed whether the answer went out or not, so `s` must
  // not be used afterwards.
  const bool sent = send_rtsp_response(s, nullptr, 200) == 200;
  close_rtsp_session(s);
  return sent ? RTSP_DONE : RTSP_SEND_FAILED;
}

int rtsp_get_parameter(rtsp_session* s, const char* text, int len) {
  span body{};
  if (scan_parameter_headers(s, text, len, &body) != RTSP_DONE) return RTSP_OTHER_SESSION;
  if (!owned(s)) return refuse(s, false);
  // A request without a body gets no answer at all.
  if (body.empty()) return RTSP_DONE;
  // The parameter is the body's second line.
  cursor b{body.b, body.e};
  span first{}, param{};
  next_line(&b, &first);
  // The body's first line is skipped; a missing or empty second line also ends the request without
  // an answer.
  if (!next_line(&b, &param) || param.empty()) return RTSP_DONE;

  char reply[RTSP_ANSWER_BODY];
  const span after = value_after(param, "ptzparam:");
  if (begins(param, "ptzparam:") && begins(after, "preset:list")) {
    make_preset_list(channel_of(s), reply, sizeof reply);
  } else {
    // Any other parameter is echoed back with CRLF, cut to leave room for the line end and its
    // NUL.
    const int n = std::min(param.size(), RTSP_ANSWER_BODY - 3);
    std::memcpy(reply, param.b, static_cast<size_t>(n));
    std::memcpy(reply + n, "\r\n", 3);
  }
  return answer_or_close(s, reply);
}

int rtsp_set_parameter(rtsp_session* s, const char* text, int len) {
  span body{};
  if (scan_parameter_headers(s, text, len, &body) != RTSP_DONE) return RTSP_OTHER_SESSION;
  if (!owned(s)) return refuse(s, false);

  int status = 200;
  char reply[RTSP_ANSWER_BODY];
  reply[0] = '\0';
  cursor b{body.b, body.e};
  span line{};
  // Only the first ptzparam or audioparam line of the body is handled.
  while (next_line(&b, &line)) {
    const bool ptz_line = begins(line, "ptzparam:");
    if (!ptz_line && !begins(line, "audioparam:")) continue;
    // PTZ commands need an owner logged in as administrator; audio commands do not.
    if (ptz_line && user_level(s->owner) != NET_ID_ADMIN) return refuse(s, false);
    char text_line[TOKEN_SIZE * 2];
    // The line is copied into a NUL-terminated buffer of 511 bytes at most, because parse_ptzparam
    // works on C strings.
    copy_text(text_line, sizeof text_line, line);
    status = parse_ptzparam(s, text_line, reply);
    break;
  }
  // A status of 400 is still answered "200 OK", only without a body.
  return answer_or_close(s, status == 200 && reply[0] ? reply : nullptr);
}

int parse_ptzparam(rtsp_session* s, const char* line, char* reply) {
  reply[0] = '\0';
  // The first word runs to the first space, or to the end of the line when there is none.
  const char* sp = std::strchr(line, ' ');
  const size_t first = sp ? static_cast<size_t>(sp - line) : std::strlen(line);
  const char* rest = line + first;
  while (*rest == ' ') ++rest;
  auto first_is = [&](const char* w) { return first == std::strlen(w) && std::strncmp(line, w, first) == 0; };

  if (first_is("audioparam:")) {
    // The audio flag is changed under the list mutex because the live thread reads the flags.
    std::lock_guard<std::recursive_mutex> g(rtsp_list_mutex());
    // Any value other than "on" or "off" leaves the flag as it was and is answered 200.
    if (std::strncmp(rest, "on", 2) == 0)
      s->flags |= RTSP_AUDIO;
    else if (std::strncmp(rest, "off", 3) == 0)
      s->flags &= static_cast<uint8_t>(~RTSP_AUDIO);
    return 200;
  }
  if (!first_is("ptzparam:")) return 400;

  static const char* const commands[] = {
      "pantilt:", "zoom:", "powerptz:", "setup:", "function1:", "function2:", "function3:", "preset:"};
  int cmd = -1;
  for (int k = 0; k < 8 && cmd < 0; ++k)
    if (std::strncmp(rest, commands[k], std::strlen(commands[k])) == 0) cmd = k;
  if (cmd < 0) return 400;
  const char* arg = rest + std::strlen(commands[cmd]);

  const int mode = getstat_op_mode();
  // While the local PTZ menu is open no camera command is sent; every command except "stop" gets
  // the busy reply.
  if (mode >= OP_MODE_PTZ && mode <= OP_MODE_PTZ_POPUP) {
    if (std::strncmp(arg, "stop", 4) != 0)
      std::snprintf(reply, RTSP_ANSWER_BODY, "ptzparam: busy(in using ptz menu)\r\n");
    return 200;
  }

  const int ch = channel_of(s);
  switch (cmd) {
    case 0:
      // An unknown direction gives code 0, still sent with parameter 50.
      ptz(ch, code_of(arg, kPantilt, 8, 0), 50);
      return 200;
    case 1:
      ptz(ch, code_of(arg, kZoom, 2, 0), 50);
      return 200;
    case 2:
      return power_ptz(ch, arg);
    case 3: {
      // An unknown setup word sends nothing.
      const int code = code_of(arg, kSetup, 7, -1);
      if (code >= 0) ptz(ch, code, 0);
      return 200;
    }
    case 4:
    case 5:
    case 6: {
      // function1 uses codes 27 and 28, function2 29 and 30, function3 31 and 32:
      // "function2:start" sends 29 and any other argument 30.
      const int base = 27 + 2 * (cmd - 4);
      ptz(ch, std::strncmp(arg, "start", 5) == 0 ? base : base + 1, 0);
      return 200;
    }
    default:
      return preset_command(ch, arg, reply);
  }
}

// ---- remote playback ---------------------------------------------------------------

namespace {
// Queues one request per search session of `owner` on a channel of `mask`
// (made from `req` with the session and channel filled in); with
// `bandwidth` >= 0 the sessions take it.  The number queued.
int queue_search_requests(user_session* owner, uint32_t mask, search_request req, int bandwidth) {
  // Requests are gathered under the list mutex and sent after it is released, so
  // send_search_request never runs while the list is locked.
  search_request list[RTSP_SESSIONS];
  int n = 0;
  {
    std::lock_guard<std::recursive_mutex> g(rtsp_list_mutex());
    for (rtsp_session* s = rtsp_first_session(); s && n < RTSP_SESSIONS; s = s->next) {
      // Live sessions, sessions of other owners and channels whose bit is clear in `mask` are
      // skipped.
      if (s->owner != owner || is_live(s) || !(mask & (1u << channel_of(s)))) continue;
      // The bandwidth is stored directly under the list mutex already held.
      if (bandwidth >= 0) s->bandwidth = bandwidth;
      req.channel = channel_of(s);
      req.session = s;
      req.session_id = s->id;
      list[n++] = req;
    }
  }
  const search_request_list batch{n, list};
  // No message is sent when no session matched; the count of 0 tells the caller.
  if (n > 0) send_search_request(&batch);
  return n;
}
}  // namespace

int play_search_streams(user_session* owner, uint32_t mask, int play_mode, long time, int bandwidth) {
  // The playback request carries play_mode and time; channel and session are filled in per
  // session.
  return queue_search_requests(owner, mask, {SEARCH_PLAY, 0, nullptr, play_mode, time}, bandwidth);
}

int pause_search_streams(user_session* owner) {
  // The mask covers the low 16 channel bits, and a bandwidth of -1 leaves each session's own value
  // unchanged.
  return queue_search_requests(owner, 0xFFFFu, {SEARCH_PAUSE, 0, nullptr, 0, 0}, -1);
}
