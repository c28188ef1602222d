// The AVI form of a backup: one AVI and SAMI file per camera and period.
#include "bkup_avi_export.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "bkup_data.h"
#include "bkup_index_page.h"
#include "bkup_native.h"
#include "main_sysconf.h"
#include "mid_util_avpacket.h"
#include "mid_util_channels.h"
#include "mid_util_trace.h"
#include "plat_fs.h"

namespace {

constexpr mode_t kFolderMode = 0755;
// The last five video stamps of a channel, newest first; count stops at 4 and only delays gap
// counting until two stamps are known.
constexpr int kHistory = 5;
constexpr int kHistoryCountMax = 4;
constexpr int64_t kDtsWrap = int64_t{1} << 33;
// 90 kHz ticks per millisecond, used for SAMI sync times.
constexpr int64_t kTicksPerMs = 90;

// Per-channel values kept beside the records.
struct channel_clock {
  // Set by parse_vol_size; a file copies them when it begins, so a later change ends that file.
  int32_t vol_width = 0, vol_height = 0;  // of the latest layer header seen
  uint64_t last_dts = 0;
  // The caption second last printed; captions never go back before it.
  int32_t last_caption_sec = 0;
  uint64_t history[kHistory] = {};
  int count = 0;
  // Sum of DTS steps since the file began; init_avi_file resets it to 0.
  int64_t media = 0;  // since the file began
};

avi_channel s_channels[DVR_CHANNELS];
channel_clock s_clock[DVR_CHANNELS];

// Fields of a broken-down time as the formats print them (2 and 4 digits).
unsigned two(int v) { return static_cast<unsigned>(v) % 100u; }
unsigned four(int v) { return static_cast<unsigned>(v) % 10000u; }

bool broken_down(int32_t t, struct tm* out) {
  // Passes through uint32_t, so negative int32 times read as dates after 2038. gmtime_r applies no
  // time-zone offset.
  const time_t tt = static_cast<uint32_t>(t);
  return gmtime_r(&tt, out) != nullptr;
}

// "yymmddCC": the local date of t and the camera number.
void folder_name(int32_t t, int channel, char* out, size_t size) {
  struct tm tmv {};
  broken_down(t, &tmv);
  // Example: channel 2 on 2024-03-05 gives "24030503".
  const int cam = channel + 1;
  std::snprintf(out, size, "%02u%02u%02u%c%c", two(tmv.tm_year + 1900), two(tmv.tm_mon + 1), two(tmv.tm_mday),
                '0' + cam / 10, '0' + cam % 10);
}

// A frame whose layer header has any other width is dropped before it changes any state.
bool width_allowed(int32_t w) { return w == 720 || w == 704 || w == 352; }

// The three paths of file index n.
bool build_paths(const backup_info* bi, avi_channel* ch, int32_t n) {
  char num[5];
  // No paths are made when n cannot be turned into the running number; all three files share the
  // stem.
  if (!bkup_running_number(n, num)) return false;
  const std::string stem = ch->folder_path + "/" + bi->para.file_name + num;
  ch->avi_path = stem + ".avi";
  ch->sami_path = stem + ".smi";
  ch->tmp_path = stem + ".tmp";
  return true;
}

void close_stream(FILE** f) {
  if (*f) std::fclose(*f);
  *f = nullptr;
}

// Ends the channel's open file: finished, and either removed (nothing
// counted) or entered in the index page.  0, or -1 when finishing failed.
int end_file(backup_info* bi, int channel, avi_channel* ch) {
  const int r = close_avi_file(channel, ch);
  // The index advances only for a kept file, so the index of a removed empty file is used again.
  // The close result is returned in both cases.
  if (ch->byte_count == 0) {
    TRACE("CH[%d]: rm avi and smi file of 0 size!\n", channel);
    plat_unlink(ch->avi_path.c_str());
    plat_unlink(ch->sami_path.c_str());
  } else {
    write_index_item(channel, bi, ch);
    ch->file_index += 1;
  }
  ch->video = 0;
  return r;
}

// Begins a file with the current packet (a video I-frame with a layer
// header).  True when the file is open.
bool begin_file(backup_info* bi, int channel, avi_channel* ch, uint64_t dts, bool audio) {
  ch->byte_count = 0;
  ch->last_video_time = bi->time;
  ch->audio = audio ? 1 : 0;
  ch->width = s_clock[channel].vol_width;
  ch->height = s_clock[channel].vol_height;
  // The next step is measured from this frame's stamp.
  s_clock[channel].last_dts = dts;
  return init_avi_file(bi, ch) == 1;
}

int64_t media_step(uint64_t prev, uint64_t dts) { return avi_dts_step(prev, dts); }

}  // namespace

