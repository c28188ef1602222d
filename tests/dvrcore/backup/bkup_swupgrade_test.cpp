// Upgrade packages: version texts read from package names, and the newest
// package of a folder.
#include <dirent.h>

#include <cstring>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bkup_swupgrade.h"
#include "plat_fs.h"
#include "test_sandbox.h"

TEST(UpgradeVersion, TextsAndTheirParts) {
  struct row {
    const char* text;
    char key;
    int rc, major, minor, patch;
    char letter;
    const char* suffix;
  };
  const row rows[] = {
      {"V2.10b_070502", 'V', 0, 2, 1, 0, 'b', "070502"},
      {"zrk-738x-pkg_V1.30_070502.tgz", 'V', 0, 1, 3, 0, 0, "070502"},
      {"zrk-738x-pkg_v1.2.3-20240313123456.tgz", 'V', 0, 1, 2, 3, 0, "202403131234"},
      {"V.5_1", 'V', 0, 0, 5, 0, 0, "1"},             // no major: 0
      {"V1.23", 'V', 0, 1, 2, 3, 0, "000000000000"},  // no separator: twelve '0'
      {"V1.2c", 'V', 0, 1, 2, 0, 'c', "000000000000"},
      {"x(B3.45-x(K2.6.1a-", 'K', 0, 2, 6, 1, 'a', ""},
      {"x(b3.45-", 'B', 0, 3, 4, 5, 0, ""},
      {"V210_070502", 'V', 1, 0, 0, 0, 0, ""},  // no '.' after the first digit
      {"V2._070502", 'V', 1, 0, 0, 0, 0, ""},   // no minor
      {"no version here", 'K', 1, 0, 0, 0, 0, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    int ma = -1, mi = -1, pa = -1;
    char le = 'Z';
    char su[UPGRADE_SUFFIX_MAX + 1];
    std::memset(su, 'Z', sizeof su);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(parse_version(r.text, r.key, &ma, &mi, &pa, &le, su), r.rc);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, r.rc ? "Unknown Version Format\n" : "");
    EXPECT_EQ(ma, r.major);
    EXPECT_EQ(mi, r.minor);
    EXPECT_EQ(pa, r.patch);
    EXPECT_EQ(le, r.letter);
    EXPECT_STREQ(su, r.suffix);
  }
  int ma = 0, mi = 0, pa = 0;
  EXPECT_EQ(parse_version("V3.21", 'v', &ma, &mi, &pa, nullptr, nullptr), 0) << "the letter and suffix are optional";
  EXPECT_EQ(ma * 100 + mi * 10 + pa, 321);
}

namespace {
// Makes empty files in a folder of the sandbox.
void make_files(const std::string& folder, const std::vector<std::string>& names) {
  plat_mkdirs(folder.c_str(), 0755);
  for (const std::string& n : names) ASSERT_EQ(plat_touch((folder + "/" + n).c_str()), 0) << n;
}

// The names of a folder in the order the directory lists them.
std::vector<std::string> listed(const test_sandbox& sb, const std::string& folder) {
  std::vector<std::string> v;
  DIR* d = ::opendir(sb.host(folder).c_str());
  while (struct dirent* e = d ? ::readdir(d) : nullptr) v.push_back(e->d_name);
  if (d) ::closedir(d);
  return v;
}

std::string scan(const std::string& folder, int* cls) {
  char name[256] = "unchanged";
  ::testing::internal::CaptureStdout();
  *cls = scan_upgrade_packages(folder.c_str(), name);
  ::testing::internal::GetCapturedStdout();
  return name;
}
}  // namespace

TEST(UpgradePackages, TheNewestPackageOfAFolder) {
  test_sandbox sb(false);
  int cls = -1;
  make_files("/up1",
             {"zrk-738x-pkg_V1.23_070101.tgz", "zrk-738x-pkg_V1.30_070502.tgz", "zrk-738x-pkg_V1.29_080101.tgz"});
  EXPECT_EQ(scan("/up1", &cls), "zrk-738x-pkg_V1.30_070502.tgz");
  EXPECT_EQ(cls, UPGRADE_CLASS_PACKAGE);

  // Other names, however new their version, and names an outside program
  // must not see are never taken.
  make_files("/up2", {"zrk-738x-img_V9.99_070502.tgz", "ZRK-738X-PKG_V9.99.tgz", "zrk-738x-pkg_V9.99_1;reboot.tgz",
                      "zrk-738x-pkg_V9.98 x.tgz", "zrk-738x-pkg_V9.97$(id).tgz", "zrk-738x-pkg_V1.00_070502.tgz"});
  EXPECT_EQ(scan("/up2", &cls), "zrk-738x-pkg_V1.00_070502.tgz");
  make_files("/up3", {"zrk-738x-img_V9.99_070502.tgz", "readme.txt"});
  EXPECT_EQ(scan("/up3", &cls), "unchanged");
  EXPECT_EQ(cls, UPGRADE_CLASS_NONE);
  EXPECT_EQ(scan_upgrade_packages("/missing", nullptr), UPGRADE_CLASS_NONE);

  // Equal versions: the first one the folder lists.
  make_files("/up4", {"zrk-738x-pkg_V2.00_a.tgz", "zrk-738x-pkg_V2.0.0_b.tgz", "zrk-738x-pkg_V2.0_c.tgz"});
  std::string first;
  for (const std::string& n : listed(sb, "/up4"))
    if (n.rfind("zrk", 0) == 0) {
      first = n;
      break;
    }
  EXPECT_EQ(scan("/up4", &cls), first);
  // A package whose version cannot be read counts as 0.0.0.
  make_files("/up5", {"zrk-738x-pkg.tgz"});
  EXPECT_EQ(scan("/up5", &cls), "zrk-738x-pkg.tgz");
  EXPECT_EQ(cls, UPGRADE_CLASS_PACKAGE);
}
