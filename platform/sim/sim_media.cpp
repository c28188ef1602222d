#include "sim_media.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "plat_cmd.h"

#ifndef DVR_SIM_MEDIA_DIR
#define DVR_SIM_MEDIA_DIR "sim_media"
#endif
#ifndef DVR_SIM_MEDIA_SCRIPT
#define DVR_SIM_MEDIA_SCRIPT "scripts/make-sim-media.sh"
#endif

namespace {

const char* const kStd[] = {"ntsc", "pal"};
const char* const kSize[] = {"d1", "half", "cif"};

std::mutex s_cache_lock;
std::map<std::string, std::shared_ptr<const sim_clip>>& clip_cache() {
  static std::map<std::string, std::shared_ptr<const sim_clip>> m;
  return m;
}
std::map<int, std::shared_ptr<const std::vector<uint8_t>>>& audio_cache() {
  static std::map<int, std::shared_ptr<const std::vector<uint8_t>>> m;
  return m;
}
// Files that could not be made: asked once, not again.
std::map<std::string, bool>& missing() {
  static std::map<std::string, bool> m;
  return m;
}
// One maker at a time: clips are made by running the script.
std::mutex s_make_lock;

std::string clip_name(const sim_clip_key& k) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "cam%02d_%s_%s_i%d_q%d_g13c.m4v", k.ch, kStd[k.std ? 1 : 0],
                kSize[std::min(std::max(k.size_class, 0), 2)], k.interval, std::min(std::max(k.quality, 0), 3));
  return buf;
}

std::string audio_name(int ch) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "cam%02d.pcm", ch);
  return buf;
}

