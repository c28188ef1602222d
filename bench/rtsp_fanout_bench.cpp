// Live fan-out cost: dvrcore on the simulated board serving camera 3 to 1 and
// to 32 viewers (over UDP and over TCP on P+2), beside GStreamer's RTSP server
// (bench/support/gst_rtsp_ref.py: the same camera's clip in an MP4 file,
// "filesrc ! qtdemux ! rtpmp4vpay", one shared pipeline) serving 1 and 32
// ffmpeg viewers ("-c copy -f null") over TCP.  Viewers are started 200 ms
// apart; then the server's processor time is taken over 60 s, in nanoseconds:
// for dvrcore the sum of its network threads' run times
// (/proc/<pid>/task/*/schedstat: the simulated board and recorder share the
// process; the network threads live as long as it), for the reference the
// process's CPU-time clock (clock_getcpuclockid: its threads come and go, and
// the clock keeps the time of those that ended).  Printed: the time per added viewer-second,
//   (cpu(32) - cpu(1)) / (31 * 60 s),
// for both servers, and ours over the reference's.  Three rounds, each
// measuring all six set-ups one after the other, so that a change in the
// machine's load falls on both servers; the ratios are given per round and as
// the median with their spread (lowest-highest).
//
// Our viewers are a small client of the recorder's request forms (below): the
// guest credentials, DESCRIBE, SETUP, the UDP probe or the P+2 connection,
// PLAY; everything that arrives is read and thrown away by one thread.
//
// Camera 3 records at its lowest quality so that 1/32 of the network's
// bandwidth carries all of its frames (the live rate control shares it among
// the connections): both servers then send every frame to every viewer.
//
// One run (about 20 minutes): rtsp_fanout_bench (no Google Benchmark
// repetitions).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "main_sysconf.h"
#include "main_sysconf_default.h"
#include "plat_fs.h"
#include "sim_media.h"
#include "test_net.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_tools.h"

