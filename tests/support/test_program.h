// Whole-program tests: start a program of this build on the simulated board
// with its own sandbox root (DVR_ROOT), watch what it prints, stop it.  In the
// board build the simulated-board variant is started under the emulator.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>

#include "plat_cmd.h"

class test_program {
 public:
  // `dir_in_build` and `name` as for test_sim_program ("dvrcore", "dvrcore").
  test_program(const std::string& dir_in_build, const std::string& name);
  ~test_program();  // kills the program if it still runs
  test_program(const test_program&) = delete;
  test_program& operator=(const test_program&) = delete;

  // The simulated board's time scale the program runs at (DVR_SIM_TIME_SCALE,
  // sim_clock.h): by default its clock runs ten times faster than real time,
  // so start-up pauses pass quickly.  Tests of rates, key timing or real
  // pauses set 1 before start().
  static constexpr unsigned default_time_scale = 10;
  void set_time_scale(unsigned scale) { time_scale_ = scale; }
  // The board clock's time at start (DVR_SIM_START_TIME; 0: the machine's).
  void set_start_time(time_t t) { start_time_ = t; }
  // The board's clock (DVR_SIM_CLOCK, sim_clock.h): "gated" (the default:
  // board time waits for a starved firmware) or "free"; "" leaves the
  // environment's choice.
  void set_board_clock(const std::string& kind) { clock_ = kind; }
  // A planted stall of a firmware thread (DVR_SIM_STALL, sim_clock.h), e.g.
  // "rec_main:2000@20"; none by default.
  void set_stall(const std::string& spec) { stall_ = spec; }

  // Starts it with DVR_ROOT=root; standard output and error are captured
  // together.  False when it could not be started.  The recorder (dvrcore)
  // is started as the board boots: the power cycle (sim_poweron), the disk
  // preparation (hddwarden, its output captured too) and then dvrcore.
  bool start(const std::string& root);
  // Starts the recorder without the power cycle and the disk preparation
  // (false), or with them (true, dvrcore's default).
  void set_boot(bool boot) { boot_ = boot; }
  // The boot before the recorder alone: the power cycle and hddwarden, run to
  // their ends (their output in output()).  False when the power cycle
  // failed.
  bool boot(const std::string& root);
  // Runs the board's start script (scripts/sim-start.sh) in place of one
  // boot and one recorder: it boots the recorder again whenever it asks for
  // a restart, until it powers off or fails.  The script and what it runs
  // form a process group of their own, which stop() ends as a whole;
  // wait_exit() and ended() give the script's status.
  void set_start_script(bool on) { script_ = on; }
  // Arguments of hddwarden at the next boot ("-e", "sdz").
  void set_hddwarden_args(const plat_argv& args) { hddwarden_args_ = args; }
  // hddwarden's wait status at the last boot (-1 before one).
  int hddwarden_status() const { return hddwarden_status_; }
  // Gives the next start a console: the program's standard input becomes a
  // pipe the test writes to with console().  Without it the program keeps
  // the test's own standard input.
  void set_console(bool on) { console_ = on; }
  // Writes `text` to the console of the running program; false when there
  // is none or the write failed.
  bool console(const std::string& text);
  // Reads output until `text` has appeared (true) or the program ended or
  // a guard of `timeout_s` expired (false).  While the program runs, the
  // guards of this process's waits watch its board (test_wait.h).
  bool wait_for_output(const std::string& text, int timeout_s = 120);
  // Everything printed so far (reads what is pending without waiting), by
  // every start of this object: a program started again on the same
  // sandbox adds to what the earlier runs printed.
  const std::string& output();
  // What the program printed since its last start() (its boot included).
  std::string output_since_start();
  // Ends the program with `sig` and returns its wait status (-1 if not running).
  int stop(int sig = 15);
  // Waits for the program to end on its own; its wait status, or -1 once a
  // guard of `timeout_s` expired.
  int wait_exit(int timeout_s = 120);
  // True once the program has ended on its own (its wait status in `status`);
  // never blocks.  Also reads pending output.
  bool ended(int* status = nullptr);
  bool running() const { return pid_ > 0; }

  // The board's wall clock (the control socket's "clock"), seconds since
  // 1970; 0 when it cannot be read.  What the firmware stamps its records
  // with: tests judge board time by it, never by the machine's clock.
  double board_clock();
  // Waits until the board's clock reads `t`; false when the program ended or
  // a guard of `limit_s` seconds expired first.
  bool board_wait_until(double t, int limit_s = 600);
  // Waits until `seconds` of board time have passed from now.
  bool board_sleep(double seconds, int limit_s = 600) { return board_wait_until(board_clock() + seconds, limit_s); }
  // The lines of the gated clock's valve ("the firmware was starved") the
  // program printed so far: board time went on while a firmware thread held
  // it for seconds, so conclusions about board time may not hold.  They are
  // also shown when the program is stopped.
  std::string starved();
  // Waits until the key thread takes a REC or PANIC press: it drops them for
  // two board seconds after it starts (the moment it takes its millisecond
  // clock's reference, which the program prints).
  bool wait_rec_key_taken(int limit_s = 300);
  pid_t pid() const { return pid_; }

 private:
  void pump(int timeout_ms);
  // The guards watch this program's board from its start to its end.
  void watch_board();
  void unwatch_board();
  struct board_env {
    std::string root, scale, start_time;  // start_time "" when not set
    std::string clock, stall;             // "" when not set
  };
  board_env env_for(const std::string& root) const;
  static void set_env(const board_env& env);
  // Runs a program of the boot to its end, its output added to output().
  // Its wait status, or -1.
  int run_boot_step(const plat_argv& argv, const std::string& root);
  std::string path_;
  std::string name_;
  bool boot_ = false;
  bool script_ = false;
  plat_argv hddwarden_args_;
  int hddwarden_status_ = -1;
  pid_t pid_ = -1;
  int out_ = -1;
  int in_ = -1;  // the console's writing end
  bool console_ = false;
  std::string text_;
  size_t start_at_ = 0;  // text_'s size at the last start()
  unsigned time_scale_ = default_time_scale;
  time_t start_time_ = 0;
  std::string clock_, stall_, root_;
  bool told_ = false;  // the starved lines were shown
  int watch_ = 0;      // test_wait_watch's handle while the program runs
};
