// The web-server bridge's thread and socket, the web time-change mark and
// the web server's user file.  The request dispatch and the settings groups
// are in net_web_groups.cpp.
#include "net_web.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "main_sysconf_factory.h"
#include "main_sysconf_file.h"
#include "mid_util_trace.h"
#include "plat_clock.h"
#include "plat_endian.h"
#include "plat_fs.h"
#include "plat_thread.h"

namespace {

std::atomic<int> s_time_change{0};

// The user file, line by line; the password line is filled in.
const char* const kUserFileHead[] = {"TABLE=users", "ROW=0", "name=Admin"};
const char* const kUserFileTail[] = {
    "group=Administrator", "prot=0", "disable=0", "TABLE=groups", "ROW=0",
    "name=Administrator",  "priv=4", "method=2",  "prot=0",       "disable=0",
    "TABLE=access",        "ROW=0",  "name=/",    "method=2",     "secure=0",
    "group=Administrator",
};
constexpr const char* kPasswordKey = "password=";
constexpr size_t kPasswordKeyLen = 9;
// Lines of the user file are read this many bytes at a time.
constexpr int kLineRead = 100;

// Reads exactly WEBS_BUF_SIZE bytes.  False when the peer closed or the read
// failed before the request was whole.
bool read_request(int fd, uint8_t* buf) {
  size_t got = 0;
  while (got < WEBS_BUF_SIZE) {
    const ssize_t n = ::recv(fd, buf + got, WEBS_BUF_SIZE - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

bool write_answer(int fd, const uint8_t* buf) {
  size_t put = 0;
  while (put < WEBS_BUF_SIZE) {
    const ssize_t n = ::send(fd, buf + put, WEBS_BUF_SIZE - put, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    put += static_cast<size_t>(n);
  }
  return true;
}

// Only the recorder's own user may read the passwords and rewrite the
// settings.
bool peer_allowed(int fd) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::getuid();
}

// Serves one connection until the web server ends it (WEBS_CLOSE), closes it
// or a transfer fails.
void serve_connection(int fd) {
  static uint8_t buf[WEBS_BUF_SIZE];  // this thread's only
  for (;;) {
    if (!read_request(fd, buf)) return;
    if (static_cast<int32_t>(get_le32(buf)) == WEBS_CLOSE) return;
    dispatch_webs_request(buf);
    if (!write_answer(fd, buf)) return;
  }
}

}  // namespace

void webserver_handler() {
  plat_set_thread_name("webserver");
  plat_fd ls(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!ls.ok()) {
    std::perror("webserver_handler socket");
    return;
  }
  const std::string path = plat_path(WEBS_SOCKET_PATH);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    std::fprintf(stderr, "bind error\n");
    return;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  (void)plat_unlink(WEBS_SOCKET_PATH);
  if (::bind(ls.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    std::fprintf(stderr, "bind error\n");
    return;
  }
  // Nobody can connect before the listen: the mode is in place by then.
  if (plat_chmod(WEBS_SOCKET_PATH, 0600) != 0 || ::listen(ls.get(), WEBS_LISTEN_BACKLOG) != 0) {
    std::fprintf(stderr, "listen error\n");
    return;
  }
  for (;;) {
    plat_fd c(::accept4(ls.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!c.ok()) {
      std::perror("webserver_handler");
      continue;
    }
    if (!peer_allowed(c.get())) {
      TRACE("peer of another user closed\n");
      continue;
    }
    serve_connection(c.get());
  }
}

int start_webserver_handler() {
  static plat_thread* s_thread = new plat_thread;  // lives as long as the program
  if (s_thread->start([] { webserver_handler(); }) != 0) return -1;
  s_thread->detach();
  return 0;
}

void webs_mark_time_change() { s_time_change = 1; }

int webs_time_change_marked() { return s_time_change.load(); }

void wait_web_time_change() {
  if (s_time_change.load() == 0) return;
  plat_sleep(WEBS_TIME_CHANGE_WAIT_S);
  s_time_change = 0;
}

// ---- the user file -----------------------------------------------------------

int scramble_web_password(char* text, int length) {
  factory_settings fs;
  get_factory_settings(&fs);
  const char* key = fs.web_passwd_key;
  for (int i = 0; i < length; ++i) {
    const char c = static_cast<char>(text[i] ^ key[i % FACTORY_WEB_KEY_LEN]);
    if (c != 0 && c != '\n' && c != '\r') text[i] = c;
  }
  return length;
}

int save_web_password_to_file(const char* password) {
  std::string text;
  for (const char* l : kUserFileHead) text.append(l).push_back('\n');
  std::string scrambled(password);
  scramble_web_password(&scrambled[0], static_cast<int>(scrambled.size()));
  text.append(kPasswordKey).append(scrambled).push_back('\n');
  for (const char* l : kUserFileTail) text.append(l).push_back('\n');
  if (sysconf_write_file(WEBS_USER_FILE, text.data(), text.size(), 0600) != 0) {
    std::fprintf(stderr, "%s[%d] : open fail(%s)\n", __func__, __LINE__, WEBS_USER_FILE);
    return -1;
  }
  return 0;
}

int get_web_password_from_file(char* out) {
  plat_file f(plat_fopen(WEBS_USER_FILE, "re"));
  if (!f) {
    std::fprintf(stderr, "%s(NULL)\n", __func__);
    out[0] = 0;
    return 0;
  }
  char line[kLineRead];
  while (std::fgets(line, sizeof line, f.get())) {
    if (std::strncmp(line, kPasswordKey, kPasswordKeyLen) != 0) continue;
    size_t n = std::strlen(line + kPasswordKeyLen);
    if (n > 0 && line[kPasswordKeyLen + n - 1] == '\n') --n;  // the line feed
    if (n > WEBS_PASSWORD_BUF - 1) n = WEBS_PASSWORD_BUF - 1;
    std::memcpy(out, line + kPasswordKeyLen, n);
    out[n] = 0;
    scramble_web_password(out, static_cast<int>(n));
    return static_cast<int>(n);
  }
  return 0;
}