namespace {

constexpr int kChannel = 3;
constexpr int kMany = 32;
constexpr int kWindowS = 60;
constexpr int kRounds = 3;
constexpr const char* kUserPw = "42917305";

// ---- our viewers ---------------------------------------------------------------

// One answer: the text up to the NUL that ends it ("" on failure).
std::string ask(int sock, const std::string& request) {
  if (::send(sock, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return "";
  std::string text;
  char c;
  while (::recv(sock, &c, 1, 0) == 1) {
    if (c == '\0') return text;
    text += c;
  }
  return "";
}

int number_after(const std::string& text, const std::string& key) {
  const size_t at = text.find(key);
  return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + key.size());
}

struct viewer {
  int control = -1;
  int data = -1;  // the UDP socket, or the connection to P+2
};

bool open_viewer(int port, bool udp, viewer* v) {
  v->control = test_connect(port);
  if (v->control < 0) return false;
  char url[64];
  std::snprintf(url, sizeof url, "rtsp://127.0.0.1:%d/live.%03d", port, kChannel);
  const std::string auth = test_base64(std::string("GUEST:") + kUserPw);
  std::string a =
      ask(v->control, std::string("DESCRIBE ") + url + " RTSP/1.0\r\nCSeq: 1\r\nAuthorization: " + auth + "\r\n\r\n");
  if (a.compare(0, 15, "RTSP/1.0 200 OK") != 0) return false;
  int local = 0;
  if (udp) {
    v->data = test_udp_socket(&local);
    int big = 4 << 20;
    ::setsockopt(v->data, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  }
  a = ask(v->control, std::string("SETUP ") + url + " RTSP/1.0\r\nCSeq: 2\r\nTransport: " +
                          (udp ? "RTP/AVP;unicast;client_port=" + std::to_string(local) : "RTP/AVP/TCP;unicast") +
                          "\r\n\r\n");
  const int session = number_after(a, "Session: ");
  const int server_port = number_after(a, "server_port=");
  if (session < 0 || server_port <= 0) return false;
  if (udp) {
    struct sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(server_port));
    bool echoed = false;
    for (int k = 0; k < 10 && !echoed; ++k) {
      const char probe = 0x55;
      ::sendto(v->data, &probe, 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      std::string d;
      echoed = test_udp_receive(v->data, &d, 1000) && d == "\x55";
    }
    if (!echoed) return false;
  } else {
    v->data = test_connect(port + 2);
    const std::string name = "Session: " + std::to_string(session) + "\r\n";
    if (v->data < 0 || ::send(v->data, name.data(), name.size(), MSG_NOSIGNAL) < 0) return false;
  }
  a = ask(v->control, std::string("PLAY ") + url + " RTSP/1.0\r\nCSeq: 3\r\nSession: " + std::to_string(session) +
                          "\r\nBandwidth: 8192\r\n\r\n");
  return a.compare(0, 15, "RTSP/1.0 200 OK") == 0;
}

// Reads and throws away whatever arrives on the sockets until stopped.
class drain {
 public:
  void add(int fd) {
    std::lock_guard<std::mutex> g(lock_);
    fds_.push_back(fd);
  }
  void start() {
    thread_ = std::thread([this] { run(); });
  }
  long bytes() const { return bytes_.load(); }
  ~drain() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run() {
    std::vector<char> buf(1 << 16);
    while (!stop_) {
      std::vector<pollfd> p;
      {
        std::lock_guard<std::mutex> g(lock_);
        for (int fd : fds_) p.push_back({fd, POLLIN, 0});
      }
      if (::poll(p.data(), p.size(), 100) <= 0) continue;
      for (const pollfd& q : p)
        if (q.revents & POLLIN) {
          const ssize_t n = ::recv(q.fd, buf.data(), buf.size(), MSG_DONTWAIT);
          if (n > 0) bytes_ += n;
        }
    }
  }
  std::mutex lock_;
  std::vector<int> fds_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<long> bytes_{0};
};

// ---- processor time ----------------------------------------------------------

// A thread's run time in nanoseconds: the first field of its schedstat.
double task_run_seconds(const std::string& task_dir) {
  const std::string stat = test_sandbox::read_file(task_dir + "/schedstat");
  unsigned long long run_ns = 0;
  if (std::sscanf(stat.c_str(), "%llu", &run_ns) != 1) return 0;
  return static_cast<double>(run_ns) / 1e9;
}

// The summed run time of the process's threads whose name begins with
// `prefix`.  Threads that ended are not in it: dvrcore keeps its network
// threads for its whole life.
double threads_cpu_seconds(pid_t pid, const std::string& prefix) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  double sum = 0;
  DIR* d = ::opendir(tasks.c_str());
  if (!d) return -1;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const std::string dir = tasks + "/" + e->d_name;
    if (prefix.empty() || test_sandbox::read_file(dir + "/comm").rfind(prefix, 0) == 0) sum += task_run_seconds(dir);
  }
  ::closedir(d);
  return sum;
}

// The whole process's processor time in nanoseconds, threads that ended
// included (its CPU-time clock): the reference server's threads come and go.
double cpu_seconds(pid_t pid) {
  clockid_t clock;
  struct timespec ts;
  if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &ts) != 0) return -1;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The processor time of the recorder's network threads (named "net_..."):
// the rest of the process is the simulated board and the recorder, whose load
// does not depend on the viewers.
double net_cpu_seconds(pid_t pid) { return threads_cpu_seconds(pid, "net_"); }

