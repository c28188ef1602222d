// The diagnostics burn-in (menu_diag_cpu.h).
#include "menu_diag_cpu.h"

#include <fcntl.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <new>

#include "hal_audio_micom.h"
#include "hal_skbd.h"
#include "menu_diag.h"
#include "menu_diag_cpu_testing.h"
#include "mid_util_first_hdd.h"
#include "plat_fs.h"

namespace {

// Mode of the test file when the open creates it; an existing file is opened without truncation,
// so each cycle writes over it from the start.
constexpr mode_t kTestFileMode = 0644;
constexpr size_t kTextMax = 64;

// Test seams; read on the controller thread, set by a test's thread.
std::atomic<int> s_blocks{DIAG_CPU_BLOCKS};
// 0 means no limit, so the burn-in runs until a step fails.
std::atomic<int> s_cycle_limit{0};
std::atomic<void (*)(const char*)> s_popup_observer{nullptr};
std::atomic<void (*)(const char*, int)> s_written_hook{nullptr};

// The observer sees exactly the text the popup got, so a test can follow every popup.
void show_message(const char* text) {
  diag_show_message(text);
  if (auto observer = s_popup_observer.load()) observer(text);
}

// Writes `blocks` copies of the pattern: 0, or -1 after its trace.
int write_blocks(const char* path, const uint32_t* pattern, int blocks) {
  plat_fd fd(plat_open(path, O_WRONLY | O_CREAT, kTestFileMode));
  if (!fd.ok()) {
    std::perror("open");
    return -1;
  }
  for (int i = 0; i < blocks; ++i) {
    const ssize_t n = plat_write(fd.get(), pattern, DIAG_CPU_BLOCK_BYTES);
    // A short write counts as a failure; the rest of the block is not retried.
    if (n != static_cast<ssize_t>(DIAG_CPU_BLOCK_BYTES)) {
      std::printf("write return %d\n", static_cast<int>(n));
      return -1;
    }
  }
  return 0;
}

// Reads `blocks` blocks back into `buffer`, each compared with the
// pattern: 0, or -1 after its trace.
int read_blocks(const char* path, const uint32_t* pattern, uint32_t* buffer, int blocks) {
  plat_fd fd(plat_open(path, O_RDONLY));
  if (!fd.ok()) {
    std::perror("open");
    return -1;
  }
  for (int i = 0; i < blocks; ++i) {
    // Each block is read into the same buffer, so one block of memory serves any block count.
    const ssize_t n = plat_read(fd.get(), buffer, DIAG_CPU_BLOCK_BYTES);
    if (n != static_cast<ssize_t>(DIAG_CPU_BLOCK_BYTES)) {
      std::printf("read return %d\n", static_cast<int>(n));
      return -1;
    }
    if (compare_block(pattern, buffer) != 0) {
      // compare_block has already printed the byte offset; this adds the block index.
      std::printf("block number = %d 0x%08x\n", i, static_cast<unsigned>(i));
      return -1;
    }
  }
  return 0;
}

}  // namespace

// Stops at the first differing word and prints its byte offset, e.g. word 5 gives "error at 20
// 0x00000014".
int compare_block(const uint32_t* a, const uint32_t* b) {
  for (size_t i = 0; i < DIAG_CPU_BLOCK_WORDS; ++i) {
    if (a[i] != b[i]) {
      const size_t offset = i * sizeof(uint32_t);
      std::printf("error at %d 0x%08x\n", static_cast<int>(offset), static_cast<unsigned>(offset));
      return -1;
    }
  }
  return 0;
}

// Cycles of write then read-back; only a failure (-1) or passing a set cycle limit (0) ends it,
// and *count keeps the last cycle begun, so a failure names its cycle.
int cpu_memory_test(int* count) {
  *count = 0;
  // Both buffers are freed on every way out.
  std::unique_ptr<uint32_t[]> pattern(new (std::nothrow) uint32_t[DIAG_CPU_BLOCK_WORDS]);
  std::unique_ptr<uint32_t[]> buffer(new (std::nothrow) uint32_t[DIAG_CPU_BLOCK_WORDS]);
  if (!pattern || !buffer) {
    std::printf("memory allocation fail\n");
    return -1;
  }
  // Each word holds its own index, so a word landing in the wrong place also mismatches.
  for (size_t i = 0; i < DIAG_CPU_BLOCK_WORDS; ++i) pattern[i] = static_cast<uint32_t>(i);

  for (int cycle = 1;; ++cycle) {
    const int limit = s_cycle_limit.load();
    // With limit 2, cycles 1 and 2 run and cycle 3 returns 0 before writing.
    if (limit > 0 && cycle > limit) return 0;
    // Read each cycle, so a change of block count takes effect on the next cycle.
    const int blocks = s_blocks.load();
    std::printf("start wrinting %d\n", cycle);
    *count = cycle;
    char text[kTextMax];
    std::snprintf(text, sizeof text, "Now CPU Testing...   ( count : %d ) ", cycle);
    show_message(text);  // in place of the popup open now

    char prefix[9];
    // No first disk ends the burn-in as a failure.
    if (get_first_hdd(prefix) < 0) return -1;
    char path[32];
    std::snprintf(path, sizeof path, "%s3/test.dat", prefix);
    if (write_blocks(path, pattern.get(), blocks) != 0) return -1;
    // Runs between the write and the read-back, so a test can change the file and force a
    // mismatch.
    if (auto hook = s_written_hook.load()) hook(path, cycle);
    std::printf("start comparing %d\n", cycle);
    if (read_blocks(path, pattern.get(), buffer.get(), blocks) != 0) return -1;
  }
}

void diag_cpu_test() {
  show_message("Now CPU Testing ...");
  int count = 0;
  const int result = cpu_memory_test(&count);
  diag_close_popup();
  // Without a cycle limit cpu_memory_test only returns -1, so the failure path below is the usual
  // end.
  if (result >= 0) return;  // only a test's cycle limit ends it well
  char text[kTextMax];
  std::snprintf(text, sizeof text, "!!!!!!!!  CPU TEST : FAIL (count : %d)!!!!!!!!", count);
  std::printf("%s\n", text);
  show_message(text);
  rec_indicator(1);
  (void)skbd_send_state(SKBD_ITEM_REC, 1);
  backup_indicator(1);
}

// Zero or a negative count restores DIAG_CPU_BLOCKS.
void diag_cpu_set_blocks(int blocks) { s_blocks = blocks > 0 ? blocks : DIAG_CPU_BLOCKS; }
void diag_cpu_set_cycle_limit(int cycles) { s_cycle_limit = cycles > 0 ? cycles : 0; }
void diag_cpu_set_popup_observer(void (*observer)(const char* text)) { s_popup_observer = observer; }
void diag_cpu_set_written_hook(void (*hook)(const char* path, int cycle)) { s_written_hook = hook; }
