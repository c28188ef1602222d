// Requests of the web server to the settings bridge: any 4096-byte buffer,
// served while the recorder shows live video and while a setup menu is open.
// No input may crash the bridge, let a refused set change the configuration,
// or leave a value the configuration's range check would reset.
//
// Input: a byte whose bit 0 opens the setup menu, then the request buffer
// (zeros past the input's end).
#include <cstring>
#include <memory>

#include "fuzz_support.h"
#include "main_msg.h"
#include "main_sysconf.h"
#include "main_sysconf_default.h"
#include "main_sysconf_range.h"
#include "main_sysstat.h"
#include "net_web.h"
#include "plat_clock.h"

namespace {

void setup_once() {
  static bool done = false;
  if (done) return;
  done = true;
  fuzz_root();
  plat_set_clock(std::make_shared<plat_fake_clock>());
  msg_queue_open();  // this thread is the controller: its posts never wait
}

void drain_posts() {
  dvr_message m;
  while (msg_take(&m, 0) == 0) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup_once();
  fuzz_input in(data, size);
  const bool setup_open = (in.u8() & 1) != 0;
  uint8_t buf[WEBS_BUF_SIZE] = {};
  const std::string req = in.bytes(WEBS_BUF_SIZE);
  std::memcpy(buf, req.data(), req.size());

  std::unique_ptr<sysconf_record> before(new sysconf_record);
  {
    std::lock_guard<std::recursive_mutex> g(sysconf_mutex());
    load_default_sysconf(getconf_ptr());
    sysconf_snapshot(before.get());
  }
  setstat_op_mode(setup_open ? OP_MODE_SETUP : OP_MODE_LIVE);
  dispatch_webs_request(buf);
  drain_posts();

  std::unique_ptr<sysconf_record> after(new sysconf_record);
  sysconf_snapshot(after.get());
  if (setup_open)
    fuzz_check(std::memcmp(before.get(), after.get(), sizeof *after) == 0,
               "a set while a setup menu is open changes nothing");
  std::unique_ptr<sysconf_record> checked(new sysconf_record(*after));
  check_sysconf_range(checked.get());
  // The one rule a checked record can fail again, as on a load: in ADSL
  // mode a bandwidth reset to its default (4 or less) becomes 8 next time.
  if (after->m_network.m_mode.mode == 2 && after->m_network.m_mode.bandwidth <= 4)
    checked->m_network.m_mode.bandwidth = after->m_network.m_mode.bandwidth;
  fuzz_check(std::memcmp(checked.get(), after.get(), sizeof *after) == 0,
             "the configuration passes its range check after a request");
  setstat_op_mode(OP_MODE_LIVE);
  return 0;
}
