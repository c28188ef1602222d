/*
 * Builds the recorder's disk data byte by byte for tests and reads parts of it back. Index and
 * event files are encoded by small writers over little-endian words and formatted text, and stream
 * packets by packet_bytes, which lays out the header in the codec's order and then swaps each byte
 * pair. recording gathers a stream image, per-hour index items and event lines in memory as video,
 * audio, set_mode and close are called, and write() puts them under the sandbox root through
 * plat_path. close must come before write for the end code and end item to be written.
 */
#include "test_rec_fixture.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "plat_fs.h"

namespace recfx {

namespace {

// Files are named by the hour of a time, t - t % HOUR: t = 7300 falls in hour 7200.
constexpr uint32_t HOUR = 3600;

// Least significant byte first: 0x01020304 is appended as 04 03 02 01.
void put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>(static_cast<uint8_t>(v >> (8 * i)));
}
// Reads the four bytes at `off` in the same order; the caller keeps off + 4 within the string.
uint32_t get32(const std::string& s, size_t off) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(s[off + i])) << (8 * i);
  return v;
}

// Everything before the last '/': "/mnt/hda3/MPEG_STREAM" gives "/mnt/hda3".
std::string folder_of(const std::string& board_path) { return board_path.substr(0, board_path.rfind('/')); }

