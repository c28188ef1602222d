#include "main_event.h"

// Event monitoring is not built yet.
int handle_event_monitoring(dvr_message* msg) { return 0; }
void show_event_screen(int camera, int full) {}
void handler_msg_change_rec_info(int camera) {}
