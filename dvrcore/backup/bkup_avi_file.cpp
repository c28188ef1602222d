// The AVI container: headers, chunks with their index entries, finishing.
#include "bkup_avi_file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "bkup_avi_export.h"
#include "bkup_data.h"
#include "mid_util_avpacket.h"
#include "mid_util_trace.h"
#include "plat_endian.h"
#include "plat_fs.h"

namespace {

// The two buffers, and how much of the header buffer is put.
std::unique_ptr<uint8_t[]> s_header;
// The frame buffer: each packet's payload is swapped into it before its chunk is written, so a
// payload longer than AVI_BUFFER_SIZE is cut to that size.
std::unique_ptr<uint8_t[]> s_frame;
// Bytes put into the header buffer since the last avi_hb_reset; every put, store and write checks
// against it.
uint32_t s_hb_len = 0;

// Microseconds per frame: 1,000,000 / 30 is 33,333.3, kept as 33334; PAL uses 1,000,000 / 25 =
// 40000.
constexpr uint32_t kMicrosNtsc = 33334;
constexpr uint32_t kMicrosPal = 40000;
constexpr uint32_t kRateNtsc = 30;
constexpr uint32_t kRatePal = 25;
constexpr uint32_t kAvihFlags = 0x110;  // has index, interleaved
constexpr uint32_t kIndexKey = 0x10;
constexpr uint32_t kAudioBlock = 2052;
// IMA ADPCM has 4 bits per sample, so 8000 samples a second come to 4000 bytes a second, and one
// 2052-byte block plays 2052 / 4000 = 0.513 s.
constexpr uint32_t kAudioBytesPerSecond = 4000;
constexpr uint32_t kAudioRate = 8000;
// Mono IMA ADPCM samples per block: (2052 - 4) * 2 + 1 = 4097.
constexpr uint32_t kAudioSamplesPerBlock = 4097;
constexpr uint32_t kAudioLength = 26880;
constexpr uint32_t kAudioBuffer = 32768;
constexpr uint32_t kAudioFormatImaAdpcm = 0x0011;
constexpr uint32_t kVideoQuality = 10000;
constexpr uint32_t kCaptionBuffer = 30;
constexpr uint32_t kAudioPayloadSkip = 28;  // zeros between the header and the block
constexpr uint32_t kHeaderBytes = PKT_HEADER_SIZE;

// Puts that would run past AVI_BUFFER_SIZE, or that come while the buffer is not allocated, are
// dropped without a sign. They show up later only when avi_hb_write asks for more bytes than were
// put.
bool ok_to_put(uint32_t n) { return s_header && s_hb_len + n <= AVI_BUFFER_SIZE; }

// A zero length succeeds without calling fwrite, so the empty chunks of skipped frame slots may
// pass a null pointer.
bool write_bytes(FILE* f, const void* p, size_t n) { return n == 0 || std::fwrite(p, 1, n, f) == n; }

// Puts a stream header (56 bytes) of the fields that differ per stream.
struct stream_header {
  const char* type;
  const char* handler;  // null: 0
  uint32_t scale, rate, length, buffer, quality, sample_size;
  uint16_t right, bottom;
};
void put_strh(const stream_header& s) {
  // The chunk is 8 header bytes and 56 content bytes: eleven 4-byte fields after "strh" and its
  // length, then four 2-byte frame fields.
  avi_hb_fourcc("strh");
  avi_hb_put(56, 4);
  avi_hb_fourcc(s.type);
  if (s.handler)
    avi_hb_fourcc(s.handler);
  else
    avi_hb_put(0, 4);
  avi_hb_put(0, 4);  // flags
  avi_hb_put(0, 4);  // priority, language
  avi_hb_put(0, 4);  // initial frames
  avi_hb_put(s.scale, 4);
  avi_hb_put(s.rate, 4);
  avi_hb_put(0, 4);  // start
  avi_hb_put(s.length, 4);
  avi_hb_put(s.buffer, 4);
  avi_hb_put(s.quality, 4);
  avi_hb_put(s.sample_size, 4);
  avi_hb_put(0, 2);  // frame: left, top, right, bottom
  avi_hb_put(0, 2);
  avi_hb_put(s.right, 2);
  avi_hb_put(s.bottom, 2);
}

// "LIST" and a length stored once its content is put: the place of the
// length.
uint32_t open_list(const char* kind) {
  avi_hb_fourcc("LIST");
  const uint32_t at = avi_hb_length();
  avi_hb_put(0, 4);
  avi_hb_fourcc(kind);
  return at;
}
void close_list(uint32_t at) { avi_hb_store(at, avi_hb_length() - at - 4, 4); }

// Starts with scale 1 and the standard's frame rate. close_avi_file later patches scale (file
// offset 128) and rate (132) to the file's duration and frame count.
void put_video_list(const avi_channel* ch, uint32_t rate) {
  const uint32_t at = open_list("strl");
  put_strh({"vids", "dx50", 1, rate, 0, 0, kVideoQuality, 0, static_cast<uint16_t>(ch->width),
            static_cast<uint16_t>(ch->height)});
  avi_hb_fourcc("strf");
  avi_hb_put(40, 4);
  avi_hb_put(40, 4);  // BITMAPINFOHEADER: size
  avi_hb_put(static_cast<uint32_t>(ch->width), 4);
  avi_hb_put(static_cast<uint32_t>(ch->height), 4);
  avi_hb_put(1, 2);   // planes
  avi_hb_put(24, 2);  // bits per pixel
  avi_hb_fourcc("DX50");
  // The image size field is width * height * 3, that of an uncompressed 24-bit picture of the
  // layer-header size.
  avi_hb_put(static_cast<uint32_t>(ch->width) * static_cast<uint32_t>(ch->height) * 3, 4);
  for (int i = 0; i < 4; ++i) avi_hb_put(0, 4);  // resolutions, colours
  close_list(at);
}

void put_audio_list() {
  const uint32_t at = open_list("strl");
  // Sample size equals the block size, so the audio stream counts whole blocks at scale 2052 and
  // rate 4000.
  put_strh({"auds", nullptr, kAudioBlock, kAudioBytesPerSecond, kAudioLength, kAudioBuffer, 0, kAudioBlock, 0, 0});
  avi_hb_fourcc("strf");
  avi_hb_put(20, 4);
  avi_hb_put(kAudioFormatImaAdpcm, 2);
  avi_hb_put(1, 2);  // channels
  avi_hb_put(kAudioRate, 4);
  avi_hb_put(kAudioBytesPerSecond, 4);
  avi_hb_put(kAudioBlock, 2);  // block align
  avi_hb_put(4, 2);            // bits per sample
  avi_hb_put(2, 2);            // extra size
  avi_hb_put(kAudioSamplesPerBlock, 2);
  close_list(at);
}

void put_caption_list(uint32_t rate) {
  const uint32_t at = open_list("strl");
  // Scale 1 and rate are placeholders. Both are patched at close at 252 and 256, or 104 bytes
  // further when the 104-byte audio list sits before this list.
  put_strh({"txts", "draw", 1, rate, 0, kCaptionBuffer, 0, 0, 0, 0});
  avi_hb_fourcc("strf");
  avi_hb_put(4, 4);
  avi_hb_put(4, 4);
  avi_hb_fourcc("strn");
  avi_hb_put(7, 4);
  avi_hb_fourcc("TORV");
  avi_hb_fourcc("ALE ");  // the name and the pad byte of the 7-byte chunk
  close_list(at);
}

// One chunk: its header, its index entry, its data.  False when a write
// failed.
bool put_chunk(avi_channel* ch, const char* id, int kind, bool key, const uint8_t* data, uint32_t n, int* entries) {
  // The header buffer is reset here, so no chunk may be put while a header list is being assembled
  // in it.
  avi_hb_reset();
  avi_hb_fourcc(id);
  avi_hb_put(n, 4);
  if (avi_hb_write(ch->avi, 8) != 0) return false;
  ch->avi_pos += 8;
  ch->entry.kind = kind;
  ch->entry.length = n;
  // The offset runs from the "movi" id, which lies 4 bytes after movi_length_at, to the chunk's
  // start, 8 bytes before avi_pos. Without audio: the length field is at 320 and the first chunk
  // header ends at 336, so 336 - 12 - 320 = 4.
  ch->entry.offset = static_cast<uint32_t>(ch->avi_pos - 12 - ch->movi_length_at);
  ch->entry.key = key;
  // The index entry is written before the data, and the entry count grows only once it is in the
  // temporary file.
  if (write_index_entry(ch) < 0) return false;
  ++*entries;
  if (!write_bytes(ch->avi, data, n)) return false;
  ch->avi_pos += n;
  return true;
}

// Stream numbers follow the list order in write_hdrl: video 0, audio 1 when present, then
// captions.
const char* caption_id(const avi_channel* ch) { return ch->audio ? "02dc" : "01dc"; }

// Stores a 32-bit value over bytes of the AVI file already written, and
// comes back to its end.
bool patch(FILE* f, long at, uint32_t value) {
  uint8_t b[4];
  put_le32(b, value);
  // Returns to the end so the next writes append. avi_pos is not changed, because the patched
  // bytes are already counted.
  return std::fseek(f, at, SEEK_SET) == 0 && write_bytes(f, b, 4) && std::fseek(f, 0, SEEK_END) == 0;
}

// Copies the temporary index behind the chunks, AVI_INDEX_COPY_ENTRIES at a
// time through the header buffer.
bool copy_index(avi_channel* ch, uint32_t entries) {
  // Closing flushes the entries written through this handle. The file is then reopened to read
  // from its start.
  if (std::fclose(ch->tmp) != 0) {
    ch->tmp = nullptr;
    return false;
  }
  ch->tmp = plat_fopen(ch->tmp_path.c_str(), "rb");
  if (!ch->tmp) return false;
  uint32_t left = entries;
  while (left > 0) {
    // 4096 entries of 16 bytes are 65,536 bytes, well inside the header buffer. That buffer is
    // overwritten here, after the "idx1" header has already gone out of it.
    const uint32_t take = std::min(left, AVI_INDEX_COPY_ENTRIES);
    const size_t bytes = static_cast<size_t>(take) * AVI_INDEX_ENTRY;
    if (std::fread(s_header.get(), 1, bytes, ch->tmp) != bytes) return false;
    if (!write_bytes(ch->avi, s_header.get(), bytes)) return false;
    ch->avi_pos += static_cast<int64_t>(bytes);
    left -= take;
  }
  return true;
}

// Scale of the video (and caption) stream: the file's duration in seconds,
// at least 1 (a scale of 0 stops players).
uint32_t duration_scale(int channel, const avi_channel* ch) {
  // With the media clock the duration is media ticks / 90,000, truncated: 5,400,000 ticks give 60.
  // Otherwise it is the seconds between the first and the last video packet's times.
  int64_t d = bkup_build()->avi_media_clock ? avi_media_time(channel) / AVI_TICKS_PER_SECOND
                                            : static_cast<int64_t>(ch->last_video_time) - ch->start_time;
  return d < 1 ? 1u : static_cast<uint32_t>(d);
}

uint32_t caption_scale(int channel, const avi_channel* ch) {
  if (bkup_build()->avi_media_clock && ch->audio) {
    // With audio and the media clock, captions are timed by the audio written: 117 blocks * 2052 /
    // 4000 = 60 seconds.
    const int64_t d = static_cast<int64_t>(ch->audio_chunks) * kAudioBlock / kAudioBytesPerSecond;
    return d < 1 ? 1u : static_cast<uint32_t>(d);
  }
  return duration_scale(channel, ch);
}

void close_file(FILE** f) {
  // Any fclose failure is ignored here.
  if (*f) std::fclose(*f);
  *f = nullptr;
}

}  // namespace

