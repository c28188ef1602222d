// The AVI backups' index page and the files that go with it.
#include "bkup_index_page.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "bkup_avi_export.h"
#include "bkup_data.h"
#include "mid_fman_storage_api.h"
#include "mid_util_first_hdd.h"
#include "mid_util_trace.h"
#include "plat_fs.h"

namespace {

constexpr char kRoot[] = "/root";
constexpr char kTail[] = "</backup>\n";
// sizeof counts the terminating NUL, so one is taken off to get the 10 bytes the closing line
// really has in the file; this length is also the distance reopen_usb_page seeks back from the
// end.
constexpr long kTailLength = sizeof kTail - 1;  // 10
constexpr size_t kFirstHddEnvMax = 16;
constexpr mode_t kFolderMode = 0755;
const char* const kPlayerFiles[] = {"codecinst.exe", "vdecflt.ax"};

bool is_disc(const backup_info* bi) {
  return bi->para.dev_kind == STORAGE_KIND_CD || bi->para.dev_kind == STORAGE_KIND_DVD;
}

// The first disk's mount prefix: FIRST_HDD (at most 16 characters) when
// set, else what the disk preparation wrote to /root/first_hdd.
std::string first_disk_prefix() {
  const char* env = std::getenv("FIRST_HDD");
  // An empty FIRST_HDD counts as unset and falls through to the file.
  if (env && *env) return std::string(env, strnlen(env, kFirstHddEnvMax));
  char prefix[16] = {};
  get_first_hdd(prefix);
  return prefix;
}

void date_time(int32_t t, char* out, size_t size) {
  // The time goes through uint32_t, so a negative int32 time is read as a time after 2038, not
  // before 1970: -1 becomes 4294967295.
  const time_t tt = static_cast<uint32_t>(t);
  struct tm tmv {};
  gmtime_r(&tt, &tmv);
  // Each field is taken modulo 100, and the year modulo 10000, so the text keeps its fixed width
  // of 19 characters.
  auto two = [](int v) { return static_cast<unsigned>(v) % 100u; };
  std::snprintf(out, size, "%04u-%02u-%02u %02u:%02u:%02u", static_cast<unsigned>(tmv.tm_year + 1900) % 10000u,
                two(tmv.tm_mon + 1), two(tmv.tm_mday), two(tmv.tm_hour), two(tmv.tm_min), two(tmv.tm_sec));
}

// Opens the USB medium's page for more items: before its closing line when
// it ends with one, else after its end (an edited or damaged page loses
// nothing).
FILE* reopen_usb_page(const char* path) {
  FILE* f = plat_fopen(path, "r+");
  if (!f) return nullptr;
  char tail[kTailLength] = {};
  // The page has its closing line only when its last 10 bytes are exactly "</backup>\n". A file
  // shorter than 10 bytes fails the fseek and counts as having none.
  const bool has_tail = std::fseek(f, -kTailLength, SEEK_END) == 0 &&
                        std::fread(tail, 1, sizeof tail, f) == sizeof tail &&
                        std::memcmp(tail, kTail, sizeof tail) == 0;
  // This fseek also puts a positioning call between the read and the coming writes, which a stream
  // opened "r+" needs. With a tail, new items overwrite it and close_index_page writes it again;
  // without one, they are appended after the old end.
  if (std::fseek(f, has_tail ? -kTailLength : 0, SEEK_END) != 0) {
    std::fclose(f);
    return nullptr;
  }
  return f;
}

void copy_one(const std::string& from, const std::string& to) {
  if (plat_copy_file(from.c_str(), to.c_str()) != 0) TRACE("cp %s %s failed\n", from.c_str(), to.c_str());
}

}  // namespace

// This takes the first unit not larger than n; "B" takes any n below 1024, zero and negative n
// included. For example, 1572864 is at least 1048576, so it gives 1.5 and then "1.5 MB".
std::string index_size_text(int64_t n) {
  struct unit {
    int64_t size;
    const char* name;
  };
  static const unit kUnits[] = {{1073741824, "GB"}, {1048576, "MB"}, {1024, "KB"}, {1, "B"}};
  for (const unit& u : kUnits) {
    if (n < u.size && u.size != 1) continue;
    const float q = static_cast<float>(n) / static_cast<float>(u.size);
    char b[48];
    std::snprintf(b, sizeof b, "%.1f %s", static_cast<double>(q), u.name);
    return b;
  }
  return "0.0 B";
}

std::string xml_escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

int write_index_head(FILE* f) {
  return std::fputs(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<?xml-stylesheet type=\"text/xsl\" href=\"./xml/TORVALE.xsl\"?>\n"
             "<backup>\n",
             f) < 0
             ? -1
             : 0;
}

int write_index_tail(FILE* f) { return std::fputs(kTail, f) < 0 ? -1 : 0; }

