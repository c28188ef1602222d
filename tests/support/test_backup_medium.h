// A native backup as a backup leaves it on its medium, built byte by byte by
// the tests (never through the recorder's backup writer), with real pictures:
//  - the stream file "<folder>/<stem>.bu": the stored packets of the chosen
//    cameras back to back (32-byte header and data, every 16-bit word's
//    bytes swapped, each packet padded with zeros to whole 32-byte units as
//    the codec hands them over), no file header, the end code 00 00 B7 01
//    after the last packet;
//  - its index "<folder>/<stem>.db2": the sorted record database of the
//    hourly index (test_rec_fixture.h), one item per video I-frame {seconds,
//    order 0, or the previous order + 10,000 for the same seconds} {channel,
//    0, offset of the I-frame's header in the stream file}, no end item.
// The pictures are the simulated codec's clips of the cameras (CIF, NTSC),
// in coding order, groups of 13 beginning with an I-frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "test_rec_fixture.h"

namespace bkfx {

// One video packet of the stream file, as the decoder should be handed it.
struct stored_picture {
  int ch;
  char kind;     // 'I', 'P', 'B'
  uint32_t sec;  // the header's time
  uint64_t pts;  // 90 kHz
  uint64_t offset;
  uint32_t data_bytes;  // the picture's elementary-stream bytes
};

struct backup_file {
  std::vector<uint8_t> stream;  // the .bu file's bytes
  std::vector<recfx::index_item> index;
  std::vector<stored_picture> pictures;  // in file order
};

// `groups` groups of 13 pictures of every camera of `cams`, the cameras
// taking turns picture by picture; `rate` pictures per second of each
// camera from t0 (the n-th picture at t0 + n / rate).  Empty when a clip
// cannot be had.
backup_file make_backup(const std::vector<int>& cams, int groups, uint32_t t0, int rate);

// Writes the stream file "<stem>.bu" and its index "<stem>.db2" (a board
// path, or a path under a partition's twin folder), making the folder.
void write_backup(const backup_file& f, const std::string& stem);

}  // namespace bkfx
