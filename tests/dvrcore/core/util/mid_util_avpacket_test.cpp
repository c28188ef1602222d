// Stored packet headers: the accessors and the recorder's writers, on headers
// built here in MPEG-2 PES order and swapped into the stored order; every
// header is also read by the independent reader recfx_check.py.
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mid_util_avpacket.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"

namespace {

using header = std::array<uint8_t, 32>;

struct fields {
  uint32_t code;  // 0x1E0 + ch, 0x1C0 + ch, 0x1B7, ...
  uint32_t length;
  int picture_type;
  int format;
  uint32_t time;
  uint64_t pts;
  uint64_t dts;
};

// A 5-byte PES time-stamp field with its marker bits.
void put_stamp(uint8_t* p, uint8_t tag, uint64_t v) {
  p[0] = static_cast<uint8_t>(tag | ((v >> 29) & 0x0E) | 1);
  p[1] = static_cast<uint8_t>(v >> 22);
  p[2] = static_cast<uint8_t>(((v >> 14) & 0xFE) | 1);
  p[3] = static_cast<uint8_t>(v >> 7);
  p[4] = static_cast<uint8_t>(((v << 1) & 0xFE) | 1);
}

// The header in PES order, the encoder's fields in bytes 24 to 31 (time
// without marker bits), bits the format leaves uninterpreted set, then every
// 16-bit word swapped.
header stored(const fields& f) {
  uint8_t c[32] = {};
  c[0] = static_cast<uint8_t>(f.code >> 24);
  c[1] = static_cast<uint8_t>(f.code >> 16);
  c[2] = static_cast<uint8_t>(f.code >> 8);
  c[3] = static_cast<uint8_t>(f.code);
  c[4] = 0xAB;
  c[5] = 0xCD;
  c[6] = 0x81;
  c[7] = 0xC0;
  c[8] = 0x0A;
  put_stamp(c + 9, 0x30, f.pts);
  put_stamp(c + 14, 0x10, f.dts);
  c[19] = 0xEE;
  for (int i = 20; i < 24; ++i) c[i] = 0x5A;
  c[24] = static_cast<uint8_t>(0x80 | ((f.length >> 15) & 0x7F));
  c[25] = static_cast<uint8_t>(((f.length >> 11) & 0x0F) << 4 | 0x08 | ((f.length >> 8) & 0x07));
  c[26] = static_cast<uint8_t>(f.length);
  c[27] = static_cast<uint8_t>(((f.time >> 25) & 0x60) | (f.format & 7) << 2 | (f.picture_type & 3));
  c[28] = static_cast<uint8_t>((f.time >> 23) & 0x7F);
  c[29] = static_cast<uint8_t>(f.time >> 15);
  c[30] = static_cast<uint8_t>((f.time >> 8) & 0x7F);
  c[31] = static_cast<uint8_t>(f.time);
  header h;
  for (int i = 0; i < 32; i += 2) {
    h[i] = c[i + 1];
    h[i + 1] = c[i];
  }
  return h;
}

int markers(const header& h) { return (h[26] >> 7) * 100 + (h[29] >> 7) * 10 + (h[31] >> 7); }

// The line recfx_check.py --headers prints, from the accessors.
std::string line_of(const header& h) {
  char b[160];
  std::snprintf(b, sizeof b, "header %08x %u %d %d %u %llu %u %03d", pkt_start_code(h.data()),
                pkt_frame_length(h.data()), pkt_picture_type(h.data()), pkt_format_bits(h.data()),
                pkt_time_sec(h.data()), static_cast<unsigned long long>(pkt_pts(h.data())), pkt_stamp_45k(h.data()),
                markers(h));
  return b;
}

struct read_row {
  fields f;
  bool video, audio, end, iframe;
  int ch;
};

const std::vector<read_row>& read_rows() {
  static const std::vector<read_row> rows = {
      // Every field at its widest: 22-bit length, PTS bit 32, an odd DTS with
      // bit 32 (halved: the low bit goes, 32 bits stay), time bits 30 and 31.
      {{0x1E5, 0x3FFFFF, 1, 5, 0xFFFFFFFFu, 0x123456789ull, 0x1FFFFFFFFull}, true, false, false, true, 5},
      {{0x1EF, 32, 3, 0, 0x40000000u, 1ull << 32, 90000}, true, false, false, false, 15},
      {{0x1E0, 4096, 2, 7, 0x80000000u, (1ull << 32) - 1, 3001}, true, false, false, false, 0},
      {{0x1CF, 2112, 0, 4, 1700000000u, 0, 0}, false, true, false, false, 15},
      {{0x1C3, 0x2A5A5, 0, 6, 0x2AAAAAAAu, 0x155555555ull, 0x0AAAAAAAAull}, false, true, false, false, 3},
      // The end code carries no packet; a VOP start code inside data, and
      // zeros, begin none.
      {{0x1B7, 0, 0, 0, 0, 0, 0}, false, false, true, false, 7},
      {{0x1B6, 100, 1, 0, 0, 0, 0}, false, false, false, false, 6},
      {{0x000, 0, 0, 0, 0, 0, 0}, false, false, false, false, 0},
  };
  return rows;
}

const uint32_t kTimes[] = {0, 1, 0x3FFFFFFFu, 0x40000000u, 0x80000000u, 0xC0000000u, 0xFFFFFFFFu, 1700000000u};

// The encoder's header as the recorder gets it: a length, a picture type,
// and whatever the encoder left in the time bytes.
header encoder_header(int type) {
  header h = stored({0x1E2, 0x12345, type, 0, 0xFFFFFFFFu, 0x100000000ull + 3000, 0x100000000ull});
  h[26] |= 0x80;
  return h;
}

// The same header after the recorder's writers.
header written(uint32_t t, int type, int fmt) {
  header h = encoder_header(type);
  pkt_set_format_bits(fmt, h.data());  // first the format bits,
  pkt_set_time(t, h.data());           // then the time
  return h;
}

}  // namespace

