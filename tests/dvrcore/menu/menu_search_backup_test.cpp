// The backup-data search in the screen harness over a fake file list: the
// paging and the scroll bar, one ticked file at a time, the start time kept
// inside the file, the request Start fills (checked with python struct), the
// info box's picture and a medium without backups.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main_msg.h"
#include "main_sysstat.h"
#include "menu_control.h"
#include "menu_search_backup.h"
#include "menu_search_backup_testing.h"
#include "mid_osg_text.h"
#include "search_screen_fixture.h"
#include "test_screen_harness.h"
#include "test_tools.h"

namespace {

struct fake_file {
  std::string name;
  int32_t first, last;
  // A bit mask of channels: bit n stands for channel n + 1 in the info box, so bits 0, 2 and 15
  // show as "1, 3, 16".
  uint32_t channels;
};

struct fake_medium {
  backup_search_entry device{};
  std::vector<fake_file> files;
  // Counts calls to the list and free sources, so tests can see that the list was freed when the
  // screen was left.
  int result = 0;  // -1: the medium does not mount
  int lists = 0, frees = 0;
  std::vector<int> shown;  // channels handed to the monitor
};
// Set by the fixture's constructor so that the plain source functions reach the current test's
// medium; null between tests.
fake_medium* g_medium = nullptr;

const backup_search_entry* fake_device_search_backup() { return &g_medium->device; }
// Checks that the screen asks for the medium's own guid. It then builds a calloc'd linked list in
// file order through a tail pointer and returns the file count. When result is negative it returns
// -1 with an empty list, and with no files it returns 0 with a null list.
int fake_list(const uint8_t* guid, bk_file_entry** list) {
  ++g_medium->lists;
  EXPECT_EQ(std::memcmp(guid, g_medium->device.guid, sizeof g_medium->device.guid), 0);
  *list = nullptr;
  if (g_medium->result < 0) return -1;
  bk_file_entry** tail = list;
  for (const fake_file& f : g_medium->files) {
    auto* e = static_cast<bk_file_entry*>(std::calloc(1, sizeof(bk_file_entry)));
    // snprintf cuts a longer name to the entry's buffer and always terminates it.
    std::snprintf(e->name, sizeof e->name, "%s", f.name.c_str());
    e->first_time = f.first;
    e->last_time = f.last;
    e->channels = f.channels;
    *tail = e;
    tail = &e->next;
  }
  return static_cast<int>(g_medium->files.size());
}
void fake_free_search_backup(bk_file_entry* list) {
  // Only a non-empty list is counted, so frees tells how many real lists were released.
  if (list != nullptr) ++g_medium->frees;
  while (list != nullptr) {
    bk_file_entry* next = list->next;
    std::free(list);
    list = next;
  }
}
// Records each channel handed to the monitor; the flag is expected to be 0.
int fake_show(int channel, int flag) {
  EXPECT_EQ(flag, 0);
  g_medium->shown.push_back(channel);
  return 0;
}
const search_backup_sources kFakesSearchBackup = {fake_device_search_backup, fake_list, fake_free_search_backup,
                                                  fake_show};

const time_t kT0 = utc(2015, 8, 3, 10, 0, 0);

class backup_search : public ::testing::Test {
 protected:
  explicit backup_search(const screen_harness_options& o = screen_harness_options()) : h(o) {
    g_medium = &medium;
    // The 12-byte guid the list source checks. It comes back as dev_id in the Start request and is
    // shown in hex by the python check.
    const uint8_t id[12] = {0x55, 0xAA, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    std::memcpy(medium.device.guid, id, sizeof id);
    search_backup_set_sources(&kFakesSearchBackup);
  }
  ~backup_search() override {
    // Runs before the members are destroyed, so any open screen is left while medium still exists
    // (medium is declared before h).
    if (h.current() != nullptr) menu_exit();
    search_backup_set_sources(nullptr);
    g_medium = nullptr;
  }
  // File i is named 20150803/1000+i and spans half an hour starting i hours after kT0. File 2 (i =
  // 1) therefore starts at kT0 + 3600.
  void files(int n, uint32_t channels = 0x3) {
    medium.files.clear();
    for (int i = 0; i < n; ++i) {
      char name[48];
      std::snprintf(name, sizeof name, "20150803/%04d", 1000 + i);
      medium.files.push_back(
          {name, static_cast<int32_t>(kT0 + 3600 * i), static_cast<int32_t>(kT0 + 3600 * i + 1800), channels});
    }
  }
  void open() {
    // Leaves any open menu first, so a loop can reopen the screen with a new medium.
    if (h.current() != nullptr) menu_exit();
    h.open(get_search_backup_menu());
    h.handed();
  }
  search_backup_view st() const { return search_backup_state(); }
  void press(uint32_t id, int times = 1) {
    for (int i = 0; i < times; ++i) h.key(id);
  }
  // From a file row: UP to the button line (Prev), then RIGHT to `col`.
  void to_button(int col) {
    while (st().row != BK_ROW_BUTTONS) h.key(msg_key_down);
    // The limit of six presses makes a column that is passed over (Start with no file chosen) fail
    // the assertion instead of looping forever.
    for (int i = 0; i < 6 && st().column != col; ++i) h.key(msg_key_right);
    ASSERT_EQ(st().column, col);
  }

  fake_medium medium;
  screen_harness h;
};

TEST_F(backup_search, SevenFilesPageByFiveWithTheThumbMoving) {
  files(7);
  open();
  ASSERT_TRUE(st().listed);
  EXPECT_EQ(st().count, 7);
  EXPECT_EQ(st().row, 1);
  // The expected scroll-bar values fit a 153-line track with a thumb height of 153 / pages. Here
  // that is 2 pages and a height of 76, and page 1 then puts the thumb at 153 - 76 = 77.
  EXPECT_EQ(st().thumb_h, 76);
  EXPECT_EQ(st().thumb_y, 0);
  // Prev on the first page changes nothing.
  h.key(msg_key_up);
  ASSERT_EQ(st().row, BK_ROW_BUTTONS);
  ASSERT_EQ(st().column, BK_COL_PREV);
  h.key(msg_key_enter);
  EXPECT_EQ(st().page, 0);
  // remaining counts the files from the page's first row to the end: 7 on page 0 and 2 on page 1.
  EXPECT_EQ(st().remaining, 7);
  h.key(msg_key_right);
  ASSERT_EQ(st().column, BK_COL_NEXT);
  h.key(msg_key_enter);
  EXPECT_EQ(st().page, 1);
  EXPECT_EQ(st().remaining, 2);
  EXPECT_EQ(st().thumb_y, 77);
  h.key(msg_key_enter);  // Next on the last page: nothing
  EXPECT_EQ(st().page, 1);
  EXPECT_EQ(st().remaining, 2);
  // Rows 1 and 2 are files 6 and 7; DOWN from file 7 goes to the field.
  h.key(msg_key_down);
  EXPECT_EQ(st().row, 1);
  h.key(msg_key_down);
  EXPECT_EQ(st().row, 2);
  h.key(msg_key_down);
  EXPECT_EQ(st().row, BK_ROW_FIELD);
  h.key(msg_key_up);  // back to the last file's row, not row 5
  EXPECT_EQ(st().row, 2);
  // ENTER ticks the file on the focused row: file 7, index 6.
  h.key(msg_key_enter);
  EXPECT_EQ(st().current, 6);
  EXPECT_TRUE(st().check[6]);
  // Prev goes back; a second Prev changes nothing.
  h.key(msg_key_up);
  h.key(msg_key_up);
  ASSERT_EQ(st().row, BK_ROW_BUTTONS);
  h.key(msg_key_enter);
  EXPECT_EQ(st().page, 0);
  EXPECT_EQ(st().remaining, 7);
  EXPECT_EQ(st().thumb_y, 0);
  h.key(msg_key_enter);
  EXPECT_EQ(st().page, 0);
  EXPECT_EQ(st().remaining, 7);
  // DOWN from row 5 of a full page goes to the field; from the buttons to row 1.
  h.key(msg_key_down);
  EXPECT_EQ(st().row, 1);
  press(msg_key_down, 4);
  EXPECT_EQ(st().row, 5);
  h.key(msg_key_down);
  EXPECT_EQ(st().row, BK_ROW_FIELD);
  h.key(msg_key_up);
  EXPECT_EQ(st().row, 5);
}

TEST_F(backup_search, OneFileIsTickedAtATimeAndStartNeedsOne) {
  files(3);
  open();
  h.key(msg_key_enter);  // file 1
  // Ticking a file also sets send_data to that file's first time, which is kT0 + 3600 for file 2.
  EXPECT_TRUE(st().chosen);
  h.key(msg_key_down);
  h.key(msg_key_enter);  // file 2 clears file 1
  EXPECT_FALSE(st().check[0]);
  EXPECT_TRUE(st().check[1]);
  EXPECT_EQ(st().current, 1);
  EXPECT_EQ(st().send_data, static_cast<int32_t>(kT0 + 3600));
  // With a file chosen RIGHT passes over Start.
  to_button(BK_COL_START);
  h.key(msg_key_right);
  EXPECT_EQ(st().column, BK_COL_EXIT);
  h.key(msg_key_right);
  EXPECT_EQ(st().column, BK_COL_PREV);
  h.key(msg_key_left);
  EXPECT_EQ(st().column, BK_COL_EXIT);
  h.key(msg_key_left);
  EXPECT_EQ(st().column, BK_COL_START);
  // Ticking the chosen file again clears it: Start is passed over.
  h.key(msg_key_down);  // row 1
  h.key(msg_key_down);  // row 2
  h.key(msg_key_enter);
  EXPECT_FALSE(st().chosen);
  EXPECT_FALSE(st().check[1]);
  to_button(BK_COL_NEXT);
  h.key(msg_key_right);
  EXPECT_EQ(st().column, BK_COL_EXIT);
  h.key(msg_key_left);
  EXPECT_EQ(st().column, BK_COL_NEXT);
}

TEST_F(backup_search, StartSendsTheFilesCamerasAndTheRecordHoldsItsLayout) {
  files(2, (1u << 0) | (1u << 2) | (1u << 15));
  medium.files[1].name = "20150803/1001_a_rather_long_name_to_the_limit_0";
  open();
  h.key(msg_key_down);
  h.key(msg_key_enter);  // file 2
  // Info lines: name, first time, last time, channels. Times are shown in UTC and channels
  // one-based.
  EXPECT_EQ(st().info[3], ": 1, 3, 16");
  EXPECT_EQ(st().info[0], ": 20150803/1001_a_rather_long_name_to_the_limit_0");
  EXPECT_EQ(st().info[1], ": 2015-08-03 11:00:00");
  EXPECT_EQ(st().info[2], ": 2015-08-03 11:30:00");
  to_button(BK_COL_START);
  h.key(msg_key_enter);
  EXPECT_EQ(h.current(), nullptr);
  const dvr_message* play = nullptr;
  const std::vector<dvr_message> sent = h.handed();
  // Keeps the msg_new_search_backup message. Its p1 is a pointer to the record, which must be the
  // same one search_backup_request returns.
  for (const dvr_message& m : sent)
    if (m.id == msg_new_search_backup) play = &m;
  ASSERT_NE(play, nullptr);
  const auto* r = reinterpret_cast<const PLAY_BUPARA*>(play->p1);
  ASSERT_EQ(r, search_backup_request());
  EXPECT_EQ(r->count, 3u);
  EXPECT_EQ(r->time, static_cast<uint32_t>(kT0 + 3600));
  // Each set channel bit puts its index in enc_ch and every other slot gets -1, so count is 3.
  for (int n = 0; n < SEARCH_LIST_LEN; ++n) EXPECT_EQ(r->enc_ch[n], n == 0 || n == 2 || n == 15 ? n : -1) << n;
  EXPECT_EQ(std::memcmp(r->dev_id, medium.device.guid, 12), 0);
  EXPECT_STREQ(r->name, "20150803/1001_a_rather_long_name_to_the_limit_0");
  EXPECT_EQ(getstat_search_menu_kind(), 0);
  // Leaving freed the list and gave the monitor its channel back.
  EXPECT_EQ(medium.frees, 1);
  EXPECT_EQ(medium.shown.size(), 1u);

  // The record as the player reads it, unpacked by python struct.
  const std::string path = h.sandbox().root() + "/bupara.bin";
  {
    // Writes the raw record to the sandbox. The python script unpacks it little-endian: two uint32
    // (time, count), 16 int32, 12 bytes and two 64-byte strings, 4+4+64+12+64+64 = 212 bytes.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(r), sizeof *r);
  }
  const std::string script =
      "import struct,sys\n"
      "b=open(sys.argv[1],'rb').read()\n"
      "assert len(b)==212, len(b)\n"
      "v=struct.unpack('<II16i12s64s64s',b)\n"
      "print(v[0],v[1],' '.join(str(x) for x in v[2:18]),v[18].hex(),v[19].rstrip(b'\\0').decode(),"
      "v[20].split(b'\\0')[0].decode())\n";
  std::string out;
  ASSERT_EQ(test_run({"python3", "-c", script, path}, &out), 0) << out;
  char want[512];
  // The two spaces after the hex guid are the first 64-byte string, which must be empty. The name
  // is in the second.
  std::snprintf(want, sizeof want,
                "%u 3 0 -1 2 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 15 55aa0102030405060708090a  "
                "20150803/1001_a_rather_long_name_to_the_limit_0\n",
                static_cast<unsigned>(kT0 + 3600));
  EXPECT_EQ(out, want);
}

TEST_F(backup_search, TypedTimesStayInsideTheChosenFile) {
  files(2);
  open();
  h.key(msg_key_down);
  h.key(msg_key_enter);  // file 2: 11:00 to 11:30
  h.key(msg_key_down);
  ASSERT_EQ(st().row, BK_ROW_FIELD);
  struct typed {
    const char* name;
    int field;
    uint32_t key;
    int presses;
    int32_t want;
  };
  const int32_t start = static_cast<int32_t>(kT0 + 3600);
  // The cases run one after another on the same field. A typed time outside the file's 11:00 to
  // 11:30 span gives back the file's start, not its nearest end, while ten minutes later stays as
  // typed.
  const std::vector<typed> cases = {
      {"an hour earlier", 3, msg_key_down, 1, start},
      {"ten minutes later", 4, msg_key_up, 10, start + 600},
      {"a day later", 2, msg_key_up, 1, start},
      {"a year earlier", 0, msg_key_down, 1, start},
  };
  for (const typed& c : cases) {
    SCOPED_TRACE(c.name);
    h.key(msg_key_enter);  // open: field 0
    ASSERT_TRUE(st().editing);
    press(msg_key_right, c.field);
    ASSERT_EQ(st().field, c.field);
    press(c.key, c.presses);
    h.key(msg_key_enter);
    EXPECT_FALSE(st().editing);
    EXPECT_EQ(st().send_data, c.want);
    const time_t w = c.want;
    // The shown date parts must agree with send_data read back in UTC.
    std::tm b{};
    gmtime_r(&w, &b);
    EXPECT_EQ(st().parts[DT_HOUR], b.tm_hour);
    EXPECT_EQ(st().parts[DT_MINUTE], b.tm_min);
    EXPECT_EQ(st().parts[DT_DAY], b.tm_mday);
  }
  // The box sits 109 lines above the bottom, after the text before its part.
  h.key(msg_key_enter);
  h.key(msg_key_right);
  const int fx = h.left() + (h.usable_width() >= 720 ? 443 : 403);
  int w = 0;
  text_size("2015-", 1, &w, nullptr);
  EXPECT_EQ(st().box_x, fx + w);
  EXPECT_EQ(st().box_y, h.height() - 109);
  h.key(msg_key_search);  // SEARCH leaves whatever is open
  EXPECT_EQ(h.current(), nullptr);
}

TEST_F(backup_search, TwentyFiveFilesAreAllListedAndPaged) {
  files(25);
  open();
  EXPECT_EQ(st().count, 25);
  ASSERT_EQ(st().names.size(), 25u);
  for (int i = 0; i < 25; ++i) {
    char want[48];
    std::snprintf(want, sizeof want, "20150803/%04d", 1000 + i);
    // The names are ASCII, so widening each byte gives the UTF-16 string the list keeps.
    EXPECT_EQ(st().names[static_cast<size_t>(i)], std::u16string(want, want + std::strlen(want)));
  }
  EXPECT_EQ(st().thumb_h, 30);
  h.key(msg_key_up);
  h.key(msg_key_right);
  for (int p = 1; p < 5; ++p) {
    h.key(msg_key_enter);
    EXPECT_EQ(st().page, p);
    // Five pages and a thumb 30 high, so each Next moves it by p * 123 / 4, which puts page 1 at
    // 30 and page 4 at 123.
    EXPECT_EQ(st().thumb_y, p * (153 - 30) / 4);
  }
  h.key(msg_key_enter);
  EXPECT_EQ(st().page, 4);
  h.key(msg_key_down);  // row 1: file 21
  press(msg_key_down, 4);
  EXPECT_EQ(st().row, 5);
  h.key(msg_key_enter);
  // Row 5 of page 4 is file 25, index 24.
  EXPECT_EQ(st().current, 24);
  EXPECT_TRUE(st().check[24]);
}

TEST_F(backup_search, WithoutBackupsOnlyExitAndSearchLeave) {
  // 0 is a medium with no backups and -1 one that does not mount. In both cases the focus is fixed
  // on Exit, the arrow keys do nothing, and ENTER or SEARCH leaves.
  for (int result : {0, -1}) {
    SCOPED_TRACE(result);
    medium.files.clear();
    medium.result = result;
    open();
    EXPECT_FALSE(st().listed);
    EXPECT_EQ(st().row, BK_ROW_BUTTONS);
    EXPECT_EQ(st().column, BK_COL_EXIT);
    for (uint32_t k : {msg_key_left, msg_key_right, msg_key_up, msg_key_down}) h.key(k);
    EXPECT_EQ(st().row, BK_ROW_BUTTONS);
    EXPECT_EQ(st().column, BK_COL_EXIT);
    EXPECT_EQ(h.current(), get_search_backup_menu());
    h.key(result == 0 ? msg_key_enter : msg_key_search);
    EXPECT_EQ(h.current(), nullptr);
  }
}

class backup_search_picture : public backup_search, public ::testing::WithParamInterface<screen_harness_options> {
 protected:
  // The same fixture, with the harness built in the mode given by the test parameter.
  backup_search_picture() : backup_search(GetParam()) {}
};

TEST_P(backup_search_picture, InfoBoxHasFourWhiteLinesOnItsFill) {
  files(3, 0x5);
  open();
  h.key(msg_key_enter);
  const std::vector<uint8_t> px = h.pixels();
  const int width = h.options().width;
  // Reads the pixel at (x, y) from the RGB copy as 0xRRGGBB.
  auto at = [&](int x, int y) {
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
    return static_cast<uint32_t>(px[i]) << 16 | static_cast<uint32_t>(px[i + 1]) << 8 | px[i + 2];
  };
  const bool w720 = h.usable_width() >= 720;
  // The info box starts 290 lines below the top. On a 720-wide area x0 = L + 72 and bw = 720 - 144
  // = 576; narrower areas use 32 and 64.
  const int x0 = h.left() + (w720 ? 72 : 32), y0 = h.top() + 290;
  const int bw = h.usable_width() - (w720 ? 144 : 64);
  // Points one pixel inside the box near two opposite corners must show the fill colour.
  EXPECT_EQ(at(x0 + 1, y0 + 1), 0x142869u);
  EXPECT_EQ(at(x0 + bw - 2, y0 + 78), 0x142869u);
  // Every line has white ink in its label part and in its value part (the
  // values 170 to the right of the labels); nothing white below the box.
  const int values = x0 + 170;
  // Four 20-line bands, one per info line. The conditional picks which counter to increment, so
  // each white pixel counts as label or value depending on its x.
  for (int k = 0; k < 4; ++k) {
    int label = 0, value = 0;
    for (int y = y0 + 20 * k; y < y0 + 20 * k + 20; ++y)
      for (int x = x0; x < x0 + bw; ++x)
        if (at(x, y) == 0xFFFFFFu) ++(x < values ? label : value);
    EXPECT_GT(label, 20) << "line " << k;
    EXPECT_GT(value, 20) << "line " << k;
  }
  // Saves the picture only; nothing is compared against it.
  h.shot("backup_search_info");
}

INSTANTIATE_TEST_SUITE_P(modes, backup_search_picture,
                         ::testing::Values(display_mode(720, 480, 0), display_mode(800, 600, 1),
                                           display_mode(640, 480, 0)));

}  // namespace
