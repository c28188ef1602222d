/*
 * Writes pppd's PPPoE account and option files and the resolver file, and drives a PPPoE
 * connection attempt one step per call. write_pppoe_config checks both account words, builds each
 * file's text and passes it to replace_file; apply_dns_setting does the same for resolv.conf from
 * the stored DNS address. reconnect_adsl keeps its progress in the shared adsl_try_count of
 * net_flags: at zero it starts pppd, each call checks the session once, and disconnect_adsl sets
 * the count back to zero so that the next call starts afresh. Ending an attempt posts
 * msg_net_dyn_connection.
 */
#include "net_adsl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "main_controller.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "mid_util_halt.h"
#include "net_connect.h"
#include "net_dhcp.h"
#include "plat_clock.h"
#include "plat_cmd.h"
#include "plat_fs.h"

namespace {
// Replaces the file at `path` whole with `text`, as fopen "w" would (a
// symbolic link is followed).  A private file is made readable by its owner
// only before anything is written, also when an older copy had a wider mode.
// "Can't open" and -1 when it cannot be opened; -1 when it cannot be written.
int replace_file(const char* path, const std::string& text, bool private_file) {
  // O_TRUNC empties an existing file. The mode argument applies only when the file is created,
  // which is why a private file is narrowed again with fchmod before the secret is written.
  plat_fd fd(plat_open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, private_file ? 0600 : 0644));
  if (!fd.ok()) {
    std::printf("Can't open \"%s\"\n", path);
    return -1;
  }
  if (private_file && ::fchmod(fd.get(), 0600) != 0) return -1;
  // plat_write may write fewer bytes than asked, so the loop goes on from `done` until the whole
  // text is out.
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = plat_write(fd.get(), text.data() + done, text.size() - done);
    if (n <= 0) return -1;
    done += static_cast<size_t>(n);
  }
  // Errors that appear only at close still count as a failed write.
  return plat_close(fd.release()) == 0 ? 0 : -1;
}

std::string secrets_text(const char* kind, const char* id, const char* passwd, bool line_end) {
  std::string s = std::string("# Secrets for authentication using ") + kind + "\n";
  s += "# client\tserver\tsecret\tIP addresses\n";
  // Example: id "user" gives the line "user", a tab, "*", two tabs, the password, a tab and "*".
  // The CHAP file has no line end after it.
  s += std::string(id) + "\t*\t\t" + passwd + "\t*";
  if (line_end) s += "\n";
  return s;
}

std::string options_text(const char* id) {
  char text[512];
  std::snprintf(text, sizeof text,
                "plugin pppoe.so\neth0\nnoauth\nmru 1492\nmtu 1492\nname %s\nnoipdefault\nusepeerdns\ndefaultroute\n"
                "debug\nlcp-echo-interval %d\nlcp-echo-failure %d",
                id, NET_PPPOE_ECHO_INTERVAL, NET_PPPOE_ECHO_FAILURE);
  return text;
}

void print_step(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

void post_dyn_connection(int ok) { send_message(msg_net_dyn_connection, ok ? 1 : 0, 0, 0, 1); }
}  // namespace

int write_pppoe_config(const char* id, const char* passwd) {
  // Both words are checked before any file is touched, so a bad account leaves all three files as
  // they were.
  if (!pppoe_account_valid(id) || !pppoe_account_valid(passwd)) {
    write_network_log("invalid PPPoE account");
    return -1;
  }
  // A file that cannot be written only skips its message; the result is still 0. The options file
  // is also private because it names the account.
  if (replace_file(NET_PAP_SECRETS, secrets_text("PAP", id, passwd, true), true) == 0)
    std::printf("change_adsl_pap_id\n");
  if (replace_file(NET_CHAP_SECRETS, secrets_text("CHAP", id, passwd, false), true) == 0)
    std::printf("change_adsl_chap_id\n");
  if (replace_file(NET_PPPOE_OPTIONS, options_text(id), true) == 0) std::printf("change_adsl_pppoe_option_id\n");
  return 0;
}

int apply_dns_setting() {
  const int32_t* dns = getconf_network_ptr()->m_mode.dns;
  char text[32];
  std::snprintf(text, sizeof text, "nameserver %d.%d.%d.%d", dns[0] & 0xFF, dns[1] & 0xFF, dns[2] & 0xFF,
                dns[3] & 0xFF);
  return replace_file(NET_RESOLV_CONF, text, false);
}

int pppoe_session_up() {
  plat_file f(plat_fopen(NET_PPPOE_STATE_FILE, "r"));
  if (!f.ok()) {
    std::printf("/proc/net/pppoe File open Error\n");
    return -1;
  }
  char heading[256], session[256];
  // The first line is the heading. A missing or empty second line means no session.
  const bool listed = std::fgets(heading, sizeof heading, f.get()) && std::fgets(session, sizeof session, f.get()) &&
                      session[0] != '\n' && session[0] != '\0';
  return listed ? 0 : -1;
}

void disconnect_adsl() {
  if (plat_run({"ppp-off"}) != 0) std::fprintf(stderr, "ppp-off failed\n");
  // Each step waits one second, so the caller is held about two seconds.
  plat_sleep(1);
  kill_process("pppd");
  plat_sleep(1);
  net_flags().adsl_try_count = 0;
  write_network_log("disconnect_adsl");
}

int reconnect_adsl() {
  std::atomic<int32_t>& tries = net_flags().adsl_try_count;
  // Trace: the first call sets the count to 1, starts pppd, raises it to 2 and checks. Calls
  // entering with 1 to 14 each check once, and the one entering with 15 gives up, which makes
  // NET_ADSL_MAX_CHECKS checks.
  if (tries == 0) {
    tries = 1;
    setstat_net_connecting(1);
    // A pppd that does not start shows as a session that never comes up.
    if (plat_spawn({"pppd", "file", NET_PPPOE_OPTIONS}) < 0) std::fprintf(stderr, "cannot start pppd\n");
    print_step("Connecting ADSL");
  }
  if (tries > NET_ADSL_MAX_CHECKS) {
    print_step(" FAIL\n");
    disconnect_adsl();
    setstat_net_connecting(0);
    post_dyn_connection(0);
    return -1;
  }
  ++tries;
  print_step(".");
  uint32_t ip = 0, mask = 0, peer = 0;
  // An address of 0 on ppp0 counts as not connected yet.
  if (pppoe_session_up() != 0 || get_if_address("ppp0", &ip, &mask, &peer) != 0 || ip == 0) return 0;
  set_current_address(ip, peer, mask);
  print_step(" OK\n");
  // Success is posted only while the connecting state set at the start is still on, so it is
  // posted once per attempt.
  if (getstat_net_connecting()) {
    setstat_net_connecting(0);
    post_dyn_connection(1);
  }
  char text[64], dotted[16];
  net_addr_text(ip, dotted);
  std::snprintf(text, sizeof text, "%s %s", "reconnect_adsl", dotted);
  write_network_log(text);
  return 1;
}
