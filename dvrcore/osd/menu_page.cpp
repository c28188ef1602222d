#include "menu_page.h"
#include "menu_page_testing.h"

#include "menu_control.h"
#include "mid_osg_draw.h"

// The page itself is not drawn yet: a screen shows as a cleared menu plane.
void menu_show_page(menu_desc* screen) {
  if (screen != nullptr) {
    osg_set_menu_mode(1);
    osg_clear_screen();
  } else {
    osg_clear_screen();
    osg_set_menu_mode(0);
  }
}

void menu_page_reset() {}