// The channel number is masked with DVR_CHANNELS - 1 to index the array.
avi_channel* avi_channel_of(int channel) { return &s_channels[channel & (DVR_CHANNELS - 1)]; }

void init_avi_backup(backup_info* bi) {
  for (int c = 0; c < DVR_CHANNELS; ++c) {
    s_channels[c] = avi_channel{};
    s_clock[c] = channel_clock{};
  }
  // A failure is only traced here; init_avi_file allocates again and fails that file if memory is
  // still short.
  if (avi_buffers_alloc() != 0) TRACE("no memory for the AVI buffers\n");
  copy_player_files(bi);
}

bool parse_vol_size(const uint8_t* p, uint32_t n, int channel) {
  if (n < 16) return false;
  // Needs a 00 00 0x 01 start code with x at most 1, and the tested bits of bytes 8 and 11 clear;
  // otherwise the stored size is left as it was.
  if (p[0] != 0 || p[1] != 0 || p[2] > 1 || p[3] != 1 || (p[8] & 1) != 0 || (p[11] & 0x80) != 0) return false;
  channel_clock& c = s_clock[channel & (DVR_CHANNELS - 1)];
  // Example: p[12] = 180 with the other width bits 0 gives 720; p[15] low bits 1 with p[14] = 224
  // give a height of 480.
  c.vol_width = (p[13] & 7) * 1024 + p[12] * 4 + (p[15] >> 6);
  c.vol_height = (p[15] & 31) * 256 + p[14];
  return true;
}

void avi_latest_size(int channel, int32_t* width, int32_t* height) {
  const channel_clock& c = s_clock[channel & (DVR_CHANNELS - 1)];
  *width = c.vol_width;
  *height = c.vol_height;
}

int64_t avi_dts_step(uint64_t prev, uint64_t dts) {
  // A dts not above prev is read as a wrap: prev = 2^33 - 3000 and dts = 1500 give 4500 ticks.
  // Steps of at least AVI_GAP_TICKS count as 0 media time.
  const int64_t step =
      dts > prev ? static_cast<int64_t>(dts - prev) : static_cast<int64_t>(dts) + kDtsWrap - static_cast<int64_t>(prev);
  return step >= AVI_GAP_TICKS ? 0 : step;
}

int count_frame_gaps(uint64_t dts, int channel, bool reset) {
  channel_clock& c = s_clock[channel & (DVR_CHANNELS - 1)];
  if (reset) {
    std::memset(c.history, 0, sizeof c.history);
    c.count = 0;
    return 0;
  }
  for (int i = kHistory - 1; i > 0; --i) c.history[i] = c.history[i - 1];
  c.history[0] = dts;
  if (c.count < kHistoryCountMax) ++c.count;
  // The first frame after a reset counts no gaps and adds no media time.
  if (c.count < 2) return 0;
  int gaps = 0;
  for (int i = 1; i < kHistory; ++i) {
    const uint64_t older = c.history[i];
    // Zero entries mean empty. The nearest older stamp below dts sets the count: a difference of
    // three frame periods gives 2, clamped to 0..AVI_MAX_GAPS.
    if (older != 0 && older < dts) {
      const int64_t n = static_cast<int64_t>(dts - older) / AVI_FRAME_TICKS - 1;
      gaps = n < 1 ? 0 : n > AVI_MAX_GAPS ? AVI_MAX_GAPS : static_cast<int>(n);
      break;
    }
  }
  c.media += media_step(c.history[1], dts);
  return gaps;
}

int64_t avi_media_time(int channel) { return s_clock[channel & (DVR_CHANNELS - 1)].media; }

int32_t avi_caption_time(int channel, const avi_channel* ch) {
  // Chosen by the build: file start plus accumulated media seconds, or the last I-frame's time
  // plus media since it.
  if (bkup_build()->avi_media_clock)
    return ch->start_time + static_cast<int32_t>(avi_media_time(channel) / AVI_TICKS_PER_SECOND);
  return ch->iframe_time + static_cast<int32_t>(ch->media_since_i / AVI_TICKS_PER_SECOND);
}

