// Installing upgrade packages: the trailer of an image, the walk that
// refuses unsafe packages before tar sees them, install_new_image and its
// roll-back, the package and image roads with Debian's tar, and the version
// text of a USB package.  Packages are made by python3's tarfile/gzip and
// trailers by its zlib.crc32, never by the code under test.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bkup_swupgrade.h"
#include "bkup_swupgrade_testing.h"
#include "log_sys.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "mid_util_first_hdd.h"
#include "mid_util_variant_testing.h"
#include "plat_fs.h"
#include "plat_fs_testing.h"
#include "sim_upgrade_cmds.h"
#include "test_sandbox.h"
#include "test_tools.h"

namespace {

// Board path of the upload folder. plat_* calls take it as it stands, while raw system calls and
// file reads go through host() of the sandbox.
const std::string kUpload = "/mnt/hda1/upload";

// Codes of the system-log records seen by the push hook. SetUp clears it after installing the
// hook, so each test compares only the records its own calls produced.
std::vector<uint32_t> s_syslog_bkup_swupgrade_install;
// Keeps just the record's code and returns 0. Tests can check which records were pushed and in
// what order, but not their text.
int push_bkup_swupgrade_install(const syslog_record* r) {
  s_syslog_bkup_swupgrade_install.push_back(r->code);
  return 0;
}

// Packages and trailers of make_packages.py, made in one run of it.
class packages {
 public:
  // Holds a reference to the sandbox, so the object must not outlive it. Every board path is
  // turned into a host path before it reaches the script.
  explicit packages(const test_sandbox& sb) : sb_(sb) {}
  // Makes the package's parent folder on the host first, one level only with plain mkdir, so the
  // grandparent must already exist. It then queues "tar <host path>" and the member strings as
  // they stand; their notation is read by the script, not by this class.
  packages& tar(const std::string& board, const std::vector<std::string>& members) {
    ::mkdir(sb_.host(board.substr(0, board.rfind('/'))).c_str(), 0755);
    op({"tar", sb_.host(board)});
    args_.insert(args_.end(), members.begin(), members.end());
    return *this;
  }
  // Queues a trailer for an existing file, with every field passed as text. The defaults are the
  // values of the "good" row, so a call giving only a class makes a trailer that
  // CheckUpgradeHeader accepts and answers with that class.
  packages& trailer(const std::string& board, int cls, int hver = 1, int hsize = 60, int bad_hcrc = 0, int bad_fcrc = 0,
                    const char* first = "0xAAAFFFAF", const char* second = "0x55500050") {
    op({"trailer", sb_.host(board), std::to_string(cls), std::to_string(hver), std::to_string(hsize),
        std::to_string(bad_hcrc), std::to_string(bad_fcrc), first, second});
    return *this;
  }
  // Runs the script once for every queued operation, then empties the queue so the same object can
  // build a second batch. The result is test_run's status, which each caller asserts is 0 before
  // using the files.
  int make() {
    plat_argv argv = {"python3", std::string(DVR_SOURCE_DIR) + "/tests/dvrcore/backup/make_packages.py"};
    argv.insert(argv.end(), args_.begin(), args_.end());
    args_.clear();
    return test_run(argv);
  }

 private:
  // Puts "--" between operations, e.g. "tar A m1 m2 -- trailer A 1 1 60 0 0 ...", and keeps the
  // queued order. That order is why a trailer is queued after the tar of the same file.
  void op(const std::vector<std::string>& words) {
    if (!args_.empty()) args_.push_back("--");
    args_.insert(args_.end(), words.begin(), words.end());
  }
  const test_sandbox& sb_;
  std::vector<std::string> args_;
};

class UpgradeInstall : public ::testing::Test {
 protected:
  // Routes the upgrade code's shell commands to the sandbox runner, whose log later shows which
  // commands ran. no_hdd is reset because swupgrade_get_version answers -1 while it is set, and
  // the upload folder must exist before place() copies into it.
  void SetUp() override {
    sim_upgrade_install_commands(sb_.runner());
    ASSERT_EQ(first_hdd_init(), 0);
    ASSERT_EQ(open_syslog(), 0);
    log_sys_set_push_hook(push_bkup_swupgrade_install);
    s_syslog_bkup_swupgrade_install.clear();
    getstat_ptr()->no_hdd = 0;
    plat_mkdirs(kUpload.c_str(), 0755);
  }
  // Removes the hook before the log databases close. It also drops any file faults that a failed
  // assertion left in place, so neither reaches the next test.
  void TearDown() override {
    log_sys_set_push_hook(nullptr);
    close_log_dbs();
    plat_fs_clear_faults();
  }

