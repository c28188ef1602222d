// The diagnostics burn-in behind "CPU TEST": the block comparison's
// offsets, a first disk that fills up in the first cycle (the fail message
// stays, the indicators lit), cycles passing with a short block count until
// a write fails, a block read back different, and the early ways out.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hal_nvram_rtc_ds1307.h"
#include "hal_skbd_testing.h"
#include "menu_diag.h"
#include "menu_diag_cpu.h"
#include "menu_diag_cpu_testing.h"
#include "menu_diag_testing.h"
#include "mid_util_first_hdd.h"
#include "plat_fs.h"
#include "plat_fs_testing.h"
#include "sim_commdev.h"
#include "sim_disks.h"
#include "sim_mounts.h"
#include "sim_rtc_ds1307.h"
#include "test_screen_harness.h"

namespace {

constexpr uint64_t kMiB = 1 << 20;
constexpr const char* kTestFile = "/mnt/hda3/test.dat";

// ---- the block comparison ----

TEST(diag_cpu_compare, FirstDifferingWordGivesItsByteOffset) {
  struct row {
    const char* what;
    std::vector<size_t> changed;  // words of the second block changed
    int result;
    const char* trace;
  };
  const std::vector<row> rows = {
      {"equal", {}, 0, ""},
      {"word 0", {0}, -1, "error at 0 0x00000000\n"},
      {"a middle word", {51200}, -1, "error at 204800 0x00032000\n"},
      {"the last word", {DIAG_CPU_BLOCK_WORDS - 1}, -1, "error at 409596 0x00063ffc\n"},
      {"two words: the first counts", {7, 100000}, -1, "error at 28 0x0000001c\n"},
  };
  std::vector<uint32_t> a(DIAG_CPU_BLOCK_WORDS);
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint32_t>(i);
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<uint32_t> b = a;
    for (size_t w : r.changed) b[w] ^= 0x80000000u;  // only the top byte differs
    testing::internal::CaptureStdout();
    EXPECT_EQ(compare_block(a.data(), b.data()), r.result);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), r.trace);
  }
}

// ---- the burn-in on the diagnostics screen ----

std::vector<std::string> g_popups;
void note_popup(const char* text) { g_popups.emplace_back(text); }

// The word the file holds at a byte offset, -1 when it cannot be read.
int64_t word_at(const std::string& host_path, off_t offset) {
  FILE* f = std::fopen(host_path.c_str(), "rb");
  if (!f) return -1;
  uint32_t w = 0;
  const bool ok = std::fseek(f, offset, SEEK_SET) == 0 && std::fread(&w, sizeof w, 1, f) == 1;
  std::fclose(f);
  return ok ? w : -1;
}

class diag_cpu : public ::testing::Test {
 protected:
  diag_cpu() {
    g_popups.clear();
    sim_mounts_install();  // a partition's free space limits its writes
    commdev = sim_commdev_install(h.sandbox().host("/sim/display.desc"));
    chip = sim_rtc_register(h.sandbox().root());
    skbd_reset();
    diag_set_tests(nullptr);
    diag_cpu_set_popup_observer(note_popup);
  }
  ~diag_cpu() override {
    diag_close_popup();  // the fail message stays until then
    diag_cpu_set_popup_observer(nullptr);
    diag_cpu_set_written_hook(nullptr);
    diag_cpu_set_blocks(0);
    diag_cpu_set_cycle_limit(0);
    plat_fs_clear_faults();
    plat_set_mount_hooks(nullptr);
    rtc_close();
  }
  // A first disk whose stream partition holds `hddsize` bytes, and the
  // diagnostics screen open on it.
  void open_with_disk(uint64_t hddsize) {
    sim_disk_spec d;
    d.node = "hda";
    d.hddsize = hddsize;
    ASSERT_EQ(sim_disk_add(d), 0);
    test_sandbox::write_file(h.sandbox().host("/root/first_hdd"), "/mnt/hda\n");
    ASSERT_EQ(first_hdd_init(), 0);
    h.open(get_diag_menu());
  }
  // ENTER on "CPU TEST" (DOWN past the last row); the trace it printed.
  std::string press_cpu_test() {
    for (int i = 0; i < 20 && diag_get_state().cur_row != diag_get_state().row_count; ++i) h.key(msg_key_down);
    EXPECT_EQ(diag_get_state().cur_row, diag_get_state().row_count);
    EXPECT_EQ(diag_get_state().button, 0) << "on CPU TEST";
    testing::internal::CaptureStdout();
    h.key(msg_key_enter);
    return testing::internal::GetCapturedStdout();
  }
  void expect_indicators(int on) {
    EXPECT_EQ(commdev->state(SIM_COMMDEV_REC_LED), on);
    EXPECT_EQ(commdev->state(SIM_COMMDEV_SECOND_LED), on);
    EXPECT_EQ(skbd_last_state(SKBD_ITEM_REC), on);
  }

