// Test view of the configuration export/import screen: the services it
// calls (replaceable), the name proposal, and its state.
#pragma once

#include <cstdint>

#include "menu_control.h"

// Rows of the screen; EXIM_ROW_BUTTONS is the button row.
enum : int {
  EXIM_ROW_HEADING = 0,
  EXIM_ROW_MODE = 1,
  EXIM_ROW_FILE = 2,
  EXIM_ROW_INCLUDE = 3,
  EXIM_ROW_BUTTONS = 4,
};
enum : int { EXIM_BUTTON_APPLY = 0, EXIM_BUTTON_CANCEL = 1 };

// Slots of the comparison copies of the found names.
constexpr int EXIM_COMPARE_SLOT = 30;

// The configuration store's calls the screen makes (main_conf_export_import.h
// unless replaced; null restores them).
struct exim_services {
  int (*find_usb_memory)();
  int (*list_export_files)();
  int (*get_import_file_name)(char* names);
  int (*export_config)(const char* name, int skip_network, int overwrite, int to_usb);
  int (*import_config)(const char* name, int skip_network, int from_usb);
};
void exim_set_services(const exim_services* s);
// The reboot popup a successful import opens (null: the program's own).
void exim_set_reboot_popup(menu_getter getter);

// The proposed export name for the local date year-month-day (year as
// 1900-based tm_year, month 1-12) over the `count` found names in their
// comparison slots (EXIM_COMPARE_SLOT bytes each, each read only within its
// slot).  `out` gets 8 characters and a zero byte, or stays empty when every
// sequence number is taken.
void exim_propose_name(const char* found, int count, int tm_year, int month, int day, char out[13]);

enum class exim_popup : uint8_t { none, wait, overwrite, import_question, import_failed, export_failed };

struct exim_state {
  int row;  // 1-3, or EXIM_ROW_BUTTONS
  int button;
  int mode;  // 0 export, 1 import
  bool usb;
  int file_count;
  int selected;
  bool include_network;
  bool dropdown_open;
  exim_popup popup;
  const char* name;  // the export name
};
exim_state exim_get_state();
// The text the value cell of `row` shows now (UTF-16 narrowed to bytes).
const char* exim_value_text(int row);
