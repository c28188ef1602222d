// The simulated board's embedded web server, /root/webs: a stand-in of this
// project's own (the real one is an outside program).  "/root/webs <address>
// <port>" started through the command runner records its two arguments and
// answers HTTP on 127.0.0.1 at the port with a short page naming them, until
// it is killed.  Each page also carries what the real server asks the
// recorder's settings bridge (/root/webs_sun): "version: <text>" and
// "mac: <text>", then "login ok" when the password of the user file
// /root/umconfig.txt, unscrambled, equals the recorder's remote
// administrator password ("login failed" otherwise), or "bridge: ..." when
// the bridge cannot be asked.  It is a process of the simulated link (sim_net): "pidof
// webs" lists it and "kill" ends it; nothing of the machine is signalled.
// A port that cannot be had ends it at once, as the real server would end.
#pragma once

#include <string>
#include <vector>

class plat_recording_runner;

// One start of the web server.
struct sim_webs_start {
  int pid;              // made-up process id (0 without a simulated link)
  std::string address;  // first argument
  int port;             // second argument
  bool running;
  int requests;  // HTTP requests answered
};

// Answers "webs" on `runner`, and registers the control command "webs".
void sim_webs_install(plat_recording_runner& runner);
// Stops every running web server and forgets the starts.
void sim_webs_remove();
// Every start so far, oldest first.
std::vector<sim_webs_start> sim_webs_starts();