TEST(PacketHeader, AccessorsReadTheStoredFields) {
  for (const read_row& r : read_rows()) {
    const header h = stored(r.f);
    SCOPED_TRACE(line_of(h));
    EXPECT_EQ(pkt_start_code(h.data()), r.f.code);
    EXPECT_EQ(pkt_frame_length(h.data()), r.f.length);
    EXPECT_EQ(pkt_stored_length(h.data()), (r.f.length + 31) / 32 * 32);
    EXPECT_EQ(pkt_picture_type(h.data()), r.f.picture_type);
    EXPECT_EQ(pkt_format_bits(h.data()), r.f.format);
    EXPECT_EQ(pkt_time_sec(h.data()), r.f.time);
    EXPECT_EQ(pkt_pts(h.data()), r.f.pts);
    EXPECT_EQ(pkt_stamp_45k(h.data()), static_cast<uint32_t>(r.f.dts >> 1));
    EXPECT_EQ(pkt_dts(h.data()), r.f.dts);
    EXPECT_EQ(pkt_is_av_start(h.data()), r.video || r.audio);
    EXPECT_EQ(pkt_is_video(h.data()), r.video);
    EXPECT_EQ(pkt_is_audio(h.data()), r.audio);
    EXPECT_EQ(pkt_is_end(h.data()), r.end);
    EXPECT_EQ(pkt_is_iframe(h.data()), r.iframe);
    EXPECT_EQ(pkt_channel(h.data()), r.ch);
  }
  // The stored bytes of a video start code of channel 5 are 00 00 E5 01.
  const header v = stored(read_rows()[0].f);
  EXPECT_EQ(v[0], 0x00);
  EXPECT_EQ(v[1], 0x00);
  EXPECT_EQ(v[2], 0xE5);
  EXPECT_EQ(v[3], 0x01);
}

TEST(PacketHeader, WritersKeepEachOthersBits) {
  for (uint32_t t : kTimes) {
    for (int type = 1; type <= 3; ++type) {
      for (int fmt = 0; fmt < 8; ++fmt) {
        const header before = encoder_header(type);
        header h = written(t, type, fmt);
        SCOPED_TRACE(line_of(h));
        EXPECT_EQ(pkt_time_sec(h.data()), t);
        EXPECT_EQ(pkt_format_bits(h.data()), fmt);
        EXPECT_EQ(pkt_picture_type(h.data()), type);
        EXPECT_EQ(markers(h), 111);
        for (int i = 0; i < 32; ++i) {
          if (i < 26 || i == 27) {
            EXPECT_EQ(h[i], before[i]) << "byte " << i;
          }
        }
        // The format bits written again after the time change nothing else.
        const int other = (fmt + 3) & 7;
        pkt_set_format_bits(other + 8, h.data());  // only three bits count
        EXPECT_EQ(pkt_format_bits(h.data()), other);
        EXPECT_EQ(pkt_time_sec(h.data()), t);
        EXPECT_EQ(pkt_picture_type(h.data()), type);
        EXPECT_EQ(markers(h), 111);
      }
    }
  }
  uint8_t end[6] = {9, 9, 9, 9, 9, 9};
  put_end_code(end + 1);
  EXPECT_EQ(end[0], 9);
  EXPECT_EQ(end[1], 0x00);
  EXPECT_EQ(end[2], 0x00);
  EXPECT_EQ(end[3], 0xB7);
  EXPECT_EQ(end[4], 0x01);
  EXPECT_EQ(end[5], 9);
  EXPECT_EQ(pkt_start_code(end + 1), PKT_END_CODE);
}

TEST(PacketHeader, IndependentReaderAgrees) {
  DVR_REQUIRE_HOST_TOOL("python3");
  test_sandbox sb(false);
  std::vector<header> headers;
  for (const read_row& r : read_rows()) headers.push_back(stored(r.f));
  for (uint32_t t : kTimes)
    for (int type = 1; type <= 3; ++type)
      for (int fmt = 0; fmt < 8; ++fmt) headers.push_back(written(t, type, fmt));
  std::string bytes, expected;
  for (const header& h : headers) {
    bytes.append(reinterpret_cast<const char*>(h.data()), h.size());
    expected += line_of(h) + "\n";
  }
  test_sandbox::write_file(sb.root() + "/headers.bin", bytes);
  EXPECT_EQ(test_python("tests/dvrcore/storage/index/recfx_check.py", {"--headers", sb.root() + "/headers.bin"}),
            expected);
}

TEST(PacketHeader, CopySwappedPairsNeverReadsPastItsEnd) {
  for (size_t n = 0; n <= 9; ++n) {
    for (size_t extra : {0, 1}) {
      // The source is exactly as long as it is readable (ASan catches a read past it).
      std::vector<uint8_t> src(n + extra), dst(n + 1, 0xEE);
      for (size_t k = 0; k < src.size(); ++k) src[k] = static_cast<uint8_t>(k * 7 + 1);
      copy_swapped_pairs(dst.data(), src.data(), n, n + extra);
      for (size_t k = 0; k + 1 < n; k += 2) {
        EXPECT_EQ(dst[k], src[k + 1]);
        EXPECT_EQ(dst[k + 1], src[k]);
      }
      if (n % 2) {
        EXPECT_EQ(dst[n - 1], extra ? src[n] : src[n - 1]) << "an odd last byte takes its partner when held";
      }
      EXPECT_EQ(dst[n], 0xEE) << "nothing written past n";
    }
  }
}