void open_index_page(backup_info* bi) {
  bi->index_fp = nullptr;
  if (is_disc(bi)) {
    // A disc page is opened "w", so each disc backup starts a new page on the first disk.
    std::snprintf(bi->index_path, sizeof bi->index_path, "%s1/etc/INDEX.xml", first_disk_prefix().c_str());
    bi->index_fp = plat_fopen(bi->index_path, "w");
    if (bi->index_fp && write_index_head(bi->index_fp) != 0) TRACE("cannot write %s\n", bi->index_path);
  } else {
    std::snprintf(bi->index_path, sizeof bi->index_path, "%s/INDEX.xml", bi->b_path);
    // Only a USB page that already exists is reopened. This keeps the items of earlier backups,
    // and the head is written only to a new page.
    if (plat_exists(bi->index_path)) {
      bi->index_fp = reopen_usb_page(bi->index_path);
      TRACE("open (r+) XML file: %s \n", bi->index_path);
    } else {
      bi->index_fp = plat_fopen(bi->index_path, "w");
      TRACE("open (w) XML file: %s \n", bi->index_path);
      if (bi->index_fp && write_index_head(bi->index_fp) != 0) TRACE("cannot write %s\n", bi->index_path);
    }
  }
  if (!bi->index_fp) TRACE("cannot open the index page %s\n", bi->index_path);
}

int write_index_item(int channel, backup_info* bi, const avi_channel* ch) {
  if (!bi->index_fp) return -1;
  const bool media_clock = bkup_build()->avi_media_clock;
  const int32_t start = ch->start_time;
  // The media time is cut to whole seconds.
  const int32_t media = static_cast<int32_t>(avi_media_time(channel) / AVI_TICKS_PER_SECOND);
  const int32_t end = media_clock ? start + media : ch->last_video_time;
  // Example with the media clock: start 1000 and media 3725 give END 4725 and d 3725, shown as
  // 01:02:05. On the other clock, a last picture before the start gives d 0.
  int64_t d = media_clock ? media : static_cast<int64_t>(end) - start;
  if (d < 0) d = 0;
  char start_text[32], end_text[32];
  date_time(start, start_text, sizeof start_text);
  date_time(end, end_text, sizeof end_text);
  // The medium's path is cut off the front of the AVI path. For example, b_path "/mnt/x" and
  // "/mnt/x/f/a.avi" give FILE "/f/a.avi" and FILELINK "./f/a.avi". A path that does not start
  // with b_path is written whole.
  const size_t cut = std::strlen(bi->b_path);
  const std::string file =
      xml_escape(ch->avi_path.compare(0, cut, bi->b_path) == 0 ? ch->avi_path.substr(cut) : ch->avi_path);
  const int n = std::fprintf(bi->index_fp,
                             "<item>\n<CAM>%02d</CAM>\n<START>%s</START>\n<END>%s</END>\n"
                             "<DURATION>%02d:%02d:%02d</DURATION>\n<FILE>%s</FILE>\n<FILELINK>.%s</FILELINK>\n"
                             "<SIZE>%s</SIZE>\n</item>\n",
                             (channel + 1) % 100, start_text, end_text, static_cast<int>(d / 3600 % 24),
                             static_cast<int>(d / 60 % 60), static_cast<int>(d % 60), file.c_str(), file.c_str(),
                             index_size_text(ch->byte_count).c_str());
  return n < 0 ? -1 : 0;
}

void close_index_page(backup_info* bi) {
  if (bi->index_fp) {
    // The tail is written before the file is closed, and it puts back the closing line that a
    // reopened USB page had overwritten.
    if (write_index_tail(bi->index_fp) != 0) TRACE("cannot write %s\n", bi->index_path);
    if (std::fclose(bi->index_fp) != 0) TRACE("cannot write %s\n", bi->index_path);
    bi->index_fp = nullptr;
  }
  // The stylesheet and bitmaps are copied even when no page could be opened.
  copy_index_files(bi);
}

void copy_index_files(backup_info* bi) {
  const std::string medium = bi->b_path;
  const std::string xml = medium + "/xml";
  if (plat_mkdirs(xml.c_str(), kFolderMode) != 0) TRACE("mkdir %s failed\n", xml.c_str());
  const std::string root = kRoot;
  copy_one(root + "/xml/TORVALE.xsl", xml + "/TORVALE.xsl");
  copy_one(root + "/bmp/t_backup.bmp", xml + "/t_backup.bmp");
  copy_one(root + "/bmp/top_bar.bmp", xml + "/top_bar.bmp");
  // For a disc, the finished page is copied into the burnt folder, and its working copy on the
  // first disk is removed.
  if (is_disc(bi) && bi->index_path[0]) {
    copy_one(bi->index_path, medium + "/INDEX.xml");
    plat_unlink(bi->index_path);
  }
}

void copy_player_files(backup_info* bi) {
  for (const char* name : kPlayerFiles) {
    const std::string to = std::string(bi->b_path) + "/" + name;
    // A player file already on the medium is left as it is.
    if (!plat_exists(to.c_str())) copy_one(std::string(kRoot) + "/utils/" + name, to);
  }
}
