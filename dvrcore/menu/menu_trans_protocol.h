// The "Transfer Protocol Settings" screen (Network, second entry): how live
// video leaves the recorder - TCP or UDP, the TCP base port (four ports from
// it), the UDP port block, unicast or multicast with its group address and
// TTL - and the dynamic-DNS client's service, host name, user name and
// password, edited in a copy of m_network.m_trans.  OK hands the copy to
// apply_network_trans, which stores and saves what changed and restarts only
// the services the change concerns.
//
// Like the IP settings screen it keeps its own focus (ten rows and the
// button row) instead of a table list; rows that the chosen protocol,
// transmission or DDNS service does not use are grey and never focused.
// While the link runs PPPoE the protocol is held at TCP.
//
// The DDNS password is a secret: the cell always shows "********", it is
// typed on a keyboard that shows "*" per character, and it is never traced.
//
// Threads: the main thread only (screen callbacks).
#pragma once

struct menu_desc;

menu_desc* get_trans_protocol_menu();
