/*
 * Runs outside programs for the firmware through a replaceable runner kept in one process-wide
 * slot. plat_run, plat_spawn and plat_run_pipe fetch the current runner under a lock and forward
 * to it. The exec runner finds the program in PATH, starts it with posix_spawn, captures output
 * through a pipe or errors through an unlinked temporary file, and reaps it. The recording runner
 * keeps each command line and picks a handler by the program's base name. It hands a pipe's first
 * output to the second handler through a thread-local pointer.
 */
#include "plat_cmd.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "plat_fs.h"

extern char** environ;

namespace {
// Guards only replacing and copying the runner slot. A caller works on its own shared_ptr copy, so
// a runner swapped out during a call stays alive until that call returns.
std::mutex s_runner_lock;
// Function-local static, so the default exec runner, without path mapping, is built on first use.
std::shared_ptr<plat_runner>& runner_slot() {
  static std::shared_ptr<plat_runner> r = std::make_shared<plat_exec_runner>(false);
  return r;
}

// Text after the last '/': "/usr/bin/gzip" gives "gzip", and a name with no '/' comes back whole.
std::string base_name(const std::string& p) {
  size_t s = p.rfind('/');
  return s == std::string::npos ? p : p.substr(s + 1);
}

// Only arguments starting with one of these folders, slash included, count: "/tmp/x" matches,
// while "/tmp" and "/usr/lib" do not.
bool is_board_path(const std::string& a) {
  static const char* const kPrefixes[] = {"/mnt/", "/root/", "/dev/", "/etc/", "/proc/", "/tmp/", "/var/"};
  for (const char* p : kPrefixes)
    if (a.compare(0, std::strlen(p), p) == 0) return true;
  return false;
}

int wait_status(pid_t pid) {
  int st = 0;
  // Retries when a signal interrupts the wait; any other failure gives -1.
  while (::waitpid(pid, &st, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  // A killed child is reported as the shell does, e.g. SIGKILL (9) gives 137.
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return -1;
}

bool is_program_file(const std::string& file) {
  struct stat st;
  // Needs a regular file this process may execute, so a folder or non-executable file is skipped
  // and the search goes on.
  return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0;
}

// The file of program `name`, searched in PATH as the shell would.  Found
// before the spawn because a spawn that forks (older C libraries, user-mode
// emulators) can only report a failed exec as exit status 127.
bool find_program(const std::string& name, std::string* file) {
  // Without PATH the search falls back to "/bin:/usr/bin".
  const char* env = std::getenv("PATH");
  *file = plat_find_program(name, env ? env : "/bin:/usr/bin");
  return !file->empty();
}

// Starts a program with its standard input, output and/or error on the
// given descriptors (-1: inherited).  Its pid, or -1 with errno.
pid_t spawn_with(const plat_argv& argv, int in, int out, int err = -1) {
  std::string file;
  if (argv.empty() || !find_program(argv[0], &file)) {
    errno = ENOENT;
    return -1;
  }
  // posix_spawn wants a null-ended array of mutable pointers; the strings of argv back them and
  // outlive the spawn.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (in >= 0) posix_spawn_file_actions_adddup2(&fa, in, 0);
  if (out >= 0) posix_spawn_file_actions_adddup2(&fa, out, 1);
  if (err >= 0) posix_spawn_file_actions_adddup2(&fa, err, 2);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, file.c_str(), &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // posix_spawn returns its error number instead of setting errno.
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  return pid;
}

// With output, the child's standard output is a pipe read here to its end; err, when not -1,
// becomes its standard error. Returns the exit status, or the unreaped pid when wait is false.
int exec_program(const plat_argv& argv, std::string* output, bool wait, int err = -1) {
  int pipefd[2] = {-1, -1};
  if (output && ::pipe2(pipefd, O_CLOEXEC) != 0) return -1;
  const pid_t pid = spawn_with(argv, -1, pipefd[1], err);
  // Saved at once because the close calls below may overwrite errno.
  const int e = errno;
  // The parent's write end must be closed before reading. While any copy stays open, read never
  // sees end of file and the loop would block after the child exits.
  if (output) ::close(pipefd[1]);
  if (pid < 0) {
    if (output) ::close(pipefd[0]);
    errno = e;
    return -1;
  }
  if (output) {
    char buf[4096];
    for (;;) {
      ssize_t r = ::read(pipefd[0], buf, sizeof buf);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      output->append(buf, static_cast<size_t>(r));
    }
    ::close(pipefd[0]);
  }
  if (!wait) return pid;
  return wait_status(pid);
}

// The shell's pipefail rule: the status of the last program that failed.
int pipe_status(int first, int second) { return second != 0 ? second : first; }

int exec_pipe(const plat_argv& first, const plat_argv& second) {
  int fds[2] = {-1, -1};
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  pid_t a = spawn_with(first, -1, fds[1]);
  ::close(fds[1]);
  if (a < 0) {
    ::close(fds[0]);
    return -1;
  }
  pid_t b = spawn_with(second, fds[0], -1);
  ::close(fds[0]);  // the first program sees a closed pipe when the second could not start
  // The first program is reaped even when the second failed to start, so no finished child is left
  // behind.
  const int sa = wait_status(a);
  if (b < 0) return -1;
  const int sb = wait_status(b);
  if (sa < 0 || sb < 0) return -1;
  // Worked: statuses (1, 0) give 1, (0, 2) give 2, (1, 2) give 2, and (0, 0) give 0.
  return pipe_status(sa, sb);
}

// Per thread, so a second-program handler sees only its own pipe's data.
thread_local const std::string* t_piped_input = nullptr;
}  // namespace

std::string plat_find_program(const std::string& name, const std::string& path) {
  if (name.empty()) return "";
  if (name.find('/') != std::string::npos) return is_program_file(name) ? name : "";
  // The "<=" bound makes a trailing ':' or an empty path yield one empty folder, read as ".". So
  // "/bin:" tries "/bin/x" then "./x", and "" tries "./x"; the first match wins.
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string dir = path.substr(start, end - start);
    const std::string file = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (is_program_file(file)) return file;
    start = end + 1;
  }
  return "";
}

std::string plat_argv_text(const plat_argv& argv) {
  std::string s;
  for (const auto& a : argv) {
    if (!s.empty()) s += ' ';
    s += a;
  }
  return s;
}

// Starts at 1, so argv[0] is never mapped; only arguments passing is_board_path go through
// plat_path.
plat_argv plat_map_argv(const plat_argv& argv) {
  plat_argv out = argv;
  for (size_t i = 1; i < out.size(); ++i)
    if (is_board_path(out[i])) out[i] = plat_path(out[i]);
  return out;
}

void plat_set_runner(std::shared_ptr<plat_runner> runner) {
  std::lock_guard<std::mutex> g(s_runner_lock);
  runner_slot() = runner ? std::move(runner) : std::make_shared<plat_exec_runner>(false);
}

std::shared_ptr<plat_runner> plat_get_runner() {
  std::lock_guard<std::mutex> g(s_runner_lock);
  return runner_slot();
}

// The runner is fetched under the lock but run outside it, so a long command does not block
// plat_set_runner.
int plat_run(const plat_argv& argv, std::string* output) { return plat_get_runner()->run(argv, output); }
int plat_spawn(const plat_argv& argv) { return plat_get_runner()->spawn(argv); }
int plat_run_pipe(const plat_argv& first, const plat_argv& second) {
  return plat_get_runner()->run_pipe(first, second);
}

int plat_exec_runner::run(const plat_argv& argv, std::string* output) {
  return exec_program(map_paths_ ? plat_map_argv(argv) : argv, output, true);
}

int plat_exec_runner::run_keeping_errors(const plat_argv& argv, std::string* output, std::string* errors) {
  // The errors go to an unnamed file, read back once the program has ended:
  // a second pipe beside the output's would need both read at once.
  const char* tmp = std::getenv("TMPDIR");
  std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/plat_cmd_errors.XXXXXX";
  plat_fd err(::mkostemp(&name[0], O_CLOEXEC));
  if (!err.ok()) return -1;
  ::unlink(name.c_str());
  const int rc = exec_program(map_paths_ ? plat_map_argv(argv) : argv, output, true, err.get());
  char buf[4096];
  // pread starts at offset 0 because the child shared this descriptor's file offset, which its
  // writes moved to the end.
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(err.get(), buf, sizeof buf, at);
    if (n <= 0) break;
    errors->append(buf, static_cast<size_t>(n));
    at += n;
  }
  return rc;
}

