// The Storage Setup screen in the whole recorder, reached by keys (MENU,
// the login, System -> "Storage Setup") on a board with an IDE disk, a USB
// disk above 20480 MB and a USB memory stick: the page lists the three
// device types; switching the USB disk from backup use to extended
// recording pauses the recorder, gives the disk the recording layout
// (sfdisk, blkid) and its USAGE file, and logs "USB HDD Erase"; the disk-end
// mode reaches the text form of the settings only through OK.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "main_sysconf.h"
#include "setup_program_fixture.h"
#include "sim_disks.h"
#include "sim_display.h"
#include "storage_images.h"
#include "test_json.h"
#include "test_key_codes.h"
#include "test_panel_keys.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

const char kDisks[] = "hda:4G,sda:32G:fat32,sdb:1G:fat32";
constexpr int kStorageEntry = 6;  // System's seventh entry
constexpr int kSyslogHddErase = 27;
constexpr int kSyslogUsbHddErase = 30;
// Texts on a 720 x 480 screen: the device table from (72, 90), rows 31
// lines apart, texts 10 right of the cell and 7 below the row's top;
// columns 130, 55, 180, 75 wide; the disk-end table 217 lines lower with
// 300-line labels.
constexpr int kTableX = 72;
constexpr int kTableYStorageScreen = 90;
constexpr int kUsageX = kTableX + 130 + 55 + 180 + 75;
constexpr int kEndY = kTableYStorageScreen + 217;
constexpr int text_x(int cell_x) { return cell_x + 10; }
constexpr int text_y(int table_y, int row) { return table_y + 31 * row + 7; }
constexpr const char* kPale = "bfc9ea";
constexpr const char* kWhite = "ffffff";

test_json ink_storage_screen(const std::string& text, int x, int y, const char* colour) {
  return test_json::object()
      .set("text", text)
      .set("at", test_json::array().push(x).push(y))
      .set("font", 1)
      .set("colour", colour)
      .set("slack", 2);
}

class storage_program : public ::testing::Test {
 protected:
  void start() {
    std::vector<sim_disk_spec> d;
    ASSERT_EQ(sim_disks_parse(kDisks, &d), 0);
    ASSERT_EQ(sim_disks_create(sb_.root(), d), 0);
    sock_ = sb_.root() + "/sim/control.sock";
    test_write_settings(sb_.root(), [](sysconf_record* c) { c->m_system.m_passwd.passwd_lock = 0; });
    ASSERT_TRUE(rec_.start(sb_.root()));
    ASSERT_TRUE(rec_.wait_for_output("Safe Shutdown", 120)) << rec_.output();
  }

  std::string ctl(const std::string& line) {
    int status = 0;
    return test_dvrctl(sock_, line, &status);
  }
  void press(int code) { test_press_logged(rec_, sb_, sock_, code); }
  void keys(std::initializer_list<int> codes) {
    for (int c : codes) press(c);
  }

  // MENU, ENTER (login), RIGHT into System's list, its seventh entry.
  void open_storage() {
    press(kKeyMenu);
    ASSERT_TRUE(test_wait_menu_window(sock_, 1)) << rec_.output();
    press(kKeyEnter);
    ASSERT_TRUE(rec_.board_sleep(1.0));
    press(kKeyRight);
    for (int i = 0; i < kStorageEntry; ++i) press(kKeyDown);
    press(kKeyEnter);
  }

  // The picture now, checked (retried while the screen is still being
  // drawn); the checker's report when it never passed.
  ::testing::AssertionResult shows(const std::string& name, const test_json& probes,
                                   const test_json& elements = test_json::array()) {
    return program_screen_shows(sb_, sock_, name, elements, probes);
  }

  std::vector<int> syslog() {
    std::string out;
    test_run({"python3", std::string(DVR_SOURCE_DIR) + "/tests/dvrcore/core/logs/log_dump.py",
              sb_.host("/mnt/hda1/log/system_log_qyv.db2")},
             &out);
    std::vector<int> codes;
    for (const std::string& l : test_lines(out)) {
      int key = 0, code = -1;
      if (std::sscanf(l.c_str(), "entry %d %d", &key, &code) == 2) codes.push_back(code);
    }
    return codes;
  }
  bool logged(int code) {
    const std::vector<int> codes = syslog();
    return std::find(codes.begin(), codes.end(), code) != codes.end();
  }

