// Camera material of the simulated codec: clips cut into pictures, the IMA
// ADPCM block coder and the packets in the codec's byte order, checked with
// ffprobe and ffmpeg.
#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "plat_cmd.h"
#include "sim_media.h"
#include "test_sandbox.h"
#include "test_tools.h"

namespace {

int run(const plat_argv& argv, std::string* out = nullptr) { return test_run(argv, out); }

std::vector<std::string> lines(const std::string& text) { return test_lines(text); }

void put_le(std::string& s, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
}

}  // namespace

TEST(SimMedia, ClipIsCutIntoPicturesWithTheirHeaders) {
  auto clip = sim_media_clip({5, 0, 0, 1, 0});  // full D1 NTSC, made by the build
  ASSERT_TRUE(clip);
  ASSERT_EQ(clip->frames.size(), 130u);  // four seconds at 30 per second, in whole groups of 13
  EXPECT_EQ(clip->width, 720);
  EXPECT_EQ(clip->height, 480);
  // Coding order of each group: I P B B P B B P B B P B B; an I or P picture
  // is shown after the two B pictures that follow it (the I picture of a
  // closed group right after itself), a B picture at once.
  const int kTypes[13] = {1, 2, 3, 3, 2, 3, 3, 2, 3, 3, 2, 3, 3};
  const int kDelay[13] = {1, 3, 0, 0, 3, 0, 0, 3, 0, 0, 3, 0, 0};
  for (size_t i = 0; i < clip->frames.size(); ++i) {
    const auto& f = clip->frames[i];
    EXPECT_EQ(f.type, kTypes[i % 13]) << i;
    EXPECT_EQ(f.pts_delay, kDelay[i % 13]) << i;
    // Every I-frame carries the video object and VOL headers ahead of its VOP.
    const uint8_t vol[] = {0, 0, 1, 0x20};
    bool has_vol = std::search(f.data.begin(), f.data.end(), vol, vol + 4) != f.data.end();
    EXPECT_EQ(has_vol, f.type == 1) << i;
    ASSERT_GE(f.data.size(), 4u);
    EXPECT_EQ(f.data[0], 0);
    EXPECT_EQ(f.data[2], 1);
  }
  // The chip's form: the video object start code, then a layer header
  // without object layer identifier and control parameters, so the picture
  // size lies at fixed bits (width at bits 37-49, height at 51-63 of the
  // header after its start code), and Core as the object type.
  const std::vector<uint8_t>& f0 = clip->frames[0].data;
  ASSERT_GE(f0.size(), 16u);
  EXPECT_EQ(std::vector<uint8_t>(f0.begin(), f0.begin() + 8), (std::vector<uint8_t>{0, 0, 1, 0, 0, 0, 1, 0x20}));
  const uint8_t* v = f0.data() + 8;
  EXPECT_EQ(((v[0] & 0x7F) << 1) | (v[1] >> 7), 3) << "Core object type";
  EXPECT_EQ(v[1] & 0x40, 0) << "no object layer identifier";
  EXPECT_EQ(v[1] & 0x02, 0) << "no VOL control parameters";
  EXPECT_EQ((v[4] & 7) << 10 | v[5] << 2 | v[6] >> 6, 720);
  EXPECT_EQ((v[6] & 31) << 8 | v[7], 480);
  EXPECT_EQ(sim_media_clip_cached({5, 0, 0, 1, 0}), clip);
}

TEST(SimMedia, AdpcmBlocksDecodeWithFfmpegToTheTone) {
  test_sandbox sb;
  std::vector<int16_t> pcm(3 * kSimAdpcmSamples + 100);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(12000 * std::sin(2 * M_PI * 440.0 * double(i) / 8000.0));
  auto blocks = sim_ima_adpcm_encode(pcm.data(), pcm.size());
  ASSERT_EQ(blocks.size(), 3u * kSimAdpcmBlock);  // the partial block is dropped
  for (int b = 0; b < 3; ++b) {
    // Block header: the block's first sample exactly, the step index, 0.
    int16_t first = int16_t(blocks[b * kSimAdpcmBlock] | (blocks[b * kSimAdpcmBlock + 1] << 8));
    EXPECT_EQ(first, pcm[size_t(b) * kSimAdpcmSamples]);
    EXPECT_LE(blocks[b * kSimAdpcmBlock + 2], 88);
    EXPECT_EQ(blocks[b * kSimAdpcmBlock + 3], 0);
  }
  std::string fmt;
  put_le(fmt, 0x11, 2);
  put_le(fmt, 1, 2);
  put_le(fmt, 8000, 4);
  put_le(fmt, 4000, 4);
  put_le(fmt, kSimAdpcmBlock, 2);
  put_le(fmt, 4, 2);
  put_le(fmt, 2, 2);
  put_le(fmt, kSimAdpcmSamples, 2);
  std::string body = "WAVEfmt ";
  put_le(body, uint32_t(fmt.size()), 4);
  body += fmt + "data";
  put_le(body, uint32_t(blocks.size()), 4);
  body.append(blocks.begin(), blocks.end());
  std::string wav = "RIFF";
  put_le(wav, uint32_t(body.size()), 4);
  test_sandbox::write_file(sb.root() + "/t.wav", wav + body);
  ASSERT_EQ(run({"ffmpeg", "-v", "error", "-xerror", "-i", sb.root() + "/t.wav", "-f", "s16le", sb.root() + "/t.pcm"}),
            0);
  std::string dec = test_sandbox::read_file(sb.root() + "/t.pcm");
  ASSERT_EQ(dec.size(), 2u * 3 * kSimAdpcmSamples);
  double sig = 0, err = 0;
  for (size_t i = 0; i < 3 * kSimAdpcmSamples; ++i) {
    int16_t d;
    std::memcpy(&d, dec.data() + 2 * i, 2);
    sig += double(pcm[i]) * pcm[i];
    err += double(pcm[i] - d) * (pcm[i] - d);
  }
  EXPECT_LT(err, sig / 100) << "SNR above 20 dB";
}

