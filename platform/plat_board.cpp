/*
 * Sets up the board platform and holds the hooks through which the board's service tools hand
 * messages, searches, backups and USB upgrades to the firmware. plat_install_board resets the
 * seams for running on real hardware: the sandbox root is emptied, the device table is cleared,
 * commands run for real, and the network seams get the board policy, the libc resolver and raw
 * ICMP. Each hook is a function pointer kept in an atomic, so one thread can name it while another
 * reads it without a lock. Every post function returns -1 while its hook is unset or when given a
 * null request; otherwise it returns the hook's result.
 */
#include "plat_board.h"

#include <atomic>

#include "plat_clock.h"
#include "plat_cmd.h"
#include "plat_dev.h"
#include "plat_fs.h"
#include "plat_net.h"
#include "plat_net_client.h"

int plat_install_board() {
  plat_set_root("");
  plat_dev_clear();
  plat_set_runner(std::make_shared<plat_exec_runner>(false));
  plat_set_clock(std::make_shared<plat_real_clock>(true));
  plat_net_set_policy(PLAT_NET_BOARD);
  plat_net_set_resolver(plat_libc_resolve);
  plat_net_set_icmp(plat_icmp_raw_ops());
  return 0;
}

namespace {
// Null until the firmware names a poster, so a message posted before start-up finishes is refused
// with -1 rather than lost inside a call.
std::atomic<plat_message_poster> s_poster{nullptr};
std::atomic<plat_search_poster> s_search_poster{nullptr};
}  // namespace

void plat_set_message_poster(plat_message_poster fn) { s_poster.store(fn); }

int plat_post_message(uint32_t id, uint32_t p1, uint32_t p2, uint32_t p3) {
  // The hook is loaded once into a local, so a poster swapped concurrently cannot change between
  // the null test and the call.
  const plat_message_poster fn = s_poster.load();
  return fn ? fn(id, p1, p2, p3) : -1;
}

void plat_set_search_poster(plat_search_poster fn) { s_search_poster.store(fn); }

int plat_post_search(const plat_search_request* req) {
  const plat_search_poster fn = s_search_poster.load();
  return fn && req ? fn(req) : -1;
}

namespace {
std::atomic<plat_backup_poster> s_backup_poster{nullptr};
std::atomic<plat_backup_message_listener> s_backup_listener{nullptr};
std::atomic<plat_usb_upgrade_poster> s_usb_upgrade_poster{nullptr};
}  // namespace

void plat_set_usb_upgrade_poster(plat_usb_upgrade_poster fn) { s_usb_upgrade_poster.store(fn); }

int plat_post_usb_upgrade(int check, char* text) {
  const plat_usb_upgrade_poster fn = s_usb_upgrade_poster.load();
  // Returns -1 for a null text as well as for a missing poster.
  return fn && text ? fn(check, text) : -1;
}

void plat_set_backup_poster(plat_backup_poster fn) { s_backup_poster.store(fn); }

int plat_post_backup(const plat_backup_request* req) {
  const plat_backup_poster fn = s_backup_poster.load();
  return fn && req ? fn(req) : -1;
}

void plat_set_backup_message_listener(plat_backup_message_listener fn) { s_backup_listener.store(fn); }

void plat_note_backup_message(uint32_t id, uint32_t p1, uint32_t p2, uint32_t p3, int queued) {
  // The listener returns nothing, so with no listener named the notice is simply dropped.
  if (const plat_backup_message_listener fn = s_backup_listener.load()) fn(id, p1, p2, p3, queued);
}