void sleep_s(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

// ---- dvrcore -----------------------------------------------------------------

struct ours_result {
  double cpu = -1;
  long bytes = 0;
};

ours_result run_ours(int viewers, bool udp, std::string* clip) {
  test_sandbox sb;
  plat_set_root("");
  const int port = test_free_ports(4);
  sysconf_record rec;
  load_default_sysconf(&rec);
  rec.m_network.m_trans.tcp_port = port;
  rec.m_network.m_mode.bandwidth = 0;
  conf_set_text(rec.m_network.m_mode.user_passwd, kUserPw);
  rec.m_record.m_record_mode.cams[kChannel - 1].quality = 3;
  rec.m_camera.m_camera_config.cams[kChannel - 1].audio = 0;
  std::string bytes(SYSCONF_SIZE, '\0');
  sysconf_encode(rec, reinterpret_cast<uint8_t*>(&bytes[0]));
  test_sandbox::write_file(sb.host("/root/sysconf.dat"), bytes);

  test_program prog("dvrcore", "dvrcore");
  prog.set_time_scale(1);
  ours_result r;
  if (!prog.start(sb.root()) || !prog.wait_for_output("#### Start DVR Server (", 180)) {
    std::fprintf(stderr, "dvrcore did not start:\n%s\n", prog.output().c_str());
    return r;
  }
  std::vector<viewer> vs(static_cast<size_t>(viewers));
  drain d;
  d.start();
  for (viewer& v : vs) {
    if (!open_viewer(port, udp, &v)) {
      std::fprintf(stderr, "a viewer could not be set up\n%s\n", prog.output().c_str());
      return r;
    }
    d.add(v.data);
    sleep_s(0.2);
    prog.output();
  }
  sleep_s(2);
  const double c0 = net_cpu_seconds(prog.pid());
  const long b0 = d.bytes();
  for (int k = 0; k < kWindowS; ++k) {
    sleep_s(1);
    prog.output();
  }
  r.cpu = net_cpu_seconds(prog.pid()) - c0;
  r.bytes = d.bytes() - b0;
  // The clip the simulated codec used for the camera (its lowest quality).
  std::string list;
  test_run({"ls", sim_media_dir()}, &list);
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "cam%02d_ntsc_cif_i", kChannel - 1);
  for (const std::string& f : test_lines(list))
    if (f.rfind(prefix, 0) == 0 && f.find("_q3_g13c.m4v") != std::string::npos) *clip = sim_media_dir() + "/" + f;
  for (viewer& v : vs) {
    if (v.control >= 0) ::close(v.control);
    if (v.data >= 0) ::close(v.data);
  }
  prog.stop(SIGKILL);
  return r;
}

// ---- the reference ---------------------------------------------------------------

