#include "net_filexfer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "bkup_swupgrade.h"
#include "main_conf_export_import.h"
#include "main_controller.h"
#include "main_sysstat.h"
#include "mid_util_first_hdd.h"
#include "mid_util_trace.h"
#include "net_connect.h"
#include "net_filexfer_testing.h"
#include "net_sessions.h"
#include "net_user.h"
#include "plat_endian.h"
#include "plat_fs.h"
#include "plat_thread.h"
#include "plat_wait.h"

namespace {
constexpr const char* kUploadFolder = "%s1/upload";
constexpr const char* kCompleted = "Completed";
constexpr const char* kFailed = "Failed";
constexpr size_t kAnswerSize = NET_MSG_HEADER_SIZE + 16;
// A hand-back that finds the local channel full is tried again this often,
// this far apart: the session stays busy until the session thread has it.
constexpr int kHandBackTries = 600;
constexpr int kHandBackPauseMs = 100;

// One user session's transfer records (by the session's place in the pool).
// The session thread writes them between transfers; a transfer thread writes
// `path` while its session is busy.
struct xfer_records {
  file_trans_info upload;  // UPLOAD_TRANSINFO
  file_trans_info xfer;    // IMPORT_TRANSINFO and EXPORT_TRANSINFO
  bool upload_set;
  bool xfer_set;
  bool export_made;                // this session made the export file since its last send
  char path[FILE_TRANS_PATH_MAX];  // the last received file's full path
};
xfer_records s_records[NET_USER_POOL];

// The export file is one file on the first disk: the session that made it
// last owns it, and only its owner removes it.
std::mutex s_export_lock;
int s_export_owner = -1;  // pool place, -1 none; under s_export_lock

// One file is received at a time: the upload folder is emptied for each.
std::mutex s_receive_lock;

const filexfer_conf_ops kConfOps = {export_config, import_config};
std::atomic<const filexfer_conf_ops*> s_conf_ops{&kConfOps};
std::atomic<int> s_timeout_ms{FILE_TRANS_TIMEOUT_S * 1000};
std::atomic<int> s_running{0};
std::atomic<int> s_started{0};

// The receive and send threads' arguments, copied by the thread before it
// posts `sem`.
struct xfer_args {
  user_session* session;
  char name[FILE_TRANS_PATH_MAX];
  uint32_t size;
  int kind;  // FILE_TRANS_UPLOAD or FILE_TRANS_IMPORT
  int include_network;
  plat_sema* sem;
};

xfer_records& records_of(const user_session* s) { return s_records[s->index % NET_USER_POOL]; }

bool is_binary(const char* content_type) { return content_type && std::strncmp(content_type, "BINARY", 6) == 0; }
bool is_admin(const user_session* s) { return user_level(s) == NET_ID_ADMIN; }

int answer_empty(user_session* s, const char* command) {
  uint8_t msg[NET_MSG_HEADER_SIZE];
  const size_t n = net_msg_build(msg, command, "TEXT", nullptr, 0);
  if (user_send(s, msg, n) >= 0) return 0;
  s->broken = true;
  return -1;
}

// The export file's board path, or "" without a first disk.
std::string export_path() {
  char prefix[16] = {};
  if (get_first_hdd(prefix) < 0) return "";
  char path[FILE_TRANS_PATH_MAX];
  std::snprintf(path, sizeof path, CONF_NET_EXPORT_FILE, prefix);
  return path;
}

// Removes the export file when `place` made it last.
void drop_export_file(int place) {
  std::lock_guard<std::mutex> g(s_export_lock);
  if (s_export_owner != place) return;
  const std::string path = export_path();
  if (!path.empty()) plat_unlink(path.c_str());
  s_export_owner = -1;
}

// Waits until the socket is readable (POLLIN) or writable (POLLOUT), at most
// the transfer time-out.  false after the time-out or an error.  The time-out
// bounds what an outside program does: it is the machine's time (a simulated
// board at ten times real time would otherwise give its peer a tenth).
bool wait_socket(int fd, short events) {
  struct pollfd p = {fd, events, 0};
  for (;;) {
    const int n = ::poll(&p, 1, s_timeout_ms.load());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    return (p.revents & (events | POLLHUP | POLLERR)) != 0 && !(p.revents & POLLNVAL);
  }
}

// One piece of at most `max` bytes of the file: first what the session
// thread had already received, then the connection.  The bytes, or -1 when
// the connection ended, failed or stayed silent too long.
ssize_t receive_piece(user_session* s, uint8_t* buf, size_t max) {
  const size_t pending = user_take_pending(s, buf, max);
  if (pending > 0) return static_cast<ssize_t>(pending);
  for (;;) {
    if (!wait_socket(s->socket.get(), POLLIN)) {
      TRACE_FL("file transfer: nothing received for %d ms\n", s_timeout_ms.load());
      return -1;
    }
    const ssize_t n = ::recv(s->socket.get(), buf, max, MSG_DONTWAIT);
    if (n > 0) return n;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    return -1;  // the peer closed, or the connection failed
  }
}

// Takes `size` bytes of the connection into `fd` (-1: dropped).  0 when all
// arrived and were written, 1 when all arrived but a write failed, -1 when
// the connection ended early.
int take_bytes(user_session* s, int fd, uint32_t size) {
  uint8_t buf[FILE_TRANS_PIECE];
  bool written = true;
  for (uint32_t left = size; left > 0;) {
    const ssize_t n = receive_piece(s, buf, std::min<size_t>(FILE_TRANS_PIECE, left));
    if (n <= 0) return -1;
    left -= static_cast<uint32_t>(n);
    for (ssize_t done = 0; fd >= 0 && written && done < n;) {
      const ssize_t w = plat_write(fd, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        std::perror("up server write");
        written = false;
      } else {
        done += w;
      }
    }
  }
  return written ? 0 : 1;
}

// Empties the upload folder: every entry "rm -rf %s/*" would name (dot files
// stay).
void empty_folder(const char* folder) {
  plat_dir d(plat_opendir(folder));
  if (!d) return;
  while (struct dirent* e = readdir(d.get())) {
    if (e->d_name[0] == '.') continue;
    plat_remove_all((std::string(folder) + "/" + e->d_name).c_str());
  }
}

// Free bytes of the file system of `folder`, or -1 when unknown.
int64_t free_bytes(const char* folder) {
  struct statfs st;
  if (plat_statfs(folder, &st) != 0) return -1;
  return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_bsize);
}

