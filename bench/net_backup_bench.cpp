// Network backup throughput: a backup thread streams camera 1 over ten
// minutes of a 4-camera recording (10 pictures a second per camera: an
// I-picture of 16 KiB a second, others of 4 KiB, 1 KiB of audio a second)
// from MPEG_STREAM of a recording disk of the simulated board, with its
// hourly index, over a TCP connection on 127.0.0.1 (the socket set up as the
// P+2 listener's) to a reader that throws everything away; beside it `dd`
// reads the same region of the stream file (bs=1M, from the page cache, as
// the backup does).  The backup's connection has the P+2 listener's send
// buffer setting, which the backup thread raises to its output buffer's size.
//
//   BM_NetBackup10min: one iteration is one whole backup; reported: the
//     frame bytes of camera 1 per second (MB/s), and the rate at which the
//     backup walks the recording (region bytes per second).
//   BM_DdRegion: dd over the region; its bytes per second.
// Printed at the end: the rates and two ratios to dd's: of the frame bytes
// sent, and of the recording walked (the region: the backup reads it all,
// through a read-ahead of 256 KiB, and sends camera 1's quarter of it).  The
// goal is at least 0.5.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_sandbox.h"
#include "mid_dbman_api.h"
#include "mid_fman_eve_list.h"
#include "mid_fman_hdd.h"
#include "net_search_backup.h"
#include "net_server.h"
#include "plat_fs.h"

namespace {

constexpr int kCameras = 4;
constexpr int kPicturesPerSecond = 10;
constexpr int kSeconds = 600;
constexpr int kMargin = 10;  // recorded beyond the span
constexpr uint32_t kIFrame = 16 * 1024;
constexpr uint32_t kOther = 4 * 1024;
constexpr uint32_t kAudio = 1024;
constexpr uint32_t kStart = 1'700'002'800 + 100;  // inside one hour

void header(uint8_t* d, int ch, bool audio, int ptype, uint32_t len, uint32_t t) {
  std::memset(d, 0, 32);
  d[2] = static_cast<uint8_t>((audio ? 0xC0 : 0xE0) + ch);
  d[3] = 1;
  d[24] = static_cast<uint8_t>(((len >> 7) & 0xF0) | ((len >> 8) & 0x07));
  d[25] = static_cast<uint8_t>((len >> 15) & 0x7F);
  d[26] = static_cast<uint8_t>(0x80 | ((t >> 25) & 0x60) | (audio ? 0 : (ptype & 3)));
  d[27] = static_cast<uint8_t>(len & 0xFF);
  d[28] = static_cast<uint8_t>(t >> 15);
  d[29] = static_cast<uint8_t>(0x80 | ((t >> 23) & 0x7F));
  d[30] = static_cast<uint8_t>(t);
  d[31] = static_cast<uint8_t>(0x80 | ((t >> 8) & 0x7F));
}

struct backup_rig {
  bench_sandbox sb{"hda:hddsize=1G"};
  uint64_t region_begin = 0, region_end = 0;  // the span's bytes in the stream file
  uint64_t frame_bytes = 0;                   // camera 1's packets in the span
  bool ok = false;

  backup_rig() {
    if (!sb.ok || !record()) return;
    check_mounted_hdds();
    hddman_install_hdd();
    hddman_setup_active_hdd_count();
    build_evelist();
    ok = true;
  }

