// The recorder as a whole program on the simulated board: started on a fresh
// sandbox root and watched through the board's control socket with the
// operator's client (scripts/dvrctl), as a person would.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_sandbox.h"

extern char** environ;

namespace {

const std::string kDvrcore = std::string(DVR_BINARY_DIR) + "/dvrcore/dvrcore";
const std::string kDvrctl = std::string(DVR_SOURCE_DIR) + "/scripts/dvrctl";

// Runs dvrctl with the arguments; its standard output, and its exit status.
std::string dvrctl(const std::string& sock, const std::string& args, int* status) {
  std::string cmd = "python3 '" + kDvrctl + "' --socket '" + sock + "' " + args + " 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  if (!p) {
    *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = ::pclose(p);
  *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

struct entry {
  std::string kind;  // "frame" or "reset"
  int len = 0;       // frame length, or the reset kind
  std::string hex;
};

std::vector<entry> parse_frames(const std::string& text) {
  std::vector<entry> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream w(line);
    std::string seq, time;
    entry e;
    if (line.empty() || line[0] == '#') continue;
    w >> seq >> time >> e.kind >> e.len >> e.hex;
    out.push_back(e);
  }
  return out;
}

class recorder_process {
 public:
  recorder_process(const std::string& root, const std::string& log) {
    std::vector<std::string> env_s;
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("DVR_ROOT=", 0) != 0) env_s.push_back(*e);
    env_s.push_back("DVR_ROOT=" + root);
    std::vector<char*> env;
    for (auto& s : env_s) env.push_back(&s[0]);
    env.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    char* argv[] = {const_cast<char*>(kDvrcore.c_str()), nullptr};
    if (::posix_spawn(&pid_, kDvrcore.c_str(), &fa, nullptr, argv, env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~recorder_process() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  bool running() { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = -1;
};

}  // namespace

TEST(DvrcoreMicomStart, SendsTheResetAndTheInitialConfigurationAtStart) {
  test_sandbox sb;
  const std::string sock = sb.root() + "/sim/control.sock";
  const std::string log = sb.root() + "/dvrcore.out";
  recorder_process rec(sb.root(), log);
  ASSERT_GT(rec.pid(), 0) << "cannot start " << kDvrcore;

  // The initial configuration takes about 12 s of pauses; wait for its last
  // frame (init end, 0x02 {1}).
  std::vector<entry> frames;
  bool done = false;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (!done && std::chrono::steady_clock::now() < give_up) {
    ASSERT_TRUE(rec.running()) << "dvrcore ended:\n" << test_sandbox::read_file(log);
    int status;
    std::string out = dvrctl(sock, "frames", &status);
    if (status == 0) {
      frames = parse_frames(out);
      for (const auto& f : frames)
        if (f.kind == "frame" && f.hex.rfind("0201", 0) == 0) done = true;
    }
    if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  ASSERT_TRUE(done) << "no init end frame; output:\n" << test_sandbox::read_file(log);

  // Reset before the initial configuration, then the sequence in order.
  std::vector<std::string> expect = {"reset2", "01", "0200", "10", "11"};
  for (int ch = 0; ch < 16; ++ch) {
    char b[8];
    std::snprintf(b, sizeof b, "12%02x", ch);
    expect.push_back(b);
  }
  expect.insert(expect.end(), {"5000", "5001", "5002", "32", "0201"});
  ASSERT_GE(frames.size(), expect.size());
  for (size_t i = 0; i < expect.size(); ++i) {
    SCOPED_TRACE(i);
    const entry& f = frames[i];
    if (expect[i] == "reset2") {
      EXPECT_EQ(f.kind, "reset");
      EXPECT_EQ(f.len, 2);
      continue;
    }
    EXPECT_EQ(f.kind, "frame");
    EXPECT_EQ(f.hex.rfind(expect[i], 0), 0u) << f.hex;
    EXPECT_EQ(f.len, expect[i].rfind("12", 0) == 0 ? 82 : 26);
    EXPECT_EQ(f.hex.size(), size_t(f.len) * 2);
  }

  int status;
  EXPECT_EQ(dvrctl(sock, "resets", &status), "reset1 0\nreset2 1\n");
  EXPECT_EQ(status, 0);
  dvrctl(sock, "nosuch", &status);
  EXPECT_EQ(status, 1);

  const std::string out = test_sandbox::read_file(log);
  EXPECT_NE(out.find("### micom reset ###"), std::string::npos) << out;
  EXPECT_NE(out.find("########### MICOM Init Done...."), std::string::npos) << out;
}
