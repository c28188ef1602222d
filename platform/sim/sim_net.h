// The simulated board's network: one Ethernet link "eth0" with its cable, a
// DHCP server and a PPPoE peer behind it, and stand-ins for the programs the
// firmware runs on the link: ifconfig, route, udhcpc, pppd, ppp-off, pidof
// and kill.  The stand-ins answer in the forms of the board's busybox
// ("inet addr:... Bcast:... Mask:...", "P-t-P:", a route listing with
// "default") and keep the sandbox's /proc/net/route, /proc/net/pppoe and
// /proc/eth/rtl8139 (link state: third token 1 up, 0 down) up to date.
//
// Nothing here touches the machine's own network or processes: the
// processes the stand-ins start (a udhcpc that stays after its lease, pppd)
// are entries of this simulation with made-up process ids, and the kill
// stand-in ends only those.  The sandbox's /etc/simple.script (the udhcpc
// event script) is of this project's making; the udhcpc stand-in does not
// run it.
//
// The real-tool mode (sim_net_use_real_tools) is for one test that runs in
// network and process namespaces of its own: there the runner executes
// busybox's ifconfig, route, udhcpc, pidof and kill, and the sandbox's
// /proc/net/route is the namespace's own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class plat_recording_runner;

class sim_net {
 public:
  // DHCP server behaviour.
  enum class dhcp_mode { lease, fail, norouter };

  sim_net();
  // Writes the /proc files (and /etc/simple.script when missing) under the
  // installed sandbox root and answers the link's programs on `runner`.
  void install(plat_recording_runner& runner);

  // --- test side -------------------------------------------------------------
  void set_link(bool up);
  bool link_up();
  // The server hands out `ip`/`mask` with router `gateway`.
  void set_dhcp_lease(uint32_t ip, uint32_t gateway, uint32_t mask);
  // The server does not answer.
  void set_dhcp_fail();
  // The server hands out the lease without a router.
  void set_dhcp_norouter();
  // The PPPoE peer opens a session `seconds` after pppd starts (0 at once).
  void set_pppoe_after(int seconds);
  // The PPPoE peer never answers.
  void set_pppoe_never();
  // The peer ends the running session now (pppd ends with it).  False when
  // none runs.
  bool pppoe_drop();
  // Brings a due PPPoE session up.  The board's ticker calls it; tests on a
  // fake clock call it themselves.
  void update();
  // A few lines on the link, addresses, routes and processes.
  std::string status();
  // The processes of a name that the stand-ins started and that still run.
  int process_count(const std::string& name);
  // A process another stand-in started (the web server): pidof lists it and
  // kill ends it, running `on_end` under the simulation's lock (it must not
  // call back into sim_net).  Its made-up pid.
  int add_process(const std::string& name, std::function<void()> on_end);
  // Interface address and default route (host order; 0 = none).
  uint32_t address(const std::string& ifname);
  uint32_t default_gateway();

 private:
  struct iface {
    uint32_t ip = 0, mask = 0, bcast = 0, peer = 0;
    bool exists = false;
  };
  int cmd_ifconfig(const std::vector<std::string>& argv, std::string* out);
  int cmd_route(const std::vector<std::string>& argv, std::string* out);
  int cmd_udhcpc(const std::vector<std::string>& argv, std::string* out);
  int cmd_pppd(const std::vector<std::string>& argv, std::string* out);
  int cmd_ppp_off(const std::vector<std::string>& argv, std::string* out);
  int cmd_pidof(const std::vector<std::string>& argv, std::string* out);
  int cmd_kill(const std::vector<std::string>& argv, std::string* out);
  // Lock held by the callers below.
  int start_process(const std::string& name);
  void end_process(int pid);
  void session_down();
  void set_address(const std::string& ifname, uint32_t ip, uint32_t mask, uint32_t bcast);
  void write_files();
  std::string ifconfig_text(const std::string& ifname);
  std::string route_listing();

  std::mutex lock_;
  bool link_up_ = true;
  std::map<std::string, iface> ifaces_;
  uint32_t default_gw_ = 0;
  std::string default_dev_;
  dhcp_mode dhcp_ = dhcp_mode::lease;
  uint32_t lease_ip_, lease_gw_, lease_mask_;
  int pppoe_after_s_ = 3;  // < 0: never
  uint64_t pppd_started_ms_ = 0;
  int pppd_pid_ = 0;  // the pppd whose session is awaited or up
  bool session_up_ = false;
  std::map<int, std::string> processes_;
  std::map<int, std::function<void()>> on_end_;
  int next_pid_ = 4100;
};

// The simulated board's link: made and installed on the board's runner by
// sim_board_install, with a ticker thread and the control-socket commands
// "link", "dhcp" and "pppoe".  0 or -1.
int sim_net_install(plat_recording_runner& runner);
// Stops the ticker and forgets the link.
void sim_net_remove();
std::shared_ptr<sim_net> sim_net_get();
void sim_control_register_net();

// Writes the sandbox's udhcpc event script /etc/simple.script (mode 0755)
// when it is missing.  0 or -1.
int sim_net_write_script();

// Real-tool mode, only inside network and process namespaces made for a
// test: ifconfig, route, udhcpc, pidof and kill on `runner` run busybox's
// programs (board paths mapped), /proc/net/route of the sandbox becomes the
// namespace's own and the link state file is removed (the cable counts as
// in).  Other programs stay refused.  0, or -1 when busybox is missing.
int sim_net_use_real_tools(plat_recording_runner& runner);
