// Compiles: the hal sees the layers below it (configuration, utilities,
// platform).
#include "hal_mux_micom.h"
#include "main_msg.h"
#include "main_sysconf.h"
#include "plat_fs.h"

int layer_probe_down() { return MUX_CHANNELS + CONTROLLER_QUEUE_DEPTH + SYSCONF_SIZE; }