// Creates the folder first, then replaces the whole file; a failed open is not reported.
void write_host(const std::string& board_path, const std::string& bytes) {
  plat_mkdirs(folder_of(board_path).c_str(), 0755);
  std::ofstream out(plat_path(board_path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

bool operator==(const index_item& a, const index_item& b) {
  return a.sec == b.sec && a.usec == b.usec && a.channel == b.channel && a.accu == b.accu && a.offset == b.offset;
}

std::string index_path(const std::string& prefix, uint32_t t) {
  char b[160];
  // %.8s keeps at most eight characters of the prefix: "/mnt/hda" and t = 7300 give
  // "/mnt/hda1/7200.db2".
  std::snprintf(b, sizeof b, "%.8s1/%d.db2", prefix.c_str(), static_cast<int>(t - t % HOUR));
  return b;
}

std::string eve_path(const std::string& prefix, uint32_t t) {
  char b[160];
  std::snprintf(b, sizeof b, "%.8s1/%d.eve", prefix.c_str(), static_cast<int>(t - t % HOUR));
  return b;
}

std::string stream_path(const std::string& prefix) { return prefix.substr(0, 8) + "3/MPEG_STREAM"; }

std::string index_bytes(const std::vector<index_item>& items) {
  std::string s;
  // read_index checks words 1 and 2 (8 and 16, the key and data sizes of an item) and takes the
  // item count from word 3.
  const uint32_t header[8] = {32, 8, 16, static_cast<uint32_t>(items.size()), 0, 0, 8, 0x12345678u};
  for (uint32_t w : header) put32(s, w);
  // Each item is 24 bytes: seconds, microseconds, channel, accumulated size, then the offset as
  // low and high words.
  for (const index_item& it : items) {
    put32(s, it.sec);
    put32(s, it.usec);
    put32(s, it.channel);
    put32(s, it.accu);
    put32(s, static_cast<uint32_t>(it.offset));
    put32(s, static_cast<uint32_t>(it.offset >> 32));
  }
  return s;
}

// The items are taken by value, so sorting leaves the caller's vector as it was; the stable sort
// keeps equal keys in their given order.
void write_index(const std::string& board_path, std::vector<index_item> items) {
  std::stable_sort(items.begin(), items.end(), [](const index_item& a, const index_item& b) {
    return a.sec != b.sec ? a.sec < b.sec : a.usec < b.usec;
  });
  write_host(board_path, index_bytes(items));
}

std::vector<index_item> read_index(const std::string& board_path) {
  std::ifstream in(plat_path(board_path), std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  const std::string s = ss.str();
  std::vector<index_item> out;
  // A missing file reads as an empty string, so it gives an empty result, as do a short header or
  // other key and data sizes.
  if (s.size() < 32 || get32(s, 4) != 8 || get32(s, 8) != 16) return out;
  const uint32_t count = get32(s, 12);
  // Stops at the stated count or at the last whole item, so a cut file yields only complete items;
  // item i starts at 32 + 24 * i.
  for (uint32_t i = 0; i < count && 32 + (i + 1) * 24 <= s.size(); ++i) {
    const size_t o = 32 + i * 24;
    out.push_back({get32(s, o), get32(s, o + 4), get32(s, o + 8), get32(s, o + 12),
                   static_cast<uint64_t>(get32(s, o + 16)) | static_cast<uint64_t>(get32(s, o + 20)) << 32});
  }
  return out;
}

std::string eve_text(const eve_line& l) {
  char b[64];
  // Always 36 bytes: masks {1,0,0,0,0} at 7200 for 'S' and 'N' give "S N 00010000000000000000
  // 0000007200\n".
  std::snprintf(b, sizeof b, "%c %c %04X%04X%04X%04X%04X %010u\n", l.event, l.mode, l.masks[0], l.masks[1], l.masks[2],
                l.masks[3], l.masks[4], l.time);
  return b;
}

void write_eve(const std::string& board_path, const std::vector<eve_line>& lines) {
  std::string s;
  for (const eve_line& l : lines) s += eve_text(l);
  write_host(board_path, s);
}

// Mode 1 gives 'N' and 5 gives 'V'; any other mode gives '?'.
char mode_letter(int mode) {
  static const char letters[] = "NSAMV";
  return mode >= 1 && mode <= 5 ? letters[mode - 1] : '?';
}

std::vector<uint8_t> packet_bytes(const packet& p) {
  // Lengths under 32 are raised so the header always fits.
  const uint32_t length = std::max<uint32_t>(p.length, 32);
  std::vector<uint8_t> c(32, 0);  // the header in the codec's (PES) order
  c[0] = 0x00;
  c[1] = 0x00;
  c[2] = 0x01;
  // Video takes 0xE0 plus the channel, audio 0xC0: video channel 3 gives 0xE3.
  c[3] = static_cast<uint8_t>((p.audio ? 0xC0 : 0xE0) + (p.channel & 0x0F));
  // Bytes 4 to 8 (PES length, flags, header length) are the encoder's own.
  c[6] = 0x81;
  // As in PES: PTS only for audio, PTS and DTS for video, with 5 or 10 header bytes after byte 8.
  c[7] = p.audio ? 0x80 : 0xC0;
  c[8] = p.audio ? 5 : 10;
  // 90 kHz ticks cut to 33 bits: time 1 and usec 500000 give 90000 + 45000 = 135000.
  const uint64_t pts =
      (static_cast<uint64_t>(p.time) * 90000 + static_cast<uint64_t>(p.usec) * 9 / 100) & 0x1FFFFFFFFull;
  // Splits the 33-bit stamp into 3, 15 and 15 bits, each part followed by a marker bit of 1, the
  // tag in the high nibble.
  auto put_stamp = [&](int at, uint8_t tag, uint64_t v) {
    c[at] = static_cast<uint8_t>(tag | ((v >> 29) & 0x0E) | 1);
    c[at + 1] = static_cast<uint8_t>(v >> 22);
    c[at + 2] = static_cast<uint8_t>(((v >> 14) & 0xFE) | 1);
    c[at + 3] = static_cast<uint8_t>(v >> 7);
    c[at + 4] = static_cast<uint8_t>(((v << 1) & 0xFE) | 1);
  };
  put_stamp(9, p.audio ? 0x20 : 0x30, pts);
  // Video also gets a DTS, equal to the PTS, after it.
  if (!p.audio) put_stamp(14, 0x10, pts);
  // Bytes 24 to 31: length, picture type, format bits and time, in the
  // codec's order (the stored order swaps each pair).
  const uint32_t t = p.time;
  // Length bits 15 to 21 go to c[24], bits 11 to 14 and 8 to 10 to c[25], the low byte to c[26]:
  // 4096 gives c[25] = 0x20, c[24] = c[26] = 0.
  c[25] = static_cast<uint8_t>(((length >> 7) & 0xF0) | ((length >> 8) & 0x07));  // stored b24
  c[24] = static_cast<uint8_t>((length >> 15) & 0x7F);                            // stored b25
  c[27] = static_cast<uint8_t>(0x80 | ((t >> 25) & 0x60) | ((p.format_bits & 7) << 2) |
                               (p.audio ? 0 : (p.picture_type & 3)));  // stored b26
  c[26] = static_cast<uint8_t>(length);                                // stored b27
  // Time bits 15 to 22, 23 to 29, 0 to 7 and 8 to 14 land in c[29], c[28], c[31] and c[30]; bits
  // 30 and 31 went into c[27].
  c[29] = static_cast<uint8_t>(t >> 15);                               // stored b28
  c[28] = static_cast<uint8_t>(0x80 | ((t >> 23) & 0x7F));             // stored b29
  c[31] = static_cast<uint8_t>(t);                                     // stored b30
  c[30] = static_cast<uint8_t>(0x80 | ((t >> 8) & 0x7F));              // stored b31

  std::vector<uint8_t> out(length);
  // The stored order swaps each pair, so the start code 00 00 01 E0 is stored as 00 00 E0 01.
  for (int i = 0; i < 32; i += 2) {
    out[i] = c[i + 1];
    out[i + 1] = c[i];
  }
  // The data repeats channel * 16 + i cut to a byte, so different channels give different data.
  for (uint32_t i = 32; i < length; ++i) out[i] = static_cast<uint8_t>(p.channel * 16 + i);
  return out;
}

// Reads a stored (swapped) header of at least 32 bytes, undoing the splits of packet_bytes: stored
// 00 00 E3 01 gives start_code 0x1E3.
header_fields decode_header(const uint8_t* b) {
  header_fields f;
  f.start_code =
      static_cast<uint32_t>(b[1]) << 24 | static_cast<uint32_t>(b[0]) << 16 | static_cast<uint32_t>(b[3]) << 8 | b[2];
  f.length = static_cast<uint32_t>(b[25] & 0x7F) << 15 | static_cast<uint32_t>(b[24] & 0xF0) << 7 |
             static_cast<uint32_t>(b[24] & 0x07) << 8 | b[27];
  f.time = static_cast<uint32_t>(b[26] & 0x60) << 25 | static_cast<uint32_t>(b[29] & 0x7F) << 23 |
           static_cast<uint32_t>(b[28]) << 15 | static_cast<uint32_t>(b[31] & 0x7F) << 8 | b[30];
  f.picture_type = b[26] & 3;
  f.format_bits = (b[26] >> 2) & 7;
  // Stored bytes 8 to 13 hold the PTS written at codec bytes 9 to 13, its three top bits in stored
  // byte 8.
  f.pts = static_cast<uint64_t>((b[8] & 0x08) != 0) << 32 | static_cast<uint64_t>(b[8] & 0x06) << 29 |
          static_cast<uint64_t>(b[11]) << 22 | static_cast<uint64_t>(b[10] & 0xFE) << 14 |
          static_cast<uint64_t>(b[13]) << 7 | b[12] >> 1;
  return f;
}

recording::recording(std::string prefix, uint64_t start_offset)
    : prefix_(std::move(prefix)), start_offset_(start_offset) {}

// An hour counts as begun once it has a key in hours_, so later calls for it do nothing.
void recording::hour_begins(uint32_t hour, uint32_t t) {
  if (hours_.count(hour)) return;
  const bool first_hour = hours_.empty();
  hours_[hour];
  std::vector<eve_line>& ev = events_[hour];
  const bool recording_modes = std::any_of(masks_, masks_ + 5, [](uint16_t m) { return m != 0; });
  // A recording that goes on into a new hour opens its list with the modes
  // then in force.
  if (!first_hour && ev.empty() && recording_modes) {
    eve_line h{'H', last_mode_, {}, t};
    std::copy(masks_, masks_ + 5, h.masks);
    ev.push_back(h);
  }
}

uint64_t recording::append(const packet& p) {
  // The offset is the end before appending, so the first packet sits at start_offset_.
  const uint64_t off = end_offset();
  std::vector<uint8_t> b = packet_bytes(p);
  // With padding a 4100-byte packet takes 4128 bytes, and the padded size is what accu_ counts.
  if (pad_) b.resize((b.size() + 31) / 32 * 32, 0);
  stream_.insert(stream_.end(), b.begin(), b.end());
  const uint32_t hour = p.time - p.time % HOUR;
  accu_[p.channel & 15][hour] += static_cast<uint32_t>(b.size());
  return off;
}

uint64_t recording::video(int ch, uint32_t sec, uint32_t usec, int picture_type, uint32_t length) {
  packet p;
  p.channel = static_cast<uint8_t>(ch);
  p.picture_type = static_cast<uint8_t>(picture_type);
  p.length = length;
  p.time = sec;
  p.usec = usec;
  const uint64_t off = append(p);
  // Only I-frames are indexed, with accu_ already including this packet: a P-frame then an I-frame
  // of 4096 bytes on channel 0 in one hour give accu 8192 and offset 4096.
  if (picture_type == 1) {
    const uint32_t hour = sec - sec % HOUR;
    hour_begins(hour, sec);
    last_entry_ = {sec, usec, static_cast<uint32_t>(ch), accu_[ch & 15][hour], off};
    // close uses this newest I-frame key for the end item.
    have_entry_ = true;
    hours_[hour].push_back(last_entry_);
  }
  return off;
}

uint64_t recording::audio(int ch, uint32_t sec, uint32_t usec, uint32_t length) {
  packet p;
  p.channel = static_cast<uint8_t>(ch);
  p.audio = true;
  p.length = length;
  p.time = sec;
  p.usec = usec;
  // Audio packets count towards accu_ but never get an index item.
  p.format_bits = 4;
  return append(p);
}

void recording::set_mode(int mode, uint16_t mask, uint32_t t) {
  // Modes outside 1 to 5 are ignored and add no line.
  if (mode < 1 || mode > 5) return;
  masks_[mode - 1] = mask;
  last_mode_ = mode_letter(mode);
  const bool any = std::any_of(masks_, masks_ + 5, [](uint16_t m) { return m != 0; });
  // 'S' while any mask is set, 'E' once the last mask is cleared; the line goes to the hour of t.
  eve_line l{any ? 'S' : 'E', last_mode_, {}, t};
  std::copy(masks_, masks_ + 5, l.masks);
  events_[t - t % HOUR].push_back(l);
}

void recording::close(uint32_t t) {
  const uint64_t off = end_offset();
  // The end code is placed after the last packet and is counted in no channel's accu_.
  stream_.insert(stream_.end(), END_CODE, END_CODE + 4);
  // With the last I-frame's key the end item sorts right after it, since the stable sort in
  // write_index keeps equal keys in pushed order; without any I-frame it takes t.
  const index_item end = have_entry_ ? index_item{last_entry_.sec, last_entry_.usec, END_CHANNEL, 0, off}
                                     : index_item{t, 0, END_CHANNEL, 0, off};
  hours_[end.sec - end.sec % HOUR].push_back(end);
  std::fill(masks_, masks_ + 5, 0);
  events_[t - t % HOUR].push_back(eve_line{'E', last_mode_, {0, 0, 0, 0, 0}, t});
}

void recording::write() const {
  const std::string sp = stream_path(prefix_);
  plat_mkdirs(folder_of(sp).c_str(), 0755);
  {
    // Opening for reading and writing keeps bytes already in the file before start_offset_; only a
    // missing file is created empty.
    std::fstream out(plat_path(sp), std::ios::binary | std::ios::in | std::ios::out);
    if (!out.is_open()) out.open(plat_path(sp), std::ios::binary | std::ios::out | std::ios::trunc);
    out.seekp(static_cast<std::streamoff>(start_offset_));
    out.write(reinterpret_cast<const char*>(stream_.data()), static_cast<std::streamsize>(stream_.size()));
  }
  for (const auto& h : hours_) write_index(index_path(prefix_, h.first), h.second);
  for (const auto& e : events_)
    if (!e.second.empty()) write_eve(eve_path(prefix_, e.first), e.second);
}

// Collects items across all hours and drops end items, sorted by seconds then microseconds.
std::vector<index_item> recording::iframes() const {
  std::vector<index_item> all;
  for (const auto& h : hours_)
    for (const index_item& it : h.second)
      if (it.channel != END_CHANNEL) all.push_back(it);
  std::stable_sort(all.begin(), all.end(), [](const index_item& a, const index_item& b) {
    return a.sec != b.sec ? a.sec < b.sec : a.usec < b.usec;
  });
  return all;
}

}  // namespace recfx
