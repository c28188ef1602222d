// Test access to the System Information screen: the storage and upgrade
// services it calls can be scripted, the reboot popup replaced, and its
// state read.
#pragma once

#include <cstdint>

#include "menu_control.h"

// The services the screen calls (the storage API and the upgrader).
struct sysinfo_services {
  int (*refresh)();                                  // refresh_storage_devices
  int (*find)(uint8_t* guid, int kind);              // find_storage_by_type
  int (*attach)(const uint8_t* guid, char* mount);   // attach_storage
  int (*detach)(const uint8_t* guid);                // detach_storage
  int (*get_version)(const char* path, char* text);  // swupgrade_get_version
  int (*from_usb)(const char* path);                 // swupgrade_from_usb
};
// Null: the real services again.
void sysinfo_set_services(const sysinfo_services* services);
// Null: get_reboot_popup_menu again.
void sysinfo_set_reboot_popup(menu_getter getter);

// Focus areas.
constexpr int SYSINFO_FOCUS_UPGRADE = 1;
constexpr int SYSINFO_FOCUS_BUTTONS = 2;
// Kinds of the open popup (0: none or a plain message).
constexpr int SYSINFO_POPUP_QUESTION = 1;
constexpr int SYSINFO_POPUP_RESULT = 3;

struct sysinfo_state {
  bool image_found;
  bool checked;             // the upgrade is selected
  int focus;                // SYSINFO_FOCUS_*
  int button;               // 0 OK, 1 Cancel
  bool popup;               // a popup is open
  int popup_kind;           // SYSINFO_POPUP_*
  const char16_t* version;  // the upgrade row's value text
  // The last popup opened: its lines (the second null for one line) and
  // popup_init kind.
  const char16_t* last_lines[2];
  int last_kind;
};
sysinfo_state sysinfo_get_state();