  std::string host(const std::string& board) const { return sb_.host(board); }
  // Uses lstat rather than stat, so a symbolic link counts as present even when its target is
  // missing.
  bool exists(const std::string& board) const {
    struct stat st;
    return ::lstat(host(board).c_str(), &st) == 0;
  }
  std::string read(const std::string& board) const { return test_sandbox::read_file(host(board)); }
  // A package copied into the upload folder under `name`.
  void place(const std::string& from, const std::string& name) {
    // Board paths go to plat_copy_file directly. An ASSERT inside a void helper ends only the
    // helper, so the caller goes on after a failed copy.
    ASSERT_EQ(plat_copy_file(from.c_str(), (kUpload + "/" + name).c_str()), 0);
  }
  // Every entry below a board folder, as "name" lines (folders end in '/').
  std::vector<std::string> tree(const std::string& board) const {
    std::vector<std::string> out;
    // The "&&" stops find from listing the current folder when the board folder is missing, which
    // yields an empty list. sort makes before/after comparisons independent of directory order.
    std::string cmd = "cd '" + host(board) + "' 2>/dev/null && find . -mindepth 1 | sort";
    FILE* p = ::popen(cmd.c_str(), "r");
    char line[1024];
    while (p && std::fgets(line, sizeof line, p)) out.push_back(std::string(line, std::strcspn(line, "\n")));
    if (p) ::pclose(p);
    return out;
  }
  // Captures only stdout around fn, stores fn's result in *rc and returns the captured text;
  // stderr still reaches the terminal.
  template <typename F>
  std::string console(F fn, int* rc) {
    ::testing::internal::CaptureStdout();
    *rc = fn();
    return ::testing::internal::GetCapturedStdout();
  }

