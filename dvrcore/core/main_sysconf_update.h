// Announcing a change of the configuration record: the message to the
// components, the microcontroller's share of the change, and the save.
#pragma once

// A part of the configuration was changed by a setup screen (des 0) or the
// web-server bridge (des 1): m_menu 0 system, 1 camera, 2 monitoring, 3 record,
// 4 event (s_menu 1 alarm inputs, 2 motion, 3 video loss), 5 record schedule,
// 7 network, 8 holiday schedule.  Posts `msg_menu_update` (waiting for room,
// never blocking on the controller thread), updates the microcontroller and
// saves, as the menu requires.  Returns the result of the last call it makes.
int send_message_menu_update(int des, int m_menu, int s_menu);
