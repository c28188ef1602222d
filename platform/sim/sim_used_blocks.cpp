#include "sim_used_blocks.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

#include "plat_fs.h"

namespace {

constexpr uint64_t kBlock = 4096;

// What changes a watched folder's files or the folder itself.  Notices for
// a file unlinked while still open are left out: it no longer counts.
constexpr uint32_t kWatchMask = IN_CREATE | IN_MODIFY | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

std::atomic<long> s_folder_reads{0};

uint64_t blocks_of(const struct stat& st) {
  return S_ISREG(st.st_mode) ? (static_cast<uint64_t>(st.st_size) + kBlock - 1) / kBlock : 0;
}

// The blocks the regular files under a folder take, walked.
uint64_t walk(const std::string& dir) {
  uint64_t blocks = 0;
  s_folder_reads.fetch_add(1, std::memory_order_relaxed);
  plat_dir d(::opendir(dir.c_str()));
  if (!d) return 0;
  while (struct dirent* e = ::readdir(d.get())) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    const std::string p = dir + "/" + e->d_name;
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) continue;
    blocks += S_ISDIR(st.st_mode) ? walk(p) : blocks_of(st);
  }
  return blocks;
}

// One mounted tree: the blocks of each regular file by host path, their sum,
// and the notice handle of its top folder.  `walk_only` when the host would
// not watch all of it: its questions walk the tree.
struct tree {
  std::map<std::string, uint64_t> files;
  uint64_t used = 0;
  int top = -1;
  bool walk_only = false;
};

// A watched folder: the tree it belongs to (by its top folder) and its path.
struct watch {
  std::string top;
  std::string dir;
};

// Everything below is guarded by s_lock.
std::mutex s_lock;
int s_fd = -1;                             // the notice handle; -1 none yet
bool s_no_notices = false;                 // the host refused one: every question walks
std::map<std::string, tree> s_trees;       // by top folder
std::unordered_map<int, watch> s_watches;  // by watch descriptor

bool under(const std::string& p, const std::string& dir) {
  return p.size() > dir.size() && p.compare(0, dir.size(), dir) == 0 && p[dir.size()] == '/';
}

void set_file(tree& t, const std::string& path, uint64_t blocks) {
  auto it = t.files.find(path);
  if (it != t.files.end()) {
    t.used -= it->second;
    if (blocks == 0) {
      t.files.erase(it);
      return;
    }
    it->second = blocks;
  } else if (blocks != 0) {
    t.files.emplace(path, blocks);
  }
  t.used += blocks;
}

// Forgets a folder that left the tree: its files' blocks and the watches
// on it and below it.
void forget_folder(tree& t, const std::string& dir) {
  const std::string prefix = dir + "/";
  for (auto it = t.files.lower_bound(prefix);
       it != t.files.end() && it->first.compare(0, prefix.size(), prefix) == 0;) {
    t.used -= it->second;
    it = t.files.erase(it);
  }
  for (auto it = s_watches.begin(); it != s_watches.end();) {
    if (it->second.dir == dir || under(it->second.dir, dir)) {
      ::inotify_rm_watch(s_fd, it->first);
      it = s_watches.erase(it);
    } else {
      ++it;
    }
  }
}

// Watches a folder of tree `top` and counts what is in it, folders below
// included (the watch comes first, so a change made meanwhile is noticed).
// false when the host refused the watch.
bool add_folder(const std::string& top, tree& t, const std::string& dir) {
  const int wd = ::inotify_add_watch(s_fd, dir.c_str(), kWatchMask);
  if (wd < 0) return errno == ENOENT || errno == ENOTDIR;  // gone again: its removal is noticed
  auto known = s_watches.find(wd);
  if (known != s_watches.end() && known->second.top != top) return false;  // a folder of another tree too
  s_watches[wd] = watch{top, dir};
  if (dir == top) t.top = wd;
  s_folder_reads.fetch_add(1, std::memory_order_relaxed);
  plat_dir d(::opendir(dir.c_str()));
  if (!d) return true;
  while (struct dirent* e = ::readdir(d.get())) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    const std::string p = dir + "/" + e->d_name;
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (!add_folder(top, t, p)) return false;
    } else {
      set_file(t, p, blocks_of(st));
    }
  }
  return true;
}

