#include "menu_popup_passwd2.h"

// Not built yet: no popup opens and nothing is performed.
void start_password_popup(int purpose) {}
