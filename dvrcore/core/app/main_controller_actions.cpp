#include "main_controller_actions.h"

// No system action is taken yet.
int controller_post_dispatch(dvr_message* msg) { return 0; }