int plat_exec_runner::spawn(const plat_argv& argv) {
  const int pid = exec_program(map_paths_ ? plat_map_argv(argv) : argv, nullptr, false);
  // As with the shell's "&", the program is not this process's to wait for:
  // a waiter collects its exit so that no finished child stays behind.
  if (pid > 0) std::thread([pid] { wait_status(pid); }).detach();
  return pid;
}

int plat_exec_runner::run_pipe(const plat_argv& first, const plat_argv& second) {
  return map_paths_ ? exec_pipe(plat_map_argv(first), plat_map_argv(second)) : exec_pipe(first, second);
}

// The lock covers only recording, the handler lookup and copying the log path. The handler runs
// after it is released, so a handler may itself run commands through this runner.
plat_recording_runner::handler plat_recording_runner::record(const plat_argv& line, const plat_argv& program,
                                                             const plat_argv* second, handler* second_handler) {
  handler h;
  std::string log_file;
  {
    std::lock_guard<std::mutex> g(lock_);
    commands_.push_back(line);
    auto find = [&](const plat_argv& argv) {
      handler found;
      if (!argv.empty()) {
        auto it = handlers_.find(base_name(argv[0]));
        if (it != handlers_.end()) found = it->second;
      }
      return found;
    };
    h = find(program);
    if (second) *second_handler = find(*second);
    log_file = log_file_;
  }
  if (!log_file.empty()) {
    // "ae" appends with close-on-exec, so lines from several runs accumulate in the file.
    if (plat_file f{std::fopen(log_file.c_str(), "ae")}) {
      std::fprintf(f.get(), "%s\n", plat_argv_text(line).c_str());
    }
  }
  return h;
}