bool read_all(const std::string& path, std::vector<uint8_t>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  const std::string& d = s.str();
  out->assign(d.begin(), d.end());
  return !out->empty();
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// Runs the media script with `args` after its output folder.
int run_script(const plat_argv& args) {
  plat_argv argv = {"bash", DVR_SIM_MEDIA_SCRIPT, sim_media_dir()};
  argv.insert(argv.end(), args.begin(), args.end());
  plat_exec_runner runner(false);
  return runner.run(argv, nullptr);
}

// The script's arguments for one clip.
plat_argv clip_args(const sim_clip_key& k) {
  return {std::to_string(k.ch), kStd[k.std ? 1 : 0], kSize[std::min(std::max(k.size_class, 0), 2)],
          std::to_string(k.interval), std::to_string(std::min(std::max(k.quality, 0), 3))};
}

// Makes a missing file with the media script.
bool make(const std::string& path, const plat_argv& args) {
  std::lock_guard<std::mutex> g(s_make_lock);
  if (exists(path)) return true;
  int rc = run_script(args);
  if (rc != 0 || !exists(path)) {
    std::fprintf(stderr, "simulated codec: cannot make %s (status %d)\n", path.c_str(), rc);
    return false;
  }
  return true;
}

int key_interval(int k) { return std::min(std::max(k, 1), 32); }

// Picture size from the VOL header is not needed by the chip; the clip's
// size is that of its class.
void class_size(const sim_clip_key& k, int* w, int* h) {
  int full_h = k.std ? 576 : 480;
  switch (k.size_class) {
    case 0:
      *w = 720;
      *h = full_h;
      break;
    case 1:
      *w = 720;
      *h = full_h / 2;
      break;
    default:
      *w = 352;
      *h = full_h / 2;
      break;
  }
}

void put_ts(uint8_t* p, int prefix, uint64_t ts) {
  p[0] = uint8_t((prefix << 4) | ((ts >> 29) & 0x0E) | 1);
  p[1] = uint8_t((ts >> 22) & 0xFF);
  p[2] = uint8_t(((ts >> 14) & 0xFE) | 1);
  p[3] = uint8_t((ts >> 7) & 0xFF);
  p[4] = uint8_t(((ts << 1) & 0xFE) | 1);
}

// Header and data in stream order, then swapped into the codec's order and
// the encoder's length and picture-type fields set.  The length is that of
// the header and the data; the chip hands packets over in whole 32-byte
// units, so zeros follow up to the next unit (outside the packet: MPEG-4
// decoders take zeros after a B picture as damage).
std::vector<uint8_t> build_packet(uint8_t stream_id, const uint8_t* a, size_t an, const uint8_t* b, size_t bn,
                                  int pict_type, uint64_t pts, const uint64_t* dts) {
  const size_t len = 32 + an + bn;
  std::vector<uint8_t> p((len + 31) / 32 * 32, 0);
  uint8_t* h = p.data();
  h[0] = 0;
  h[1] = 0;
  h[2] = 1;
  h[3] = stream_id;
  size_t pes_len = len - 6 <= 0xFFFF ? len - 6 : 0;
  h[4] = uint8_t(pes_len >> 8);
  h[5] = uint8_t(pes_len & 0xFF);
  h[6] = 0x84;               // data aligned
  h[7] = dts ? 0xC0 : 0x80;  // PTS and DTS, or PTS only
  h[8] = 23;                 // header bytes after this one
  put_ts(h + 9, dts ? 3 : 2, pts);
  if (dts)
    put_ts(h + 14, 1, *dts);
  else
    std::memset(h + 14, 0xFF, 5);
  std::memset(h + 19, 0xFF, 5);  // stuffing up to the encoder's fields
  if (an) std::memcpy(p.data() + 32, a, an);
  if (bn) std::memcpy(p.data() + 32 + an, b, bn);
  sim_swap16(p.data(), p.size());
  // Encoder fields, in the stored order: length (22 bits) and picture type.
  p[24] = uint8_t((((len >> 11) & 0x0F) << 4) | ((len >> 8) & 0x07));
  p[25] = uint8_t((len >> 15) & 0x7F);
  p[26] = uint8_t(pict_type & 3);
  p[27] = uint8_t(len & 0xFF);
  p[28] = p[29] = p[30] = p[31] = 0;
  return p;
}

const int kStepTable[89] = {7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
                            25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
                            88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
                            307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
                            1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
                            3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
                            12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
const int kIndexTable[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

}  // namespace

std::string sim_media_dir() {
  const char* env = std::getenv("DVR_SIM_MEDIA");
  return env && *env ? env : DVR_SIM_MEDIA_DIR;
}

std::shared_ptr<const sim_clip> sim_media_clip_cached(const sim_clip_key& key) {
  sim_clip_key k = key;
  k.interval = key_interval(k.interval);
  std::lock_guard<std::mutex> g(s_cache_lock);
  auto it = clip_cache().find(clip_name(k));
  return it == clip_cache().end() ? nullptr : it->second;
}

std::shared_ptr<const sim_clip> sim_media_clip(const sim_clip_key& key) {
  sim_clip_key k = key;
  k.interval = key_interval(k.interval);
  if (auto c = sim_media_clip_cached(k)) return c;
  const std::string name = clip_name(k);
  {
    std::lock_guard<std::mutex> g(s_cache_lock);
    if (missing().count(name)) return nullptr;
  }
  const std::string path = sim_media_dir() + "/" + name;
  std::vector<uint8_t> data;
  bool ok = exists(path) || make(path, clip_args(k));
  auto clip = std::make_shared<sim_clip>();
  if (ok && read_all(path, &data)) clip->frames = sim_split_m4v(data.data(), data.size());
  std::lock_guard<std::mutex> g(s_cache_lock);
  if (clip->frames.empty() || clip->frames[0].type != 1) {
    missing()[name] = true;
    return nullptr;
  }
  class_size(k, &clip->width, &clip->height);
  clip_cache()[name] = clip;
  return clip;
}

int sim_media_prepare(const std::vector<sim_clip_key>& keys, int jobs) {
  // Missing files are made by separate script runs (each writes its own
  // file under a temporary name), then every clip is loaded.
  std::vector<sim_clip_key> todo;
  for (const sim_clip_key& k0 : keys) {
    sim_clip_key k = k0;
    k.interval = key_interval(k.interval);
    if (!exists(sim_media_dir() + "/" + clip_name(k))) todo.push_back(k);
  }
  std::mutex next_lock;
  size_t next = 0;
  auto worker = [&] {
    for (;;) {
      sim_clip_key k;
      {
        std::lock_guard<std::mutex> g(next_lock);
        if (next >= todo.size()) return;
        k = todo[next++];
      }
      run_script(clip_args(k));
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < std::max(jobs, 1); ++i) threads.emplace_back(worker);
  for (auto& t : threads) t.join();
  int loaded = 0;
  for (const sim_clip_key& k : keys) loaded += sim_media_clip(k) ? 1 : 0;
  return loaded;
}

std::shared_ptr<const std::vector<uint8_t>> sim_media_audio_cached(int ch) {
  std::lock_guard<std::mutex> g(s_cache_lock);
  auto it = audio_cache().find(ch);
  return it == audio_cache().end() ? nullptr : it->second;
}

std::shared_ptr<const std::vector<uint8_t>> sim_media_audio(int ch) {
  if (auto a = sim_media_audio_cached(ch)) return a;
  const std::string name = audio_name(ch);
  {
    std::lock_guard<std::mutex> g(s_cache_lock);
    if (missing().count(name)) return nullptr;
  }
  const std::string path = sim_media_dir() + "/" + name;
  std::vector<uint8_t> raw;
  bool ok = (exists(path) || make(path, {"--audio", std::to_string(ch)})) && read_all(path, &raw);
  std::vector<int16_t> pcm(raw.size() / 2);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(raw[2 * i] | (raw[2 * i + 1] << 8));
  auto blocks = std::make_shared<std::vector<uint8_t>>(sim_ima_adpcm_encode(pcm.data(), pcm.size()));
  std::lock_guard<std::mutex> g(s_cache_lock);
  if (!ok || blocks->empty()) {
    missing()[name] = true;
    return nullptr;
  }
  audio_cache()[ch] = blocks;
  return blocks;
}

std::vector<sim_frame> sim_split_m4v(const uint8_t* d, size_t n) {
  std::vector<sim_frame> frames;
  size_t frame_start = 0;
  bool in_vop = false;
  int type = 0;
  for (size_t i = 0; i + 3 < n; ++i) {
    if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1) continue;
    // A start code after a VOP begins the next picture's headers.
    if (in_vop) {
      frames.push_back({std::vector<uint8_t>(d + frame_start, d + i), type, 0});
      frame_start = i;
      in_vop = false;
    }
    if (d[i + 3] == 0xB6 && i + 4 < n) {
      static const int kTypes[4] = {1, 2, 3, 2};  // I, P, B, sprite (as P)
      type = kTypes[d[i + 4] >> 6];
      in_vop = true;
    }
    i += 2;
  }
  if (in_vop) frames.push_back({std::vector<uint8_t>(d + frame_start, d + n), type, 0});
  // An I or P picture is shown after the B pictures that follow it in coding
  // order (they come before it in display order).
  for (size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].type == 3) continue;
    size_t j = i + 1;
    while (j < frames.size() && frames[j].type == 3) ++j;
    frames[i].pts_delay = static_cast<int>(j - i);
  }
  return frames;
}