void avi_caption_text(int channel, int32_t t, char* out) {
  struct tm tmv {};
  broken_down(t, &tmv);
  // Example: "CAM 01 2024-03-05 12:34:56", 26 characters, which fits the 32-byte buffer.
  std::snprintf(out, 32, "CAM %02u %04u-%02u-%02u %02u:%02u:%02u", two(channel + 1), four(tmv.tm_year + 1900),
                two(tmv.tm_mon + 1), two(tmv.tm_mday), two(tmv.tm_hour), two(tmv.tm_min), two(tmv.tm_sec));
}

int write_sami_head(FILE* f) {
  static const char kHead[] =
      "<SAMI>\n"
      "<HEAD>\n"
      "<Title> TORVALE ZRK-7350 Day-Time-Month </Title>\n"
      "<STYLE TYPE=\"text/css\">\n"
      "<!--\n"
      "P { margin-left:8pt; margin-right:8pt; margin-bottom:2pt;\n"
      "\tmargin-top:2pt; font-size:20pt; text-align:center;\n"
      "\tfont-family:arial, sans-serif; font-weight:bold; color:Ivory;\n"
      "\t}\n"
      ".ENCC { Name:English; lang:en-US; SAMIType:CC; }\n"
      "-->\n"
      "</STYLE>\n"
      "</HEAD>\n"
      "<BODY>\n";
  return std::fputs(kHead, f) < 0 ? -1 : 0;
}

int write_sami_sync(int channel, avi_channel* ch) {
  if (!ch->sami) return 0;
  channel_clock& c = s_clock[channel & (DVR_CHANNELS - 1)];
  const int start = static_cast<int>(c.media / kTicksPerMs);
  // The first video chunk is captioned with the file's start time; later captions change only when
  // the computed second moves forward.
  if (ch->video_chunks == 1) {
    ch->caption_sec = ch->start_time;
    c.last_caption_sec = ch->start_time;
  } else {
    const int32_t t = avi_caption_time(channel, ch);
    if (t > c.last_caption_sec) {
      ch->caption_sec = t;
      c.last_caption_sec = t;
    }
  }
  char text[32];
  avi_caption_text(channel, ch->caption_sec, text);
  const int n = std::fprintf(ch->sami, "<SYNC Start=%d><P Class=ENCC>\n %s\n", start, text);
  return n < 0 ? -1 : n;
}

int write_sami_tail(FILE* f) { return std::fputs("</BODY>\n</SAMI>\n", f) < 0 ? -1 : 0; }

int init_avi_file(backup_info* bi, avi_channel* ch) {
  // The channel is found by pointer difference, so ch must point into s_channels.
  const int channel = static_cast<int>(ch - s_channels);
  char name[16];
  folder_name(bi->time, channel, name, sizeof name);
  // A folder path that does not contain this date and camera starts a new folder, and file
  // numbering restarts at 0.
  if (ch->folder_path.find(name) == std::string::npos) {
    ch->folder_path = std::string(bi->b_path) + "/" + name;
    TRACE("make folder name %s\n", ch->folder_path.c_str());
    ch->file_index = 0;
  }
  if (plat_mkdir(ch->folder_path.c_str(), kFolderMode) != 0 && errno != EEXIST) {
    TRACE("can not make folder %s\n", ch->folder_path.c_str());
    return 0;
  }
  int32_t n = ch->file_index;
  for (;; ++n) {
    if (n > AVI_MAX_FILE_INDEX || !build_paths(bi, ch, n)) {
      TRACE("CH[%d]: no file index left in %s\n", channel, ch->folder_path.c_str());
      return 0;
    }
    // Uses the first index at or after file_index where neither the AVI nor the SAMI file exists.
    if (!plat_exists(ch->avi_path.c_str()) && !plat_exists(ch->sami_path.c_str())) break;
  }
  ch->file_index = n;
  ch->avi = plat_fopen(ch->avi_path.c_str(), "wb");
  // Each file is opened only if the one before it opened, so a failure closes whatever is already
  // open.
  if (ch->avi) ch->sami = plat_fopen(ch->sami_path.c_str(), "w");
  if (ch->sami) ch->tmp = plat_fopen(ch->tmp_path.c_str(), "wb");
  if (!ch->tmp || avi_buffers_alloc() != 0) {
    TRACE("CH[%d]: can not open %s\n", channel, ch->avi_path.c_str());
    close_stream(&ch->avi);
    close_stream(&ch->sami);
    close_stream(&ch->tmp);
    return 0;
  }
  ch->movi_pending = 1;
  ch->video_chunks = ch->audio_chunks = ch->caption_chunks = 0;
  ch->start_time = bi->time;
  s_clock[channel].media = 0;
  ch->video = 1;
  if (write_riff_head(ch) != 0 || write_hdrl(ch, get_video_standard()) < 0 || write_sami_head(ch->sami) != 0) {
    TRACE("CH[%d]: can not write %s\n", channel, ch->avi_path.c_str());
    close_stream(&ch->avi);
    close_stream(&ch->sami);
    close_stream(&ch->tmp);
    ch->video = 0;
    return 0;
  }
  // A new file starts with an empty stamp history.
  count_frame_gaps(0, channel, true);
  return 1;
}

