// The "Callback Settings" screen (Network, third entry): whether the
// recorder sends its UDP call-back text on events, to which address and
// port, and how often it retries, edited in a copy of m_network.m_callback.
// OK hands the copy to apply_network_callback, which stores and saves what
// changed; the call-back sender reads the record when it sends.
//
// Like the other network screens it keeps its own focus (four rows and the
// button row); while the call-back is off, rows 1-3 are grey and never
// focused.
//
// Threads: the main thread only (screen callbacks).
#pragma once

struct menu_desc;

menu_desc* get_callback_menu();
