// The "IP Settings" screen (Network, first entry): the link part of the
// network settings - connection mode (static address, DHCP, PPPoE), the
// network video feed's bandwidth, the network administrator and user
// passwords, the static address, gateway, subnet mask and DNS server, and
// the PPPoE account - edited in a copy of m_network.m_mode.  OK hands the
// copy to apply_network_mode, which stores, saves and applies what changed;
// for DHCP and PPPoE the screen then waits for the connection attempt's
// outcome (msg_net_dyn_connection) and reports it.
//
// The screen keeps its own focus (ten rows and the button row) instead of a
// table list: rows sit in four groups with small gaps, and rows that the
// chosen mode does not use are grey and never focused.
//
// While the screen (or the virtual keyboard opened from it) is open, the
// status word net_reconfig is 1.
//
// Passwords and the PPPoE account are secrets: the screen shows "********"
// for every password, never traces them, and edits the PPPoE password on a
// keyboard that shows "*" for each character.
//
// Threads: the main thread only (screen callbacks).
#pragma once

struct menu_desc;

menu_desc* get_ip_setting_menu();