  std::string file(const std::string& board_path) { return test_sandbox::read_file(sb_.host(board_path)); }
  // The text form of the settings without the line of `name`.
  std::string conf_without(const std::string& name) {
    std::istringstream in(file("/mnt/hda1/etc/dvr_conf.txt"));
    std::string line, out;
    while (std::getline(in, line))
      if (line.rfind(name + " ", 0) != 0) out += line + "\n";
    return out;
  }
  std::string conf_value(const std::string& name) {
    std::istringstream in(file("/mnt/hda1/etc/dvr_conf.txt"));
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind(name + " ", 0) != 0) continue;
      const size_t colon = line.find(": ");
      return colon == std::string::npos ? "" : line.substr(colon + 2);
    }
    return "";
  }

  // The internal disk's hour index files and event lists.
  std::vector<std::string> index_files() {
    std::vector<std::string> names = test_names_ending(sb_.host("/mnt/hda1"), ".db2");
    for (const std::string& n : test_names_ending(sb_.host("/mnt/hda1"), ".eve")) names.push_back(n);
    std::sort(names.begin(), names.end());
    return names;
  }

  test_sandbox sb_{false};
  test_program rec_{"dvrcore", "dvrcore"};
  std::string sock_;
};

TEST_F(storage_program, TheUsbDiskBecomesAnExtendedRecordingDisk) {
  DVR_REQUIRE_HOST_TOOL("python3");
  DVR_REQUIRE_HOST_TOOL("sfdisk");
  DVR_REQUIRE_HOST_TOOL("blkid");
  start();
  if (HasFatalFailure()) return;
  open_storage();
  if (HasFatalFailure()) return;
  if (sim_png_available()) {
    test_json probes =
        test_json::array()
            .push(ink_storage_screen("Device Information", text_x(kTableX), text_y(kTableYStorageScreen, 0), kPale))
            .push(ink_storage_screen("Used/Total", text_x(kTableX + 185), text_y(kTableYStorageScreen, 1), kPale))
            .push(ink_storage_screen("ATA", text_x(kTableX), text_y(kTableYStorageScreen, 2), kWhite))
            .push(ink_storage_screen("Internal", text_x(kUsageX), text_y(kTableYStorageScreen, 2), kPale))
            .push(ink_storage_screen("USB", text_x(kTableX), text_y(kTableYStorageScreen, 3), kWhite))
            .push(ink_storage_screen("Backup", text_x(kUsageX), text_y(kTableYStorageScreen, 3), kWhite))
            .push(ink_storage_screen("USB Memory", text_x(kTableX), text_y(kTableYStorageScreen, 4), kWhite))
            .push(ink_storage_screen("Backup", text_x(kUsageX), text_y(kTableYStorageScreen, 4), kPale))
            .push(ink_storage_screen("Disk End Mode", text_x(kTableX), text_y(kEndY, 0), kPale))
            .push(ink_storage_screen("OverWrite", text_x(kTableX + 300), text_y(kEndY, 0), kWhite))
            .push(ink_storage_screen("Disk End Beep", text_x(kTableX), text_y(kEndY, 1), kPale))
            .push(ink_storage_screen("Off", text_x(kTableX + 300), text_y(kEndY, 1), kPale));
    ASSERT_TRUE(shows("storage", probes)) << rec_.output();
  }
  // The USB disk's usage: Backup -> Extended; OK; the question's OK.
  keys({kKeyDown, kKeyDown, kKeyRight, kKeyEnter, kKeyDown, kKeyEnter, kKeyLeft, kKeyUp, kKeyUp, kKeyEnter, kKeyLeft,
        kKeyEnter});
  ASSERT_TRUE(test_eventually([this] { return logged(kSyslogUsbHddErase); }, std::chrono::seconds(180)))
      << rec_.output();
  if (sim_png_available()) {
    test_json box = test_json::array().push(test_json::object().set(
        "popup", test_json::object().set("kind", 2).set("lines", test_json::array().push("Erasing finished."))));
    EXPECT_TRUE(shows("storage_done", test_json::array(), box)) << rec_.output();
  }
  // Every sub-system answered the pause before the disk was touched.
  const std::string out = rec_.output_since_start();
  for (int sub = 0; sub < 4; ++sub)
    EXPECT_NE(out.find("SYSTEM PAUSED (" + std::to_string(sub) + ")"), std::string::npos) << sub;

  // The recording layout (ext3 partitions of 1400 MB, 200 MB and the rest).
  const std::string image = sb_.host("/sim/storage/sda.img");
  const std::vector<sfdisk_entry> parts = sfdisk_dump(image);
  ASSERT_EQ(parts.size(), 3u) << rec_.output();
  struct stat st;
  ASSERT_EQ(::stat(image.c_str(), &st), 0);
  const auto want = sim_disk_layout(static_cast<uint64_t>(st.st_size) / 512, 255, 63, {1400, 200, -1});
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(parts[i].start, want[i].start) << i;
    EXPECT_EQ(parts[i].size, want[i].count) << i;
  }
  // Labels the boot-time disk preparation accepts as the recorder's own.
  const std::vector<std::string> labels = ext_labels(image);
  ASSERT_EQ(labels.size(), 3u);
  for (const std::string& l : labels) EXPECT_TRUE(l == "ZRK7XXX" || l == "TORVALEDVR") << l;
  EXPECT_EQ(file("/mnt/sda3/USAGE"), "EXTER_USAGE\n");

  // The result box leaves the screen; the recorder goes on.
  press(kKeyEnter);
  EXPECT_FALSE(rec_.ended()) << rec_.output();
}