  bool record() {
    const int fd = plat_open("/mnt/hda3/MPEG_STREAM", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dbcursor* index = dvr_db_open("/mnt/hda3/MPEG_STREAM", kStart, 1);
    if (fd < 0 || !index) return false;
    std::vector<uint8_t> buf(kIFrame, 0x5A);
    uint64_t at = 0;
    for (int s = 0; s < kSeconds + kMargin; ++s) {
      const uint32_t t = kStart + static_cast<uint32_t>(s);
      if (s == 1) region_begin = at;
      if (s == kSeconds + 1) region_end = at;
      for (int p = 0; p < kPicturesPerSecond; ++p)
        for (int ch = 0; ch < kCameras; ++ch) {
          const bool i_frame = p == 0;
          const uint32_t len = i_frame ? kIFrame : kOther;
          header(buf.data(), ch, false, i_frame ? 1 : 2, len, t);
          if (i_frame) {
            const rec_index_key k{t, static_cast<uint32_t>(ch + 1)};
            const rec_index_record r{static_cast<uint32_t>(ch), 0, at};
            if (db_insert_record(index, &k, &r) != 0) return false;
          }
          if (plat_write(fd, buf.data(), len) != static_cast<ssize_t>(len)) return false;
          if (ch == 0 && s >= 1 && s <= kSeconds) frame_bytes += len;
          at += len;
          if (p == 0) {
            header(buf.data(), ch, true, 0, kAudio, t);
            if (plat_write(fd, buf.data(), kAudio) != static_cast<ssize_t>(kAudio)) return false;
            if (ch == 0 && s >= 1 && s <= kSeconds) frame_bytes += kAudio;
            at += kAudio;
          }
        }
    }
    const uint8_t end[4] = {0, 0, 0xB7, 1};
    const bool written = plat_write(fd, end, 4) == 4;
    plat_close(fd);
    dvr_db_close(index);
    char line[64];
    std::snprintf(line, sizeof line, "S N %04X0000000000000000 %010u\n", (1u << kCameras) - 1, kStart);
    FILE* eve = plat_fopen(("/mnt/hda1/" + std::to_string(kStart - kStart % 3600) + ".eve").c_str(), "w");
    if (!eve) return false;
    std::fputs(line, eve);
    std::fclose(eve);
    return written;
  }

  // One backup of camera 1 from second 1 to second kSeconds; the bytes the
  // reader took.
  uint64_t backup() {
    const int lsock = ::socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The P+2 listener's options, which its connections take over.
    const int sndbuf = NET_RTP_TCP_SNDBUF;
    ::setsockopt(lsock, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    if (::bind(lsock, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(lsock, 1) != 0 ||
        ::getsockname(lsock, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      ::close(lsock);
      return 0;
    }
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 0;
    const int server = ::accept(lsock, nullptr, nullptr);
    ::close(lsock);
    std::atomic<uint64_t> got{0};
    std::thread reader([&] {
      std::vector<char> buf(1 << 20);
      for (;;) {
        const ssize_t n = ::recv(client, buf.data(), buf.size(), 0);
        if (n <= 0) break;
        got += static_cast<uint64_t>(n);
      }
    });
    if (start_net_backup(0, server, kStart + 1, kStart + kSeconds) != 0) ::close(server);
    reader.join();
    ::close(client);
    return got.load();
  }
};

backup_rig* s_rig = nullptr;
double s_frames_mbps = 0, s_region_mbps = 0, s_dd_mbps = 0;

void BM_NetBackup10min(benchmark::State& state) {
  if (!s_rig->ok) {
    state.SkipWithError("no recording");
    return;
  }
  uint64_t received = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    received = s_rig->backup();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  const double n = static_cast<double>(state.iterations());
  s_frames_mbps = static_cast<double>(s_rig->frame_bytes) * n / seconds / 1e6;
  state.counters["frames_MBps"] = s_frames_mbps;
  s_region_mbps = static_cast<double>(s_rig->region_end - s_rig->region_begin) * n / seconds / 1e6;
  state.counters["region_MBps"] = s_region_mbps;
  state.counters["received_MB"] = static_cast<double>(received) / 1e6;
}
BENCHMARK(BM_NetBackup10min)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_DdRegion(benchmark::State& state) {
  if (!s_rig->ok) {
    state.SkipWithError("no recording");
    return;
  }
  const std::string file = s_rig->sb.root + "/mnt/hda3/MPEG_STREAM";
  const std::string skip = "skip=" + std::to_string(s_rig->region_begin);
  const std::string count = "count=" + std::to_string(s_rig->region_end - s_rig->region_begin);
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      ::execlp("dd", "dd", ("if=" + file).c_str(), "of=/dev/null", "bs=1M", "iflag=skip_bytes,count_bytes",
               skip.c_str(), count.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("dd failed");
      return;
    }
  }
  s_dd_mbps = static_cast<double>(s_rig->region_end - s_rig->region_begin) * static_cast<double>(state.iterations()) /
              seconds / 1e6;
  state.counters["region_MBps"] = s_dd_mbps;
}
BENCHMARK(BM_DdRegion)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  s_rig = new backup_rig;
  benchmark::RunSpecifiedBenchmarks();
  if (s_frames_mbps > 0 && s_dd_mbps > 0) {
    std::printf("\nnetwork backup of camera 1: %.1f MB/s of frames (%.1f MB/s of the recording walked)\n",
                s_frames_mbps, s_region_mbps);
    std::printf("dd over the same region:     %.1f MB/s\n", s_dd_mbps);
    std::printf("ratio frames / dd: %.2f; recording walked / dd: %.2f (goal: at least 0.5)\n",
                s_frames_mbps / s_dd_mbps, s_region_mbps / s_dd_mbps);
  }
  delete s_rig;
  return 0;
}