  test_sandbox sb_;
};

// ---- the trailer ------------------------------------------------------------------

TEST_F(UpgradeInstall, TrailersAreCheckedBeforeTheirCrcAndThenByIt) {
  // rc is CheckUpgradeHeader's expected result; crc_trace says whether the header-CRC mismatch
  // line must be printed.
  struct row {
    const char* what;
    int cls, hver, hsize, bad_hcrc;
    const char *first, *second;
    int rc;
    bool crc_trace;
  };
  // Only the bad-header-CRC row expects the CRC line, so magic words, header size and header
  // version are refused before the CRC is compared. Accepted trailers return their class (2 or 1),
  // and header version 0 passes just like 1.
  const row rows[] = {
      {"wrong first magic", 1, 1, 60, 0, "0xAAAFFFAE", "0x55500050", -1, false},
      {"wrong second magic", 1, 1, 60, 0, "0xAAAFFFAF", "0x55500051", -1, false},
      {"header size 61", 1, 1, 61, 0, "0xAAAFFFAF", "0x55500050", -1, false},
      {"header version 2", 1, 2, 60, 0, "0xAAAFFFAF", "0x55500050", -1, false},
      {"wrong header crc", 1, 1, 60, 0x100, "0xAAAFFFAF", "0x55500050", -1, true},
      {"class 2", 2, 1, 60, 0, "0xAAAFFFAF", "0x55500050", 2, false},
      {"header version 0", 1, 0, 60, 0, "0xAAAFFFAF", "0x55500050", 1, false},
      {"good", 1, 1, 60, 0, "0xAAAFFFAF", "0x55500050", 1, false},
  };
  packages made(sb_);
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    const row& r = rows[i];
    const std::string path = "/tmp/trailer" + std::to_string(i);
    // "some image bytes" is 16 bytes long, which is the file_size checked below for every accepted
    // trailer.
    test_sandbox::write_file(host(path), "some image bytes");
    made.trailer(path, r.cls, r.hver, r.hsize, r.bad_hcrc, 0, r.first, r.second);
  }
  // All eight trailers are written in a single run of the script.
  ASSERT_EQ(made.make(), 0);
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    const row& r = rows[i];
    SCOPED_TRACE(r.what);
    const std::string path = "/tmp/trailer" + std::to_string(i);
    plat_file fp(plat_fopen(path.c_str(), "rb"));
    ASSERT_TRUE(fp.ok());
    upgrade_trailer t{};
    int rc = 0;
    const std::string out = console([&] { return CheckUpgradeHeader(fp.get(), &t); }, &rc);
    EXPECT_EQ(rc, r.rc);
    EXPECT_EQ(out.find("Miss match CRC : Read CRc(0x") != std::string::npos, r.crc_trace) << out;
    // The decoded fields are checked only where the trailer was accepted; 16 is the length of the
    // bytes each test file holds.
    if (rc > 0) {
      EXPECT_EQ(t.file_size, 16u);
      EXPECT_EQ(t.file_version, 7u);
      EXPECT_STREQ(t.file_model, "ZRK7380");
    }
  }
  int rc = 0;
  // With a null file the function prints only this line and returns -1; the trailer pointer is
  // null here as well.
  EXPECT_EQ(console([] { return CheckUpgradeHeader(nullptr, nullptr); }, &rc), "[CheckUpgradeHeader] fp is NULL\n");
  EXPECT_EQ(rc, -1);

  // A trailer written by the encoder reads back; the eight lines in order.
  upgrade_trailer t{UPGRADE_MAGIC_FIRST, 3, 1, 100, 0xdeadbeef, "MODEL-X", 1, 0x1234, 60, UPGRADE_MAGIC_SECOND};
  uint8_t bytes[UPGRADE_TRAILER_SIZE];
  upgrade_trailer_encode(t, bytes);
  upgrade_trailer back{};
  upgrade_trailer_decode(bytes, &back);
  // Compares every byte of the struct after an encode/decode round trip through
  // UPGRADE_TRAILER_SIZE bytes.
  EXPECT_EQ(std::memcmp(&t, &back, sizeof t), 0);
  ::testing::internal::CaptureStdout();
  print_upgrade_header(&t);
  // The printed order differs from the field order: the header fields come first, then the class,
  // version, CRC, size and model of the file.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Header Version 0x1\nHeader Size 60 Byte\nHeader CRC 0x1234\nFile Class 0x1\nFile Version 3\n"
            "File CRC 0xdeadbeef\nFile Size 100 Byte\nFile Model MODEL-X\n");
}

// ---- the walk -------------------------------------------------------------------------