TEST_F(storage_program, TheDiskEndModeIsSavedOnlyThroughOk) {
  DVR_REQUIRE_HOST_TOOL("python3");
  start();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(test_eventually([this] { return conf_value("DISK_END_MODE") == "1"; })) << rec_.output();
  const std::string before = file("/mnt/hda1/etc/dvr_conf.txt");
  // Stop chosen, then MENU: nothing saved.
  open_storage();
  if (HasFatalFailure()) return;
  keys({kKeyUp, kKeyEnter, kKeyUp, kKeyEnter, kKeyMenu});
  ASSERT_TRUE(rec_.board_sleep(2.0));
  EXPECT_EQ(file("/mnt/hda1/etc/dvr_conf.txt"), before);
  // Again with Cancel.
  press(kKeyEnter);  // the setup main screen's list: the same entry again
  keys({kKeyUp, kKeyEnter, kKeyUp, kKeyEnter, kKeyDown, kKeyDown, kKeyRight, kKeyEnter});
  ASSERT_TRUE(rec_.board_sleep(2.0));
  EXPECT_EQ(file("/mnt/hda1/etc/dvr_conf.txt"), before);
  // And with OK: only the mode's line changes.
  press(kKeyEnter);
  keys({kKeyUp, kKeyEnter, kKeyUp, kKeyEnter, kKeyDown, kKeyDown, kKeyEnter});
  ASSERT_TRUE(test_eventually([this] { return conf_value("DISK_END_MODE") == "0"; })) << rec_.output();
  std::istringstream in(before);
  std::string line, others;
  while (std::getline(in, line))
    if (line.rfind("DISK_END_MODE ", 0) != 0) others += line + "\n";
  EXPECT_EQ(conf_without("DISK_END_MODE"), others);
  EXPECT_FALSE(rec_.ended()) << rec_.output();
}

// Erasing the ATA type removes what the internal disk recorded: the files of
// an hour recorded before the erase are gone after it, while the recording
// goes on into the next hour's files.
TEST_F(storage_program, ErasingTheAtaTypeRemovesItsRecordings) {
  DVR_REQUIRE_HOST_TOOL("python3");
  const uint32_t hour = 1'700'002'800;  // 2023-11-14 23:00 UTC
  rec_.set_start_time(hour - 300);
  start();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(rec_.wait_rec_key_taken()) << rec_.output();
  ASSERT_EQ(ctl("key " + std::to_string(kKeyRec)).rfind("queued", 0), 0u);
  ASSERT_TRUE(test_eventually([&] { return test_encoders_on(ctl("codec")) != 0; }, std::chrono::seconds(120),
                              std::chrono::milliseconds(300)))
      << "REC did not start the recording\n"
      << rec_.output();
  // Files of the hour before (named by the hour's start).
  auto older = [this] {
    std::vector<std::string> out;
    for (const std::string& n : index_files())
      if (std::strtoul(n.c_str(), nullptr, 10) < hour) out.push_back(n);
    return out;
  };
  std::vector<std::string> before;
  ASSERT_TRUE(test_eventually(
      [&] {
        before = older();
        return before.size() >= 2;
      },
      std::chrono::seconds(300), std::chrono::milliseconds(200)))
      << rec_.output();
  ASSERT_TRUE(rec_.board_wait_until(hour + 20)) << rec_.output();
  open_storage();
  if (HasFatalFailure()) return;
  // The ATA row's tick; OK; the question's OK.
  keys({kKeyDown, kKeyEnter, kKeyUp, kKeyEnter, kKeyLeft, kKeyEnter});
  ASSERT_TRUE(test_eventually([this] { return logged(kSyslogHddErase); }, std::chrono::seconds(180))) << rec_.output();
  if (sim_png_available()) {
    test_json box = test_json::array().push(test_json::object().set(
        "popup", test_json::object().set("kind", 2).set("lines", test_json::array().push("Erasing finished."))));
    EXPECT_TRUE(shows("storage_erased", test_json::array(), box)) << rec_.output();
  }
  // Gone, and not made again by the recording that went on.
  EXPECT_TRUE(older().empty()) << before[0];
  EXPECT_FALSE(logged(kSyslogUsbHddErase));
  press(kKeyEnter);
  // After the resume the recording goes on: the new hour's index appears.
  EXPECT_TRUE(test_eventually(
      [this] {
        for (const std::string& n : index_files())
          if (std::strtoul(n.c_str(), nullptr, 10) >= hour) return true;
        return false;
      },
      std::chrono::seconds(300), std::chrono::milliseconds(200)))
      << rec_.output();
  EXPECT_FALSE(rec_.ended()) << rec_.output();
}

}  // namespace