// Tells the session thread that the transfer has ended.
void hand_back(user_session* s, const char* path) {
  const local_message m = {LOCAL_UPDATE_DONE, reinterpret_cast<uintptr_t>(s), reinterpret_cast<uintptr_t>(path), 0};
  for (int i = 0; i < kHandBackTries; ++i) {
    if (send_local_message(&m) >= 0) return;
    plat_pause_ms(kHandBackPauseMs);
  }
  TRACE_FL("session %d not handed back\n", s->index);
}

// Starts a transfer thread on the session thread: the session becomes busy,
// the thread copies `a` and posts the semaphore, then the caller goes on.
// 0, or -1 when no thread could be started (the session is read on).
int start_transfer(user_session* s, void (*body)(void*), xfer_args* a) {
  user_transfer_begin(s);
  ++s_running;
  ++s_started;
  const int rc = plat_start_detached_and_wait([body, a](plat_sema* copied) {
    a->sem = copied;
    body(a);
  });
  if (rc == 0) return 0;
  TRACE_ERR("no thread for the file transfer (%s)\n", std::strerror(rc));
  --s_running;
  --s_started;
  user_transfer_end(s, false);
  return -1;
}

// A TRANSINFO body into a record: the name's last byte is taken as NUL.
void take_info(file_trans_info* info, const char* body) {
  std::memcpy(info, body, FILE_TRANS_INFO_SIZE);
  info->name[sizeof info->name - 1] = '\0';
}
}  // namespace

// ---- names and folders ----------------------------------------------------------------

int file_trans_name_ok(const char* name) {
  const size_t n = name ? strnlen(name, FILE_TRANS_NAME_MAX + 1) : 0;
  if (n == 0 || n > FILE_TRANS_NAME_MAX || std::strstr(name, "..")) return 0;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == '/' || c < 0x20 || c == 0x7F) return 0;
  }
  return 1;
}

int make_upload_dir(char* out) {
  char prefix[16] = {};
  if (get_first_hdd(prefix) < 0) return -1;
  std::snprintf(out, FILE_TRANS_PATH_MAX, kUploadFolder, prefix);
  plat_mkdirs(out, 0755);
  return 0;
}

