// Upward calls: a lower layer that must call a higher one (the logs telling
// the network of a new entry, the controller asking which screen is open)
// declares a hook in its own header; this unit installs every such hook, so
// the one-way order of the libraries holds and the wiring is in one place.
#pragma once

struct menu_screen_hooks;
struct menu_live_hooks;

// Installs the control table and every upward hook.  The first step of
// start-up, before any other thread runs; tests that need the wiring call it
// too.  Idempotent.
void main_install_hooks();

// The screen framework's two hook records as main_install_hooks installs
// them: the screens it opens itself (password popup, reboot popup,
// diagnostics and setup main screens) and the live view's operations every
// screen calls.  The tests' screen harness installs the same records.
const menu_screen_hooks* main_menu_screen_hooks();
const menu_live_hooks* main_menu_live_hooks();
