// The backup's copy loop on a source stream file, which is read from a
// recording disk the recorder may have left in any state (a power cut, a
// failing disk): start codes, lengths, picture types and times as they come.
// Whatever the bytes, the copy ends with a result, closes its source, and
// leaves a stream file on the medium that holds only whole packets of the
// source, exactly as they stand there, and ends with the end code, and an
// index with one item per video I-frame of it.
//
// Input: the channel mask (u16), the span's end (u8 seconds after the base
// second), then the source stream file's bytes.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bkup_control.h"
#include "bkup_control_testing.h"
#include "bkup_data.h"
#include "bkup_data_testing.h"
#include "fuzz_support.h"
#include "main_msg.h"
#include "mid_dbman_api.h"
#include "mid_fman_storage_api.h"
#include "mid_util_avpacket.h"
#include "plat_fs.h"

namespace {

constexpr int32_t kBase = 1700002900;

std::string read_all(const char* board_path) {
  std::string out;
  plat_file f(plat_fopen(board_path, "rb"));
  if (!f) return out;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) out.append(buf, n);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_root();
  // The progress messages go to a controller queue nobody reads: emptied
  // before each input.
  static const bool queue_made = msg_queue_open() == 0;
  fuzz_check(queue_made, "the controller queue is made");
  dvr_message m;
  while (msg_take(&m, 0) == 0) {
  }
  plat_mkdirs("/mnt/hda1/out", 0755);
  fuzz_input in(data, size);
  const uint32_t mask = in.u16();
  const int32_t end = kBase + in.u8();
  const std::string stream = in.rest();
  fuzz_write_file("/mnt/hda1/MPEG_STREAM", stream);

  bkup_test_stop_task();  // a cleared record
  backup_info* bi = get_backup_info();
  bi->para.format = BACKUP_FORMAT_NATIVE;
  bi->para.dev_kind = STORAGE_KIND_USB_MEM;
  bi->para.ch_mask = mask;
  std::snprintf(bi->para.file_name, sizeof bi->para.file_name, "f");
  std::snprintf(bi->para.dir_name, sizeof bi->para.dir_name, "d");
  bi->para.end_time[0] = end;
  bi->para.file_size = 1 << 20;
  bi->para.b_availsize = 1LL << 40;
  bi->end_time = end;
  bi->search_start_time = kBase;
  std::snprintf(bi->b_path, sizeof bi->b_path, "/mnt/hda1/out");
  std::snprintf(bi->src_path, sizeof bi->src_path, "/mnt/hda1/MPEG_STREAM");
  bi->state = BACKUP_STATE_RUNNING;

  const int r = bkup_test_copy(bi, 0);
  fuzz_check(r == BACKUP_OK || r == BACKUP_FAIL, "the copy ends with 8 or 9");
  fuzz_check(bi->src_fd.load() < 0, "the source is closed");
  fuzz_check(bi->dst_fd < 0, "the output is closed");

  const std::string out = read_all("/mnt/hda1/out/d/f0000.bu");
  fuzz_check(out.size() >= PKT_END_CODE_SIZE, "the output has its end code");
  fuzz_check(static_cast<int64_t>(out.size()) == bi->b_cur_aszie + PKT_END_CODE_SIZE, "every byte is counted");
  size_t pos = 0;
  int iframes = 0;
  while (pos + PKT_END_CODE_SIZE < out.size()) {
    fuzz_check(out.size() - pos >= static_cast<size_t>(PKT_HEADER_SIZE), "a whole header");
    const uint8_t* h = reinterpret_cast<const uint8_t*>(out.data() + pos);
    fuzz_check(pkt_is_av_start(h), "only audio and video packets");
    fuzz_check((mask >> pkt_channel(h)) & 1, "only chosen cameras");
    const uint32_t n = pkt_stored_length(h);
    fuzz_check(n >= static_cast<uint32_t>(PKT_HEADER_SIZE) && n - PKT_HEADER_SIZE <= BACKUP_PACKET_BUFFER,
               "a packet the buffer holds");
    fuzz_check(pos + n + PKT_END_CODE_SIZE <= out.size(), "a whole packet");
    fuzz_check(stream.find(out.substr(pos, n)) != std::string::npos, "copied as the source holds it");
    if (pkt_is_iframe(h)) ++iframes;
    pos += n;
  }
  uint8_t code[PKT_END_CODE_SIZE];
  put_end_code(code);
  fuzz_check(pos + PKT_END_CODE_SIZE == out.size() && std::memcmp(out.data() + pos, code, sizeof code) == 0,
             "the end code ends the file");
  dbcursor* index = dvr_db_rdopen("/mnt/hda1/out/d/f0000.db2");
  fuzz_check(index != nullptr, "the index is there");
  fuzz_check(db_count(index) == iframes, "one item per I-frame");
  dvr_db_close(index);
  plat_remove_all("/mnt/hda1/out");
  return 0;
}