// ---- receiving --------------------------------------------------------------------------

int64_t receive_file(user_session* s, char* name, uint32_t size) {
  std::unique_lock<std::mutex> one(s_receive_lock, std::try_to_lock);
  char folder[FILE_TRANS_PATH_MAX];
  const char* refused = nullptr;
  if (!one.owns_lock())
    refused = "another file is being received";
  else if (make_upload_dir(folder) != 0)
    refused = "there is no hdd";
  else if (!file_trans_name_ok(name))
    refused = "the name is refused";
  if (!refused) {
    empty_folder(folder);
    const int64_t room = free_bytes(folder);
    if (room >= 0 && static_cast<int64_t>(size) > room - static_cast<int64_t>(FILE_TRANS_SPARE))
      refused = "the file does not fit";
  }
  char path[FILE_TRANS_PATH_MAX] = {};
  plat_fd fd;
  if (!refused) {
    const int n = std::snprintf(path, sizeof path, "%s/%s", folder, name);
    if (n < 0 || static_cast<size_t>(n) >= sizeof path) refused = "the name is refused";
  }
  if (!refused) {
    // A configuration carries the local passwords: only its owner reads it.
    fd.reset(plat_open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd.ok()) {
      std::printf("up server fopen error\n");
      refused = "the file cannot be made";
    }
  }
  if (refused) {
    TRACE_FL("file of %u bytes dropped: %s\n", static_cast<unsigned>(size), refused);
    take_bytes(s, -1, size);  // what follows it is read as commands again
    return -1;
  }
  plat_scope_exit remove_part([&path] { plat_unlink(path); });
  const int rc = take_bytes(s, fd.get(), size);
  const bool closed = fd.close() == 0;
  if (rc != 0 || !closed) return -1;
  remove_part.dismiss();
  std::snprintf(name, FILE_TRANS_PATH_MAX, "%s", path);
  return size;
}

int receive_upload_image(user_session* s, char* name, uint32_t size) {
  if (receive_file(s, name, size) != static_cast<int64_t>(size)) return -1;
  char folder[FILE_TRANS_PATH_MAX];
  if (make_upload_dir(folder) != 0) return -1;
  char found[256] = {};
  if (scan_upgrade_packages(folder, found) != UPGRADE_CLASS_PACKAGE) return -1;
  // The package found must be the file received (the folder holds nothing
  // else, unless another receive emptied it meanwhile).
  const char* base = std::strrchr(name, '/');
  return base && std::strcmp(base + 1, found) == 0 ? 0 : -1;
}

int receive_import_config(user_session* s, char* name, uint32_t size) {
  return receive_file(s, name, size) == static_cast<int64_t>(size) ? 0 : -1;
}

int answer_upload_transimage(user_session* s, uint8_t* answer, char* name, uint32_t size) {
  int rc;
  {
    std::lock_guard<std::mutex> g(s->lock);
    rc = receive_upload_image(s, name, size);
  }
  std::printf("%s:%d,receive_upload_image(%s,%d)=%d\n", dvr_base_name(__FILE__), __LINE__, name, static_cast<int>(size),
              rc);
  const size_t n = net_msg_build_text(answer, "UPLOAD_TRANSIMAGE_OK", "TEXT", rc >= 0 ? kCompleted : kFailed);
  user_send(s, answer, n);
  return rc;
}

int answer_import_transimage(user_session* s, uint8_t* answer, char* name, uint32_t size, int include_network) {
  int rc;
  {
    std::lock_guard<std::mutex> g(s->lock);
    rc = receive_import_config(s, name, size);
  }
  std::printf("%s:%d,receive_import_config(%s,%d)=%d\n", dvr_base_name(__FILE__), __LINE__, name,
              static_cast<int>(size), rc);
  if (rc >= 0) {
    if (getstat_op_mode() == OP_MODE_SETUP) {
      // The local setup menu is open: nothing is applied, and the client
      // is told so.
      std::printf("%s:%d,import refused: the setup menu is open\n", dvr_base_name(__FILE__), __LINE__);
      rc = -1;
    } else {
      rc = s_conf_ops.load()->import_config(name, include_network == 0 ? 1 : 0, 0);
    }
  }
  const size_t n = net_msg_build_text(answer, "IMPORT_TRANSIMAGE_OK", "TEXT", rc >= 0 ? kCompleted : kFailed);
  user_send(s, answer, n);
  if (rc == 0) send_message(msg_menu_reboot, 0, 0, 0, 1);
  return rc;
}

