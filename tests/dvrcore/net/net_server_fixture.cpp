/*
 * Gives each server test a fake clock, a free TCP port, a network configuration with protocol type
 * 1, no multicast and no callback, freshly reset network modules, and a controller whose table
 * holds only a control that keeps posted messages. TearDown releases the clock, stops the network
 * threads and restores the saved configuration. start_server runs the server thread detached and
 * waits on its semaphore; pass_build_wait pushes the clock past the build wait; posted drains the
 * controller queue.
 */
#include "net_server_fixture.h"

#include <thread>

#include "main_controller_testing.h"
#include "mid_util_first_hdd.h"
#include "net_api_testing.h"
#include "net_connect_testing.h"
#include "net_multicast_testing.h"
#include "net_rtp_testing.h"
#include "net_rtsp_testing.h"
#include "net_server.h"
#include "net_server_testing.h"
#include "net_user_testing.h"
#include "net_xfer_testing.h"
#include "plat_wait.h"
#include "test_net.h"

namespace {
std::vector<dvr_message> g_posted;

int keep_message_net_server(dvr_message* m) {
  // Copies each message dispatched to the network control, so posted() can return them in arrival
  // order.
  g_posted.push_back(*m);
  return 1;
}
const control_desc s_keeper_net_server = {"network", 0, nullptr, keep_message_net_server};
const control_desc* keeper_net_server() { return &s_keeper_net_server; }
const control_getter kTableNetServer[] = {keeper_net_server, nullptr};
}  // namespace

void server_test::SetUp() {
  clock_ = &sb_.fake_clock(1'700'000'000);  // 2023-11-14 22:13:20 UTC
  first_hdd_init();
  saved_ = *getconf_network_ptr();
  port_ = test_free_ports(4);
  ASSERT_NE(port_, 0) << "no free ports";
  net_trans_conf& t = getconf_network_ptr()->m_trans;
  t.tcp_port = port_;
  t.protocol_type = 1;
  t.multicast = 0;
  getconf_network_ptr()->m_callback.onoff = 0;
  net_connect_reset();
  net_user_reset();
  net_rtsp_reset();
  net_rtp_reset();
  net_multicast_reset();
  net_livexfer_reset();
  g_posted.clear();
  controller_reset();
  controller_set_control_table(kTableNetServer);
  controller_init();  // this thread is the controller thread: posts never block
}

void server_test::TearDown() {
  clock_->release();  // a sleeping server thread returns at once
  EXPECT_EQ(net_threads_stop(), 0);
  net_server_reset_callback();
  net_user_reset();
  net_rtsp_reset();
  net_rtp_reset();
  controller_reset();
  controller_set_control_table(nullptr);
  *getconf_network_ptr() = saved_;
}

void server_test::start_server(bool serving) {
  plat_sema started;
  std::thread(dvr_server_main, &started).detach();
  started.wait();
  if (serving) {
    ASSERT_TRUE(wait_serving(1)) << "state " << net_server_state();
  }
}

void server_test::pass_build_wait() {
  const int before = net_server_build_attempts();
  // Waits until the server thread sleeps on the fake clock, so the advance ends that sleep rather
  // than landing before it begins.
  ASSERT_TRUE(wait_until([&] { return clock_->sleepers() > 0; }));
  clock_->advance_us(NET_SERVER_BUILD_WAIT_S * 1'000'000ull);
  ASSERT_TRUE(wait_until([&] { return net_server_build_attempts() > before; }));
}

bool server_test::wait_serving(int builds) {
  return wait_until([&] { return net_server_builds() >= builds && net_server_state() == NET_SERVER_SERVING; });
}

std::vector<dvr_message> server_test::posted() {
  // Dispatches until the call stops returning 0, so queued posts reach keep_message_net_server
  // before the list is taken.
  while (controller_dispatch_one(0) == 0) {
  }
  std::vector<dvr_message> out;
  // The swap empties g_posted, so the next call returns only newer messages.
  out.swap(g_posted);
  return out;
}
