#include "main_live.h"

// Nothing is drawn yet.
void show_first_live_screen() {}
