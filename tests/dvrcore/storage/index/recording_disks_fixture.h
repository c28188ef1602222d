// Fixture of the recording-disk and segment-list tests: the default sandbox
// (hda, a 4 GiB disk prepared as the boot-time disk preparation leaves it)
// with the storage programs answered by the simulated board, a fake clock,
// and the device table, the recording-disk list and the segment lists empty.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_sandbox.h"

// The invariants of the recording-disk list and the segment lists
// (hddman_consistent, evelist_consistent), a failure of the test naming the
// broken rule otherwise.  Tests call it after each step that changes a list;
// the fixture and segment_lists call it when they go.
void expect_lists_hold();

class recording_disks_fixture : public ::testing::Test {
 protected:
  static constexpr uint32_t kHour = 1'700'002'800;  // an hour start
  static constexpr uint64_t kMiB = 1 << 20;

  recording_disks_fixture();
  ~recording_disks_fixture() override;

  // A further IDE recording disk ("hdb") whose HDDSIZE is `mib` MiB.
  void add_disk(const char* node, uint64_t mib = 16);
  // The start-up's mounted-disk check and list build.
  static void install();

  // One item of an hour index: time, stream offset, channel.
  struct index_item {
    uint32_t sec;
    uint64_t offset;
    uint32_t channel = 0;
  };
  // Writes the index of the hour of `hour` in a partition-1 folder
  // ("/mnt/hda1") through the record index.
  static void put_hour(const std::string& folder, uint32_t hour, const std::vector<index_item>& items);
  // put_hour and the hour's event list: one 'S' line of the items' channels,
  // as the writer leaves a recorded hour (build_evelist takes it).
  static void put_segment(const std::string& folder, uint32_t hour, const std::vector<index_item>& items);

  test_sandbox sb;
};

// For tests outside the fixture: the sandbox's recording disks listed and the
// segment lists built from the hour files written so far; the lists are
// emptied again when it goes.
class segment_lists {
 public:
  explicit segment_lists(test_sandbox& sb);
  ~segment_lists();
  segment_lists(const segment_lists&) = delete;
  segment_lists& operator=(const segment_lists&) = delete;
};
