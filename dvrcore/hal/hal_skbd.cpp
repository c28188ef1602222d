#include "hal_skbd.h"

#include <atomic>
#include <cstdio>

#include "main_sysconf.h"

namespace {
constexpr int kItems = 256;
std::atomic<int> s_last_state[kItems];
bool init_states() {
  for (auto& v : s_last_state) v = -1;
  return true;
}
const bool s_states_ready = init_states();

const control_desc s_skbd_control = {
    "skbd",                // name
    0,                     // flags
    skbd_control_init,     // init
    skbd_control_handler,  // handler
};
}  // namespace

const control_desc* get_skbd_control() { return &s_skbd_control; }

void skbd_control_init() {}
int skbd_control_handler(dvr_message* msg) { return 0; }

// The RS-485 line is not driven yet: the item is remembered, nothing is sent.
int skbd_send_state(int item, int value) {
  if (item >= 0 && item < kItems) s_last_state[item] = value;
  if (getconf_system_ptr()->m_remote_control.dev == 0) return 0;
  return 0;
}

int skbd_last_state(int item) { return item >= 0 && item < kItems ? s_last_state[item].load() : -1; }

void skbd_enter_ptz_mode() {
  std::printf("enter ptz mode!!\n");
  skbd_send_state(SKBD_ITEM_PTZ_MODE, 1);
}
