// Announcing a change of the configuration record: the message to the
// components, the microcontroller's share of the change, and the save.
#pragma once

// Origin of a change (des).
enum conf_update_origin : int {
  CONF_FROM_SETUP = 0,  // a setup screen of the recorder
  CONF_FROM_WEB = 1,    // the web-server bridge
};
// Setup menus (m_menu) whose settings changed.
enum conf_menu : int {
  CONF_MENU_SYSTEM = 0,
  CONF_MENU_CAMERA = 1,
  CONF_MENU_MONITORING = 2,
  CONF_MENU_RECORD = 3,
  CONF_MENU_EVENT = 4,
  CONF_MENU_SCHEDULE = 5,  // record schedule
  CONF_MENU_NETWORK = 7,
  CONF_MENU_HOLIDAY = 8,  // holiday schedule
};
// Pages (s_menu) of the system menu.
enum conf_system_page : int {
  CONF_SYSTEM_DATE_TIME = 0,
  CONF_SYSTEM_PASSWD = 1,
  CONF_SYSTEM_STORAGE = 7,  // disk end mode and beep
  CONF_SYSTEM_REMOTE = 8,   // remote control device
};
// Pages (s_menu) of the camera menu.
enum conf_camera_page : int {
  CONF_CAMERA_CONFIG = 0,
  CONF_CAMERA_PTZ = 1,
  CONF_CAMERA_SCREEN = 2,  // picture adjustment
};
// Pages (s_menu) of the event menu.
enum conf_event_page : int {
  CONF_EVENT_ALARM = 1,  // alarm inputs
  CONF_EVENT_MOTION = 2,
  CONF_EVENT_VIDEO_LOSS = 3,
};

// A part of the configuration was changed by a setup screen or the web-server
// bridge (des, conf_update_origin): m_menu (conf_menu) and its page s_menu
// (conf_event_page for the event menu; 0 to 2 for the network menu's
// groups, 0 for the camera page).  Posts `msg_menu_update` (waiting for room,
// never blocking on the controller thread), updates the microcontroller and
// saves, as the menu requires.  Returns the result of the last call it makes.
int send_message_menu_update(int des, int m_menu, int s_menu);
