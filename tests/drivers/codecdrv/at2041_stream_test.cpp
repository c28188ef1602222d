// Encoder records read through /dev/at2041 from the simulated chip, put back
// together into packets and streams, and checked with ffprobe, ffmpeg and
// python3 struct.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "codecdrv_fixture.h"
#include "plat_cmd.h"
#include "plat_fs.h"
#include "test_tools.h"

namespace {

constexpr size_t kMaxRecordAt2041Stream = 8 + 32768;

struct record {
  uint16_t p0 = 0, size = 0;
  std::vector<uint8_t> data;  // payload, stored order
};

struct packet {
  int ch = 0;
  int kind = 0;  // 2 video, 3 audio
  int type = 0;  // picture type from the first record's prefix
  int records = 0;
  std::vector<uint8_t> bytes;  // stored order, header included
};

uint32_t start_code(const uint8_t* b) {
  return uint32_t(b[1]) << 24 | uint32_t(b[0]) << 16 | uint32_t(b[3]) << 8 | b[2];
}
uint32_t frame_length(const uint8_t* b) {
  return uint32_t(b[25] & 0x7F) << 15 | uint32_t(b[24] & 0xF0) << 7 | uint32_t(b[24] & 0x07) << 8 | b[27];
}
uint64_t pts_of(const uint8_t* b) {
  return (uint64_t((b[8] & 0x08) != 0) << 32) | (uint64_t(b[8] & 0x06) << 29) | (uint64_t(b[11]) << 22) |
         (uint64_t(b[10] & 0xFE) << 14) | (uint64_t(b[13]) << 7) | (uint64_t(b[12]) >> 1);
}
// The decoding stamp, one 16-bit word after the presentation stamp.
uint64_t dts_of(const uint8_t* b) {
  return (uint64_t(b[15] & 0x0E) << 29) | (uint64_t(b[14]) << 22) | (uint64_t(b[17] & 0xFE) << 14) |
         (uint64_t(b[16]) << 7) | (uint64_t(b[19]) >> 1);
}
// The chip's group of pictures in coding order.
constexpr char kGop[] = "IPBBPBBPBBPBB";

std::vector<uint8_t> swapped(const uint8_t* p, size_t n) {
  std::vector<uint8_t> v(p, p + n);
  for (size_t i = 0; i + 1 < n; i += 2) std::swap(v[i], v[i + 1]);
  return v;
}

void put_le(std::string& s, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
}

// An IMA ADPCM WAV file of 2052-byte blocks of 4097 samples.
std::string adpcm_wav(const std::vector<uint8_t>& blocks) {
  std::string fmt, s;
  put_le(fmt, 0x0011, 2);
  put_le(fmt, 1, 2);
  put_le(fmt, 8000, 4);
  put_le(fmt, 4000, 4);
  put_le(fmt, 2052, 2);
  put_le(fmt, 4, 2);
  put_le(fmt, 2, 2);
  put_le(fmt, 4097, 2);
  std::string body = "WAVEfmt ";
  put_le(body, uint32_t(fmt.size()), 4);
  body += fmt;
  body += "fact";
  put_le(body, 4, 4);
  put_le(body, uint32_t(blocks.size() / 2052 * 4097), 4);
  body += "data";
  put_le(body, uint32_t(blocks.size()), 4);
  body.append(blocks.begin(), blocks.end());
  s = "RIFF";
  put_le(s, uint32_t(body.size()), 4);
  return s + body;
}

int run(const plat_argv& argv, std::string* out = nullptr) { return test_run(argv, out); }

std::vector<std::string> lines(const std::string& text) { return test_lines(text); }

class stream_test : public codecdrv_test {
 protected:
  // Reads records until `video` pictures of channel `ch` are complete;
  // records of other channels are kept apart.  Every record is also checked
  // against the record layout.
  void read_packets(int ch, int video) {
    std::vector<uint8_t> buf(kMaxRecordAt2041Stream);
    std::map<int, packet> open;
    int pictures = 0;
    while (pictures < video) {
      long n = plat_read(fd_, buf.data(), 0);
      ASSERT_GE(n, 8);
      record r;
      std::memcpy(&r.p0, buf.data(), 2);
      std::memcpy(&r.size, buf.data() + 2, 2);
      ASSERT_EQ(size_t(n), 8u + 32u * r.size);
      ASSERT_LE(32u * r.size, 32768u);
      r.data.assign(buf.begin() + 8, buf.begin() + n);
      raw_.insert(raw_.end(), buf.begin(), buf.begin() + n);
      ++records_;
      int rch = (r.p0 >> 4) & 0xF;
      packet& p = open[rch];
      if (p.records == 0) {
        p.ch = rch;
        p.kind = r.p0 & 0xF;
        p.type = (r.p0 >> 12) & 3;
      } else {
        EXPECT_EQ((r.p0 >> 12) & 3, 0) << "continuation records carry no picture type";
        EXPECT_EQ(r.p0 & 0xF, p.kind);
      }
      ++p.records;
      p.bytes.insert(p.bytes.end(), r.data.begin(), r.data.end());
      if (r.p0 & 0x0800) {
        if (p.ch == ch) {
          if (p.kind == 2) ++pictures;
          packets_.push_back(std::move(p));
        }
        open.erase(rch);
      }
    }
  }