int plat_recording_runner::run(const plat_argv& argv, std::string* output) {
  handler h = record(argv, argv, nullptr, nullptr);
  if (h) return h(argv, output);
  return default_status_;
}

int plat_recording_runner::run_pipe(const plat_argv& first, const plat_argv& second) {
  // A pipe is logged as one command, e.g. {"cat","a"} and {"gzip"} give "cat a | gzip".
  plat_argv line = first;
  line.push_back("|");
  line.insert(line.end(), second.begin(), second.end());
  handler h2;
  handler h1 = record(line, first, &second, &h2);
  std::string data;
  const int s1 = h1 ? h1(first, &data) : default_status_;
  // The outer pointer is restored afterwards, so a pipe run inside a second-program handler leaves
  // that handler's own input intact.
  const std::string* outer = t_piped_input;
  t_piped_input = &data;
  const int s2 = h2 ? h2(second, nullptr) : default_status_;
  t_piped_input = outer;
  if (s1 < 0 || s2 < 0) return -1;
  return pipe_status(s1, s2);
}

const std::string* plat_recording_runner::piped_input() { return t_piped_input; }

int plat_recording_runner::spawn(const plat_argv& argv) {
  // Status 0 yields 1 and any other status -1, so a caller testing for a positive pid sees success
  // only when the handler returned 0.
  int rc = run(argv, nullptr);
  return rc == 0 ? 1 : -1;
}

void plat_recording_runner::on(const std::string& program, handler h) {
  std::lock_guard<std::mutex> g(lock_);
  // A later on() for the same name replaces the earlier handler.
  handlers_[program] = std::move(h);
}

void plat_recording_runner::on_status(const std::string& program, int status, const std::string& output) {
  on(program, [status, output](const plat_argv&, std::string* out) {
    if (out) *out += output;
    return status;
  });
}

std::vector<std::string> plat_recording_runner::log() {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<std::string> out;
  for (const auto& c : commands_) out.push_back(plat_argv_text(c));
  return out;
}

std::vector<plat_argv> plat_recording_runner::commands() {
  std::lock_guard<std::mutex> g(lock_);
  return commands_;
}

// Only recorded commands are forgotten; handlers, default status and log file stay.
void plat_recording_runner::clear() {
  std::lock_guard<std::mutex> g(lock_);
  commands_.clear();
}
