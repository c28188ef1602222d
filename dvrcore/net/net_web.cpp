#include "net_web.h"

int start_webserver_handler() { return 0; }

void wait_web_time_change() {}