int64_t avi_frame_write(backup_info* bi, const uint8_t* data) {
  const uint8_t* h = bi->header;
  const int channel = pkt_channel(h);
  avi_channel* ch = &s_channels[channel];
  channel_clock& c = s_clock[channel];
  const bool video = pkt_is_video(h);
  // Format values at or above PKT_FORMAT_AUDIO mark the packet as carrying audio.
  const bool audio_flag = pkt_format_bits(h) >= PKT_FORMAT_AUDIO;
  const uint32_t readable = bi->length > static_cast<uint32_t>(PKT_HEADER_SIZE) ? bi->length - PKT_HEADER_SIZE : 0;
  bool vol = false;
  uint64_t dts = 0;
  if (video) {
    vol = parse_vol_size(data, readable, channel);
    if (vol && !width_allowed(c.vol_width)) return 0;
    dts = pkt_dts(h);
    if (pkt_picture_type(h) == PKT_TYPE_I) {
      ch->iframe_time = bi->time;
      ch->media_since_i = 0;
    } else {
      // Media time since the last I-frame, measured from the last written video frame's stamp.
      ch->media_since_i += avi_dts_step(c.last_dts, dts);
    }
  }
  const bool starts = video && vol && pkt_picture_type(h) == PKT_TYPE_I;
  if (!ch->avi) {
    // A closed channel opens only on an I-frame with a layer header; every other packet is dropped
    // (0).
    if (!starts || !begin_file(bi, channel, ch, dts, audio_flag)) return 0;
  } else {
    if (!video && ch->last_video_time < ch->start_time) return 0;
    bool ends = false;
    // End tests in order: a new frame size; an audio mismatch (a video packet without the audio
    // format in an audio file, or a non-video audio packet in a file without audio); a gap of
    // AVI_SPLIT_GAP_SECONDS since the last video at an I-frame; or the size limit passed at an
    // I-frame.
    if (vol && (c.vol_width != ch->width || c.vol_height != ch->height)) {
      ends = true;
    } else if (audio_flag != (ch->audio != 0)) {
      ends = (video && !audio_flag) || (!video && audio_flag);
    } else if (starts && bi->time >= ch->last_video_time + AVI_SPLIT_GAP_SECONDS) {
      ends = true;
    } else if (starts && ch->byte_count > bi->file_limit) {
      ends = true;
    }
    if (ends) {
      end_file(bi, channel, ch);
      // When the packet that ended the file cannot start a new one, it is dropped and the channel
      // stays closed until the next I-frame with a layer header.
      if (!starts || !begin_file(bi, channel, ch, dts, audio_flag)) return 0;
    }
  }
  const int64_t n = put_avi_chunks(ch, data, readable, h);
  // A write failure returns -1 and leaves the file open.
  if (n < 0) {
    TRACE("CH[%d]: write to %s failed\n", channel, ch->avi_path.c_str());
    return -1;
  }
  ch->byte_count += n;
  if (video) {
    ch->last_video_time = bi->time;
    // Only a written video frame moves last_dts, so the media steps skip dropped frames.
    c.last_dts = dts;
  }
  return n;
}

int end_avi_backup(backup_info* bi) {
  int r = 0;
  for (int c = 0; c < DVR_CHANNELS; ++c)
    if (s_channels[c].avi && end_file(bi, c, &s_channels[c]) != 0) r = -1;
  avi_buffers_free();
  return r;
}