int avi_buffers_alloc() {
  // Each buffer is allocated only when missing, without throwing. When one allocation fails, the
  // other buffer stays until avi_buffers_free.
  if (!s_header) s_header.reset(new (std::nothrow) uint8_t[AVI_BUFFER_SIZE]);
  if (!s_frame) s_frame.reset(new (std::nothrow) uint8_t[AVI_BUFFER_SIZE]);
  s_hb_len = 0;
  return s_header && s_frame ? 0 : -1;
}

void avi_buffers_free() {
  s_header.reset();
  s_frame.reset();
  s_hb_len = 0;
}

bool avi_buffers_ready() { return s_header && s_frame; }
uint8_t* avi_frame_buffer() { return s_frame.get(); }

void avi_hb_reset() { s_hb_len = 0; }
uint32_t avi_hb_length() { return s_hb_len; }

void avi_hb_fourcc(const char* code) {
  if (!ok_to_put(4)) return;
  // Exactly 4 bytes are copied; codes shorter than 4 characters need readable bytes behind them.
  std::memcpy(s_header.get() + s_hb_len, code, 4);
  s_hb_len += 4;
}

void avi_hb_put(uint32_t value, int n) {
  if (n < 1 || n > 4 || !ok_to_put(static_cast<uint32_t>(n))) return;
  // Low byte first, truncated to n bytes: n 2 with 0x12345 puts 0x45 0x23.
  for (int i = 0; i < n; ++i) s_header[s_hb_len++] = static_cast<uint8_t>(value >> (8 * i));
}

