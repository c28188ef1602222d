#include "mid_storage_main.h"

void storage_man_sig_register() {}
