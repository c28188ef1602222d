// The third modal popup of dvrcore_bdb (main_popup3.h), linked in place of
// dvrcore's unit: a three-line warning notice opened when start-up is done
// with a valid clock.
#include "main_controller_actions.h"
#include "main_live_ops.h"
#include "main_popup3.h"
#include "main_sysstat.h"
#include "mid_osg_popup.h"
#include "mid_osg_text.h"
#include "mid_util_trace.h"

namespace {
popup_rec* s_popup3 = nullptr;
}  // namespace

popup_rec* get_modal_popup3() { return s_popup3; }

int route_msg_to_modal_popup3(dvr_message* msg) {
  if (s_popup3 == nullptr) return 0;
  if (is_menu_or_enter(msg)) {
    live_get_ops().popup_close(s_popup3);
    s_popup3 = nullptr;
    setstat_op_mode(OP_MODE_LIVE);
    TRACE("start notice closed\n");
  }
  return 1;
}

void open_modal_popup3() {
  if (s_popup3 != nullptr) return;
  setstat_op_mode(OP_MODE_SETUP);
  const char16_t* const* lines = lang_list(lang_start_notice);
  s_popup3 = live_get_ops().popup_init(lines, LANG_START_NOTICE_LINES, nullptr, POPUP_WARNING, -1);
  TRACE("start notice opened\n");
}

void modal_popup3_reset() {
  if (s_popup3) live_get_ops().popup_close(s_popup3);
  s_popup3 = nullptr;
}
