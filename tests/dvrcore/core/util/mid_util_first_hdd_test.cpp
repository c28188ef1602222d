/*
 * Checks how the first-disk setup reads /root/first_hdd inside a sandbox. An accepted line keeps
 * its first eight characters as the disk prefix. Setup makes the etc, log and cdbackup folders
 * under that prefix plus "1", moves old log files into the log folder and then serves paths under
 * that partition. A file that is missing or not accepted makes setup return -1. get_first_hdd then
 * reports -1 with "/mnt/hda", and paths still fall back to /mnt/hda1.
 */
#include "mid_util_first_hdd.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "plat_fs.h"
#include "test_sandbox.h"

namespace {
// What /root/first_hdd holds -> the prefix and the folders made.
TEST(FirstHdd, FixtureTable) {
  struct row {
    const char* what;
    // Row fields: a label for failure messages, the file text (null means no file), the expected
    // return of first_hdd_init, and the expected prefix (null when the file is refused).
    const char* file;  // null: no file
    int rc;
    const char* prefix;  // what get_first_hdd gives
  };
  // The accepted rows show how a line is cut: the line end is dropped, and "/mnt/hdab" keeps eight
  // characters to give "/mnt/hda". The refused rows cover empty, too short, relative and non-disk
  // text; "/mnt/sda" is eight characters long and is still refused.
  const row rows[] = {
      {"present", "/mnt/hda\n", 0, "/mnt/hda"},
      {"second disk", "/mnt/hdc\n", 0, "/mnt/hdc"},
      {"no newline", "/mnt/hdb", 0, "/mnt/hdb"},
      {"carriage return", "/mnt/hda\r\n", 0, "/mnt/hda"},
      {"longer line cut", "/mnt/hdab\n", 0, "/mnt/hda"},
      {"absent", nullptr, -1, nullptr},
      {"empty", "", -1, nullptr},
      {"only newline", "\n", -1, nullptr},
      {"short text", "abc\n", -1, nullptr},
      {"eight, not a disk", "/mnt/sda\n", -1, nullptr},
      {"no_hdd", "no_hdd\n", -1, nullptr},
      {"relative", "mnt/hda\n", -1, nullptr},
  };
  for (const row& r : rows) {
    test_sandbox sb(false);
    if (r.file) test_sandbox::write_file(sb.host("/root/first_hdd"), r.file);
    // For accepted rows the partition folder, such as /mnt/hda1, is made before setup runs.
    if (r.prefix) {
      const std::string part1 = std::string(r.prefix) + "1";
      ASSERT_EQ(plat_mkdirs(part1.c_str(), 0755), 0);
    }
    EXPECT_EQ(first_hdd_init(), r.rc) << r.what;
    // Nine bytes hold an eight-character prefix and its terminator. get_first_hdd returns 1 on
    // success and -1 after a failed setup, and in both cases it leaves a prefix in out.
    char out[9] = "";
    EXPECT_EQ(get_first_hdd(out), r.rc == 0 ? 1 : -1) << r.what;
    EXPECT_STREQ(out, r.prefix ? r.prefix : "/mnt/hda") << r.what;
    struct stat st;
    for (const char* folder : {"etc", "log", "cdbackup"}) {
      if (r.prefix) {
        const std::string dir = sb.host(std::string(r.prefix) + "1/" + folder);
        ASSERT_EQ(::stat(dir.c_str(), &st), 0) << r.what << " " << dir;
        EXPECT_EQ(st.st_mode & 0777, 0755u);
      }
    }
    // For refused text, nothing is made under the sandbox's /mnt/hda1. Nothing is made relative to
    // the working folder either, so text like "abc" or "mnt/hda" is never used as a folder name.
    if (!r.prefix) {
      // Nothing was created, neither in the sandbox nor in the working folder.
      EXPECT_NE(::stat(sb.host("/mnt/hda1").c_str(), &st), 0) << r.what;
      EXPECT_NE(::stat("abc1", &st), 0);
      EXPECT_NE(::stat("mnt/hda1", &st), 0);
    }
  }
}

TEST(FirstHdd, OldLogsMoveIntoTheLogFolder) {
  test_sandbox sb(true);
  ASSERT_EQ(plat_mkdirs("/mnt/hda1/bin", 0755), 0);
  ASSERT_EQ(plat_mkdirs("/mnt/hda1/etc", 0755), 0);
  test_sandbox::write_file(sb.host("/mnt/hda1/bin/console.log"), "console");
  test_sandbox::write_file(sb.host("/mnt/hda1/bin/bk_network.log"), "net");
  test_sandbox::write_file(sb.host("/mnt/hda1/etc/key.log"), "keys");
  test_sandbox::write_file(sb.host("/mnt/hda1/etc/sysconf.dat"), "stays");
  // Logs come from both bin and etc; files in etc that are not logs, such as sysconf.dat, stay
  // where they are.
  ASSERT_EQ(first_hdd_init(), 0);
  EXPECT_EQ(test_sandbox::read_file(sb.host("/mnt/hda1/log/console.log")), "console");
  EXPECT_EQ(test_sandbox::read_file(sb.host("/mnt/hda1/log/bk_network.log")), "net");
  EXPECT_EQ(test_sandbox::read_file(sb.host("/mnt/hda1/log/key.log")), "keys");
  struct stat st;
  EXPECT_NE(::stat(sb.host("/mnt/hda1/bin/console.log").c_str(), &st), 0);
  EXPECT_NE(::stat(sb.host("/mnt/hda1/etc/key.log").c_str(), &st), 0);
  EXPECT_EQ(::stat(sb.host("/mnt/hda1/etc/sysconf.dat").c_str(), &st), 0);
  EXPECT_TRUE(sb.runner().log().empty());  // library calls, no commands
}

TEST(FirstHdd, PathUnderPartitionOne) {
  {
    test_sandbox sb(true);
    ASSERT_EQ(first_hdd_init(), 0);
    EXPECT_STREQ(first_hdd_path("etc/dvr_conf.txt"), "/mnt/hda1/etc/dvr_conf.txt");
    // A 600-character name gives a 511-character result, which still begins with the partition
    // prefix; a full result fits a 512-byte buffer with its terminator.
    const std::string long_name(600, 'x');
    const std::string cut = first_hdd_path(long_name.c_str());
    EXPECT_EQ(cut.size(), 511u);
    EXPECT_EQ(cut.substr(0, 10), "/mnt/hda1/");
  }
  {
    // A sandbox made with false gives no first-disk file, so setup fails, but paths still start
    // with /mnt/hda1.
    test_sandbox sb(false);
    ASSERT_EQ(first_hdd_init(), -1);
    EXPECT_STREQ(first_hdd_path("upload"), "/mnt/hda1/upload");
  }
}
}  // namespace