TEST_F(UpgradeInstall, UnsafePackagesAreRefusedAndTheUploadFolderEmptied) {
  struct row {
    const char* what;
    std::vector<std::string> members;
  };
  // Each row is one package that the walk must refuse before tar runs. The rows cover names that
  // leave the folder, links, a device, a pax header, and a parent-folder step hidden in the ustar
  // prefix of a name longer than 100 characters.
  const row rows[] = {
      {"absolute name", {"swupgrader=x", "/root/evil=x"}},
      {"parent folder", {"../x=x"}},
      {"parent deeper", {"uptools/../../root/evil=x"}},
      {"symbolic link", {"swupgrader->/root/inittab"}},
      {"hard link", {"a=x", "swupgrader=>a"}},
      {"device", {"swupgrader!"}},
      {"pax header", {"pax:swupgrader=x"}},
      {"parent folder in the ustar prefix", {"ustar:../" + std::string(120, 'a') + "/x=x"}},
  };
  // The stored class selects the package road in swupgrade_install; the image road is tested with
  // UPGRADE_CLASS_IMAGE further on.
  swupgrade_set_image_class(UPGRADE_CLASS_PACKAGE);
  // A snapshot of /root, so each refusal can be shown to write nothing outside the upload folder.
  const std::vector<std::string> root_before = tree("/root");
  packages made(sb_);
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) made.tar("/tmp/evil" + std::to_string(i), rows[i].members);
  const std::string pkg = "/tmp/p.tgz";
  // A good package whose 5000-byte member gives the damaged-stream cases below enough bytes to
  // flip, and an unpacked size larger than 4096.
  made.tar(pkg, {"swupgrader=" + std::string(5000, 'a'), "uptools/", "uptools/tool1=t"});
  ASSERT_EQ(made.make(), 0);
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    const row& r = rows[i];
    SCOPED_TRACE(r.what);
    // Every refused package is placed under the same name, so each row replaces the one before.
    const std::string name = "zrk-738x-pkg_V1.30_070502.tgz";
    place("/tmp/evil" + std::to_string(i), name);
    int rc = 0;
    const std::string out = console([&] { return swupgrade_install(name.c_str()); }, &rc);
    EXPECT_EQ(rc, -1);
    // The refusal is reported with the text of the tar command that would have run.
    EXPECT_NE(out.find("Uncompressed Failed(tar -zxvf /mnt/hda1/upload/" + name + " -C /mnt/hda1/upload)"),
              std::string::npos)
        << out;
    EXPECT_TRUE(tree(kUpload).empty()) << "the upload folder is emptied";
    EXPECT_EQ(tree("/root"), root_before) << "nothing outside the upload folder";
  }
  // A refused package writes no system-log entry.
  EXPECT_TRUE(s_syslog_bkup_swupgrade_install.empty());
  for (const std::string& c : sb_.runner().log()) EXPECT_NE(c.rfind("tar", 0), 0u) << "tar never ran: " << c;

  // Damaged streams: cut short, one flipped byte, bytes after the stream.
  const std::string good = read(pkg);
  // The same package passes both as a file and as bytes when given 1 MiB of room.
  EXPECT_EQ(upgrade_package_check(pkg.c_str(), -1, 1 << 20), 0);
  EXPECT_EQ(upgrade_package_check_bytes(reinterpret_cast<const uint8_t*>(good.data()), good.size(), 1 << 20), 0);
  // The cases are: cut by one byte, cut in half, one byte after the end, two streams back to back,
  // and an empty buffer. Each must give -1.
  std::vector<std::string> bad = {good.substr(0, good.size() - 1), good.substr(0, good.size() / 2), good + "x",
                                  good + good, ""};
  // Every seventh byte from byte 20 on has bit 0x20 flipped, one byte per case, and each such copy
  // must be refused.
  for (size_t i = 20; i < good.size(); i += 7) {  // past the header and its file name
    std::string flipped = good;
    flipped[i] = static_cast<char>(flipped[i] ^ 0x20);
    bad.push_back(flipped);
  }
  for (size_t i = 0; i < bad.size(); ++i) {
    int rc = 0;
    // The output is discarded; only rc matters here.
    console(
        [&] {
          return upgrade_package_check_bytes(reinterpret_cast<const uint8_t*>(bad[i].data()), bad[i].size(), 1 << 20);
        },
        &rc);
    EXPECT_EQ(rc, -1) << "case " << i;
  }
  // The unpacked size must fit the free space.
  ::testing::internal::CaptureStdout();
  // With 4096 bytes of room, the 5000-byte member alone does not fit, so the check gives -1 and
  // prints why.
  EXPECT_EQ(upgrade_package_check(pkg.c_str(), -1, 4096), -1);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("do not fit"), std::string::npos);
}

// ---- install_new_image --------------------------------------------------------------

