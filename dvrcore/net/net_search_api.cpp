#include "net_search_api.h"

void initialize_network_search() {}
