#include "hal_mux_micom.h"

#include <cstdio>

void micom_reset(int kind) { std::printf("### micom reset ###\n"); }
