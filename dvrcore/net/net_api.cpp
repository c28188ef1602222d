/*
 * Connects the network services to the controller. get_network_module hands out a descriptor whose
 * init starts the network threads and the web-server bridge, and whose handler passes messages to
 * the live feed and the announcer and pauses or resumes the network. s_pause_state makes a
 * repeated pause or resume request do nothing. restart_dvrserver counts its requests by mode, and
 * get_dvrserver_restarts reads those counts back.
 */
#include "net_api.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "mid_util_trace.h"
#include "net_api_testing.h"
#include "net_connect.h"
#include "net_ddns.h"
#include "net_search_api.h"
#include "net_server.h"
#include "net_user.h"
#include "net_web.h"
#include "net_xfer.h"
#include "plat_clock.h"
#include "plat_thread.h"
#include "plat_wait.h"

namespace {
const control_desc s_network_control = {
    "network",            // name
    0,                    // flags
    network_module_init,  // init
    network_module_msg,   // handler
};

// -1 neither paused nor running, 1 paused, 0 running.
std::atomic<int> s_pause_state{-1};

// Main-menu categories of msg_menu_update that concern the network.
constexpr uintptr_t MENU_CAMERA = 1;
constexpr uintptr_t MENU_RECORD_MODE = 3;
constexpr uintptr_t MENU_EVENT_RECORD = 4;
constexpr uintptr_t MENU_NETWORK = 7;

// restart_dvrserver requests by mode (0 address mode, 1 transfer settings).
std::atomic<int> s_server_restarts[2];

// Sub-system number of the network in msg_sub_system_paused.
constexpr uintptr_t PAUSED_NETWORK = 3;
}  // namespace

const control_desc* get_network_module() { return &s_network_control; }

void network_module_init() {
  start_network_threads();
  start_webserver_handler();
}

int network_module_msg(dvr_message* msg) {
  switch (msg->id) {
    case msg_evt_video_loss:
      feed_live_frame(msg);
      break;
    case msg_menu_update:
      switch (msg->p1) {
        case MENU_CAMERA:
          dvr_announce();
          // A Camera change also announces to the users before it feeds the live frame.
          feed_live_frame(msg);
          break;
        case MENU_RECORD_MODE:
        case MENU_EVENT_RECORD:
        case MENU_NETWORK:
          feed_live_frame(msg);
          break;
        default:
          break;
      }
      break;
    case msg_system_pause:
      set_network_pause(1);
      break;
    case msg_system_resume:
      set_network_pause(0);
      break;
    default:
      break;
  }
  return 0;
}

int start_network_threads() {
  request_reconnect_network();
  int rc = initialize_network_search();
  // The thread gets the semaphore it raises once it runs, and the start waits on that. A start
  // error is traced and marks the result, but the later starts still run.
  if (const int e = plat_start_detached_and_wait([](plat_sema* started) { dvr_server_main(started); }); e != 0) {
    TRACE_ERR("the server thread cannot start (%s)\n", std::strerror(e));
    rc = -1;
  }
  if (ddns_start_task() != 0) rc = -1;
  if (start_livexfer_thread() != 0) rc = -1;
  if (net_start_watch_thread() != 0) rc = -1;
  return rc;
}

void set_network_pause(int pause) {
  // exchange stores the new state and returns the old one in one step, so two equal requests never
  // both act. The first request always acts because the state starts at -1.
  if (s_pause_state.exchange(pause) == pause) return;
  if (pause == 1) {
    plat_sleep(1);
    send_msg2dvrserver(DVRSERVER_PAUSE);
    wait_web_time_change();
    kill_web_server();
    // Posted only after the web server has been killed.
    send_message(msg_sub_system_paused, PAUSED_NETWORK, 0, 0, 1);
  } else {
    send_msg2dvrserver(DVRSERVER_RESUME);
    restart_web_server();
  }
}

int restart_dvrserver(int mode) {
  if (mode != 0 && mode != 1) return -1;
  // The count rises even when no server thread is running yet.
  ++s_server_restarts[mode];
  send_msg2dvrserver(DVRSERVER_RESTART);  // before the server thread runs: nobody to restart
  return 0;
}

// ---- tests ---------------------------------------------------------------------------

int net_pause_state() { return s_pause_state; }

// Any n other than 0 or 1 reads 0.
int get_dvrserver_restarts(int n) { return n == 0 || n == 1 ? s_server_restarts[n].load() : 0; }

void net_pause_reset() { s_pause_state = -1; }
