// File transfer over the user channel as a logged-in administrator's client
// may drive it: announcements with any name and size, image commands, file
// bytes that run short or long, exports, against a scratch first disk.  No
// input may crash, write a file anywhere but the upload folder (and the
// export file), answer anything but "Completed" or "Failed" to an image
// command, take a file that is not a package as an upload, or leave a
// transfer running once the client has gone.
//
// Input: records {operation byte, its fields} to the end:
//   0 UPLOAD_TRANSINFO, 1 IMPORT_TRANSINFO: 32-bit size (below 300000), name
//     chunk (16-bit length first; at most 256 bytes go in the field);
//   2 UPLOAD_TRANSIMAGE; 3 IMPORT_TRANSIMAGE: parameter byte;
//   4 EXPORT_TRANSINFO; 5 EXPORT_TRANSIMAGE;
//   6 file bytes: a chunk;
//   7 a TRANSINFO of any length and content type: command byte, type byte,
//     body chunk.
#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bkup_swupgrade.h"
#include "fuzz_support.h"
#include "main_msg.h"
#include "main_sysconf.h"
#include "net_filexfer.h"
#include "net_filexfer_testing.h"
#include "net_sessions.h"
#include "net_user.h"
#include "net_user_testing.h"
#include "plat_clock.h"
#include "plat_fs.h"

namespace {

constexpr uint32_t kMaxSize = 300000;
const std::string kUploadDir = "/mnt/hda1/upload/";

std::string header(uint32_t total, const char* command, const char* ctype, uint8_t param = 0) {
  std::string h(44, '\0');
  h[0] = 'S';
  h[1] = 'V';
  for (int i = 0; i < 4; ++i) h[4 + i] = static_cast<char>(total >> (8 * i));
  std::memcpy(&h[8], command, std::min<size_t>(std::strlen(command), 24));
  h[32] = static_cast<char>(param);
  std::memcpy(&h[34], ctype, std::min<size_t>(std::strlen(ctype), 10));
  return h;
}

std::string msg(const char* command, const std::string& body, const char* ctype, uint8_t param = 0) {
  return header(static_cast<uint32_t>(44 + body.size()), command, ctype, param) + body;
}

// The export file is itself a message (its raw bytes follow
// EXPORT_TRANSIMAGE), so the client's reader stays in step.
int stub_export(const char* name, int, int, int) {
  fuzz_write_file(name, header(44, "EXPORTED", ""));
  return 0;
}
// An import is given the received file's path in the upload folder.
int stub_import(const char* name, int, int) {
  fuzz_check(std::strncmp(name, kUploadDir.c_str(), kUploadDir.size()) == 0 && !std::strstr(name, "/.."),
             "an import reads the upload folder only");
  return 0;
}
const filexfer_conf_ops kConfOps = {stub_export, stub_import};

void setup_once() {
  static bool done = false;
  if (done) return;
  done = true;
  fuzz_root();
  plat_set_clock(std::make_shared<plat_fake_clock>());
  conf_set_text(getconf_network_ptr()->m_mode.admin_passwd, "1234");
  net_filexfer_set_timeout_ms(20);
  net_filexfer_set_conf_ops(&kConfOps);
  msg_queue_open();
  init_local_socket();
  session_begin();
}

bool busy() {
  if (net_filexfer_running() > 0) return true;
  for (user_session* s = net_user_first(); s; s = s->next)
    if (user_busy(s)) return true;
  return false;
}

void serve() {
  int idle = 0;
  for (int i = 0; i < 100000 && (idle < 2 || busy()); ++i) {
    idle = session_pass(busy() ? 1 : 0) > 0 ? 0 : idle + 1;
    dvr_message m;
    while (msg_take(&m, 0) == 0) {
    }
  }
}

// The client: its end, what it read, whether the recorder closed it.
struct client {
  int fd = -1;
  std::string buf;
  bool closed = false;
  std::string uploaded;  // name of the last upload announced

