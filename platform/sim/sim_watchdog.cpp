#include "sim_watchdog.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "plat_dev.h"
#include "plat_fs.h"

class sim_watchdog : public plat_device {
 public:
  explicit sim_watchdog(std::string state_file) : state_file_(std::move(state_file)) {}

  int open(plat_dev_file& f) override {
    (void)f;
    ++opens_;
    return 0;
  }
  int release(plat_dev_file& f) override {
    (void)f;
    --opens_;
    return 0;
  }
  ssize_t write(plat_dev_file& f, const void* buf, size_t n) override {
    (void)f;
    if (n == 0) return 0;
    last_.store(static_cast<const unsigned char*>(buf)[n - 1]);
    const uint64_t k = ++kicks_;
    if (!state_file_.empty()) {
      // Written aside and renamed: a reader (or a program killed between
      // the two steps) never leaves the file empty.
      std::lock_guard<std::mutex> g(file_lock_);
      const std::string tmp = state_file_ + ".new";
      plat_file out(std::fopen(tmp.c_str(), "we"));
      if (out) {
        std::fprintf(out.get(), "kicks %llu\n", static_cast<unsigned long long>(k));
        if (out.close() == 0) std::rename(tmp.c_str(), state_file_.c_str());
      }
    }
    return static_cast<ssize_t>(n);
  }

  std::atomic<uint64_t> kicks_{0};
  std::atomic<int> last_{-1};
  std::atomic<int> opens_{0};

 private:
  std::string state_file_;
  std::mutex file_lock_;
};

// The watchdog installed last: the device table holds plain devices, so the
// one found under /dev/watchdog is ours only when it is this one.
static std::mutex g_installed_lock;
static std::weak_ptr<sim_watchdog> g_installed;

std::shared_ptr<sim_watchdog> sim_watchdog_install(const std::string& state_file) {
  auto w = std::make_shared<sim_watchdog>(state_file);
  {
    std::lock_guard<std::mutex> g(g_installed_lock);
    g_installed = w;
  }
  plat_dev_register("/dev/watchdog", w);
  return w;
}

std::shared_ptr<sim_watchdog> sim_watchdog_get() {
  std::shared_ptr<plat_device> dev = plat_dev_find("/dev/watchdog");
  std::lock_guard<std::mutex> g(g_installed_lock);
  std::shared_ptr<sim_watchdog> w = g_installed.lock();
  return dev && dev == w ? w : nullptr;
}

uint64_t sim_watchdog_kicks(const sim_watchdog& w) { return w.kicks_.load(); }
int sim_watchdog_last_byte(const sim_watchdog& w) { return w.last_.load(); }
int sim_watchdog_open_count(const sim_watchdog& w) { return w.opens_.load(); }
