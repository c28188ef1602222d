// The recorder as a whole program makes AVI backups as the backup screen
// asks for them (the simulated board's "backup avi" stand-in): cameras 1-3
// record (camera 2 with its audio), two minutes go to a USB stick and then
// to a DVD.  The stick's files are judged by outside readers: ffprobe and
// ffmpeg (streams, packet counts, frame rates, the decoded pictures against
// the recording's own), ffmpeg's SAMI reader, xmllint and xsltproc for the
// index page, avi_check.py for the layout, and the installer on the stick
// run under Wine.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main_sysconf.h"
#include "sim_disks.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"
#include "test_wine.h"

namespace fs = std::filesystem;

namespace {

const std::string kAviChecker = "tests/dvrcore/backup/avi_check.py";
const std::string kStreamChecker = "tests/dvrcore/rec_stream_check.py";
constexpr int kAudioCamera = 1;  // camera 2

struct message {
  uint32_t id, p1, p2;
  int32_t p3;
};

class board {
 public:
  explicit board(const char* disks) : sb(false) {
    std::vector<sim_disk_spec> d;
    EXPECT_EQ(sim_disks_parse(disks, &d), 0);
    EXPECT_EQ(sim_disks_create(sb.root(), d), 0);
  }
  bool start() { return run.start(sb.root()) && run.wait_for_output("Safe Shutdown", 180); }
  std::string ctl(const std::string& line) { return test_dvrctl(sb.root() + "/sim/control.sock", line, nullptr); }
  std::vector<message> messages() {
    std::vector<message> out;
    for (const std::string& l : test_lines(ctl("backup-messages"))) {
      unsigned long long n;
      double t;
      unsigned id, p1, p2;
      int p3;
      if (std::sscanf(l.c_str(), "%llu %lf %u %u %u %d", &n, &t, &id, &p1, &p2, &p3) == 6)
        out.push_back({id, p1, p2, p3});
    }
    return out;
  }
  bool wait_result(message* result, int seconds = 600) {
    return test_eventually(
        [&] {
          for (const message& m : messages())
            if (m.id == 128) {
              *result = m;
              return true;
            }
          return false;
        },
        std::chrono::seconds(seconds), std::chrono::milliseconds(250));
  }
  test_local_zone utc{"UTC0"};
  test_sandbox sb;
  test_program run{"dvrcore", "dvrcore"};
};

// Cameras 1-3 record around the clock, camera 2 with its audio; the others
// never.
void record_settings(sysconf_record* c) {
  std::memset(c->m_schedule.sched, 0, sizeof c->m_schedule.sched);
  for (int ch = 0; ch < 3; ++ch) std::memset(c->m_schedule.sched[ch], 1, sizeof c->m_schedule.sched[ch]);
  c->m_camera.m_camera_config.cams[kAudioCamera].audio = 1;
}

// "[STREAM]" blocks of ffprobe's default output as key -> value maps.
std::vector<std::map<std::string, std::string>> probe_streams(const std::string& path) {
  std::string out;
  test_run({"ffprobe", "-v", "error", "-count_packets", "-show_streams", path}, &out);
  std::vector<std::map<std::string, std::string>> streams;
  for (const std::string& l : test_lines(out)) {
    if (l == "[STREAM]") streams.emplace_back();
    const size_t eq = l.find('=');
    if (!streams.empty() && eq != std::string::npos) streams.back()[l.substr(0, eq)] = l.substr(eq + 1);
  }
  return streams;
}

// The hashes of ffmpeg's framemd5 of a file (one a picture).
std::vector<std::string> frame_hashes(const std::vector<std::string>& input) {
  std::vector<std::string> args = {"ffmpeg", "-v", "error"};
  args.insert(args.end(), input.begin(), input.end());
  for (const char* a : {"-map", "0:v", "-vsync", "passthrough", "-f", "framemd5", "-"}) args.push_back(a);
  std::string out;
  test_run(args, &out);
  std::vector<std::string> hashes;
  for (const std::string& l : test_lines(out))
    if (!l.empty() && l[0] != '#') hashes.push_back(l.substr(l.rfind(',') + 1));
  return hashes;
}

bool contains_run(const std::vector<std::string>& whole, const std::vector<std::string>& part) {
  return !part.empty() && std::search(whole.begin(), whole.end(), part.begin(), part.end()) != whole.end();
}

// "ok streams 2 ... video V empty E ..." of the layout checker as numbers.
std::map<std::string, long> walk(const std::string& avi) {
  const std::string out = test_python(kAviChecker, {"walk", avi});
  std::map<std::string, long> v;
  if (out.rfind("ok ", 0) != 0) {
    ADD_FAILURE() << avi << ": " << out;
    return v;
  }
  char key[32];
  long value;
  const char* p = out.c_str() + 3;
  int used = 0;
  while (std::sscanf(p, "%31s %ld%n", key, &value, &used) == 2) {
    v[key] = value;
    p += used;
  }
  return v;
}

std::string text_of(const std::string& path) { return test_sandbox::read_file(path); }

}  // namespace

