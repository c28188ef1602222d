// Test-only API of the table objects: only the unit itself and tests include
// it.
#pragma once

// Forgets the header mark kept since the first table_create, so that each
// test starts as the program does (the next table_create reads it again).
void menu_table_reset();
