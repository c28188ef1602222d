// The bridge to the embedded web server (/root/webs): the web pages read and
// write the recorder's settings through it, and it keeps the web server's
// user file with the login password.
//
// The web server talks to one thread, webserver_handler, over the local
// stream socket "/root/webs_sun" (mode 0600; a peer that is not the
// recorder's own user is closed unanswered).  Each request is one buffer of
// WEBS_BUF_SIZE bytes of little-endian words: word 0 the request code, then
// the block of the code's settings group; the answer goes back in the same
// buffer.  Codes come in threes: N reads (get), N + 1 answers, N + 2 writes
// (set).  WEBS_CLOSE ends the connection, WEBS_REFUSED answers a set refused
// while a setup menu is open on the recorder (the block then carries the
// values in force).
//
// Threads: webserver_handler writes the configuration like a setup screen
// does (a checked copy written back under the configuration mutex, then
// announced); the web time-change flag is read and cleared by the network
// pause on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t WEBS_BUF_SIZE = 4096;
constexpr const char* WEBS_SOCKET_PATH = "/root/webs_sun";
constexpr const char* WEBS_USER_FILE = "/root/umconfig.txt";
constexpr int WEBS_LISTEN_BACKLOG = 4;
// Request codes that stand alone.
constexpr int32_t WEBS_CODE_FIRST = 2304;
constexpr int32_t WEBS_CODE_LAST = 2364;
constexpr int32_t WEBS_CLOSE = 2351;
constexpr int32_t WEBS_REFUSED = 2352;
// Seconds a web request that changed the clock is given to finish.
constexpr unsigned WEBS_TIME_CHANGE_WAIT_S = 5;
// Size of the caller's buffer of get_web_password_from_file.
constexpr size_t WEBS_PASSWORD_BUF = 100;

// Starts the bridge's thread; once, at network start-up.  0, or -1 when the
// thread cannot be created.
int start_webserver_handler();
// The thread body: binds the socket and serves one connection after the
// other.  Returns only when the socket cannot be bound ("bind error") or
// listened on ("listen error").
void webserver_handler();

// Serves one request of WEBS_BUF_SIZE bytes in place.  A code outside 2304 to
// 2364, an answer code, WEBS_CLOSE or WEBS_REFUSED leaves the buffer as it
// was (-1); else the answer is written (0).  Reserved bytes and the rest of
// an answer are zero.
int dispatch_webs_request(uint8_t* buf);

// Lets a web request that changed the clock finish: waits 5 s when one is
// marked (and clears the mark), else returns at once.  Called by the network
// pause before the web server is stopped.
void wait_web_time_change();
// Marks a web request that changed the clock (the date-and-time set).
void webs_mark_time_change();

// Writes the web server's user file with the password scrambled, whole
// (temporary file and rename, mode 0600).  0, or -1 after the trace
// "save_web_password_to_file[<line>] : open fail(/root/umconfig.txt)".
[[nodiscard]] int save_web_password_to_file(const char* password);
// Reads the password of the first "password=" line of the user file back,
// unscrambled, into the caller's WEBS_PASSWORD_BUF bytes (at most 99
// characters and a NUL).  Its length; 0 and an empty text when the file is
// missing (traced "get_web_password_from_file(NULL)"), 0 and `out` untouched
// when the file has no password line.
[[nodiscard]] int get_web_password_from_file(char* out);
// Scrambles, or unscrambles, `length` bytes in place with the web password
// key (WEB_PASSWD_KEY of the factory settings): byte i is XORed with key
// character i mod 44, except where the result would be 0, a line feed or a
// carriage return (the byte is then kept, so the file stays one password per
// line and the operation stays its own inverse).  `length`.
int scramble_web_password(char* text, int length);
