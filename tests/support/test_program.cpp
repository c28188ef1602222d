/*
 * Runs a simulated board program as a child process whose standard output and error share one pipe
 * read into an in-memory text, with an optional stdin pipe for console input. Firmware programs
 * first go through a power-on step and a disk tool step, or are started through a start script in
 * their own process group. While a program runs, a board-clock watch is registered so waits can be
 * measured in board time. stop, wait_exit and ended each reap the child, drop the watch and drain
 * the last output.
 */
#include "test_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

// The board's wall clock through its control socket; 0 while there is no
// socket or no answer.
double read_board_clock(const std::string& sock, int limit_s) {
  // Checking for the socket file first avoids running the control tool before the board has made
  // it.
  if (::access(sock.c_str(), F_OK) != 0) return 0;
  int status = -1;
  const std::string out = test_dvrctl(sock, "clock", &status, limit_s);
  return status == 0 ? std::atof(out.c_str()) : 0;
}

}  // namespace

// Only the two main firmware programs get the boot steps before start.
test_program::test_program(const std::string& dir_in_build, const std::string& name)
    : path_(test_sim_program(dir_in_build, name)), name_(name), boot_(name == "dvrcore" || name == "dvrcore_bdb") {}

test_program::~test_program() {
  unwatch_board();
  // A program still running is killed here; one already stopped printed its starvation note in
  // stop, which told_ records.
  if (pid_ > 0) {
    stop(SIGKILL);
  } else if (!told_ && !root_.empty()) {
    const std::string s = starved();
    if (!s.empty()) std::fprintf(stderr, "note: board time went on while the firmware was starved:\n%s", s.c_str());
  }
  if (out_ >= 0) ::close(out_);
  if (in_ >= 0) ::close(in_);
}

// The simulated board's environment, made before a fork.
test_program::board_env test_program::env_for(const std::string& root) const {
  // An unset start time goes as an empty string, so set_env removes the variable instead of
  // setting it.
  return {root, std::to_string(time_scale_), start_time_ > 0 ? std::to_string(static_cast<long long>(start_time_)) : "",
          clock_, stall_};
}

// In the child.
void test_program::set_env(const board_env& env) {
  ::setenv("DVR_ROOT", env.root.c_str(), 1);
  ::setenv("DVR_SIM_TIME_SCALE", env.scale.c_str(), 1);
  // Unsetting keeps a value in the test process's own environment, which the child inherits, from
  // reaching the board.
  if (!env.start_time.empty())
    ::setenv("DVR_SIM_START_TIME", env.start_time.c_str(), 1);
  else
    ::unsetenv("DVR_SIM_START_TIME");
  if (!env.clock.empty()) ::setenv("DVR_SIM_CLOCK", env.clock.c_str(), 1);
  if (!env.stall.empty())
    ::setenv("DVR_SIM_STALL", env.stall.c_str(), 1);
  else
    ::unsetenv("DVR_SIM_STALL");
}

