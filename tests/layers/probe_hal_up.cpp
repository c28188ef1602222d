// Must not compile: the controller is above the hal, so its header is not on
// the hal's include path.
#include "hal_mux_micom.h"
#include "main_controller.h"

int layer_probe_up() { return MAX_CONTROLS; }
