// The query and playback commands of the user channel (net_user.h):
// DESCRIBE, which tells a client what the recorder offers and hands it the
// authority token its RTSP requests present; GETPARAMETER with the four
// searches of the recordings (month and calendar day maps as text, the
// periods of a day or a time span as BINARY records); PLAYSEARCH and
// PAUSESEARCH, which steer the client's RTSP search streams; and TEARDOWN.
//
// Every handler runs on the session thread, after the user channel has
// checked that the session is logged in; it gets the session, the header's
// content type (NUL-terminated), the body and its length (a text body is
// followed by a NUL in the buffer).  A handler whose checks fail, or that
// finds its request malformed, sends nothing and leaves the session open
// (-1); an answer that cannot be sent marks the session broken.
#pragma once

#include <cstddef>
#include <cstdint>

struct user_session;

// ---- commands ------------------------------------------------------------------------

// DESCRIBE: a new authority token "%010d-%02d-%02d" (a random number from 0
// to 2^31 - 1, the session's level, its index + 1) replaces the session's,
// then "DESCRIBE_OK" {encoder_number, version, authority, multicast: or
// unicast:, time, the channel lines, ddns, mac, model_name,
// protocol_version}; then the login entry (2 for an administrator, else 4) in
// the system log and its text pushed to the other sessions.  -1 without an
// answer when no random number could be had.
int dvr_describe_ok(user_session* s, const char* content_type, const char* body, size_t len);
// PLAYSEARCH (TEXT, a body, ADMIN): at most 7 lines of "play_mode:",
// "use_timeline:none", "play_time:YYYYMMDD?hhmmss" (local time), "play_channel:"
// (exactly 16 characters '0'/'1') and "bandwidth:" (divided among the
// selected channels); then the search streams of the session's channels play
// from that time.  No answer in any case; -1 when nothing was asked.
int dvr_playsearch_ok(user_session* s, const char* content_type, const char* body, size_t len);
// PAUSESEARCH (ADMIN): the session's search streams pause.  No answer.
int dvr_pausesearch_ok(user_session* s, const char* content_type, const char* body, size_t len);
// GETPARAMETER (TEXT, a body, ADMIN): at most 5 lines, each answered in line
// order by its search (below); other lines are passed over.
int dvr_getparameter_ok(user_session* s, const char* content_type, const char* body, size_t len);
// TEARDOWN: "TEARDOWN_OK" (TEXT, no body), then the session is closed.
int dvr_teardown_ok(user_session* s, const char* content_type, const char* body, size_t len);

// ---- the searches of GETPARAMETER (the text after each line's prefix) ------------------

// "search_month_param:" year_YYYY,month_MM -> TEXT
// "search_month_param:year_%02d,month_%02d\r\nday:<32 days>\r\n" for all 16
// channels.
int getparam_search_month(user_session* s, const char* value);
// "search_calendar_param:" channel=CCCCCCCCCCCCCCCC,time=YYYYMM -> TEXT
// "search_calendar_param:channel=%s,time=%s\r\nday:<32 days>\r\n" for the
// channels with '1'.
int getparam_search_calendar(user_session* s, const char* value);
// "search_day_param:" year_YYYY,month_MM,day_DD -> the BINARY periods of all
// 16 channels from local midnight for 86400 s.
int getparam_search_day(user_session* s, const char* value);
// "search_record_param:"
// channel=CCCCCCCCCCCCCCCC,time=YYYYMMDDThhmmssZ-YYYYMMDDThhmmssZ -> the
// BINARY periods of the channels with '1' between the two local times.
int getparam_search_duration(user_session* s, const char* value);

// The BINARY answer: "GETPARAMETER_OK" messages of search_period_records of
// the channels of `mask` (ascending) between `start` and `end`, at most
// SEARCH_RECORDS_PER_MESSAGE each; the parameter byte counts the messages 1,
// 2, ... and is 0 on the last, which is always sent (44 bytes when nothing
// was found).  Each channel with periods also tells the streaming side its
// earliest start and latest end (set_record_period_of_day).  0, or -1 when a
// message could not be sent.
int send_search_info(user_session* s, uint32_t mask, int32_t start, int32_t end);

// ---- the record of a BINARY answer -----------------------------------------------------

// search_period_record: two little-endian 32-bit words of bit fields (bit 0
// the least significant).
//   word 0: bits 0-4 channel, 5-8 record mode (1..5 for N, S, A, M, V, 6 for
//           any other letter), 9-17 start year - 1900, 18-21 month (1-12),
//           22-26 day, 27-31 hour
//   word 1: bits 0-5 start minute, 6-11 second, 12-16 end hour, 17-22 end
//           minute, 23-28 end second, 29-31 zero
// The times are broken down without a zone offset; the end lies on the
// start's day, and an end of exactly 00:00:00 is sent as 23:59:59.
constexpr size_t SEARCH_PERIOD_RECORD_SIZE = 8;
// Records in one message: the body ends once 7 bytes or fewer are left below
// 15360 (header included), so a message is at most 15356 bytes.
constexpr size_t SEARCH_RECORDS_PER_MESSAGE = 1914;
// The record of one period; `mode_letter` is the event list's letter.
void make_search_period_record(uint32_t channel, uint32_t mode_letter, int32_t start, int32_t end,
                               uint8_t out[SEARCH_PERIOD_RECORD_SIZE]);

// ---- PLAYSEARCH's fields --------------------------------------------------------------

// Play modes: 1 "+1.0", 2 "-1.0", 3 "+2.0", 4 "-2.0", 5 "+0.0", 6 "-0.0"
// (the four characters after "play_mode:"), 7 "use_timeline:none", 0 any other.
int playsearch_mode(const char* four);

// ---- dates and times ----------------------------------------------------------------

// Reads 4 digits of year, then 2 of month when `month` is given, then 2 of day
// when `day` is given (the outputs are set to 0 first).  Any other character
// among them prints "%s,%d:invalid token[%d]:0x%X\n" (the function, the
// line, its position, the character) and gives -1; else 0.
int parse_date(const char* text, int* year, int* month, int* day);
// 6 digits hhmmss, the same way.
int parse_time(const char* text, int* hour, int* minute, int* second);
