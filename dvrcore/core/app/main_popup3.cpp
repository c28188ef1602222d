// dvrcore has no third modal popup.
#include "main_popup3.h"

popup_rec* get_modal_popup3() { return nullptr; }
int route_msg_to_modal_popup3(dvr_message* /*msg*/) { return 0; }
void open_modal_popup3() {}
void modal_popup3_reset() {}
