// The RS-485 receive thread beside the recorder: its processor time while
// sixteen cameras record, and how long a key takes from the board's control
// socket to the controller.
//
// dvrcore runs on the simulated board at the machine's rate (scale 1, the
// gated clock), every camera recording at every hour, a system keyboard
// configured on the RS-485 line.  Once the stream file grows, the run time of
// the program's threads (/proc/<pid>/task/*/schedstat) is taken over a window
// of machine time without input, in % of a core: the receive thread
// "serial_rx", the recorder's path (rec_main, the pre-event threads pam_*,
// the writer avwrite_task), the simulated board's clock keeper and the whole
// process.
//
// Then keys, alternating: the front-panel camera key 1 through the
// microcontroller ("key 1") and the system keyboard's camera key 2 over the
// RS-485 line ("rs485-send"), each sent on one connection right after the
// board's clock was read there ("clock").  The controller answers a camera
// key in the live view with the single-camera request to the
// microcontroller, whose log keeps the board time it came; the delay is that
// time minus the clock's.  All times are the board's own.
//
// Three rounds, a fresh recorder each; the medians (lowest-highest).  The
// window is DVR_BENCH_WINDOW_S seconds (default 120).  One run:
// serial_rx_bench (no Google Benchmark repetitions).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "main_sysconf.h"
#include "test_net.h"
#include "test_program.h"
#include "test_rs485_client.h"
#include "test_sandbox.h"
#include "test_tools.h"