pid_t spawn(const std::vector<std::string>& argv, int* out_fd) {
  int p[2] = {-1, -1};
  if (out_fd && ::pipe(p) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(out_fd ? p[1] : null, 1);
    ::dup2(null, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  if (out_fd) {
    ::close(p[1]);
    *out_fd = p[0];
  }
  return pid;
}

void end(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

double run_reference(int viewers, const std::string& mp4) {
  const int port = test_free_ports(1);
  int out = -1;
  const pid_t server = spawn(
      {"/usr/bin/python3", std::string(DVR_SOURCE_DIR) + "/bench/support/gst_rtsp_ref.py", std::to_string(port), mp4},
      &out);
  char line[64] = {};
  pollfd p = {out, POLLIN, 0};
  const bool ready =
      ::poll(&p, 1, 30000) == 1 && ::read(out, line, sizeof line - 1) > 0 && std::strncmp(line, "ready", 5) == 0;
  ::close(out);
  if (!ready) {
    end(server);
    return -1;
  }
  std::vector<pid_t> clients;
  const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/cam";
  for (int k = 0; k < viewers; ++k) {
    clients.push_back(spawn(
        {"ffmpeg", "-nostdin", "-v", "quiet", "-rtsp_transport", "tcp", "-i", url, "-c", "copy", "-f", "null", "-"},
        nullptr));
    sleep_s(0.2);
  }
  sleep_s(2);
  const double c0 = cpu_seconds(server);
  sleep_s(kWindowS);
  const double cpu = cpu_seconds(server) - c0;
  for (pid_t c : clients) end(c);
  end(server);
  return cpu;
}

// ---- the run ---------------------------------------------------------------------

double per_viewer_second(double one, double many) { return (many - one) / ((kMany - 1) * kWindowS); }

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

std::string spread(const std::vector<double>& v) {
  if (v.empty()) return "-";
  char b[64];
  std::snprintf(b, sizeof b, "%.2f (%.2f-%.2f)", median_of(v), *std::min_element(v.begin(), v.end()),
                *std::max_element(v.begin(), v.end()));
  return b;
}

void BM_RtspFanout(benchmark::State& state) {
  for (auto _ : state) {
    std::string clip;
    test_sandbox scratch;
    const std::string mp4 = scratch.root() + "/camera3.mp4";
    std::vector<double> udp_ratios, tcp_ratios, ours_udp_ms, ours_tcp_ms, ref_ms;
    for (int round = 1; round <= kRounds; ++round) {
      const ours_result udp1 = run_ours(1, true, &clip), udp32 = run_ours(kMany, true, &clip);
      const ours_result tcp1 = run_ours(1, false, &clip), tcp32 = run_ours(kMany, false, &clip);
      double ref1 = -1, ref32 = -1;
      if (!clip.empty() &&
          (round > 1 || test_run({"ffmpeg", "-nostdin", "-y", "-v", "error", "-stream_loop", "-1", "-framerate", "7.5",
                                  "-f", "m4v", "-i", clip, "-t", "120", "-c", "copy", mp4}) == 0)) {
        ref1 = run_reference(1, mp4);
        ref32 = run_reference(kMany, mp4);
      }
      const double ours_udp = per_viewer_second(udp1.cpu, udp32.cpu);
      const double ours_tcp = per_viewer_second(tcp1.cpu, tcp32.cpu);
      const double ref = per_viewer_second(ref1, ref32);
      std::printf("\nround %d of %d, processor time over %d s\n", round, kRounds, kWindowS);
      std::printf("server                  cpu 1 viewer  cpu %d viewers  per added viewer-second\n", kMany);
      std::printf("dvrcore UDP             %9.3f s  %11.3f s  %12.3f ms\n", udp1.cpu, udp32.cpu, ours_udp * 1e3);
      std::printf("dvrcore TCP (P+2)       %9.3f s  %11.3f s  %12.3f ms\n", tcp1.cpu, tcp32.cpu, ours_tcp * 1e3);
      std::printf("GStreamer RTSP (TCP)    %9.3f s  %11.3f s  %12.3f ms\n", ref1, ref32, ref * 1e3);
      std::printf("bytes read by our 32 viewers in %d s: UDP %ld, TCP %ld\n", kWindowS, udp32.bytes, tcp32.bytes);
      ours_udp_ms.push_back(ours_udp * 1e3);
      ours_tcp_ms.push_back(ours_tcp * 1e3);
      ref_ms.push_back(ref * 1e3);
      if (ref > 0) {
        udp_ratios.push_back(ours_udp / ref);
        tcp_ratios.push_back(ours_tcp / ref);
        std::printf("ours / reference: UDP %.3f, TCP %.3f\n", ours_udp / ref, ours_tcp / ref);
      }
      std::fflush(stdout);
    }
    std::printf("\nover %d rounds, median (lowest-highest):\n", kRounds);
    std::printf("per added viewer-second, ms: dvrcore UDP %s, dvrcore TCP %s, GStreamer %s\n",
                spread(ours_udp_ms).c_str(), spread(ours_tcp_ms).c_str(), spread(ref_ms).c_str());
    std::printf("ours / reference: UDP %s, TCP %s (goal: at most 0.5)\n", spread(udp_ratios).c_str(),
                spread(tcp_ratios).c_str());
    state.counters["ours_udp_ms"] = median_of(ours_udp_ms);
    state.counters["ours_tcp_ms"] = median_of(ours_tcp_ms);
    state.counters["reference_ms"] = median_of(ref_ms);
  }
}
BENCHMARK(BM_RtspFanout)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
