// Process exit seam.  The firmware ends through plat_exit() so that a test
// can observe the exit code: a hook installed by the test runs first; if it
// returns, the process exits with the code.
#pragma once

using plat_exit_hook = void (*)(int code);

[[noreturn]] void plat_exit(int code);
void plat_set_exit_hook(plat_exit_hook hook);  // null removes the hook
