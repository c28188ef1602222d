// dvrcore_bdb, the build whose record index is in Berkeley DB files, as a
// whole program on the simulated board: cameras 1-4 record for three minutes
// across an hour boundary into "<hour>.db" files (no ".db2" hour files) that
// Berkeley DB's own dump reads; after a power cut (SIGKILL) the next start
// inspects the recording and records on after it; "dvrctl search" then plays
// across the hour, the I-pictures' times rising.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "play_program_fixture.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

bool host_file_bdb(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Cameras 1-4 record at hours 10 and 11 of every day kind: the record
// schedule's cells ([camera][day kind][hour] bytes at offset 3784 of the
// settings record), written with python struct.
int write_schedule(const std::string& root) {
  test_write_settings(root, nullptr);
  const char* script =
      "import sys\n"
      "with open(sys.argv[1], 'r+b') as f:\n"
      "    for cam in range(4):\n"
      "        for day in range(8):\n"
      "            for hour in (10, 11):\n"
      "                f.seek(3784 + (cam * 8 + day) * 24 + hour)\n"
      "                f.write(b'\\x01')\n";
  return test_run({"python3", "-c", script, root + "/mnt/hda1/etc/sysconf.dat"}) == 0 ? 0 : -1;
}

// Names in the first disk's index folder.
std::vector<std::string> names_in(const std::string& host_folder) {
  std::vector<std::string> v;
  if (DIR* d = ::opendir(host_folder.c_str())) {
    while (dirent* e = ::readdir(d)) v.push_back(e->d_name);
    ::closedir(d);
  }
  return v;
}

// The newest item time of an hour file, read by Berkeley DB's dump.
unsigned long newest_item(const std::string& host_path) {
  unsigned long newest = 0;
  for (const std::string& l : test_lines(test_python("tests/dvrcore/bdb/bdb_dump.py", {"items", host_path}))) {
    const unsigned long t = std::strtoul(l.c_str(), nullptr, 10);
    if (t > newest) newest = t;
  }
  return newest;
}

class DvrcoreBdb : public play_program_test {
 protected:
  DvrcoreBdb() : play_program_test(true, "dvrcore_bdb") {}
  void SetUp() override {
    if (!host_file_bdb(test_sim_program("dvrcore", "dvrcore_bdb")))
      GTEST_SKIP() << "dvrcore_bdb is not built (no Berkeley DB)";
    ASSERT_EQ(write_schedule(sb_.root()), 0);
  }
};

}  // namespace

TEST_F(DvrcoreBdb, RecordsAcrossAnHourIntoBerkeleyDbFilesAndPlaysThemBack) {
  DVR_REQUIRE_HOST_TOOL("python3");
  DVR_REQUIRE_HOST_TOOL("db5.3_dump");
  if (test_emulated()) GTEST_SKIP() << "records and plays in real time: the host builds only";
  const time_t hour11 = test_local_time(2024, 3, 13, 11, 0, 0);
  ASSERT_TRUE(start(hour11 - 80));
  ASSERT_TRUE(encoders_on(0x000F));
  record_until(hour11 + 100);

  const std::string folder = sb_.host("/mnt/hda1");
  const std::string h10 = folder + "/" + std::to_string(hour11 - 3600) + ".db";
  const std::string h11 = folder + "/" + std::to_string(hour11) + ".db";
  std::string listing;
  for (const std::string& n : names_in(folder)) {
    listing += n + " ";
    EXPECT_EQ(n.find(".db2"), std::string::npos) << "a .db2 file: " << n;
  }
  ASSERT_TRUE(host_file_bdb(h10)) << listing;
  ASSERT_TRUE(host_file_bdb(h11)) << listing;
  EXPECT_GE(newest_item(h10), static_cast<unsigned long>(hour11 - 10));
  const unsigned long before_cut = newest_item(h11);
  EXPECT_GE(before_cut, static_cast<unsigned long>(hour11 + 60));

  // A power cut; the board's clock runs on.
  const time_t cut = static_cast<time_t>(board_now());
  rec_.stop(SIGKILL);
  const size_t mark = rec_.output().size();  // what the next run prints comes after
  ASSERT_TRUE(start(cut + 3));
  ASSERT_TRUE(test_eventually([&] { return rec_.output().find("recorder_ready()", mark) != std::string::npos; },
                              std::chrono::seconds(180), std::chrono::milliseconds(100)))
      << rec_.output().substr(mark);
  const std::string second = rec_.output().substr(mark);
  EXPECT_NE(second.find("chk_rec_files(/mnt/hda3/MPEG_STREAM,tv="), std::string::npos) << second;
  EXPECT_NE(second.find("inspect-code="), std::string::npos);
  EXPECT_EQ(second.find("Can't find last I offset"), std::string::npos);
  ASSERT_TRUE(encoders_on(0x000F));
  record_until(cut + 20);
  ASSERT_TRUE(close_recording());
  EXPECT_GT(newest_item(h11), static_cast<unsigned long>(cut + 3)) << "nothing recorded after the restart";
  EXPECT_EQ(rec_.output().find("DB PUT Error"), std::string::npos);

  // Playback from before the hour's end runs on into the next hour.
  ctl("decoded clear");
  const time_t from = hour11 - 20;
  EXPECT_EQ(ctl("search " + std::to_string(from) + " 0 1 2 3"), "posted 77\n");
  std::map<int, std::vector<unsigned>> iframes;
  auto crossed = [&] {
    for (int c = 0; c < 4; ++c)
      if (iframes[c].empty() || iframes[c].back() < static_cast<unsigned>(hour11 + 5)) return false;
    return true;
  };
  for (int i = 0; i < 240 && !crossed(); ++i) {
    sleep_ms(250);
    for (const decoded_piece& p : decoded_pieces(ctl("decoded clear")))
      if (p.first && p.kind == 'I') iframes[p.ch].push_back(p.tc);
  }
  ASSERT_TRUE(crossed()) << rec_.output();
  for (const auto& c : iframes) {
    SCOPED_TRACE(c.first);
    EXPECT_LE(c.first, 3) << "a channel outside the search";
    EXPECT_GE(c.second.front() + 1, static_cast<unsigned>(from));
    EXPECT_LT(c.second.front(), static_cast<unsigned>(hour11));
    for (size_t i = 1; i < c.second.size(); ++i) EXPECT_GE(c.second[i], c.second[i - 1]);
  }
  EXPECT_FALSE(rec_.ended()) << rec_.output();
  rec_.stop();
}
