/*
 * Keeps the backup task's messages in a bounded log shared by one mutex, and serves three
 * control-socket commands. on_message is the listener that fills the log, and every access to the
 * log in this file takes s_lock. cmd_backup and cmd_backup_erase turn their words into a
 * zero-initialised plat_backup_request and pass it to plat_post_backup. cmd_backup_messages reads
 * the dropped count and the lines under two separate locks, so an entry can arrive between the two
 * reads.
 */
#include "sim_backup.h"

#include <cstring>
#include <mutex>

#include "plat_board.h"
#include "sim_control.h"
#include "sim_device_log.h"

namespace {
constexpr size_t kKept = 20000;

struct message_entry {
  uint64_t seq = 0;
  struct timeval wall {};
  uint32_t id = 0, p1 = 0, p2 = 0, p3 = 0;
  bool queued = true;
};

std::mutex s_lock;
sim_device_log<message_entry> s_log(kKept);

void on_message(uint32_t id, uint32_t p1, uint32_t p2, uint32_t p3, int queued) {
  message_entry e;
  e.id = id;
  e.p1 = p1;
  e.p2 = p2;
  e.p3 = p3;
  // Any nonzero int counts as queued; a zero makes line_of append " dropped".
  e.queued = queued != 0;
  std::lock_guard<std::mutex> g(s_lock);
  s_log.add(e);
}

std::string line_of(const message_entry& e) {
  std::string s = sim_log_line_head(e.seq, e.wall) + std::to_string(e.id) + " " + std::to_string(e.p1) + " " +
                  std::to_string(e.p2) + " " + std::to_string(static_cast<int32_t>(e.p3));
  if (!e.queued) s += " dropped";
  return s;
}

// "/dev/<node>" or "w0,w1,w2" into the request.
bool parse_device(const std::string& s, plat_backup_request* r) {
  if (s.rfind("/dev/", 0) == 0) {
    // The path plus its terminator must fit, so the length must be strictly below the buffer size;
    // a 32-byte buffer takes at most 31 characters.
    if (s.size() >= sizeof r->device) return false;
    std::memcpy(r->device, s.c_str(), s.size() + 1);
    return true;
  }
  // Splitting keeps empty fields: "1,,2" gives three words, and its empty middle word must still
  // pass sim_control_parse_uint. "1,2,3,4" gives four words and is refused.
  std::vector<std::string> w;
  size_t from = 0;
  for (;;) {
    const size_t comma = s.find(',', from);
    w.push_back(s.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  if (w.size() != 3) return false;
  for (int i = 0; i < 3; ++i) {
    unsigned long v;
    if (!sim_control_parse_uint(w[i], 0xFFFFFFFFul, &v)) return false;
    r->device_words[i] = static_cast<uint32_t>(v);
  }
  return true;
}

bool parse_i64(const std::string& s, int64_t* out) {
  unsigned long v;
  // The cap at INT64_MAX keeps the cast non-negative, so the -1 defaults in cmd_backup can only be
  // replaced by values of zero or more.
  if (!sim_control_parse_uint(s, 0x7FFFFFFFFFFFFFFFul, &v)) return false;
  *out = static_cast<int64_t>(v);
  return true;
}

bool parse_time(const std::string& s, int32_t* out) {
  unsigned long v;
  if (!sim_control_parse_uint(s, 0x7FFFFFFFul, &v)) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

const char kBackupUsage[] =
    "usage: backup native|avi <device> <mask> <from> <to> [name <n>] [folder <f>] [size <bytes>] [avail <bytes>]";

int cmd_backup(const std::vector<std::string>& a, std::string& out, std::string& err) {
  plat_backup_request r{};
  r.size = -1;
  r.avail = -1;
  // Five fixed words, then key/value pairs, so the count beyond five must be even: seven words
  // pass, six are refused.
  if (a.size() < 5 || (a.size() - 5) % 2 != 0 || (a[0] != "native" && a[0] != "avi")) {
    err = kBackupUsage;
    return -1;
  }
  r.format = a[0] == "avi" ? 1 : 0;
  unsigned long mask;
  if (!parse_device(a[1], &r)) {
    err = "not a device (/dev/<node> or w0,w1,w2): " + a[1];
    return -1;
  }
  // A zero mask is refused, as is any mask above 0xFFFF.
  if (!sim_control_parse_uint(a[2], 0xFFFF, &mask) || mask == 0) {
    err = "not a camera mask: " + a[2];
    return -1;
  }
  r.ch_mask = static_cast<uint32_t>(mask);
  // An empty span is allowed: from equal to to passes, and only to below from is refused.
  if (!parse_time(a[3], &r.from) || !parse_time(a[4], &r.to) || r.to < r.from) {
    err = "not a span: " + a[3] + " " + a[4];
    return -1;
  }
  // A repeated key overwrites its earlier value. A name or folder too long for its buffer falls
  // through to "bad word".
  for (size_t i = 5; i < a.size(); i += 2) {
    const std::string& key = a[i];
    const std::string& v = a[i + 1];
    if (key == "name" && v.size() < sizeof r.name) {
      std::memcpy(r.name, v.c_str(), v.size() + 1);
    } else if (key == "folder" && v.size() < sizeof r.folder) {
      std::memcpy(r.folder, v.c_str(), v.size() + 1);
    } else if (key == "size" && parse_i64(v, &r.size)) {
    } else if (key == "avail" && parse_i64(v, &r.avail)) {
    } else {
      err = "bad word: " + key + " " + v;
      return -1;
    }
  }
  if (plat_post_backup(&r) != 0) {
    err = "backup refused";
    return -1;
  }
  out += "posted 99\n";
  return 0;
}

int cmd_backup_erase(const std::vector<std::string>& a, std::string& out, std::string& err) {
  plat_backup_request r{};
  // Apart from erase and the device, every field stays zero from the value-initialisation.
  r.erase = 1;
  if (a.size() != 1 || !parse_device(a[0], &r)) {
    err = "usage: backup-erase <device>";
    return -1;
  }
  if (plat_post_backup(&r) != 0) {
    err = "erase refused";
    return -1;
  }
  out += "posted 103\n";
  return 0;
}

int cmd_backup_messages(const std::vector<std::string>& a, std::string& out, std::string& err) {
  bool clear = false;
  if (a.size() == 1 && a[0] == "clear") {
    clear = true;
  } else if (!a.empty()) {
    err = "usage: backup-messages [clear]";
    return -1;
  }
  uint64_t lost;
  {
    std::lock_guard<std::mutex> g(s_lock);
    lost = s_log.dropped();
  }
  if (lost) out += "# " + std::to_string(lost) + " older entries dropped\n";
  for (const std::string& l : sim_backup_messages(clear)) out += l + "\n";
  return 0;
}
}  // namespace

std::vector<std::string> sim_backup_messages(bool clear) {
  std::lock_guard<std::mutex> g(s_lock);
  std::vector<std::string> out;
  // With clear, take empties the log, so the next listing starts fresh; snapshot leaves the
  // entries in place.
  for (const message_entry& e : clear ? s_log.take() : s_log.snapshot()) out.push_back(line_of(e));
  return out;
}

void sim_control_register_backup() {
  // The listener is installed before the commands are registered.
  plat_set_backup_message_listener(on_message);
  sim_control_register({"backup", "native|avi <device> <mask> <from> <to> [name|folder|size|avail <v>] ...",
                        "starts a backup of the cameras' span to the medium, as the backup screen does", cmd_backup});
  sim_control_register(
      {"backup-erase", "<device>", "erases the medium, as the backup screen's erase question does", cmd_backup_erase});
  sim_control_register({"backup-messages", "[clear]", "lists the messages the backup posted (clear: and forgets them)",
                        cmd_backup_messages});
}