  std::string host(const char* name) { return sb_.root() + "/" + name; }

  std::vector<packet> packets_;
  std::vector<uint8_t> raw_;  // every record as read
  size_t records_ = 0;
};

}  // namespace

TEST_F(stream_test, TenSecondsOfOneChannelAreAnMpeg4StreamWithIFramesWhereThePrefixSays) {
  ASSERT_EQ(boot(), 1) << kshim_log_text();
  chip0_->set_speed(0);  // as fast as the driver takes records
  for (int ch = 0; ch < 16; ++ch) {
    sim_at2041_channel c;
    c.on = ch == 5;
    c.quality = 0;
    chip0_->set_channel(ch, c);
  }
  send({0xA003, 720, 480, 4, 0});  // full D1, NTSC
  send({0x8805, 3});               // start encoding
  read_packets(5, 300);            // 10 s at 30 pictures per second
  send({0x8807, 3});
  ASSERT_FALSE(HasFailure());

  std::vector<uint8_t> es, audio;
  std::vector<char> prefix_types;
  std::vector<std::pair<uint64_t, char>> shown;  // presentation stamp and type
  int split = 0, audio_packets = 0;
  uint64_t last_dts = 0;
  for (const auto& p : packets_) {
    ASSERT_GE(p.bytes.size(), 32u);
    const uint8_t* h = p.bytes.data();
    // The records carry the packet in whole 32-byte units.
    const uint32_t len = frame_length(h);
    ASSERT_EQ((len + 31) / 32 * 32, p.bytes.size());
    if (p.kind == 2) {
      EXPECT_EQ(start_code(h), 0x1E5u);
      EXPECT_EQ(h[0], 0x00);
      EXPECT_EQ(h[2], 0xE5);
      EXPECT_EQ(h[3], 0x01);
      EXPECT_EQ(h[26] & 3, p.type) << "header and prefix agree on the picture type";
      // Coding order: a picture every 3000 ticks of decoding time; shown
      // after the B pictures that follow it (an I or P picture) or at once
      // (a B picture).
      const uint64_t dts = dts_of(h);
      if (last_dts) {
        EXPECT_EQ(dts - last_dts, 3000u);
      }
      last_dts = dts;
      const char type = p.type == 1 ? 'I' : p.type == 2 ? 'P' : 'B';
      EXPECT_EQ(type, kGop[prefix_types.size() % 13]) << prefix_types.size();
      prefix_types.push_back(type);
      shown.emplace_back(pts_of(h), type);
      if (p.records > 1) ++split;
      auto s = swapped(h, p.bytes.size());
      es.insert(es.end(), s.begin() + 32, s.begin() + len);
    } else {
      ASSERT_EQ(p.kind, 3);
      EXPECT_EQ(start_code(h), 0x1C5u);
      ASSERT_EQ(p.bytes.size(), 32u + 28u + 2052u);
      auto s = swapped(h, p.bytes.size());
      audio.insert(audio.end(), s.begin() + 60, s.end());
      ++audio_packets;
    }
  }
  EXPECT_GT(split, 0) << "I-frames of a full-D1 picture span records";
  EXPECT_GE(audio_packets, 19);                                              // 10 s of 0.512 s blocks
  EXPECT_EQ(std::count(prefix_types.begin(), prefix_types.end(), 'I'), 24);  // 300 pictures in groups of 13
  // In presentation order the pictures follow one another 3000 ticks apart.
  std::sort(shown.begin(), shown.end());
  for (size_t i = 1; i < shown.size(); ++i) EXPECT_EQ(shown[i].first - shown[i - 1].first, 3000u) << i;

  // ffprobe decodes the stream; its pictures, in presentation order, have
  // the types of the prefixes.
  test_sandbox::write_file(host("ch5.m4v"), std::string(es.begin(), es.end()));
  std::string out;
  ASSERT_EQ(run({"ffprobe", "-v", "error", "-f", "m4v", "-show_entries", "frame=pict_type", "-of", "csv=p=0",
                 host("ch5.m4v")},
                &out),
            0);
  auto types = lines(out);
  ASSERT_EQ(types.size(), prefix_types.size());
  for (size_t i = 0; i < types.size(); ++i) EXPECT_EQ(types[i], std::string(1, shown[i].second)) << i;
  ASSERT_EQ(run({"ffprobe", "-v", "error", "-f", "m4v", "-show_entries", "stream=codec_name,width,height", "-of",
                 "csv=p=0", host("ch5.m4v")},
                &out),
            0);
  EXPECT_EQ(lines(out).at(0), "mpeg4,720,480");
  EXPECT_EQ(run({"ffmpeg", "-v", "error", "-xerror", "-f", "m4v", "-i", host("ch5.m4v"), "-f", "null", "-"}), 0);

  // The audio blocks are IMA ADPCM blocks of 4097 samples at 8 kHz.
  test_sandbox::write_file(host("ch5.wav"), adpcm_wav(audio));
  ASSERT_EQ(run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels", "-of", "csv=p=0",
                 host("ch5.wav")},
                &out),
            0);
  EXPECT_EQ(lines(out).at(0), "adpcm_ima_wav,8000,1");
  ASSERT_EQ(run({"ffmpeg", "-v", "error", "-xerror", "-i", host("ch5.wav"), "-f", "s16le", host("ch5.pcm")}), 0);
  std::string dec = test_sandbox::read_file(host("ch5.pcm"));
  std::string src = test_sandbox::read_file(sim_media_dir() + "/cam05.pcm");
  ASSERT_GE(dec.size(), size_t(2 * 4097));
  ASSERT_GE(src.size(), size_t(2 * 4097));
  double sig = 0, err = 0;
  for (size_t i = 0; i < 4097; ++i) {
    int16_t a, b;
    std::memcpy(&a, src.data() + 2 * i, 2);
    std::memcpy(&b, dec.data() + 2 * i, 2);
    sig += double(a) * a;
    err += double(a - b) * (a - b);
  }
  EXPECT_GT(sig, 0);
  EXPECT_LT(err, sig / 100) << "decoded audio follows the camera's tone (SNR above 20 dB)";

  // The records as read, checked by python3 struct.
  test_sandbox::write_file(host("records.bin"), std::string(raw_.begin(), raw_.end()));
  const char* check = R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