TEST_F(UpgradeInstall, AFailedCopyPutsTheOldFilesBack) {
  // Two files match the pattern and "other" does not, so the roll-back can be shown to restore the
  // two and leave the third alone.
  plat_mkdirs("/root/dst", 0755);
  plat_mkdirs("/mnt/hda1/src", 0755);
  test_sandbox::write_file(host("/root/dst/zrk738x_a"), "old a");
  test_sandbox::write_file(host("/root/dst/zrk738x_b"), "old b");
  test_sandbox::write_file(host("/root/dst/other"), "other");
  test_sandbox::write_file(host("/mnt/hda1/src/zrk738x_a"), "new a");
  test_sandbox::write_file(host("/mnt/hda1/src/zrk738x_b"), "new b");

  // The second copy fails at its first write.
  plat_fs_fault f;
  f.op = plat_fs_op::write;
  f.prefix = "/root/dst/";
  f.nth = 2;
  plat_fs_add_fault(f);
  int rc = 0;
  std::string out = console([] { return install_new_image("/root/dst", "/mnt/hda1/src", "zrk738x"); }, &rc);
  // 1 is the failure result. Both matching files hold their old text again, the unmatched file is
  // untouched, and /mnt/hda1/bkimg is left empty.
  EXPECT_EQ(rc, 1);
  EXPECT_NE(out.find("Fail to refresh the file(s) within the pattern \"zrk738x\""), std::string::npos) << out;
  EXPECT_EQ(read("/root/dst/zrk738x_a"), "old a");
  EXPECT_EQ(read("/root/dst/zrk738x_b"), "old b");
  EXPECT_EQ(read("/root/dst/other"), "other");
  EXPECT_TRUE(tree("/mnt/hda1/bkimg").empty());
  // Faults are cleared so the second call copies both files.
  plat_fs_clear_faults();

  out = console([] { return install_new_image("/root/dst", "/mnt/hda1/src", "zrk738x"); }, &rc);
  // 0 on success, and /mnt/hda1/bkimg is again left empty.
  EXPECT_EQ(rc, 0);
  EXPECT_NE(out.find("Success to refresh the file(s) within the pattern \"zrk738x\""), std::string::npos) << out;
  EXPECT_EQ(read("/root/dst/zrk738x_a"), "new a");
  EXPECT_EQ(read("/root/dst/zrk738x_b"), "new b");
  EXPECT_TRUE(tree("/mnt/hda1/bkimg").empty());

  // A pattern that no source file matches gives 1 and exactly this single line.
  out = console([] { return install_new_image("/root/dst", "/mnt/hda1/src", "nothing"); }, &rc);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(out, "Fail to find new image nothing\n");
}

// ---- packages ---------------------------------------------------------------------------

// The earlier build stages the same package without a system-log entry.
TEST_F(UpgradeInstall, EarlierBuildStagesWithoutALogEntry) {
  const std::string name = "zrk-738x-pkg_V1.30_070502.tgz";
  ASSERT_EQ(packages(sb_).tar("/tmp/plain.tgz", {"swupgrader=upgrader", "zrk738x_app=application"}).make(), 0);
  place("/tmp/plain.tgz", name);
  dvr_build_set_for_test(dvr_build_kind::earlier);
  int rc = 0;
  const std::string out = console([] { return swupgrade_from_upload(); }, &rc);
  // The build kind is restored before any expectation, so a failed expectation cannot leave the
  // earlier build in force for later tests.
  dvr_build_set_for_test(dvr_build_linked());
  EXPECT_EQ(rc, 0) << out;
  // The package is staged just as by the linked build, but the log list stays empty.
  EXPECT_TRUE(exists("/root/PKG_UPGRADE_NOW"));
  EXPECT_TRUE(s_syslog_bkup_swupgrade_install.empty());
}

