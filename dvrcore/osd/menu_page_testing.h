// Test-only API of the menu pages: only the unit itself and tests include it.
#pragma once

// Forgets what the pages keep for the program's life (the button faces,
// read once), so that each test starts as the program does.
void menu_page_reset();