void rcv_file_thread(void* p) {
  plat_set_thread_name("net_rcv_file");
  xfer_args a = *static_cast<xfer_args*>(p);
  a.sem->post();
  user_session* s = a.session;
  // The full path goes back in the record, where LOCAL_UPDATE_DONE points.
  char* path = records_of(s).path;
  std::snprintf(path, FILE_TRANS_PATH_MAX, "%s", a.name);
  uint8_t answer[kAnswerSize];
  const char* done_path = nullptr;
  if (a.kind == FILE_TRANS_UPLOAD) {
    if (answer_upload_transimage(s, answer, path, a.size) >= 0) done_path = path;
  } else {
    answer_import_transimage(s, answer, path, a.size, a.include_network);
  }
  --s_running;
  hand_back(s, done_path);
}

// ---- sending --------------------------------------------------------------------------

int send_export_file(user_session* s, const char* path, uint32_t size) {
  plat_file f(plat_fopen(path, "rb"));
  if (!f) {
    std::printf("up server fopen error\n");
    return -1;
  }
  uint8_t buf[FILE_TRANS_PIECE];
  uint32_t sent = 0;
  while (sent < size) {
    const size_t n = std::fread(buf, 1, std::min<size_t>(sizeof buf, size - sent), f.get());
    if (n == 0) break;  // the file ended
    for (size_t done = 0; done < n;) {
      if (!wait_socket(s->socket.get(), POLLOUT)) return -1;
      const ssize_t w = ::send(s->socket.get(), buf + done, n - done, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
      if (w <= 0) return -1;
      done += static_cast<size_t>(w);
    }
    sent += static_cast<uint32_t>(n);
  }
  return sent == size ? 0 : -1;
}

void snd_file_thread(void* p) {
  plat_set_thread_name("net_snd_file");
  xfer_args a = *static_cast<xfer_args*>(p);
  a.sem->post();
  user_session* s = a.session;
  int rc;
  {
    std::lock_guard<std::mutex> g(s->lock);
    rc = send_export_file(s, a.name, a.size);
  }
  if (rc != 0) std::printf("## file upload : failed... ##\n");
  drop_export_file(s->index);
  --s_running;
  hand_back(s, nullptr);
}

// ---- command handlers ---------------------------------------------------------------------

int dvr_upload_transinfo_ok(user_session* s, const char* content_type, const char* body, size_t len) {
  if (len != FILE_TRANS_INFO_SIZE || !is_binary(content_type)) return -1;
  xfer_records& r = records_of(s);
  take_info(&r.upload, body);
  r.upload_set = true;
  return answer_empty(s, "UPLOAD_TRANSINFO_OK");
}

int dvr_import_transinfo_ok(user_session* s, const char* content_type, const char* body, size_t len) {
  if (len != FILE_TRANS_INFO_SIZE || !is_binary(content_type)) return -1;
  xfer_records& r = records_of(s);
  take_info(&r.xfer, body);
  r.xfer_set = true;
  r.export_made = false;  // the record names the import's file now
  return answer_empty(s, "IMPORT_TRANSINFO_OK");
}

int dvr_upload_transimage_ok(user_session* s, const char* content_type, const char*, size_t) {
  if (!is_binary(content_type) || !is_admin(s)) return -1;
  const xfer_records& r = records_of(s);
  if (!r.upload_set) return -1;  // nothing announced: nothing to take
  xfer_args a = {};
  a.session = s;
  std::snprintf(a.name, sizeof a.name, "%s", r.upload.name);
  a.size = get_le32(r.upload.size);
  a.kind = FILE_TRANS_UPLOAD;
  return start_transfer(s, rcv_file_thread, &a);
}

int dvr_import_transimage_ok(user_session* s, const char* content_type, uint8_t include_network) {
  (void)content_type;
  if (!is_admin(s)) return -1;
  const xfer_records& r = records_of(s);
  if (!r.xfer_set) return -1;
  xfer_args a = {};
  a.session = s;
  std::snprintf(a.name, sizeof a.name, "%s", r.xfer.name);
  a.size = get_le32(r.xfer.size);
  a.kind = FILE_TRANS_IMPORT;
  a.include_network = include_network;
  return start_transfer(s, rcv_file_thread, &a);
}

int dvr_export_transinfo_ok(user_session* s, const char* content_type, const char* body, size_t len) {
  (void)content_type;
  (void)body;
  (void)len;
  const std::string path = export_path();
  if (path.empty()) {
    std::printf("%s():there is no hdd!\n", __func__);
    return -1;
  }
  xfer_records& r = records_of(s);
  struct stat st;
  {
    std::lock_guard<std::mutex> g(s_export_lock);
    if (s_conf_ops.load()->export_config(path.c_str(), 1, 1, 0) != 0) {
      std::printf("export_config(%s) fail!\n", path.c_str());
      return -1;
    }
    plat_scope_exit remove_export([&path] {
      plat_unlink(path.c_str());
      s_export_owner = -1;
    });
    if (plat_stat(path.c_str(), &st) != 0) {
      std::perror("fstat net_export.dat");
      return -1;
    }
    remove_export.dismiss();
    s_export_owner = s->index;
  }
  std::memset(&r.xfer, 0, sizeof r.xfer);
  put_le32(r.xfer.size, static_cast<uint32_t>(st.st_size));
  std::snprintf(r.xfer.name, sizeof r.xfer.name, "%s", path.c_str());
  r.xfer_set = true;
  r.export_made = true;
  uint8_t msg[NET_MSG_HEADER_SIZE + FILE_TRANS_INFO_SIZE];
  const size_t n = net_msg_build(msg, "EXPORT_TRANSINFO_OK", "BINARY", &r.xfer, FILE_TRANS_INFO_SIZE);
  if (user_send(s, msg, n) < 0) s->broken = true;
  return 0;
}

int dvr_export_transimage_ok(user_session* s, const char* content_type, const char*, size_t) {
  if (!is_binary(content_type) || !is_admin(s)) return -1;
  xfer_records& r = records_of(s);
  // Only the export file this session made is ever sent: the record's name
  // may have come from the client (IMPORT_TRANSINFO).
  if (!r.export_made) return -1;
  r.export_made = false;
  xfer_args a = {};
  a.session = s;
  std::snprintf(a.name, sizeof a.name, "%s", r.xfer.name);
  a.size = get_le32(r.xfer.size);
  if (start_transfer(s, snd_file_thread, &a) == 0) return 0;
  drop_export_file(s->index);  // the thread would have
  return -1;
}

// ---- the session thread's side ------------------------------------------------------------

void network_update_done(user_session* session, const char* path) {
  if (!session) return;
  if (!path) {
    user_transfer_end(session, true);
    return;
  }
  std::fprintf(stderr, "%s:%d,%s()\n", dvr_base_name(__FILE__), __LINE__, __func__);
  char addr[INET_ADDRSTRLEN] = "0.0.0.0";
  inet_ntop(AF_INET, &session->peer.sin_addr, addr, sizeof addr);
  const int port = ntohs(session->peer.sin_port);
  if (user_transfer_end(session, false) == 0) close_user_session(session);
  char line[FILE_TRANS_PATH_MAX + 64];
  std::snprintf(line, sizeof line, "network upgrade from %s:%d, %s", addr, port, path);
  write_network_log(line);
  send_message(msg_sw_update, reinterpret_cast<uintptr_t>(path), 0, 0, 1);
}

void filexfer_session_closed(user_session* session) {
  xfer_records& r = records_of(session);
  r.upload_set = r.xfer_set = r.export_made = false;
  std::memset(&r.upload, 0, sizeof r.upload);
  std::memset(&r.xfer, 0, sizeof r.xfer);
  drop_export_file(session->index);
}

// ---- tests ---------------------------------------------------------------------------

void net_filexfer_set_conf_ops(const filexfer_conf_ops* ops) { s_conf_ops = ops ? ops : &kConfOps; }

void net_filexfer_set_timeout_ms(int ms) { s_timeout_ms = ms > 0 ? ms : FILE_TRANS_TIMEOUT_S * 1000; }

int net_filexfer_running() { return s_running; }

int net_filexfer_started() { return s_started; }

void net_filexfer_reset() {
  for (xfer_records& r : s_records) r = xfer_records{};
  std::lock_guard<std::mutex> g(s_export_lock);
  s_export_owner = -1;
}