TEST_F(UpgradeInstall, APackageIsUnpackedAndStagedWithItsTools) {
  const std::string name = "zrk-738x-pkg_V1.30_070502.tgz";
  // With uptools: its entries are installed, swupgrader is not.
  ASSERT_EQ(packages(sb_)
                .tar("/tmp/tools.tgz", {"swupgrader=upgrader", "uptools/", "uptools/tool1=tool one",
                                        "uptools/.hidden=h", "zrk738x_app=application"})
                .tar("/tmp/plain.tgz", {"swupgrader=upgrader"})
                .make(),
            0);
  place("/tmp/tools.tgz", name);
  int rc = 0;
  std::string out = console([] { return swupgrade_from_upload(); }, &rc);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_TRUE(exists("/root/PKG_UPGRADE_NOW"));
  // With uptools present, tool1 is installed into /root, the hidden entry is skipped and
  // swupgrader is not installed.
  EXPECT_EQ(read("/root/tool1"), "tool one");
  EXPECT_FALSE(exists("/root/swupgrader"));
  EXPECT_FALSE(exists("/root/.hidden"));
  EXPECT_EQ(read(kUpload + "/zrk738x_app"), "application") << "the unpacked files stay for the start-up scripts";
  EXPECT_NE(out.find("Found New Upgrade Tools in the Package\n"), std::string::npos);
  EXPECT_EQ(s_syslog_bkup_swupgrade_install, std::vector<uint32_t>{SYSLOG_SYSTEM_UPGRADE});
  const std::vector<std::string> log = sb_.runner().log();
  // Only tar and chown reach the runner log, so installing the tools goes through no logged
  // command.
  EXPECT_EQ(log, (std::vector<std::string>{"tar -zxvf /mnt/hda1/upload/" + name + " -C /mnt/hda1/upload",
                                           "chown -R root.root /mnt/hda1/upload"}));

  // Without uptools: swupgrader.
  ASSERT_EQ(plat_remove_all("/root/PKG_UPGRADE_NOW"), 0);
  plat_remove_all(kUpload.c_str());
  plat_mkdirs(kUpload.c_str(), 0755);
  place("/tmp/plain.tgz", name);
  out = console([] { return swupgrade_from_upload(); }, &rc);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_EQ(read("/root/swupgrader"), "upgrader");
  EXPECT_TRUE(exists("/root/PKG_UPGRADE_NOW"));

  // Nothing in the folder.
  plat_remove_all(kUpload.c_str());
  // With the upload folder removed, the result is -2 with this message.
  out = console([] { return swupgrade_from_upload(); }, &rc);
  EXPECT_EQ(rc, -2);
  EXPECT_NE(out.find("Can't Find Image from the Upload Path\n"), std::string::npos);
}