TEST(DvrcoreAviBackup, TwoMinutesToAStickAndADvd) {
  for (const char* tool : {"python3", "ffprobe", "ffmpeg", "xmllint", "xsltproc", "xorriso"})
    DVR_REQUIRE_HOST_TOOL(tool);
  if (test_emulated()) GTEST_SKIP() << "records minutes of video: the host builds only";
  board b("hda:4G,hdc:dvd,sdb:1G:fat32");
  test_write_settings(b.sb.root(), record_settings);
  const uint32_t hour = 1'700'002'800;  // 2023-11-14 23:00 UTC
  b.run.set_start_time(hour - 60);
  ASSERT_TRUE(b.start()) << b.run.output();
  const std::string stream = b.sb.host("/mnt/hda3/MPEG_STREAM");
  // Two minutes from a start well inside the recording.
  std::string times;
  ASSERT_TRUE(test_eventually(
      [&] {
        times = test_python("tests/dvrcore/backup/bu_check.py", {"times", stream});
        int n = 0;
        for (const std::string& l : test_lines(times)) {
          int ch;
          unsigned first, last;
          if (std::sscanf(l.c_str(), "%d %u %u", &ch, &first, &last) == 3 && last > hour + 150) ++n;
        }
        return n == 3;
      },
      std::chrono::seconds(900), std::chrono::milliseconds(1000)))
      << times << b.run.output();
  const uint32_t from = hour + 10, to = hour + 130;
  ASSERT_EQ(b.ctl("backup avi /dev/sdb 0x7 " + std::to_string(from) + " " + std::to_string(to)), "posted 99\n");
  message result{};
  ASSERT_TRUE(b.wait_result(&result)) << b.run.output();
  ASSERT_EQ(result.p1, 8u) << b.run.output();

  const std::string stick = b.sb.host("/sim/storage/sdb1.files");
  // The default file name: the start's hour and minute.
  const std::string name = "2300";
  std::map<int, std::vector<std::string>> rec_hashes;
  for (int ch = 0; ch < 3; ++ch) {
    SCOPED_TRACE("camera " + std::to_string(ch + 1));
    const std::string f = "2311140" + std::to_string(ch + 1);  // yymmdd and the camera in two digits
    const std::string avi = stick + "/" + f + "/" + name + "0000.avi";
    const std::string smi = stick + "/" + f + "/" + name + "0000.smi";
    ASSERT_TRUE(fs::exists(avi)) << avi;
    ASSERT_TRUE(fs::exists(smi)) << smi;
    EXPECT_FALSE(fs::exists(stick + "/" + f + "/" + name + "0000.tmp"));
    std::map<std::string, long> w = walk(avi);
    const long chunks = w["video"];
    const long pictures = chunks - w["empty"];
    EXPECT_GT(pictures, 100);
    EXPECT_EQ(w["streams"], ch == kAudioCamera ? 3 : 2);
    EXPECT_EQ(w["caption"], chunks);
    EXPECT_EQ(w["vrate"], chunks);
    EXPECT_GE(w["vscale"], 110);
    if (ch == kAudioCamera) {
      EXPECT_GT(w["audio"], 100);
    }

    const auto streams = probe_streams(avi);
    ASSERT_GE(streams.size(), 2u);
    std::map<std::string, std::string> v = streams[0], a, c = streams.back();
    EXPECT_EQ(v["codec_name"], "mpeg4");
    EXPECT_EQ(v["codec_tag_string"], "DX50");
    EXPECT_EQ(v["width"], "352");
    EXPECT_EQ(v["height"], "240");
    EXPECT_EQ(v["nb_read_packets"], std::to_string(pictures)) << "empty slots are no packets";
    long num = 0, den = 0;
    ASSERT_EQ(std::sscanf(v["avg_frame_rate"].c_str(), "%ld/%ld", &num, &den), 2) << v["avg_frame_rate"];
    EXPECT_EQ(num * w["vscale"], den * chunks) << "chunks per second of the file's duration";
    EXPECT_EQ(c["nb_read_packets"], std::to_string(chunks)) << "a caption per video chunk";
    if (ch == kAudioCamera) {
      ASSERT_EQ(streams.size(), 3u);
      a = streams[1];
      EXPECT_EQ(a["codec_name"], "adpcm_ima_wav");
      EXPECT_EQ(a["sample_rate"], "8000");
      EXPECT_EQ(a["channels"], "1");
    } else {
      EXPECT_EQ(streams.size(), 2u);
    }
    std::string out;
    EXPECT_EQ(test_run({"ffmpeg", "-v", "error", "-xerror", "-i", avi, "-f", "rawvideo", "-y", "/dev/null"}, &out), 0)
        << out;

    // The pictures are the recording's own: the AVI's decoded pictures are a
    // run of the camera's decoded recording.
    const std::string es = b.sb.root() + "/cam" + std::to_string(ch) + ".m4v";
    const std::string got = test_python(kStreamChecker, {"extract", std::to_string(ch), es, stream});
    ASSERT_EQ(got.rfind("pictures ", 0), 0u) << got;
    rec_hashes[ch] = frame_hashes({"-f", "m4v", "-i", es});
    const std::vector<std::string> avi_hashes = frame_hashes({"-i", avi});
    EXPECT_EQ(static_cast<long>(avi_hashes.size()), pictures);
    EXPECT_TRUE(contains_run(rec_hashes[ch], avi_hashes)) << avi_hashes.size() << " of " << rec_hashes[ch].size();

    // ffmpeg's SAMI reader: rising starts, the camera's captions.
    test_run({"ffprobe", "-v", "error", "-show_entries", "packet=pts", "-of", "csv=p=0", smi}, &out);
    std::vector<long> starts;
    for (const std::string& l : test_lines(out)) starts.push_back(std::atol(l.c_str()));
    EXPECT_EQ(static_cast<long>(starts.size()), pictures);
    EXPECT_TRUE(std::is_sorted(starts.begin(), starts.end()));
    EXPECT_EQ(starts.front(), 0);
    test_run({"ffmpeg", "-v", "error", "-i", smi, "-f", "srt", "-"}, &out);
    EXPECT_NE(out.find("CAM 0" + std::to_string(ch + 1) + " 2023-11-14 23:00:"), std::string::npos)
        << out.substr(0, 300);
  }

  // The index page: valid, its items the three files, rendered by its
  // stylesheet; the stylesheet, bitmaps and PC player files are /root's.
  const std::string page = stick + "/INDEX.xml";
  std::string out;
  EXPECT_EQ(test_run({"xmllint", "--noout", page}, &out), 0) << out;
  const std::string text = text_of(page);
  for (int ch = 0; ch < 3; ++ch) {
    const std::string path = "/2311140" + std::to_string(ch + 1) + "/" + name + "0000.avi";
    EXPECT_NE(text.find("<CAM>0" + std::to_string(ch + 1) + "</CAM>"), std::string::npos) << text;
    EXPECT_NE(text.find("<FILE>" + path + "</FILE>\n<FILELINK>." + path + "</FILELINK>"), std::string::npos) << text;
  }
  EXPECT_EQ(test_run({"xsltproc", stick + "/xml/TORVALE.xsl", page}, &out), 0) << out;
  EXPECT_NE(out.find("<a href=\"./2311140" + std::to_string(kAudioCamera + 1) + "/" + name + "0000.avi\">"),
            std::string::npos)
      << out;
  for (const char* f : {"xml/TORVALE.xsl", "bmp/t_backup.bmp", "bmp/top_bar.bmp"}) {
    std::string on_stick = std::string("xml/") + fs::path(f).filename().string();
    EXPECT_EQ(text_of(stick + "/" + on_stick), text_of(b.sb.host(std::string("/root/") + f))) << f;
  }
  for (const char* f : {"codecinst.exe", "vdecflt.ax"}) {
    EXPECT_EQ(text_of(stick + "/" + f), text_of(b.sb.host(std::string("/root/utils/") + f))) << f;
  }

  // The installer on the stick, run under Wine from the stick's folder,
  // installs the stand-in filter beside it.  Where this machine runs no
  // 32-bit programs, the stick's pair is the 32-bit build and the 64-bit
  // build of the same sources runs from a folder beside it.
  test_wine wine;
  std::string why;
  if (test_wine_choose(&wine, &why)) {
    EXPECT_EQ(text_of(stick + "/codecinst.exe"), text_of(std::string(DVR_BINARY_DIR) + "/win/i686/codecinst.exe"));
    test_wine_prefix prefix(wine);
    std::string folder = stick;
    if (wine.arch != "i686") {
      folder = b.sb.root() + "/stick64";
      fs::create_directories(folder);
      fs::copy_file(wine.build + "/codecinst.exe", folder + "/codecinst.exe", fs::copy_options::overwrite_existing);
      fs::copy_file(wine.build + "/vdecflt.ax", folder + "/vdecflt.ax", fs::copy_options::overwrite_existing);
    }
    const std::string sys = prefix.system_folder();
    fs::remove(sys + "/vdecflt.ax");
    fs::remove(sys + "/vdecflt.registered");
    EXPECT_EQ(prefix.run(folder + "/codecinst.exe", b.sb.root()), 1) << prefix.log();
    EXPECT_EQ(text_of(sys + "/vdecflt.ax"), text_of(folder + "/vdecflt.ax"));
    EXPECT_EQ(text_of(sys + "/vdecflt.registered"), "DllRegisterServer ran\r\n");
  } else {
    std::printf("no Wine run: %s\n", why.c_str());
  }

  // The same span on the DVD: the page in the disc's root, the first
  // disk's working copy gone.
  ASSERT_EQ(b.ctl("backup-messages clear").find("error"), std::string::npos);
  ASSERT_EQ(b.ctl("backup avi /dev/sr0 0x7 " + std::to_string(from) + " " + std::to_string(to) + " name DV"),
            "posted 99\n");
  ASSERT_TRUE(b.wait_result(&result)) << b.run.output();
  ASSERT_EQ(result.p1, 8u) << b.run.output();
  EXPECT_FALSE(fs::exists(b.sb.host("/mnt/hda1/etc/INDEX.xml")));
  const std::string disc = b.sb.root() + "/disc";
  ASSERT_EQ(
      test_run({"xorriso", "-osirrox", "on", "-indev", b.sb.host("/sim/storage/sr0.iso"), "-extract", "/", disc}, &out),
      0)
      << out;
  // The disc holds the page and what it links to under the names it uses.
  std::string listing;
  test_run({"find", disc, "-type", "f"}, &listing);
  const std::string disc_page = disc + "/INDEX.xml";
  ASSERT_TRUE(fs::exists(disc_page)) << listing;
  EXPECT_EQ(test_run({"xmllint", "--noout", disc_page}, &out), 0) << out;
  const std::string dvd_text = text_of(disc_page);
  EXPECT_NE(dvd_text.find("DV0000.avi</FILE>"), std::string::npos) << dvd_text;
  for (const std::string& link :
       {std::string("./xml/TORVALE.xsl"), std::string("./xml/top_bar.bmp"), std::string("./xml/t_backup.bmp")})
    EXPECT_TRUE(fs::exists(disc + "/" + link)) << link << "\n" << listing;
  for (size_t k = dvd_text.find("<FILELINK>"); k != std::string::npos; k = dvd_text.find("<FILELINK>", k + 1)) {
    const std::string link = dvd_text.substr(k + 10, dvd_text.find("</FILELINK>", k) - k - 10);
    EXPECT_TRUE(fs::exists(disc + "/" + link)) << link << "\n" << listing;
  }
  EXPECT_FALSE(b.run.ended()) << b.run.output();
  b.run.stop();
}