  screen_harness h;
  std::shared_ptr<sim_commdev> commdev;
  std::shared_ptr<sim_ds1307> chip;
};

// A 16 MiB stream partition cannot take one cycle's 400 MiB: the first
// cycle's writing stops short, the fail message with count 1 stays whatever
// key comes, and the three indicators are on.
TEST_F(diag_cpu, DiskFullInTheFirstCycleFailsWithCountOne) {
  open_with_disk(16 * kMiB);
  diag_cpu_set_cycle_limit(2);  // a disk that does not fill ends the test
  const std::string out = press_cpu_test();
  EXPECT_EQ(g_popups, (std::vector<std::string>{"Now CPU Testing ...", "Now CPU Testing...   ( count : 1 ) ",
                                                "!!!!!!!!  CPU TEST : FAIL (count : 1)!!!!!!!!"}));
  EXPECT_NE(out.find("start wrinting 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("write return "), std::string::npos) << out;
  EXPECT_EQ(out.find("start comparing"), std::string::npos) << out;
  expect_indicators(1);
  // The file is the disk's until the next start, created 0644.
  struct stat st {};
  ASSERT_EQ(::stat(h.sandbox().host(kTestFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_GT(st.st_size, static_cast<off_t>(15 * kMiB));
  EXPECT_LE(st.st_size, static_cast<off_t>(17 * kMiB));
  // No key closes the message.
  for (uint32_t k : {msg_key_enter, msg_key_menu, msg_key_left, msg_key_up}) {
    h.key(k);
    EXPECT_TRUE(diag_get_state().popup) << k;
  }
  EXPECT_EQ(h.current(), get_diag_menu());
}

// With two blocks a cycle, cycles pass with a rising count until the
// fourth cycle's first write fails.
TEST_F(diag_cpu, CyclesPassWithARisingCountUntilAWriteFails) {
  open_with_disk(16 * kMiB);
  diag_cpu_set_blocks(2);
  plat_fs_fault f;
  f.op = plat_fs_op::write;
  f.prefix = kTestFile;
  f.nth = 3 * 2 + 1;
  plat_fs_add_fault(f);
  const std::string out = press_cpu_test();
  EXPECT_EQ(g_popups, (std::vector<std::string>{
                          "Now CPU Testing ...", "Now CPU Testing...   ( count : 1 ) ",
                          "Now CPU Testing...   ( count : 2 ) ", "Now CPU Testing...   ( count : 3 ) ",
                          "Now CPU Testing...   ( count : 4 ) ", "!!!!!!!!  CPU TEST : FAIL (count : 4)!!!!!!!!"}));
  for (int n = 1; n <= 3; ++n) {
    EXPECT_NE(out.find("start wrinting " + std::to_string(n) + "\nstart comparing " + std::to_string(n) + "\n"),
              std::string::npos)
        << out;
  }
  EXPECT_NE(out.find("start wrinting 4\nwrite return -1\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("start comparing 4"), std::string::npos) << out;
  EXPECT_EQ(out.find("error at"), std::string::npos) << out;
  EXPECT_TRUE(diag_get_state().popup);
  expect_indicators(1);
}

// What a cycle writes: two blocks of the counting words 0 ... 102,399,
// read back equal; a test's cycle limit ends the loop without a failure.
TEST_F(diag_cpu, CycleWritesTheCountingWordsAndReadsThemBackEqual) {
  open_with_disk(16 * kMiB);
  diag_cpu_set_blocks(2);
  diag_cpu_set_cycle_limit(2);
  int count = -1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(cpu_memory_test(&count), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(count, 2);
  EXPECT_EQ(out, "start wrinting 1\nstart comparing 1\nstart wrinting 2\nstart comparing 2\n");
  const std::string file = h.sandbox().host(kTestFile);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, static_cast<off_t>(2 * DIAG_CPU_BLOCK_BYTES));
  for (off_t block = 0; block < 2; ++block) {
    for (uint32_t word : {0u, 1u, 51200u, 102399u}) {
      EXPECT_EQ(word_at(file, block * static_cast<off_t>(DIAG_CPU_BLOCK_BYTES) + word * 4), word)
          << "block " << block << " word " << word;
    }
  }
  diag_close_popup();
}

// A word that changed on the disk between writing and reading back: the
// block and the word's byte offset are traced, the count is the cycle's.
void corrupt_third_block_in_cycle_two(const char* path, int cycle) {
  if (cycle != 2) return;
  const std::string host = plat_path(path);
  FILE* f = std::fopen(host.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  const uint32_t bad = 0xDEADBEEF;
  ASSERT_EQ(std::fseek(f, 2 * static_cast<long>(DIAG_CPU_BLOCK_BYTES) + 5 * 4, SEEK_SET), 0);
  ASSERT_EQ(std::fwrite(&bad, sizeof bad, 1, f), 1u);
  std::fclose(f);
}

TEST_F(diag_cpu, BlockReadBackDifferentFailsTheCycle) {
  open_with_disk(16 * kMiB);
  diag_cpu_set_blocks(4);
  diag_cpu_set_written_hook(corrupt_third_block_in_cycle_two);
  const std::string out = press_cpu_test();
  EXPECT_NE(out.find("start comparing 2\nerror at 20 0x00000014\nblock number = 2 0x00000002\n"), std::string::npos)
      << out;
  ASSERT_FALSE(g_popups.empty());
  EXPECT_EQ(g_popups.back(), "!!!!!!!!  CPU TEST : FAIL (count : 2)!!!!!!!!");
  expect_indicators(1);
}

// The early ways out of a cycle: no first disk, the file not opened for
// writing or for reading, a failing read.  Each ends the test with -1 and
// the cycle reached.
TEST_F(diag_cpu, EarlyFailuresEndTheTestInTheirCycle) {
  open_with_disk(16 * kMiB);
  diag_cpu_set_blocks(2);
  struct row {
    const char* what;
    bool disk;
    plat_fs_op op;
    int nth;
    const char* trace;   // where the trace ends
    const char* absent;  // what it never reached
  };
  const std::vector<row> rows = {
      {"no first disk", false, plat_fs_op::open, 0, "start wrinting 1\n", "start comparing"},
      {"not opened for writing", true, plat_fs_op::open, 1, "start wrinting 1\n", "start comparing"},
      {"not opened for reading", true, plat_fs_op::open, 2, "start comparing 1\n", "start wrinting 2"},
      {"a read fails in cycle 2", true, plat_fs_op::read, 3, "start comparing 2\nread return -1\n", "start wrinting 3"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    plat_fs_clear_faults();
    test_sandbox::write_file(h.sandbox().host("/root/first_hdd"), r.disk ? "/mnt/hda\n" : "no_hdd\n");
    EXPECT_EQ(first_hdd_init(), r.disk ? 0 : -1);
    if (r.nth > 0) {
      plat_fs_fault f;
      f.op = r.op;
      f.prefix = kTestFile;
      f.nth = r.nth;
      plat_fs_add_fault(f);
    }
    int count = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(cpu_memory_test(&count), -1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count, r.nth > 2 ? 2 : 1);
    EXPECT_NE(out.find(r.trace), std::string::npos) << out;
    EXPECT_EQ(out.find(r.absent), std::string::npos) << out;
    diag_close_popup();
  }
  // The indicators are the button's, not the test's.
  EXPECT_NE(commdev->state(SIM_COMMDEV_REC_LED), 1);
  EXPECT_NE(skbd_last_state(SKBD_ITEM_REC), 1);
}

}  // namespace