namespace {

constexpr int kRounds = 3;
constexpr int kPresses = 20;  // of each kind a round
constexpr int kKbdAddr = 9, kDvrAddr = 3;
constexpr int kMicomKey1 = 1;       // front-panel digit 1
constexpr int kKbdCameraKey2 = 66;  // keyboard camera key 2

int window_s() {
  const char* env = std::getenv("DVR_BENCH_WINDOW_S");
  const int s = env ? std::atoi(env) : 0;
  return s > 0 ? s : 120;
}

void sleep_s(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

// ---- processor time of the threads ---------------------------------------------

// Run time in seconds of every thread of `pid`, by thread id, with its name.
struct task_time {
  std::string name;
  double run_s = 0;
};
std::map<std::string, task_time> task_times(pid_t pid) {
  std::map<std::string, task_time> out;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = ::opendir(tasks.c_str());
  if (!d) return out;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const std::string dir = tasks + "/" + e->d_name;
    unsigned long long ns = 0;
    if (std::sscanf(test_sandbox::read_file(dir + "/schedstat").c_str(), "%llu", &ns) != 1) continue;
    std::string name = test_sandbox::read_file(dir + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    out[e->d_name] = {name, static_cast<double>(ns) / 1e9};
  }
  ::closedir(d);
  return out;
}

// % of a core per group of threads over the window between two looks
// (threads that ended meanwhile are left out; dvrcore's threads live on).
struct cpu_shares {
  double serial_rx = 0, recorder_path = 0, sim_clock = 0, process = 0;
};
cpu_shares shares(const std::map<std::string, task_time>& a, const std::map<std::string, task_time>& b, double window) {
  cpu_shares s;
  for (const auto& [tid, t] : b) {
    const auto was = a.find(tid);
    const double used = t.run_s - (was == a.end() ? 0 : was->second.run_s);
    const double pct = used / window * 100;
    s.process += pct;
    if (t.name == "serial_rx") s.serial_rx += pct;
    if (t.name == "rec_main" || t.name.rfind("pam_", 0) == 0 || t.name == "avwrite_task") s.recorder_path += pct;
    if (t.name == "sim_clock") s.sim_clock += pct;
  }
  return s;
}

// ---- the control socket ---------------------------------------------------------

// One connection to the board's control socket.
class control_line {
 public:
  explicit control_line(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~control_line() {
    if (fd_ >= 0) ::close(fd_);
  }
  control_line(const control_line&) = delete;
  control_line& operator=(const control_line&) = delete;
  bool ok() const { return fd_ >= 0; }

  // Sends the commands in one write; the answer of each (its lines without
  // the closing "ok"), "" for one that ended in an error.
  std::vector<std::string> run(const std::vector<std::string>& cmds) {
    std::string text;
    for (const std::string& c : cmds) text += c + "\n";
    std::vector<std::string> answers;
    if (::write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return answers;
    std::string cur;
    while (answers.size() < cmds.size()) {
      const size_t nl = pending_.find('\n');
      if (nl == std::string::npos) {
        char buf[4096];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) break;
        pending_.append(buf, static_cast<size_t>(n));
        continue;
      }
      const std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      if (line == "ok" || line.rfind("error", 0) == 0) {
        answers.push_back(line == "ok" ? cur : "");
        cur.clear();
      } else {
        cur += line + "\n";
      }
    }
    return answers;
  }

 private:
  int fd_ = -1;
  std::string pending_;
};

// Board time of the first frame to the microcontroller in a "frames" answer
// ("<seq> <sec>.<usec> frame <len> <hex>"); -1 when there is none.
double first_frame_time(const std::string& frames) {
  for (const std::string& l : test_lines(frames)) {
    unsigned long long seq = 0;
    double t = 0;
    char kind[16] = {};
    if (std::sscanf(l.c_str(), "%llu %lf %15s", &seq, &t, kind) == 3 && std::strcmp(kind, "frame") == 0) return t;
  }
  return -1;
}

// Presses a key (`press`: a control command) right after reading the board's
// clock, and waits for the controller's frame to the microcontroller: the
// delay in board milliseconds, -1 when none came within 10 s.
double key_delay_ms(control_line& ctl, const std::string& press) {
  ctl.run({"frames clear"});
  const std::vector<std::string> a = ctl.run({"clock", press});
  if (a.size() != 2 || a[0].empty() || a[1].empty()) return -1;
  const double pressed = std::atof(a[0].c_str());
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < limit) {
    const std::vector<std::string> f = ctl.run({"frames"});
    const double t = f.size() == 1 ? first_frame_time(f[0]) : -1;
    if (t > 0) return (t - pressed) * 1e3;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

std::string spread(const std::vector<double>& v, const char* fmt = "%.2f (%.2f-%.2f)") {
  if (v.empty()) return "-";
  char b[96];
  std::snprintf(b, sizeof b, fmt, median_of(v), *std::min_element(v.begin(), v.end()),
                *std::max_element(v.begin(), v.end()));
  return b;
}

// ---- one round -------------------------------------------------------------------

struct round_result {
  bool ok = false;
  cpu_shares cpu;
  std::vector<double> micom_ms, rs485_ms;
};

round_result run_round(int window) {
  round_result r;
  test_sandbox sb;
  // Ports of its own: the factory ones (554-557) may be another recorder's
  // on this machine.
  const int port = test_free_ports(4);
  if (port == 0) {
    std::fprintf(stderr, "no free ports\n");
    return r;
  }
  test_write_settings(sb.root(), [port](sysconf_record* c) {
    std::memset(c->m_schedule.sched, 1, sizeof c->m_schedule.sched);  // every camera at every hour
    c->m_system.m_remote_control.dev = 1;
    c->m_system.m_remote_control.id = kDvrAddr;
    c->m_network.m_trans.tcp_port = port;
  });
  test_program prog("dvrcore", "dvrcore");
  prog.set_time_scale(1);
  const std::string stream = sb.host("/mnt/hda3/MPEG_STREAM");
  if (!prog.start(sb.root()) || !prog.wait_for_output("#### Start DVR Server (", 300) ||
      !prog.wait_for_output("recorder_ready()", 300)) {
    std::fprintf(stderr, "dvrcore did not start:\n%s\n", prog.output().c_str());
    return r;
  }
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (::access(stream.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < limit) sleep_s(0.25);
  sleep_s(5);
  prog.output();

  const auto t0 = std::chrono::steady_clock::now();
  const auto a = task_times(prog.pid());
  for (int k = 0; k < window; ++k) {
    sleep_s(1);
    prog.output();
  }
  const auto b = task_times(prog.pid());
  const double span = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.cpu = shares(a, b, span);

  control_line ctl(sb.root() + "/sim/control.sock");
  if (!ctl.ok()) return r;
  const std::string kbd = "rs485-send " + rs485_hex(rs485_key(kKbdAddr, kDvrAddr, kKbdCameraKey2));
  for (int i = 0; i < kPresses; ++i) {
    const double m = key_delay_ms(ctl, "key " + std::to_string(kMicomKey1));
    sleep_s(0.3);
    const double k = key_delay_ms(ctl, kbd);
    sleep_s(0.3);
    prog.output();
    if (m >= 0) r.micom_ms.push_back(m);
    if (k >= 0) r.rs485_ms.push_back(k);
  }
  r.ok = r.micom_ms.size() == kPresses && r.rs485_ms.size() == kPresses && !prog.ended();
  if (!r.ok)
    std::fprintf(stderr, "keys unanswered (%zu front-panel, %zu keyboard of %d)\n", r.micom_ms.size(),
                 r.rs485_ms.size(), kPresses);
  prog.stop(SIGKILL);
  return r;
}

void BM_SerialRxWhileRecording(benchmark::State& state) {
  for (auto _ : state) {
    const int window = window_s();
    std::vector<double> serial_rx, recorder, clock, process, micom_med, rs485_med, micom_max, rs485_max;
    for (int round = 1; round <= kRounds; ++round) {
      const round_result r = run_round(window);
      std::printf("\nround %d of %d: %s\n", round, kRounds, r.ok ? "" : "FAILED");
      std::printf("%% of a core over %d s: serial_rx %.3f, recorder path %.3f, sim_clock %.3f, process %.2f\n", window,
                  r.cpu.serial_rx, r.cpu.recorder_path, r.cpu.sim_clock, r.cpu.process);
      std::printf("key to controller, board ms, median (lowest-highest) of %d: front panel %s, keyboard %s\n", kPresses,
                  spread(r.micom_ms, "%.3f (%.3f-%.3f)").c_str(), spread(r.rs485_ms, "%.3f (%.3f-%.3f)").c_str());
      std::fflush(stdout);
      if (!r.ok) continue;
      serial_rx.push_back(r.cpu.serial_rx);
      recorder.push_back(r.cpu.recorder_path);
      clock.push_back(r.cpu.sim_clock);
      process.push_back(r.cpu.process);
      micom_med.push_back(median_of(r.micom_ms));
      rs485_med.push_back(median_of(r.rs485_ms));
      micom_max.push_back(*std::max_element(r.micom_ms.begin(), r.micom_ms.end()));
      rs485_max.push_back(*std::max_element(r.rs485_ms.begin(), r.rs485_ms.end()));
    }
    std::printf("\nover %zu rounds, median (lowest-highest):\n", serial_rx.size());
    std::printf("%% of a core: serial_rx %s, recorder path %s, sim_clock %s, process %s\n",
                spread(serial_rx, "%.3f (%.3f-%.3f)").c_str(), spread(recorder).c_str(), spread(clock).c_str(),
                spread(process).c_str());
    std::printf("key to controller, board ms: front panel median %s max %s; keyboard median %s max %s\n",
                spread(micom_med, "%.3f (%.3f-%.3f)").c_str(), spread(micom_max, "%.3f (%.3f-%.3f)").c_str(),
                spread(rs485_med, "%.3f (%.3f-%.3f)").c_str(), spread(rs485_max, "%.3f (%.3f-%.3f)").c_str());
    state.counters["serial_rx_pct"] = median_of(serial_rx);
    state.counters["recorder_path_pct"] = median_of(recorder);
    state.counters["key_panel_ms"] = median_of(micom_med);
    state.counters["key_keyboard_ms"] = median_of(rs485_med);
  }
}
BENCHMARK(BM_SerialRxWhileRecording)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