std::vector<uint8_t> sim_ima_adpcm_encode(const int16_t* pcm, size_t samples) {
  std::vector<uint8_t> out;
  int index = 0;
  for (size_t b = 0; b + kSimAdpcmSamples <= samples; b += kSimAdpcmSamples) {
    const int16_t* s = pcm + b;
    size_t at = out.size();
    out.resize(at + kSimAdpcmBlock, 0);
    uint8_t* blk = out.data() + at;
    int pred = s[0];
    blk[0] = uint8_t(pred & 0xFF);
    blk[1] = uint8_t((pred >> 8) & 0xFF);
    blk[2] = uint8_t(index);
    blk[3] = 0;
    for (int i = 1; i < kSimAdpcmSamples; ++i) {
      int diff = s[i] - pred;
      int code = 0;
      if (diff < 0) {
        code = 8;
        diff = -diff;
      }
      int step = kStepTable[index];
      int vpdiff = step >> 3;
      if (diff >= step) {
        code |= 4;
        diff -= step;
        vpdiff += step;
      }
      step >>= 1;
      if (diff >= step) {
        code |= 2;
        diff -= step;
        vpdiff += step;
      }
      step >>= 1;
      if (diff >= step) {
        code |= 1;
        vpdiff += step;
      }
      pred += (code & 8) ? -vpdiff : vpdiff;
      pred = std::min(32767, std::max(-32768, pred));
      index = std::min(88, std::max(0, index + kIndexTable[code & 7]));
      // Two codes per byte, the earlier sample in the low half.
      int k = i - 1;
      if (k & 1)
        blk[4 + k / 2] |= uint8_t(code << 4);
      else
        blk[4 + k / 2] |= uint8_t(code);
    }
  }
  return out;
}

std::vector<uint8_t> sim_video_packet(int ch, const uint8_t* es, size_t n, int pict_type, uint64_t pts, uint64_t dts) {
  return build_packet(uint8_t(0xE0 + (ch & 0xF)), es, n, nullptr, 0, pict_type, pts, &dts);
}

std::vector<uint8_t> sim_audio_packet(int ch, const uint8_t* block, size_t n, uint64_t pts) {
  static const uint8_t kPad[kSimAudioPad] = {};
  return build_packet(uint8_t(0xC0 + (ch & 0xF)), kPad, sizeof kPad, block, n, 0, pts, nullptr);
}

void sim_swap16(uint8_t* p, size_t n) {
  for (size_t i = 0; i + 1 < n; i += 2) std::swap(p[i], p[i + 1]);
}