pos = 0; recs = 0; pk = {}; done = 0
while pos < len(data):
    p0, size, p2, p3 = struct.unpack_from('<HHHH', data, pos)
    body = data[pos + 8: pos + 8 + 32 * size]
    assert len(body) == 32 * size and size <= 1024
    ch = (p0 >> 4) & 15
    if ch not in pk:
        assert body[0:2] == b'\x00\x00' and body[3] == 1 and body[2] in (0xE0 + ch, 0xC0 + ch), body[:4]
        length = (body[25] & 0x7F) << 15 | (body[24] & 0xF0) << 7 | (body[24] & 7) << 8 | body[27]
        pk[ch] = [length, 0]
    pk[ch][1] += len(body)
    if p0 & 0x800:
        assert (pk[ch][0] + 31) // 32 * 32 == pk[ch][1], pk[ch]
        del pk[ch]; done += 1
    pos += 8 + 32 * size; recs += 1
print(recs, done)
)";
  ASSERT_EQ(run({"python3", "-c", check, host("records.bin")}, &out), 0);
  EXPECT_EQ(out, std::to_string(records_) + " " + std::to_string(packets_.size()) + "\n");
}

TEST_F(stream_test, PictureSizeRateAndChannelsFollowTheCodecCommands) {
  ASSERT_EQ(boot(), 1) << kshim_log_text();
  chip0_->set_speed(0);
  send({0xA003, 720, 288, 9, 1});  // CIF, PAL
  for (uint16_t ch = 0; ch < 16; ++ch) send({uint16_t(0xA803 | (ch << 7)), uint16_t(ch == 3 ? 1 : 0)});
  send({uint16_t(0xA849 | (3 << 7)), 2, 1});  // every second picture: 12.5 per second
  send({0x8805, 3});
  read_packets(3, 12);
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(chip0_->video_std(), 1);
  EXPECT_EQ(chip0_->size_class(), 2);
  std::vector<uint8_t> es;
  uint64_t last = 0;
  int video = 0;
  for (const auto& p : packets_) {
    if (p.kind != 2) continue;
    uint64_t dts = dts_of(p.bytes.data());
    if (last) {
      EXPECT_EQ(dts - last, 7200u);  // 2 x 3600 ticks of 90 kHz
    }
    last = dts;
    ++video;
    auto s = swapped(p.bytes.data(), p.bytes.size());
    es.insert(es.end(), s.begin() + 32, s.begin() + frame_length(p.bytes.data()));
  }
  EXPECT_EQ(video, 12);
  test_sandbox::write_file(host("ch3.m4v"), std::string(es.begin(), es.end()));
  std::string out;
  ASSERT_EQ(run({"ffprobe", "-v", "error", "-f", "m4v", "-show_entries", "stream=width,height", "-of", "csv=p=0",
                 host("ch3.m4v")},
                &out),
            0);
  EXPECT_EQ(lines(out).at(0), "352,288");
}

