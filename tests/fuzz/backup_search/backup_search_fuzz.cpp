// The backup-data search over a medium in any state: folder and file names
// as a stick may hold them, stream and index files of any bytes, and a
// device label of 64 bytes without a zero.  The medium's folders are listed
// as the search lists them (parse_backup_dir on each), the search menu's
// label text is made, and the screen runs over the list: its opening, its
// drawing, keys from the input (paging, ticking, the spin boxes) and Start.
// Whatever the medium, the label text ends within its room, and a request
// Start sends has its name ended within its field, a count equal to its
// cameras and every camera entry its own slot or -1.
//
// Input: the label (64 bytes), then up to 3 folders {name chunk, up to 6
// files {name chunk, kind byte (0 ".bu", 1 ".db2", else the name as it is),
// content chunk}}, then the keys, one byte each.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "main_msg.h"
#include "main_sysconf.h"
#include "main_sysconf_default.h"
#include "main_sysstat.h"
#include "menu_control.h"
#include "menu_page_testing.h"
#include "menu_search.h"
#include "menu_search_backup.h"
#include "menu_search_backup_testing.h"
#include "menu_setup_testing.h"
#include "menu_widget_testing.h"
#include "mid_fman_backup_api.h"
#include "mid_osg_draw.h"
#include "mid_osg_text.h"
#include "plat_fs.h"
#include "sim_display.h"
#include "sim_micom.h"

namespace {

constexpr char kMedium[] = "/mnt/hda1/medium";
std::vector<std::string> g_folders;
backup_search_entry g_device{};

// A name as a medium's file system can hold it: no '/' or zero, not "." or
// "..", not empty.
std::string file_name(const std::string& raw) {
  std::string n = raw;
  for (char& c : n)
    if (c == '/' || c == 0) c = '_';
  if (n.empty() || n == "." || n == "..") n = "x" + n;
  return n;
}

const backup_search_entry* fuzz_device() { return &g_device; }
int fuzz_list(const uint8_t*, bk_file_entry** list) {
  *list = nullptr;
  bk_file_entry** tail = list;
  int count = 0;
  for (const std::string& folder : g_folders) {
    bk_file_entry* chain = nullptr;
    const int n = parse_backup_dir(folder.c_str(), &chain);
    fuzz_check(n >= -1, "a folder's count is -1 or more");
    int seen = 0;
    for (bk_file_entry* e = chain; e != nullptr; e = e->next) {
      fuzz_check(std::memchr(e->name, 0, sizeof e->name) != nullptr, "an entry's name ends within it");
      ++seen;
    }
    fuzz_check(n <= 0 ? chain == nullptr : seen == n, "a folder's count is its chain's length");
    if (n > 0) {
      *tail = chain;
      while (*tail != nullptr) tail = &(*tail)->next;
      count += n;
    }
  }
  return count;
}
int fuzz_show(int, int) { return 0; }
const search_backup_sources kSources = {fuzz_device, fuzz_list, free_backup_file_list, fuzz_show};

void setup_once() {
  static bool done = false;
  if (done) return;
  done = true;
  fuzz_check(msg_queue_open() == 0, "the controller queue is made");
  sim_micom_install();
  sysconf_record* conf = getconf_ptr();
  std::memset(static_cast<void*>(conf), 0, sizeof *conf);
  load_default_sysconf(conf);
  sysstat* st = getstat_ptr();
  std::memset(static_cast<void*>(st), 0, sizeof *st);
  sysstat_load_start_values();
  sim_display_mode m;
  static std::shared_ptr<sim_display> chip = sim_display_install(m);
  osg_clear_screen();
  menu_page_reset();
  menu_widget_reset();
  menu_setup_reset();
  menu_control_init();
  search_backup_set_sources(&kSources);
}

void drain() {
  dvr_message m;
  while (msg_take(&m, 0) == 0) {
    if (m.id != msg_new_search_backup) continue;
    const auto* r = reinterpret_cast<const PLAY_BUPARA*>(m.p1);
    fuzz_check(r == search_backup_request(), "Start sends the screen's record");
    fuzz_check(std::memchr(r->name, 0, sizeof r->name) != nullptr, "the name ends within its field");
    fuzz_check(std::memchr(r->path, 0, sizeof r->path) != nullptr, "the path ends within its field");
    uint32_t cams = 0;
    for (int n = 0; n < SEARCH_LIST_LEN; ++n) {
      fuzz_check(r->enc_ch[n] == n || r->enc_ch[n] == -1, "a camera entry is its slot or -1");
      cams += r->enc_ch[n] == n ? 1 : 0;
    }
    fuzz_check(r->count == cams && cams > 0, "the count is the mask's cameras");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_root();
  setup_once();
  drain();
  fuzz_input in(data, size);

  // The label: 64 bytes, no zero needed.
  const std::string label = in.bytes(STORAGE_LABEL_SIZE);
  char raw[STORAGE_LABEL_SIZE] = {};
  std::memcpy(raw, label.data(), label.size());
  char16_t text[SEARCH_LABEL_UNITS + 1];
  std::memset(text, 0xFF, sizeof text);
  search_widen_label(raw, text);
  bool ended = false;
  for (char16_t u : text) ended = ended || u == 0;
  fuzz_check(ended, "the label text ends within its room");
  std::memcpy(g_device.model, raw, sizeof g_device.model);
  g_device.model[sizeof g_device.model - 1] = 0;

  // The medium.
  g_folders.clear();
  plat_mkdirs(kMedium, 0755);
  const int folders = in.u8() % 4;
  for (int f = 0; f < folders; ++f) {
    const std::string folder = std::string(kMedium) + "/" + file_name(in.chunk(40));
    plat_mkdirs(folder.c_str(), 0755);
    g_folders.push_back(folder);
    const int files = in.u8() % 7;
    for (int i = 0; i < files; ++i) {
      std::string name = file_name(in.chunk(60));
      const int kind = in.u8();
      if (kind == 0) name += ".bu";
      if (kind == 1) name += ".db2";
      fuzz_write_file((folder + "/" + name).c_str(), in.chunk(16384));
    }
  }

  // The screen, as the search menu opens it.
  menu_change(get_search_backup_menu());
  const uint32_t keys[] = {msg_key_left, msg_key_right, msg_key_up, msg_key_down, msg_key_enter, msg_key_search};
  while (in.left() > 0 && menu_get_current() == get_search_backup_menu()) {
    dvr_message m{};
    m.id = keys[in.u8() % 6];
    seach_backup_action(&m);
  }
  // Whatever is left open: ticked file and Start, or simply closed.
  if (menu_get_current() == get_search_backup_menu()) {
    const search_backup_view v = search_backup_state();
    if (v.chosen) {
      for (int i = 0; i < 10 && search_backup_state().row != BK_ROW_BUTTONS; ++i) {
        dvr_message d{};
        d.id = msg_key_down;
        seach_backup_action(&d);
      }
      for (int i = 0; i < 4 && search_backup_state().column != BK_COL_START; ++i) {
        dvr_message r{};
        r.id = msg_key_right;
        seach_backup_action(&r);
      }
      dvr_message e{};
      e.id = msg_key_enter;
      seach_backup_action(&e);
    }
  }
  if (menu_get_current() != nullptr) menu_exit();
  drain();
  return 0;
}