int test_program::run_boot_step(const plat_argv& argv, const std::string& root) {
  constexpr int kStepLimitS = 600;  // a format of several disks at a slow emulator's pace
  const board_env env = env_for(root);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int p[2];
  // O_CLOEXEC keeps the pipe ends out of the executed program, except the copies dup2 puts on 1
  // and 2, which do not carry the flag.
  if (::pipe2(p, O_CLOEXEC) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(p[0]);
    ::close(p[1]);
    return -1;
  }
  if (pid == 0) {
    ::dup2(p[1], 1);
    ::dup2(p[1], 2);
    set_env(env);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(p[1]);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(kStepLimitS);
  char buf[8192];
  for (;;) {
    struct pollfd pfd = {p[0], POLLIN, 0};
    if (::poll(&pfd, 1, 200) > 0) {
      const ssize_t n = ::read(p[0], buf, sizeof buf);
      // End of stream means every writer of the pipe, the step and anything it started, has exited
      // or closed it.
      if (n <= 0) break;
      text_.append(buf, static_cast<size_t>(n));
    }
    if (std::chrono::steady_clock::now() >= limit) {
      ::kill(pid, SIGKILL);
      text_ += "\n[test_program: " + argv.back() + " ran too long and was killed]\n";
      break;
    }
  }
  ::close(p[0]);
  int st = -1;
  ::waitpid(pid, &st, 0);
  // The raw waitpid status, so 0 only for a normal exit with code 0.
  return st;
}

bool test_program::boot(const std::string& root) {
  const std::string poweron = std::string(DVR_BINARY_DIR) + "/platform/sim_poweron";
  // A failed power-on step stops the boot; the disk tool's status is only stored for the test to
  // check.
  if (run_boot_step(test_program_argv(poweron), root) != 0) return false;
  hddwarden_status_ =
      run_boot_step(test_program_argv(test_sim_program("tools/hddwarden", "hddwarden"), hddwarden_args_), root);
  return true;
}

bool test_program::start(const std::string& root) {
  root_ = root;
  told_ = false;
  // The rest of an earlier run's output stays before the mark; its pipe
  // goes.
  output();
  if (out_ >= 0 && pid_ <= 0) {
    ::close(out_);
    out_ = -1;
  }
  // start_at_ marks where this run's output begins, for output_since_start.
  start_at_ = text_.size();
  if (boot_ && !script_ && !boot(root)) return false;
  const plat_argv argv = script_ ? plat_argv{"bash", std::string(DVR_SOURCE_DIR) + "/scripts/sim-start.sh",
                                             std::string(DVR_BINARY_DIR), name_}
                                 : test_program_argv(path_);
  const board_env env = env_for(root);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return false;
  int in[2] = {-1, -1};
  if (in_ >= 0) {
    ::close(in_);
    in_ = -1;
  }
  if (console_ && ::pipe2(in, O_CLOEXEC) != 0) {
    ::close(p[0]);
    ::close(p[1]);
    return false;
  }
  pid_ = ::fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    if (script_) ::setpgid(0, 0);
    ::dup2(p[1], 1);
    ::dup2(p[1], 2);
    // Without console mode in[0] stays -1 and the child keeps the test's standard input.
    if (in[0] >= 0) ::dup2(in[0], 0);
    set_env(env);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  if (script_) ::setpgid(pid_, pid_);  // the group exists before a stop() can name it
  ::close(p[1]);
  out_ = p[0];
  if (in[0] >= 0) {
    ::close(in[0]);
    in_ = in[1];
  }
  watch_board();
  return true;
}

void test_program::watch_board() {
  unwatch_board();
  // A short wait for each reading: a board that does not answer counts as
  // one whose clock stood still.
  const std::string sock = root_ + "/sim/control.sock";
  test_board_watch w;
  w.clock = [sock] { return read_board_clock(sock, 5); };
  w.rate = time_scale_;
  watch_ = test_wait_watch(w);
}

void test_program::unwatch_board() {
  test_wait_unwatch(watch_);
  watch_ = 0;
}

void test_program::pump(int timeout_ms) {
  if (out_ < 0) return;
  // Reads at most once per call; end of stream or a read error closes the pipe, which the callers
  // treat as no more text.
  struct pollfd pfd = {out_, POLLIN, 0};
  if (::poll(&pfd, 1, timeout_ms) <= 0) return;
  char buf[8192];
  const ssize_t n = ::read(out_, buf, sizeof buf);
  if (n > 0) {
    text_.append(buf, static_cast<size_t>(n));
  } else {
    ::close(out_);
    out_ = -1;
  }
}

bool test_program::wait_for_output(const std::string& text, int timeout_s) {
  test_guard guard{std::chrono::seconds(timeout_s)};
  while (text_.find(text) == std::string::npos) {
    // A closed pipe means the text can no longer appear, so the wait fails at once.
    if (out_ < 0 || guard.expired()) return false;
    pump(200);
  }
  return true;
}

const std::string& test_program::output() {
  // Up to 64 reads of 8 KiB, at most 512 KiB per call, stopping at the first poll that adds
  // nothing, so a busy program cannot keep it looping.
  for (int i = 0; i < 64 && out_ >= 0; ++i) {
    const size_t before = text_.size();
    pump(0);
    if (text_.size() == before) break;
  }
  return text_;
}

std::string test_program::output_since_start() { return output().substr(start_at_); }

bool test_program::console(const std::string& text) {
  if (in_ < 0 || pid_ <= 0) return false;
  // A program that ended makes the write fail instead of ending the test.
  ::signal(SIGPIPE, SIG_IGN);
  size_t done = 0;
  while (done < text.size()) {
    // write may take only part of the text; the loop sends the rest.
    const ssize_t n = ::write(in_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

int test_program::stop(int sig) {
  if (pid_ <= 0) return -1;
  // The start script's group: the script and the programs it runs.
  ::kill(script_ ? -pid_ : pid_, sig);
  int st = 0;
  ::waitpid(pid_, &st, 0);
  pid_ = -1;
  unwatch_board();
  output();
  const std::string s = starved();
  if (!s.empty() && !told_)
    std::fprintf(stderr, "note: board time went on while the firmware was starved:\n%s", s.c_str());
  // told_ keeps the destructor from printing the same starvation note again.
  told_ = true;
  return st;
}

double test_program::board_clock() {
  if (root_.empty()) return 0;
  int status = -1;
  const std::string out = test_dvrctl(root_ + "/sim/control.sock", "clock", &status);
  return status == 0 ? std::atof(out.c_str()) : 0;
}

bool test_program::wait_rec_key_taken(int limit_s) {
  return wait_for_output("mclock reference taken", limit_s) && board_sleep(2.5, limit_s);
}

bool test_program::board_wait_until(double t, int limit_s) {
  test_guard guard{std::chrono::seconds(limit_s)};
  for (;;) {
    if (ended()) return false;
    const double now = board_clock();
    if (now >= t) return true;
    if (guard.expired()) return false;
    // A tenth of what is left in board time, at most half a second: the
    // board's clock may run faster or slower than the machine's.
    const double left = now > 0 ? t - now : 1;
    pump(static_cast<int>(std::min(500.0, std::max(10.0, left * 100.0))));
  }
}

std::string test_program::starved() {
  const std::string& out = output();
  std::string lines;
  const std::string mark = "the firmware was starved";
  for (size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1)) {
    // Each match is widened to its whole line, from after the preceding newline up to and
    // including the next one.
    const size_t begin = out.rfind('\n', at);
    const size_t end = out.find('\n', at);
    lines += out.substr(begin == std::string::npos ? 0 : begin + 1, (end == std::string::npos ? out.size() : end + 1) -
                                                                        (begin == std::string::npos ? 0 : begin + 1));
  }
  return lines;
}

int test_program::wait_exit(int timeout_s) {
  if (pid_ <= 0) return -1;
  test_guard guard{std::chrono::seconds(timeout_s)};
  for (;;) {
    int st = 0;
    // Polls without blocking and pumps output between tries, so a full pipe does not stall the
    // child.
    if (::waitpid(pid_, &st, WNOHANG) == pid_) {
      pid_ = -1;
      unwatch_board();
      output();
      return st;
    }
    if (guard.expired()) return -1;
    pump(100);
  }
}

bool test_program::ended(int* status) {
  output();
  // A child reaped earlier counts as ended but leaves *status untouched.
  if (pid_ <= 0) return true;
  int st = 0;
  if (::waitpid(pid_, &st, WNOHANG) != pid_) return false;
  pid_ = -1;
  unwatch_board();
  if (status) *status = st;
  output();
  return true;
}