TEST_F(UpgradeInstall, UsbPackagesAreCopiedAndTheirVersionRead) {
  plat_mkdirs("/mnt/usb", 0755);
  ASSERT_EQ(packages(sb_)
                .tar("/mnt/usb/zrk-738x-pkg_V1.23_070101.tgz", {"swupgrader=old"})
                .tar("/mnt/usb/zrk-738x-pkg(B1.02-)(K2.06-)_V1.30_070502.tgz", {"swupgrader=new"})
                .tar("/tmp/v131b.tgz", {"swupgrader=x"})
                .make(),
            0);
  // A leftover file that later shows swupgrade_from_usb empties the upload folder before copying.
  test_sandbox::write_file(host(kUpload + "/leftover"), "x");
  char text[UPGRADE_VERSION_SIZE] = {};
  int rc = 0;
  console([&] { return swupgrade_get_version("/mnt/usb", text); }, &rc);
  EXPECT_EQ(rc, 0);
  // Of the two packages, the one with B and K parts is taken, and its text drops the parentheses:
  // "(B1.02-)(K2.06-)_V1.30_070502" gives "B1.02-K2.06-V1.30_070502".
  EXPECT_STREQ(text, "B1.02-K2.06-V1.30_070502");

  std::string out = console([] { return swupgrade_from_usb("/mnt/usb"); }, &rc);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("COPY Successful(cp -a \"/mnt/usb/zrk-738x-pkg(B1.02-)(K2.06-)_V1.30_070502.tgz\" "
                     "/mnt/hda1/upload)"),
            std::string::npos)
      << out;
  EXPECT_EQ(read("/root/swupgrader"), "new");
  EXPECT_FALSE(exists(kUpload + "/leftover"));
  EXPECT_TRUE(exists(kUpload + "/zrk-738x-pkg(B1.02-)(K2.06-)_V1.30_070502.tgz"));

  // Without B and K parts those of the running version.
  std::snprintf(getconf_system_ptr()->version, CONF_VERSION_LEN, "B3.45-K2.61a-V2.18_0705022211");
  plat_remove_all("/mnt/usb");
  plat_mkdirs("/mnt/usb", 0755);
  ASSERT_EQ(plat_copy_file("/tmp/v131b.tgz", "/mnt/usb/zrk-738x-pkg_V1.31b_070601.tgz"), 0);
  console([&] { return swupgrade_get_version("/mnt/usb", text); }, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_STREQ(text, "B3.45-K2.61a-V1.31b_070601");
  // No part in the name.
  plat_remove_all("/mnt/usb");
  plat_mkdirs("/mnt/usb", 0755);
  ASSERT_EQ(plat_copy_file("/tmp/v131b.tgz", "/mnt/usb/zrk-738x-pkg.tgz"), 0);
  out = console([&] { return swupgrade_get_version("/mnt/usb", text); }, &rc);
  // A package name with no version part gives -2.
  EXPECT_EQ(rc, -2);
  EXPECT_NE(out.find("Can't Obtain Version\n"), std::string::npos);
  // Disk failure; no package.
  getstat_ptr()->no_hdd = 1;
  out = console([&] { return swupgrade_get_version("/mnt/usb", text); }, &rc);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(out, "for swupgrade you need available HDD!\n");
  getstat_ptr()->no_hdd = 0;
  plat_remove_all("/mnt/usb");
  // A missing folder gives -1 from swupgrade_get_version, but -2 from swupgrade_from_usb.
  out = console([&] { return swupgrade_get_version("/mnt/usb", text); }, &rc);
  EXPECT_EQ(rc, -1);
  out = console([] { return swupgrade_from_usb("/mnt/usb"); }, &rc);
  EXPECT_EQ(rc, -2);
  EXPECT_NE(out.find("Can't Find Image from USB Memory\n"), std::string::npos);
}

// ---- images -----------------------------------------------------------------------------