void avi_hb_store(uint32_t at, uint32_t value, int n) {
  // Only bytes already put can be overwritten; otherwise nothing happens.
  if (n < 1 || n > 4 || !s_header || at + static_cast<uint32_t>(n) > s_hb_len) return;
  for (int i = 0; i < n; ++i) s_header[at + static_cast<uint32_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

int avi_hb_write(FILE* f, uint32_t n) {
  // Fails when n exceeds what was put, so a header cut short by a full or missing buffer is never
  // written in part.
  if (!f || !s_header || n > s_hb_len) return -1;
  return write_bytes(f, s_header.get(), n) ? 0 : -1;
}

void swap16_copy(uint8_t* dst, const uint8_t* src, uint32_t n, uint32_t readable) {
  copy_swapped_pairs(dst, src, n, readable);
}

int write_riff_head(avi_channel* ch) {
  avi_hb_reset();
  avi_hb_fourcc("RIFF");
  avi_hb_put(0, 4);
  avi_hb_fourcc("AVI ");
  if (avi_hb_write(ch->avi, 12) != 0) return -1;
  // Starts the file's byte count; the RIFF length put here as 0 is patched at AVI_RIFF_LENGTH_AT
  // when the file is closed.
  ch->avi_pos = 12;
  return 0;
}

int write_hdrl(avi_channel* ch, int video_std) {
  // Any value other than 1 is treated as NTSC.
  const bool pal = video_std == 1;
  const uint32_t rate = pal ? kRatePal : kRateNtsc;
  avi_hb_reset();
  const uint32_t at = open_list("hdrl");
  avi_hb_fourcc("avih");
  avi_hb_put(56, 4);
  avi_hb_put(pal ? kMicrosPal : kMicrosNtsc, 4);
  avi_hb_put(0, 4);  // maximum bytes per second
  avi_hb_put(0, 4);  // padding granularity
  avi_hb_put(kAvihFlags, 4);
  avi_hb_put(0, 4);  // total frames, patched at the end
  avi_hb_put(0, 4);  // initial frames
  // The stream count assumes video is present, plus audio and captions.
  avi_hb_put(ch->audio ? 3 : 2, 4);
  avi_hb_put(0, 4);  // suggested buffer size
  avi_hb_put(static_cast<uint32_t>(ch->width), 4);
  avi_hb_put(static_cast<uint32_t>(ch->height), 4);
  for (int i = 0; i < 4; ++i) avi_hb_put(0, 4);
  if (ch->video) put_video_list(ch, rate);
  if (ch->audio) put_audio_list();
  put_caption_list(rate);
  close_list(at);
  const uint32_t n = avi_hb_length();
  if (avi_hb_write(ch->avi, n) != 0) return -1;
  // Without audio the list is 304 bytes, so avi_pos goes from 12 to 316, AVI_MOVI_AT.
  ch->avi_pos += n;
  return static_cast<int>(n);
}

int write_index_entry(avi_channel* ch) {
  static const char* const kIds[] = {"00dc", "01wb"};
  uint8_t e[AVI_INDEX_ENTRY];
  const char* id = ch->entry.kind == AVI_CHUNK_CAPTION ? caption_id(ch) : kIds[ch->entry.kind == AVI_CHUNK_AUDIO];
  std::memcpy(e, id, 4);
  put_le32(e + 4, ch->entry.key ? kIndexKey : 0);
  put_le32(e + 8, ch->entry.offset);
  put_le32(e + 12, ch->entry.length);
  return ch->tmp && write_bytes(ch->tmp, e, sizeof e) ? static_cast<int>(AVI_INDEX_ENTRY) : -1;
}

int64_t put_avi_chunks(avi_channel* ch, const uint8_t* data, uint32_t readable, const uint8_t* header) {
  if (!ch->avi || !avi_buffers_ready()) return -1;
  const int64_t start = ch->avi_pos;
  const bool video = pkt_is_video(header);
  const int channel = pkt_channel(header);
  const uint32_t length = pkt_frame_length(header);
  // Payload is the frame length minus the stored header, clamped to what is readable and to the
  // frame buffer. A length not above the header size gives 0.
  uint32_t payload = length > kHeaderBytes ? length - kHeaderBytes : 0;
  payload = std::min({payload, readable, AVI_BUFFER_SIZE});
  uint8_t* frame = s_frame.get();
  swap16_copy(frame, data, payload, readable);
  const uint8_t* out = frame;
  uint32_t n = payload;
  if (video) {
    while (n > 0 && frame[n - 1] == 0) --n;
  } else {
    out = frame + std::min(payload, kAudioPayloadSkip);
    n = payload > kAudioPayloadSkip ? payload - kAudioPayloadSkip : 0;
  }
  // The movi list header goes out before the file's first chunk. At avi_pos 316 its length field
  // is at 320 and avi_pos becomes 328.
  if (ch->movi_pending) {
    avi_hb_reset();
    avi_hb_fourcc("LIST");
    avi_hb_put(0, 4);
    avi_hb_fourcc("movi");
    if (avi_hb_write(ch->avi, 12) != 0) return -1;
    ch->movi_length_at = static_cast<long>(ch->avi_pos + 4);
    ch->avi_pos += 12;
    ch->movi_pending = 0;
  }
  int entries = 0;
  int64_t sami_bytes = 0;
  if (video) {
    char caption[32];
    // The gap count also advances the channel's media time, so it must come before the caption
    // time is read.
    const int gaps = count_frame_gaps(pkt_dts(header), channel);
    avi_caption_text(channel, avi_caption_time(channel, ch), caption);
    const auto* text = reinterpret_cast<const uint8_t*>(caption);
    // Each skipped slot gets an empty non-key frame with the same caption. For example, 2 gaps
    // give 3 frames, 3 captions and 6 index entries.
    for (int g = 0; g < gaps; ++g) {
      if (!put_chunk(ch, "00dc", AVI_CHUNK_VIDEO, false, nullptr, 0, &entries)) return -1;
      ++ch->video_chunks;
      if (!put_chunk(ch, caption_id(ch), AVI_CHUNK_CAPTION, true, text, AVI_CAPTION_LENGTH, &entries)) return -1;
      ++ch->caption_chunks;
    }
    if (!put_chunk(ch, "00dc", AVI_CHUNK_VIDEO, pkt_picture_type(header) == PKT_TYPE_I, out, n, &entries)) return -1;
    ++ch->video_chunks;
    if (!put_chunk(ch, caption_id(ch), AVI_CHUNK_CAPTION, true, text, AVI_CAPTION_LENGTH, &entries)) return -1;
    ++ch->caption_chunks;
    const int s = write_sami_sync(channel, ch);
    if (s < 0) return -1;
    sami_bytes = s;
  } else if (ch->audio) {
    if (!put_chunk(ch, "01wb", AVI_CHUNK_AUDIO, true, out, n, &entries)) return -1;
    ++ch->audio_chunks;
  }
  // A 1000-byte frame with no gaps adds 1008 + 35 bytes of chunks, 32 of index and the SAMI line.
  // An audio packet in a file without audio adds nothing.
  return ch->avi_pos - start + static_cast<int64_t>(entries) * AVI_INDEX_ENTRY + sami_bytes;
}

int close_avi_file(int channel, avi_channel* ch) {
  bool ok = true;
  if (ch->avi && (ch->video || ch->audio)) {
    // Zero bytes to a multiple of 4: 1 to 4 of them.
    static const uint8_t kZeros[4] = {};
    // A file already on a multiple of 4 gets 4 zero bytes.
    const uint32_t pad = 4 - static_cast<uint32_t>(ch->avi_pos % 4);
    ok = write_bytes(ch->avi, kZeros, pad);
    ch->avi_pos += pad;
    ok = ok && patch(ch->avi, AVI_TOTAL_FRAMES_AT, static_cast<uint32_t>(ch->video_chunks));
    // The movi length covers the "movi" id, every chunk and the padding; the idx1 chunk comes
    // after it.
    ok = ok && patch(ch->avi, ch->movi_length_at, static_cast<uint32_t>(ch->avi_pos - 4 - ch->movi_length_at));
    // The entry count is the sum of the three counters, which grow once per entry put_chunk wrote.
    const uint32_t entries = static_cast<uint32_t>(ch->video_chunks + ch->audio_chunks + ch->caption_chunks);
    avi_hb_reset();
    avi_hb_fourcc("idx1");
    avi_hb_put(entries * AVI_INDEX_ENTRY, 4);
    ok = ok && avi_hb_write(ch->avi, 8) == 0;
    ch->avi_pos += 8;
    ok = ok && copy_index(ch, entries);
    const long caption_at = ch->audio ? AVI_AUDIO_LIST_BYTES : 0;
    ok = ok && patch(ch->avi, AVI_RIFF_LENGTH_AT, static_cast<uint32_t>(ch->avi_pos - 8));
    ok = ok && patch(ch->avi, AVI_VIDEO_SCALE_AT, duration_scale(channel, ch));
    // Rate is the frame count, including empty slots, and scale is seconds. For example, 1800
    // frames over 60 s play at 30 per second.
    ok = ok && patch(ch->avi, AVI_VIDEO_RATE_AT, static_cast<uint32_t>(ch->video_chunks));
    ok = ok && patch(ch->avi, AVI_CAPTION_SCALE_AT + caption_at, caption_scale(channel, ch));
    ok = ok && patch(ch->avi, AVI_CAPTION_RATE_AT + caption_at, static_cast<uint32_t>(ch->video_chunks));
  }
  // The AVI, SAMI and temporary files are closed even after a failed step. Remaining steps are
  // skipped once ok is false.
  if (ch->avi && std::fclose(ch->avi) != 0) ok = false;
  ch->avi = nullptr;
  if (ch->sami) {
    if (write_sami_tail(ch->sami) != 0) ok = false;
    if (std::fclose(ch->sami) != 0) ok = false;
    ch->sami = nullptr;
  }
  close_file(&ch->tmp);
  // The temporary index is removed whether or not its copy succeeded.
  if (!ch->tmp_path.empty()) plat_unlink(ch->tmp_path.c_str());
  if (!ok) TRACE("CH[%d]: cannot finish %s\n", channel, ch->avi_path.c_str());
  return ok ? 0 : -1;
}
