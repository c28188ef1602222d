// Control socket of the simulated board: a Unix stream socket through which
// a person (scripts/dvrctl) or a test drives the board's inputs and reads
// what the firmware sent.
//
// Line protocol: the client sends one command per line ("key 22",
// "alarm 0x0003", "frames clear"); words are separated by blanks.  The
// server answers with zero or more lines of output and then exactly one
// closing line, "ok" or "error <reason>".  A connection may carry any number
// of commands; several clients may be connected at once.
//
// Commands come from a registry: each simulated device registers its own
// (sim_control_register), so later devices add theirs (screen dump, system
// keyboard line, codec status, ...) without touching the server.
#pragma once

#include <string>
#include <vector>

// A command handler.  `args` holds the words after the command name; output
// lines go into `out` (each ended by '\n').  Returns 0 for "ok", or -1 with
// the reason in `err` for "error <reason>".  Handlers run on the control
// thread and must not block for long.
using sim_control_fn = int (*)(const std::vector<std::string>& args, std::string& out, std::string& err);

struct sim_control_command {
  const char* name;   // first word of the line
  const char* usage;  // argument synopsis for help, e.g. "<mask>"
  const char* help;   // one line of explanation
  sim_control_fn fn;  // the handler
};

// Adds (or replaces, by name) a command.  Safe before or after start.
void sim_control_register(const sim_control_command& cmd);
// Runs one command line as the server would; returns the whole answer
// including the closing line.  Used by the server and by tests.
std::string sim_control_execute(const std::string& line);

// Starts the server thread on the socket at `host_path` (a stale socket file
// there is replaced).  0, or -1 when the socket cannot be made.
int sim_control_start(const std::string& host_path);
// Stops the server thread and removes the socket file.
void sim_control_stop();
// Path of the running server's socket ("" when stopped).
std::string sim_control_path();

// Registers the commands of the simulated microcontroller (key, alarm,
// motion, vloss, fan, frames, resets).
void sim_control_register_micom();

// Registers "post <id> [p1 [p2 [p3]]]": a controller message with number
// parameters, through the firmware's message poster (plat_board.h);
// "search" and "search-backup": a playback request as the search screens
// post it, through the firmware's search poster; and "clock": the board's
// wall clock.
void sim_control_register_post();

// Parses a number in decimal or 0x-hex; false when it is not one or does
// not fit `max`.
bool sim_control_parse_uint(const std::string& s, unsigned long max, unsigned long* out);