TEST(SimMedia, PacketHeaderInTheCodecsByteOrder) {
  std::vector<uint8_t> es(100, 0x5A);
  const uint64_t pts = 0x123456789ull;  // 33 bits
  auto p = sim_video_packet(7, es.data(), es.size(), 1, pts, pts - 3000);
  ASSERT_EQ(p.size(), 160u);  // 32 + 100, up to a multiple of 32 (the chip's unit)
  // Start code stored as 00 00 E7 01.
  EXPECT_EQ(p[0], 0x00);
  EXPECT_EQ(p[1], 0x00);
  EXPECT_EQ(p[2], 0xE7);
  EXPECT_EQ(p[3], 0x01);
  // Length and picture type in the stored bytes 24 to 27.
  uint32_t len = uint32_t(p[25] & 0x7F) << 15 | uint32_t(p[24] & 0xF0) << 7 | uint32_t(p[24] & 0x07) << 8 | p[27];
  EXPECT_EQ(len, 132u);  // header and data; the zeros after them are not the packet's
  EXPECT_EQ(p[26] & 3, 1);
  // PTS in the stored PES layout.
  uint64_t got = (uint64_t((p[8] & 0x08) != 0) << 32) | (uint64_t(p[8] & 0x06) << 29) | (uint64_t(p[11]) << 22) |
                 (uint64_t(p[10] & 0xFE) << 14) | (uint64_t(p[13]) << 7) | (uint64_t(p[12]) >> 1);
  EXPECT_EQ(got, pts);
  // The data follows the header with its words swapped, then zeros.
  EXPECT_EQ(p[32], 0x5A);
  EXPECT_EQ(p[159], 0);
  // A long picture is still one packet; the 22-bit length holds it.
  std::vector<uint8_t> big(200000, 1);
  auto q = sim_video_packet(0, big.data(), big.size(), 2, 0, 0);
  uint32_t qlen = uint32_t(q[25] & 0x7F) << 15 | uint32_t(q[24] & 0xF0) << 7 | uint32_t(q[24] & 0x07) << 8 | q[27];
  EXPECT_EQ(qlen, 32u + big.size());
  EXPECT_EQ(q.size(), (qlen + 31) / 32 * 32);

  std::vector<uint8_t> block(kSimAdpcmBlock, 0x11);
  auto a = sim_audio_packet(3, block.data(), block.size(), 90000);
  ASSERT_EQ(a.size(), 2112u);  // header, 28 bytes, one block: 66 units of 32 bytes
  EXPECT_EQ(a[2], 0xC3);
  EXPECT_EQ(a[26] & 3, 0);
}

TEST(SimMedia, PacketsSwappedBackAreMpegProgramStreamPacketsForFfprobe) {
  test_sandbox sb;
  auto clip = sim_media_clip({2, 1, 2, 1, 1});  // CIF PAL
  ASSERT_TRUE(clip);
  // A pack header, then every picture's packet in stream order.
  const uint8_t pack[] = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, 0xF8};
  std::string ps(reinterpret_cast<const char*>(pack), sizeof pack);
  std::vector<uint64_t> pts;
  for (size_t i = 0; i < 20; ++i) {
    uint64_t t = 90000 + 3600 * i + (i == 10 ? (1ull << 32) : 0);
    pts.push_back(t);
    const auto& f = clip->frames[i];
    auto p = sim_video_packet(2, f.data.data(), f.data.size(), f.type, t, t);
    sim_swap16(p.data(), p.size());
    ps.append(p.begin(), p.end());
  }
  test_sandbox::write_file(sb.root() + "/t.mpg", ps);
  std::string out;
  ASSERT_EQ(run({"ffprobe", "-v", "error", "-f", "mpeg", "-show_entries", "packet=pts", "-of", "csv=p=0",
                 sb.root() + "/t.mpg"},
                &out),
            0);
  auto got = lines(out);
  ASSERT_EQ(got.size(), pts.size());
  for (size_t i = 0; i < pts.size(); ++i) EXPECT_EQ(got[i], std::to_string(pts[i])) << i;
  ASSERT_EQ(run({"ffprobe", "-v", "error", "-f", "mpeg", "-show_entries", "stream=codec_name,width,height", "-of",
                 "csv=p=0", sb.root() + "/t.mpg"},
                &out),
            0);
  EXPECT_EQ(lines(out).at(0), "mpeg4,352,288");
}