TEST_F(stream_test, PacedEncoderInterleavesItsChannels) {
  ASSERT_EQ(boot(), 1) << kshim_log_text();
  chip0_->set_speed(20);  // twenty times real time
  for (int ch = 0; ch < 16; ++ch) {
    sim_at2041_channel c;
    c.on = ch < 4;
    c.audio = false;
    chip0_->set_channel(ch, c);
  }
  chip0_->encoder_start();
  std::vector<uint8_t> buf(kMaxRecordAt2041Stream);
  std::map<int, uint64_t> last;
  std::map<int, int> count;
  for (int i = 0; i < 80; ++i) {
    ASSERT_GT(plat_read(fd_, buf.data(), 0), 8);
    uint16_t p0;
    std::memcpy(&p0, buf.data(), 2);
    int ch = (p0 >> 4) & 0xF;
    ASSERT_LT(ch, 4);
    ++count[ch];
    const uint8_t* h = buf.data() + 8;
    if (start_code(h) == 0x1E0u + ch) {
      uint64_t dts = dts_of(h);
      if (last.count(ch)) {
        EXPECT_EQ(dts - last[ch], 3000u);
      }
      last[ch] = dts;
    }
  }
  chip0_->encoder_stop();
  EXPECT_EQ(count.size(), 4u);
}
