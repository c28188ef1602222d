// Test-only API of the setup kit: only the kit itself and tests include it.
#pragma once

// Forgets the header mark kept since the first channel table opened, so
// that each test starts as the program does (the next one reads it again).
void menu_setup_reset();