TEST_F(UpgradeInstall, AnImageIsInstalledUnlessTheInstalledVersionIsNewer) {
  const std::string name = "zrk-738x-pkg_V1.30_070502.tgz";
  const std::vector<std::string> members = {"swupgrader=upgrader", "zrk738x_kernel=kernel 1.30",
                                            "ZRK738X_V1.30_070502=v"};
  ASSERT_EQ(packages(sb_)
                .tar("/tmp/image.tgz", members)
                .trailer("/tmp/image.tgz", 1)
                .tar("/tmp/badcrc.tgz", members)
                .trailer("/tmp/badcrc.tgz", 1, 1, 60, 0, 1)
                .tar("/tmp/class2.tgz", {"swupgrader=x"})
                .trailer("/tmp/class2.tgz", 2)
                .make(),
            0);
  // Rebuilds the upload folder with one package, either the good one or the bad-CRC one, always
  // under the same name.
  auto make_image = [&](int bad_fcrc = 0) {
    plat_remove_all(kUpload.c_str());
    plat_mkdirs(kUpload.c_str(), 0755);
    place(bad_fcrc ? "/tmp/badcrc.tgz" : "/tmp/image.tgz", name);
  };
  swupgrade_set_image_class(UPGRADE_CLASS_IMAGE);
  // Installed newer: -5, the upload folder as it was.
  test_sandbox::write_file(host("/root/ZRK738X_V2.00_060101"), "v");
  test_sandbox::write_file(host("/root/zrk738x_kernel"), "kernel 2.00");
  make_image();
  int rc = 0;
  std::string out = console([&] { return swupgrade_install(name.c_str()); }, &rc);
  EXPECT_EQ(rc, -5) << out;
  EXPECT_NE(out.find("Flash(2.0.0)\nDisk(1.3.0)\n"), std::string::npos) << out;
  // The package is unpacked before the versions are compared. Even so, /root keeps its kernel, the
  // package stays in the folder and no UPGRADE_NOW flag is made.
  EXPECT_NE(out.find("Uncompressed Successful(chown -R root.root /mnt/hda1/upload)"), std::string::npos);
  EXPECT_EQ(read("/root/zrk738x_kernel"), "kernel 2.00");
  EXPECT_TRUE(exists(kUpload + "/" + name));
  EXPECT_FALSE(exists("/root/UPGRADE_NOW"));

  // Installed equal: installed, linked, flagged, the upload folder emptied.
  ASSERT_EQ(::rename(host("/root/ZRK738X_V2.00_060101").c_str(), host("/root/ZRK738X_V1.30_060101").c_str()), 0);
  make_image();
  out = console([&] { return swupgrade_install(name.c_str()); }, &rc);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("File Class 0x1\n"), std::string::npos);
  EXPECT_EQ(read("/root/zrk738x_kernel"), "kernel 1.30");
  EXPECT_EQ(read("/root/swupgrader"), "upgrader");
  EXPECT_TRUE(exists("/root/UPGRADE_NOW"));
  char link[256] = {};
  // The link at /root/zrk738x-img.tgz holds the bare package name as a relative target.
  ASSERT_GT(::readlink(host("/root/zrk738x-img.tgz").c_str(), link, sizeof link - 1), 0);
  EXPECT_EQ(std::string(link), name);
  EXPECT_TRUE(tree(kUpload).empty());
  EXPECT_EQ(s_syslog_bkup_swupgrade_install, std::vector<uint32_t>{SYSLOG_SYSTEM_UPGRADE});
  // The runner log must hold a "head -c ... | tar -zxvf - -C /mnt/hda1/upload" command.
  bool piped = false;
  for (const std::string& c : sb_.runner().log())
    if (c.find("head -c") == 0 && c.find("| tar -zxvf - -C /mnt/hda1/upload") != std::string::npos) piped = true;
  EXPECT_TRUE(piped) << "the bytes before the trailer go to tar";

  // A File CRC that does not match the bytes: -2, nothing unpacked.
  make_image(1);
  out = console([&] { return swupgrade_install(name.c_str()); }, &rc);
  // The result is -2 and no swupgrader is unpacked.
  EXPECT_EQ(rc, -2);
  EXPECT_NE(out.find("# invalid header info: /mnt/hda1/upload/" + name), std::string::npos) << out;
  EXPECT_FALSE(exists(kUpload + "/swupgrader"));
  // Class 2 in the trailer.
  plat_remove_all(kUpload.c_str());
  plat_mkdirs(kUpload.c_str(), 0755);
  place("/tmp/class2.tgz", name);
  out = console([&] { return swupgrade_install(name.c_str()); }, &rc);
  // CheckUpgradeHeader accepts class 2 and returns 2, but the image road refuses it with -2.
  EXPECT_EQ(rc, -2);
  EXPECT_NE(out.find("# invalid header info"), std::string::npos);
  // Unknown stored class.
  swupgrade_set_image_class(UPGRADE_CLASS_NONE);
  // The class-2 package is still in the folder. With UPGRADE_CLASS_NONE stored, the result is -2
  // and the output is exactly this one line.
  out = console([&] { return swupgrade_install(name.c_str()); }, &rc);
  EXPECT_EQ(rc, -2);
  EXPECT_EQ(out, "Unknown Image Class \"" + name + "\"\n");
}

}  // namespace
