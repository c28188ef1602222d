// Upward calls: a lower layer that must call a higher one (the logs telling
// the network of a new entry, the controller asking which screen is open)
// declares a hook in its own header; this unit installs every such hook, so
// the one-way order of the libraries holds and the wiring is in one place.
#pragma once

// Installs the control table and every upward hook.  The first step of
// start-up, before any other thread runs; tests that need the wiring call it
// too.  Idempotent.
void main_install_hooks();
