// Command seam: every outside program the firmware runs goes through here as
// an argument vector (never a shell line).  On the board the program is run;
// on the host the simulated board's runner records each command and either
// runs the matching Debian tool with board paths mapped under the sandbox
// root, answers it with a stand-in, or refuses it.  Tests install a scripted
// runner.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using plat_argv = std::vector<std::string>;

// Runs a program to its end.  Returns its exit status (0..255), 128 + signal
// when it was killed, or -1 when it could not be started.  With `output` the
// program's standard output is captured there (the popen() form).
[[nodiscard]] int plat_run(const plat_argv& argv, std::string* output = nullptr);
// Starts a program in the background (the "... &" form).  Returns its pid or
// -1.  The program is not the caller's to wait for: the exec runner collects
// its exit itself.
[[nodiscard]] int plat_spawn(const plat_argv& argv);
// Runs two programs to their ends with the first one's standard output as the
// second one's standard input (the "first | second" form).  Returns the exit
// status of the last of them that failed (a failure of either one shows, as
// with the shell's pipefail), 0 when both succeeded, or -1 when one could not
// be started.
[[nodiscard]] int plat_run_pipe(const plat_argv& first, const plat_argv& second);

class plat_runner {
 public:
  virtual ~plat_runner() = default;
  virtual int run(const plat_argv& argv, std::string* output) = 0;
  virtual int spawn(const plat_argv& argv) = 0;
  virtual int run_pipe(const plat_argv& first, const plat_argv& second) = 0;
};

void plat_set_runner(std::shared_ptr<plat_runner> runner);  // null restores the exec runner
std::shared_ptr<plat_runner> plat_get_runner();

// Runs programs with fork/exec, searching PATH.  With map_paths, arguments
// that are absolute board paths are mapped under the sandbox root first.
class plat_exec_runner : public plat_runner {
 public:
  explicit plat_exec_runner(bool map_paths = false) : map_paths_(map_paths) {}
  int run(const plat_argv& argv, std::string* output) override;
  int spawn(const plat_argv& argv) override;
  int run_pipe(const plat_argv& first, const plat_argv& second) override;
  // run(), with the program's standard error kept in *errors instead of
  // going to this process's (for callers that tell its lines apart).
  int run_keeping_errors(const plat_argv& argv, std::string* output, std::string* errors);

 private:
  bool map_paths_;
};

// Records every command.  A handler per program name (argv[0] without its
// folder) answers it; a program without a handler gets `default_status`.
// A pipe is recorded as one command, the two vectors joined by "|"; its first
// handler's output is the second one's input (piped_input()).
class plat_recording_runner : public plat_runner {
 public:
  using handler = std::function<int(const plat_argv& argv, std::string* output)>;
  int run(const plat_argv& argv, std::string* output) override;
  int spawn(const plat_argv& argv) override;
  int run_pipe(const plat_argv& first, const plat_argv& second) override;
  // Inside a handler run as the second program of a pipe: what the first one
  // wrote; null otherwise.
  static const std::string* piped_input();

  void on(const std::string& program, handler h);
  void on_status(const std::string& program, int status, const std::string& output = "");
  void set_default_status(int status) { default_status_ = status; }
  // Every command run so far, as "arg0 arg1 ..." lines.
  std::vector<std::string> log();
  std::vector<plat_argv> commands();
  void clear();
  // When set, each command line is also appended to this host file.
  void set_log_file(const std::string& host_path) { log_file_ = host_path; }

 private:
  // Records a command line and returns the handler of `program` (and of
  // `second` into *second_handler when given).
  handler record(const plat_argv& line, const plat_argv& program, const plat_argv* second, handler* second_handler);

  std::mutex lock_;
  std::map<std::string, handler> handlers_;
  std::vector<plat_argv> commands_;
  int default_status_ = 127;
  std::string log_file_;
};

// The file of program `name` found in the folders of `path` (a PATH value:
// folders separated by ':', an empty one being the current folder) as the
// shell would find it; a name holding a '/' is that file.  "" when there is
// no such program file.
std::string plat_find_program(const std::string& name, const std::string& path);

// "a b c" of an argument vector, for traces and logs.
std::string plat_argv_text(const plat_argv& argv);
// Board path arguments mapped under the sandbox root (used by runners that run
// real tools on the host).
plat_argv plat_map_argv(const plat_argv& argv);
