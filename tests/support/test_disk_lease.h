// Tests that write gigabytes into their sandbox (a recording of a disc's
// size, the burnt images and their read-back copies) take a lease on the
// sandbox file system's free space first.  The leases of every test process
// on the machine share one ledger beside the sandboxes: a lease is granted
// when the free space, less what the other live leases still claim, holds
// it (or when no other lease is live: one test alone always runs).  So tests
// run side by side on a roomy disk and one after the other on a small one,
// instead of filling it and failing with a write error half-way.
#pragma once

#include <cstdint>
#include <string>

class test_disk_lease {
 public:
  // Waits until `bytes` can be granted (polling once a second).
  explicit test_disk_lease(uint64_t bytes);
  ~test_disk_lease();
  test_disk_lease(const test_disk_lease&) = delete;
  test_disk_lease& operator=(const test_disk_lease&) = delete;

  // Free bytes of the file system the sandboxes are made on.
  static uint64_t free_bytes();

 private:
  std::string ledger_;
  uint64_t id_ = 0;
};
