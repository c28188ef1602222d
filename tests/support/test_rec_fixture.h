// Recorded data as the recorder leaves it on a recording disk, built byte by
// byte by the tests (never through the firmware's own writers), so that the
// readers under test are checked against an independent writer:
//  - hourly index files "%.8s1/<hour>.db2": a sorted, growing record database
//    (32-byte header of eight little-endian words, then items of an 8-byte
//    key {seconds, microseconds} and 16-byte data {channel (0xFFFF: end
//    item), accumulated size, stream offset low word, high word});
//  - hourly event lists "%.8s1/<hour>.eve": lines of 35 characters and a
//    newline, "%c %c %04X%04X%04X%04X%04X %010u";
//  - the stream file "%.8s3/MPEG_STREAM": packets back to back, each a 32-byte
//    header stored with every 16-bit word byte-swapped (start code bytes
//    00 00 En 01 / 00 00 Cn 01, PTS, DTS, length, picture type, format bits,
//    time) and its data, ending in the end code 00 00 B7 01.
// Paths are board paths; files are written under the sandbox root
// (plat_path), so a test_sandbox must be alive.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace recfx {

constexpr uint32_t END_CHANNEL = 0xFFFF;

// One index item.
struct index_item {
  uint32_t sec;
  uint32_t usec;
  uint32_t channel;
  uint32_t accu;
  uint64_t offset;
};
bool operator==(const index_item& a, const index_item& b);

// Board paths of a disk named by its mount prefix ("/mnt/hda"; the first 8
// characters count) and the hour of `t`.
std::string index_path(const std::string& prefix, uint32_t t);
std::string eve_path(const std::string& prefix, uint32_t t);
std::string stream_path(const std::string& prefix);

// The bytes of a sorted growing index holding the items in the given order.
std::string index_bytes(const std::vector<index_item>& items);
// Writes an index file; the items are put in key order (seconds, then
// microseconds; equal keys keep their order).
void write_index(const std::string& board_path, std::vector<index_item> items);
// Reads the live items of an index file (empty when missing or malformed).
std::vector<index_item> read_index(const std::string& board_path);

// One event-list line.
struct eve_line {
  char event;         // 'H', 'S', 'C', 'E'
  char mode;          // 'N', 'S', 'A', 'M', 'V' (modes 1 to 5), 'X'
  uint16_t masks[5];  // channels recorded in modes 1 to 5
  uint32_t time;
};
// "%c %c %04X%04X%04X%04X%04X %010u\n": 36 bytes.
std::string eve_text(const eve_line& l);
void write_eve(const std::string& board_path, const std::vector<eve_line>& lines);
// Letter of record mode 1 to 5.
char mode_letter(int mode);

// One stream packet.
struct packet {
  uint8_t channel = 0;
  bool audio = false;
  uint8_t picture_type = 1;  // video: 1 I, 2 P, 3 B
  uint32_t length = 4096;    // bytes, header included (at least 32)
  uint32_t time = 0;         // seconds since 1970
  uint32_t usec = 0;         // gives the PTS with `time`
  uint8_t format_bits = 0;
};
// Header and data (a pattern) in the stored byte order.
std::vector<uint8_t> packet_bytes(const packet& p);
constexpr uint8_t END_CODE[4] = {0x00, 0x00, 0xB7, 0x01};

// Fields decoded from a stored header (independent of the firmware's own
// accessors).
struct header_fields {
  uint32_t start_code;  // 0x1E0 + ch, 0x1C0 + ch, 0x1B7
  uint32_t length;
  uint32_t time;
  uint8_t picture_type;
  uint8_t format_bits;
  uint64_t pts;
};
header_fields decode_header(const uint8_t* h);

// A recording on one disk, as the writer leaves it: every packet appended to
// the stream; every video I-frame entered in its hour's index with the
// channel's size so far in that hour (its packets of the hour up to and
// including the I-frame); event lines for mode changes, an 'H' line at the
// start of each further hour, and an 'E' line at the close.
class recording {
 public:
  explicit recording(std::string prefix = "/mnt/hda", uint64_t start_offset = 0);

  // Packets are stored in whole 32-byte units (zeros after the length), as the
  // codec hands them over; off: exactly `length` bytes.
  void pad_to_units(bool on) { pad_ = on; }
  // Appends a packet of `length` bytes; returns its stream offset.
  uint64_t video(int ch, uint32_t sec, uint32_t usec, int picture_type, uint32_t length = 4096);
  uint64_t audio(int ch, uint32_t sec, uint32_t usec, uint32_t length = 512);
  // Mode m (1 to 5) now records the channels of `mask`, from time t: an 'S'
  // line (an 'E' line when no mode records any channel any more).
  void set_mode(int mode, uint16_t mask, uint32_t t);
  // Closes the recording: the end code after the last packet, the end item
  // in the newest hour (the key of the last entry), an 'E' line at t.
  void close(uint32_t t);

  // Writes the stream file (data at its start offset), the index hours and
  // the event lists.
  void write() const;

  const std::string& prefix() const { return prefix_; }
  const std::map<uint32_t, std::vector<index_item>>& hours() const { return hours_; }
  const std::map<uint32_t, std::vector<eve_line>>& events() const { return events_; }
  const std::vector<uint8_t>& stream() const { return stream_; }
  uint64_t start_offset() const { return start_offset_; }
  uint64_t end_offset() const { return start_offset_ + stream_.size(); }
  // Every I-frame item of every hour, in key order (end items left out).
  std::vector<index_item> iframes() const;

 private:
  uint64_t append(const packet& p);
  void hour_begins(uint32_t hour, uint32_t t);

  std::string prefix_;
  uint64_t start_offset_;
  std::vector<uint8_t> stream_;
  std::map<uint32_t, std::vector<index_item>> hours_;
  std::map<uint32_t, std::vector<eve_line>> events_;
  std::map<uint32_t, uint32_t> accu_[16];  // per channel: hour -> size so far
  uint16_t masks_[5] = {};
  char last_mode_ = 'X';
  bool have_entry_ = false;
  bool pad_ = false;
  index_item last_entry_{};
};

}  // namespace recfx
