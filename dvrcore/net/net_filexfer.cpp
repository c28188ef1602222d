#include "net_filexfer.h"

void network_update_done(user_session*, const char*) {}
