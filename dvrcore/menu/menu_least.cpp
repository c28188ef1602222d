/*
 * Key handlers for placeholder screens: one key leaves for the live view, or goes back a screen.
 */
#include "menu_least.h"

#include "menu_control.h"

int menu_least_action(const dvr_message* msg, uint32_t leave_key) {
  if (msg->id != leave_key) return 0;
  menu_exit();
  menu_restore_live_screen();
  return 1;
}

int menu_least_back_action(const dvr_message* msg, uint32_t back_key) {
  if (msg->id != back_key) return 0;
  menu_back();
  return 1;
}
