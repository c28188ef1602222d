// Test-only API of the widgets: only the unit itself and tests include it.
#pragma once

// Closes the spin boxes and the dropdown (their records back to zero), so
// that each test starts as the program does.
void menu_widget_reset();