  void take() {
    char tmp[65536];
    for (;;) {
      const ssize_t n = ::recv(fd, tmp, sizeof tmp, MSG_DONTWAIT);
      if (n == 0) closed = true;
      if (n <= 0) break;
      buf.append(tmp, static_cast<size_t>(n));
    }
    while (buf.size() >= 44) {
      fuzz_check(buf[0] == 'S' && buf[1] == 'V', "every message begins with SV");
      uint32_t total = 0;
      for (int i = 0; i < 4; ++i) total |= static_cast<uint32_t>(static_cast<uint8_t>(buf[4 + i])) << (8 * i);
      fuzz_check(total >= 44 && total <= 15404, "every total fits the buffers");
      if (buf.size() < total) break;
      const std::string command(buf.data() + 8, strnlen(buf.data() + 8, 24));
      const std::string body = buf.substr(44, total - 44);
      if (command == "UPLOAD_TRANSIMAGE_OK" || command == "IMPORT_TRANSIMAGE_OK")
        fuzz_check(body == std::string("Completed", 10) || body == std::string("Failed", 7),
                   "an image is answered Completed or Failed");
      if (command == "UPLOAD_TRANSIMAGE_OK" && body[0] == 'C')
        fuzz_check(uploaded.rfind(UPGRADE_PACKAGE_PREFIX, 0) == 0, "only a package completes an upload");
      buf.erase(0, total);
    }
  }
};

void connect(client* c) {
  if (c->fd >= 0) ::close(c->fd);
  *c = client{};
  const std::vector<int> far =
      fuzz_make_clients(1, [](int sock, const struct sockaddr_in* peer) { add_user_session(sock, peer); });
  if (far.empty()) return;
  c->fd = far[0];
  const std::string body = std::string("ID:ADMIN\r\nPW:1234\r\n") + '\0';
  const std::string l = msg("AUTHENTICATE", body, "TEXT");
  ::send(c->fd, l.data(), l.size(), MSG_NOSIGNAL);
  serve();
  c->take();
}

void put(client* c, const std::string& bytes) {
  if (c->fd < 0 || bytes.empty()) return;
  ::send(c->fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

std::string info(uint32_t size, const std::string& name) {
  std::string b(260, '\0');
  for (int i = 0; i < 4; ++i) b[static_cast<size_t>(i)] = static_cast<char>(size >> (8 * i));
  std::memcpy(&b[4], name.data(), std::min<size_t>(name.size(), 256));
  return b;
}

// Files may lie in the upload folder, the first disk's own folders and
// the export file's place; nothing else may appear.
void check_tree(const std::string& board, int depth) {
  plat_dir d(plat_opendir(board.c_str()));
  if (!d) return;
  while (struct dirent* e = readdir(d.get())) {
    const std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    const std::string path = (board == "/" ? "" : board) + "/" + n;
    static const char* const kAllowed[] = {"/mnt",
                                           "/mnt/hda1",
                                           "/mnt/hda1/etc",
                                           "/mnt/hda1/log",
                                           "/mnt/hda1/cdbackup",
                                           "/mnt/hda1/upload",
                                           "/mnt/hda1/net_export.dat",
                                           "/root",
                                           "/root/first_hdd"};
    bool ok = path.rfind("/mnt/hda1/log/", 0) == 0 || path.rfind("/mnt/hda1/etc/", 0) == 0;
    for (const char* a : kAllowed) ok = ok || path == a;
    if (path.rfind(kUploadDir, 0) == 0) ok = path.find('/', kUploadDir.size()) == std::string::npos;
    fuzz_check(ok, "files appear in the upload folder only");
    if (depth < 4 && e->d_type == DT_DIR) check_tree(path, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup_once();
  fuzz_root();
  fuzz_input in(data, size);
  client c;
  connect(&c);
  while (in.left() > 0) {
    if (c.closed) connect(&c);
    const uint8_t op = in.u8() % 8;
    switch (op) {
      case 0:
      case 1: {
        const uint32_t n = in.u32() % kMaxSize;
        const std::string name = in.chunk(300);
        if (op == 0) c.uploaded = name.substr(0, strnlen(name.data(), std::min<size_t>(name.size(), 255)));
        put(&c, msg(op == 0 ? "UPLOAD_TRANSINFO" : "IMPORT_TRANSINFO", info(n, name), "BINARY"));
        break;
      }
      case 2:
        put(&c, msg("UPLOAD_TRANSIMAGE", "", "BINARY"));
        break;
      case 3:
        put(&c, msg("IMPORT_TRANSIMAGE", "", "", in.u8()));
        break;
      case 4:
        put(&c, msg("EXPORT_TRANSINFO", "", ""));
        break;
      case 5:
        put(&c, msg("EXPORT_TRANSIMAGE", "", "BINARY"));
        break;
      case 6:
        put(&c, in.chunk(1 << 16));
        break;
      default: {
        const uint8_t which = in.u8();
        const char* ctype = which & 2 ? "BINARY" : "TEXT";
        put(&c, msg(which & 1 ? "UPLOAD_TRANSINFO" : "IMPORT_TRANSINFO", in.chunk(300), ctype));
        break;
      }
    }
    serve();
    c.take();
  }
  if (c.fd >= 0) ::close(c.fd);
  serve();
  fuzz_check(!busy(), "every transfer ends once its client has gone");
  fuzz_check(net_user_get_counts().sessions == 0, "the session closes once its client has gone");
  check_tree("/", 0);
  net_user_reset();
  init_user_module();
  net_filexfer_reset();
  return 0;
}