void drop_tree(const std::string& top) {
  for (auto it = s_watches.begin(); it != s_watches.end();) {
    if (it->second.top == top) {
      ::inotify_rm_watch(s_fd, it->first);
      it = s_watches.erase(it);
    } else {
      ++it;
    }
  }
  s_trees.erase(top);
}

// A tree the host would not watch whole: its watches are given back and
// its questions walk it from now on.
void give_up(const std::string& top) {
  drop_tree(top);
  s_trees[top].walk_only = true;
}

// Forgets every tree and the notices still queued: the trees are walked
// anew when next asked about.
void reset() {
  if (s_fd >= 0) ::close(s_fd);
  s_fd = -1;
  s_trees.clear();
  s_watches.clear();
}

// Applies one notice.
void apply(const struct inotify_event& ev, const char* name) {
  if (ev.mask & IN_Q_OVERFLOW) {
    reset();
    return;
  }
  auto w = s_watches.find(ev.wd);
  if (w == s_watches.end()) return;  // a folder already forgotten
  const std::string top = w->second.top;
  auto t = s_trees.find(top);
  if (t == s_trees.end()) return;
  // The top folder moved or went: the partition was unmounted (its files
  // went back to their twin) or the sandbox removed.
  if (ev.wd == t->second.top && (ev.mask & (IN_MOVE_SELF | IN_DELETE_SELF | IN_IGNORED))) {
    drop_tree(top);
    return;
  }
  if (ev.mask & IN_IGNORED) {
    s_watches.erase(w);
    return;
  }
  if (ev.len == 0 || name[0] == 0) return;
  const std::string path = w->second.dir + "/" + std::string(name, ::strnlen(name, ev.len));
  if (ev.mask & IN_ISDIR) {
    if (ev.mask & (IN_MOVED_FROM | IN_DELETE | IN_MOVED_TO)) forget_folder(t->second, path);
    if ((ev.mask & (IN_CREATE | IN_MOVED_TO)) && !add_folder(top, t->second, path)) give_up(top);
    return;
  }
  struct stat st;
  const bool gone = (ev.mask & (IN_DELETE | IN_MOVED_FROM)) || ::lstat(path.c_str(), &st) != 0;
  set_file(t->second, path, gone ? 0 : blocks_of(st));
}

// Reads the notices queued since the last question.
void drain() {
  alignas(struct inotify_event) char buf[16384];
  while (s_fd >= 0) {
    const ssize_t n = ::read(s_fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0 && errno != EAGAIN) reset();
      return;
    }
    for (ssize_t at = 0; at < n && s_fd >= 0;) {
      // The kernel packs the notices; copy each header out rather than
      // read it in place.
      struct inotify_event ev;
      std::memcpy(&ev, buf + at, sizeof ev);
      apply(ev, buf + at + sizeof ev);
      at += static_cast<ssize_t>(sizeof ev + ev.len);
    }
  }
}

}  // namespace

uint64_t sim_used_blocks(const std::string& host_dir) {
  std::lock_guard<std::mutex> g(s_lock);
  drain();
  if (s_fd < 0 && !s_no_notices) {
    s_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    s_no_notices = s_fd < 0;
  }
  if (s_fd < 0) return walk(host_dir);
  auto it = s_trees.find(host_dir);
  if (it == s_trees.end()) {
    it = s_trees.emplace(host_dir, tree{}).first;
    if (!add_folder(host_dir, it->second, host_dir)) {
      give_up(host_dir);
      it = s_trees.find(host_dir);
    } else if (it->second.top < 0) {  // no such folder (any more): nothing kept
      s_trees.erase(it);
      return 0;
    }
  }
  return it->second.walk_only ? walk(host_dir) : it->second.used;
}

long sim_used_blocks_folder_reads() { return s_folder_reads.load(); }
