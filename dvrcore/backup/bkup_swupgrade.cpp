#include "bkup_swupgrade.h"

// Not built yet: nothing is installed, so the recorder keeps running.
int swupgrade_from_upload() { return -1; }
