/*
 * Builds a backup recording in memory from the simulated clips of the given cameras and writes it
 * as a .bu stream with a .db2 index. make_backup steps through whole groups of pictures and stamps
 * each with a time taken from the picture rate. It appends one stored packet per camera per
 * picture, indexes every picture of type 1 by its stream offset, and lists every picture with its
 * 90 kHz time stamp for the tests to check against. write_backup then puts the stream and the
 * index on disk.
 */
#include "test_backup_medium.h"

#include <fstream>
#include <memory>
#include <utility>

#include "plat_fs.h"
#include "sim_media.h"

namespace bkfx {

namespace {

// Size of the packet header, and the unit that every stored packet is padded to.
constexpr uint32_t kUnit = 32;
// Pictures per group; each camera's clip must hold at least this many frames.
constexpr int kGroup = 13;
constexpr uint32_t kOrderStep = 10000;

// The stored packet of one picture: the header of the test writer
// (test_rec_fixture.h) for a packet of 32 + n bytes, then the picture with
// the bytes of every 16-bit word swapped (an odd last byte becomes the
// second byte of its word), zeros up to whole 32-byte units.
std::vector<uint8_t> stored_packet(const recfx::packet& head, const std::vector<uint8_t>& es) {
  recfx::packet p = head;
  // Example: a 5-byte picture gives length 37; it is padded to 6 bytes and swapped, and 38 bytes
  // round up to 64.
  p.length = static_cast<uint32_t>(kUnit + es.size());
  std::vector<uint8_t> out = recfx::packet_bytes(p);
  out.resize(kUnit);
  std::vector<uint8_t> data = es;
  if (data.size() % 2) data.push_back(0);
  for (size_t i = 0; i + 1 < data.size(); i += 2) std::swap(data[i], data[i + 1]);
  out.insert(out.end(), data.begin(), data.end());
  out.resize((out.size() + kUnit - 1) / kUnit * kUnit, 0);
  return out;
}

}  // namespace

backup_file make_backup(const std::vector<int>& cams, int groups, uint32_t t0, int rate) {
  backup_file f;
  std::vector<std::shared_ptr<const sim_clip>> clips;
  for (int ch : cams) {
    sim_clip_key key;
    key.ch = ch;
    clips.push_back(sim_media_clip(key));
    // Returns an empty backup if any camera has no clip or a clip that is too short.
    if (!clips.back() || clips.back()->frames.size() < kGroup) return {};
  }
  uint32_t last_sec = 0;
  uint32_t order = 0;
  for (int n = 0; n < groups * kGroup; ++n) {
    const uint32_t sec = t0 + static_cast<uint32_t>(n / rate);
    // At rate 25, n = 30 gives t0 + 1 s and 5 * 40000 = 200000 µs.
    const uint32_t usec = static_cast<uint32_t>(n % rate) * (1000000u / static_cast<uint32_t>(rate));
    for (size_t c = 0; c < cams.size(); ++c) {
      // Frames repeat from the clip's start once it runs out.
      const sim_frame& pic = clips[c]->frames[static_cast<size_t>(n) % clips[c]->frames.size()];
      recfx::packet p;
      p.channel = static_cast<uint8_t>(cams[c]);
      p.picture_type = static_cast<uint8_t>(pic.type);
      p.time = sec;
      p.usec = usec;
      const uint64_t offset = f.stream.size();
      const std::vector<uint8_t> bytes = stored_packet(p, pic.data);
      f.stream.insert(f.stream.end(), bytes.begin(), bytes.end());
      if (pic.type == 1) {
        // The first type-1 picture of each second gets order 0; each further one in the same
        // second adds 10000.
        order = !f.index.empty() && sec == last_sec ? order + kOrderStep : 0;
        last_sec = sec;
        f.index.push_back({sec, order, static_cast<uint32_t>(cams[c]), 0, offset});
      }
      const uint64_t pts =
          (static_cast<uint64_t>(sec) * 90000 + static_cast<uint64_t>(usec) * 9 / 100) & 0x1FFFFFFFFull;
      // Types 1, 2 and 3 become 'I', 'P' and 'B'; 0 becomes a blank.
      f.pictures.push_back({cams[c], " IPB"[pic.type & 3], sec, pts, offset, static_cast<uint32_t>(pic.data.size())});
    }
  }
  f.stream.insert(f.stream.end(), recfx::END_CODE, recfx::END_CODE + 4);
  return f;
}

void write_backup(const backup_file& f, const std::string& stem) {
  // Creates the folder part of the stem, up to its last '/'.
  plat_mkdirs(stem.substr(0, stem.rfind('/')).c_str(), 0755);
  {
    std::ofstream out(plat_path(stem + ".bu"), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(f.stream.data()), static_cast<std::streamsize>(f.stream.size()));
  }
  // The scope above closes the stream file before the index is written.
  recfx::write_index(stem + ".db2", f.index);
}

}  // namespace bkfx
