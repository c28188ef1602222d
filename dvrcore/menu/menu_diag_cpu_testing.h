// Test access to the diagnostics burn-in (menu_diag_cpu.h): a cycle can be
// made shorter and the loop given an end, the popup texts followed, and the
// burn-in file reached between its writing and its reading.
#pragma once

// Blocks per cycle; 0 restores DIAG_CPU_BLOCKS.
void diag_cpu_set_blocks(int blocks);
// After this many good cycles cpu_memory_test returns 0 (0: no limit, the
// product's behaviour).
void diag_cpu_set_cycle_limit(int cycles);
// Called with the text of every message popup the burn-in opens (null:
// none).
void diag_cpu_set_popup_observer(void (*observer)(const char* text));
// Called with the board path of the burn-in file after each cycle wrote and
// closed it, before it is read back (null: none).
void diag_cpu_set_written_hook(void (*hook)(const char* path, int cycle));
