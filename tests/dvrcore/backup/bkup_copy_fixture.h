// Fixture of the copy-loop and native-output tests: two recording disks of
// the simulated board (hda, the first disk, then hdb) holding a recording
// built byte by byte by the recording fixture (test_rec_fixture.h), a FAT32
// stick (sdb) and a DVD writer (hdc, a blank DVD+RW), the storage programs
// answered by the simulated board, a fake clock, and a controller queue
// with a spy.  Every message the backup posts is also kept with its board
// time through the board's listener.
//
// What a backup should write is worked out here from the packets the test
// wrote (expected_packets), by the rules of the span as the backup's
// description gives them -- never through the backup's own code.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bkup_control.h"
#include "test_rec_fixture.h"
#include "test_sandbox.h"

namespace bkcopy {

constexpr uint32_t kH0 = 1'700'002'800;  // an hour start (2023-11-14 23:00 UTC)
constexpr uint32_t kH1 = kH0 + 3600;
constexpr uint64_t kMiB = 1 << 20;

// One packet the test wrote.
struct written {
  int ch;
  bool audio;
  int type;  // 1 I, 2 P (video)
  uint32_t sec, usec;
  int disk;          // 0 hda, 1 hdb
  uint64_t offset;   // in the disk's stream file
  uint32_t stored;   // bytes in the stream file (whole 32-byte units)
  bool bad = false;  // made unreadable by the test
  bool iframe() const { return !audio && type == 1; }
};

// A message the backup posted, with the board time it was posted at.
struct posted {
  uint32_t id, p1, p2;
  int32_t p3;
  bool queued;
  uint32_t time;
};

// One packet of a native stream file, read by the test's own walker.
struct file_packet {
  uint32_t start_code;
  uint32_t time;
  int type;
  uint64_t offset;
  uint32_t stored;
};

class copy_fixture : public ::testing::Test {
 protected:
  copy_fixture();
  ~copy_fixture() override;

  // The recording: cameras 0-3, each second an audio block and four
  // pictures (an I-picture at the second's first picture every 2, 3, 4, 5
  // seconds for cameras 0, 1, 2, 3; the others P), `iframe_bytes` and
  // `pframe_bytes` long.  hda holds [kH0 + 3500, kH1 + 40), hdb
  // [kH1 + 40, kH1 + 120); with `split` hda's file ends inside camera 0's
  // last P-picture, which goes on at the start of hdb's file.  With `oversize_at`, camera 0's
  // I-picture of that second is longer than a packet may be.  `last` is the
  // end of hdb's recording.
  void record(bool split = false, uint32_t oversize_at = 0, uint32_t last = kH1 + 120);
  // Makes a written packet unreadable: its start code bytes.
  void spoil_start_code(size_t index);
  // The disks listed and the segment lists built, as at the recorder's start.
  void install();

  // Packets the backup of `mask` from `from` to `to` copies, in order, from
  // the packets written: from the first I-frame of a chosen camera after
  // `from`; each camera up to its first I-frame after `to`; until a packet
  // more than 14 s after `to`, or one after `to` once every camera is done;
  // an unreadable packet moves on to the first I-frame of a chosen camera at
  // least a second after the last packet copied.
  std::vector<size_t> expected_packets(uint32_t mask, uint32_t from, uint32_t to) const;
  // The stored bytes of packets, back to back.
  std::vector<uint8_t> bytes_of(const std::vector<size_t>& packets) const;

  // The device id of a node ("/dev/sdb"; the drive by its class).
  std::vector<uint8_t> device(const std::string& path);
  std::vector<uint8_t> dvd_drive();
  // Fills the backup's request (the record cleared first) and runs the copy
  // loop on this thread.
  int run_backup(const std::vector<uint8_t>& dev, uint32_t kind, uint32_t mask, uint32_t from, uint32_t to,
                 int64_t file_size, int64_t avail = 0, const char* name = "BK", const char* folder = "20231114");

  // The folder of the stick's files while it is not mounted (its twin), a
  // board path.
  std::string stick_files() const;
  std::string host(const std::string& board_path) const { return sb.host(board_path); }
  static std::vector<uint8_t> read_bytes(const std::string& host_path);
  // Walks a native stream file to its end code: false (and a failure) when
  // a header is not a packet or the file does not end with the end code.
  static bool walk(const std::vector<uint8_t>& file, std::vector<file_packet>* out);

  std::vector<posted> messages();
  void clear_messages();
  // Called on the backup's thread for every message it posts (after it is
  // kept), e.g. to ask for a stop half-way.
  void on_message(std::function<void(const posted&)> fn);
  std::vector<std::string> commands() { return sb.runner().log(); }

  test_sandbox sb{false};
  recfx::recording disk_a{"/mnt/hda"};
  recfx::recording disk_b{"/mnt/hdb"};
  std::vector<written> packets;
  uint32_t iframe_bytes = 16384;
  uint32_t pframe_bytes = 4096;

 private:
  static void listen(uint32_t id, uint32_t p1, uint32_t p2, uint32_t p3, int queued);
  const std::vector<uint8_t>& stream_of(int disk) const;
  std::vector<std::vector<uint8_t>> streams_;
  uint64_t b_start_ = 0;
};

}  // namespace bkcopy
