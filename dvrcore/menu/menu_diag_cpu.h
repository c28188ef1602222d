// The processor and memory burn-in behind the diagnostics screen's
// "CPU TEST" button.  A 409,600-byte block of counting 32-bit words is
// written 1024 times to "<first disk>3/test.dat", read back block by block
// and compared, cycle after cycle, with the cycle count in a message popup.
// It has no other end than a failure: the factory leaves a unit on it until
// it is switched off.  A failure leaves the message
// "!!!!!!!!  CPU TEST : FAIL (count : N)!!!!!!!!" on the screen and the
// record, keyboard and backup indicators lit.  The burn-in file is removed
// at the next start.
//
// Threads: everything here runs on the controller's main thread and blocks
// it for the whole burn-in.
#pragma once

#include <cstddef>
#include <cstdint>

// One block of the burn-in: 102,400 32-bit words.
constexpr size_t DIAG_CPU_BLOCK_BYTES = 409600;
constexpr size_t DIAG_CPU_BLOCK_WORDS = DIAG_CPU_BLOCK_BYTES / sizeof(uint32_t);
// Blocks written and read back per cycle (419,430,400 bytes).
constexpr int DIAG_CPU_BLOCKS = 1024;

// Compares two blocks of DIAG_CPU_BLOCK_BYTES as 32-bit words: 0 when
// equal, else -1 after the trace "error at <offset> 0x<offset>" with the
// byte offset of the first differing word.
int compare_block(const uint32_t* a, const uint32_t* b);

// The burn-in cycles.  Returns -1 on the first failure (no buffers, no first
// disk, the file not opened, a short write or read, a block read back
// different) with *count the cycle it reached (0 before the first).
int cpu_memory_test(int* count);

// The button: "Now CPU Testing ..." popup, the burn-in, and on its failure
// the fail popup (it stays) and the three indicators on.
void diag_cpu_test();
