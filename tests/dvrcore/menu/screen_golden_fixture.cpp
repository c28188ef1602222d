#include "screen_golden_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "log_sys.h"
#include "main_controller_testing.h"
#include "main_msg.h"
#include "main_sysconf.h"
#include "menu_page.h"
#include "mid_util_first_hdd.h"
#include "mid_util_variant_testing.h"
#include "sim_display.h"
#include "sim_micom.h"

namespace {

// 13 March 2015 16:00:00 UTC: the day the search stand-ins record on.
constexpr time_t kGoldenStart = 1426262400;

const char kGoldenDir[] = "tests/dvrcore/menu/golden";

// The files a save of the configuration writes (board paths).
const char* const kSaveFiles[] = {"/root/sysconf.dat", "/mnt/hda1/etc/sysconf.dat", "/mnt/hda1/etc/rec_sched_conf.dat",
                                  "/mnt/hda1/etc/alarmout_sched_conf.dat", "/mnt/hda1/etc/dvr_conf.txt"};

// Only the exact value "1" turns a switch on; "true", "yes" or an empty value leave it off.
bool env_on(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && std::strcmp(v, "1") == 0;
}

// FNV-1a's step over whole 8-byte words (each product folded), then over
// the tail bytes.
struct hasher {
  uint64_t h = 1469598103934665603ull;
  void add(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t w;
      std::memcpy(&w, p + i, sizeof w);  // the trees that run this are little-endian
      h = (h ^ w) * 1099511628211ull;
      h ^= h >> 32;  // the product carries low bits up only: bring the high ones down
    }
    for (; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  }
  // The terminating NUL is hashed too, so adjacent strings such as "ab"+"c" and "a"+"bc" hash
  // differently.
  void add(const std::string& s) { add(s.data(), s.size() + 1); }
  std::string hex() const {
    char b[20];
    std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(h));
    return b;
  }
};

// A missing or unreadable file gives an empty string with *present false, which lets callers tell
// an absent file from an empty one.
std::string read_host_file(const std::string& path, bool* present) {
  std::ifstream in(path, std::ios::binary);
  *present = static_cast<bool>(in);
  if (!in) return "";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The key letters of the tables and the names the records give the keys.
struct golden_key {
  char letter;
  uint32_t id;
  const char* name;
};
const golden_key kGoldenKeys[] = {
    {'U', msg_key_up, "up"},         {'D', msg_key_down, "down"},   {'L', msg_key_left, "left"},
    {'R', msg_key_right, "right"},   {'E', msg_key_enter, "enter"}, {'M', msg_key_menu, "menu"},
    {'S', msg_key_search, "search"}, {'P', msg_key_ptz, "ptz"},     {'C', msg_key_copy, "copy"},
    {'1', msg_key_num1, "1"},        {'2', msg_key_num2, "2"},      {'3', msg_key_num3, "3"},
    {'4', msg_key_num4, "4"},        {'5', msg_key_num5, "5"},      {'6', msg_key_num6, "6"},
    {'7', msg_key_num7, "7"},        {'8', msg_key_num8, "8"},      {'9', msg_key_num9, "9"},
    {'0', msg_key_num0, "0"},
};

// Keys outside the letter table fall back to the message system's own name.
std::string key_name(uint32_t id) {
  for (const golden_key& k : kGoldenKeys)
    if (k.id == id) return k.name;
  return get_msg_name(id);
}

std::string word_text(uintptr_t w, bool pointer) {
  if (pointer) return "*";
  char b[24];
  std::snprintf(b, sizeof b, "%llu", static_cast<unsigned long long>(w));
  return b;
}

// Prints a message as name(p1,p2,p3) with the "msg_" prefix dropped; pointer payloads print as "*"
// because their addresses change between runs. For example, msg_x with p1=3, p2=0 and a pointer p3
// prints as "x(3,0,*)".
std::string message_text(const dvr_message& m) {
  std::string name = get_msg_name(m.id);
  if (name.rfind("msg_", 0) == 0) name = name.substr(4);
  const msg_payload kind = msg_payload_of(static_cast<uint32_t>(m.id));
  return name + "(" + word_text(m.p1, kind == MSG_P1_POINTER) + "," + word_text(m.p2, false) + "," +
         word_text(m.p3, kind == MSG_P3_POINTER) + ")";
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  if (from.empty()) return s;
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // replaced again.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// The kept lines of one family's file (its comment lines are written anew):
// the screens' lines in their order.
struct golden_file {
  std::vector<std::string> order;  // screen names as they come
  std::map<std::string, std::vector<std::string>> lines;
};

std::string family_path(const char* family) {
  return std::string(DVR_SOURCE_DIR) + "/" + kGoldenDir + "/" + family + ".txt";
}

// Groups the kept lines by their first word, the screen name, in the order each screen first
// appears; comment and blank lines are dropped and written anew. A missing file gives an empty
// result.
golden_file read_golden(const char* family) {
  golden_file g;
  bool present = false;
  std::istringstream in(read_host_file(family_path(family), &present));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (line[0] == '#') continue;
    const std::string screen = line.substr(0, line.find(' '));
    if (!g.lines.count(screen)) g.order.push_back(screen);
    g.lines[screen].push_back(line);
  }
  return g;
}

// The opening comment of every family's file.
const char kGoldenHead[] =
    "# Step records of the screens (tests/dvrcore/menu/screen_golden_fixture.h), one line a step:\n"
    "#   <screen> <mode> <step> <run phase>:<key> px=<picture hash> conf=<configuration hash> [messages]\n"
    "# Written by the test, not by hand: after a change to the screens,\n"
    "#   DVR_SCREEN_GOLDEN_UPDATE=1 build/host/tests/dvrcore_menu_tests --gtest_filter='*screen_golden_*'\n"
    "# and read the difference line by line.\n";

// Writes screens in their kept order, so a rewrite of one screen leaves the others in place; a
// write error fails the test.
void write_golden(const char* family, const golden_file& g) {
  std::ofstream out(family_path(family), std::ios::trunc);
  out << kGoldenHead;
  for (const std::string& s : g.order)
    for (const std::string& l : g.lines.at(s)) out << l << "\n";
  if (!out) ADD_FAILURE() << "cannot write " << family_path(family);
}

menu_desc s_golden_parent = make_menu().page_bitmap(0);
menu_desc s_golden_stand_in = make_menu().page_bitmap(0);
void golden_password_popup(int) {}

// What the stand-ins were asked (golden_note), kept until the next step.
std::string g_notes;

// The system log's new entries (their codes), kept until the next step.
std::vector<uint32_t> g_syslog;
// Collects the code of each new system log entry for the next step; returns 0 to the log.
int golden_syslog(const syslog_record* rec) {
  g_syslog.push_back(rec->code);
  return 0;
}

// One screen in one mode: drives the keys, records and compares the steps.
class golden_run {
 public:
  golden_run(const golden_screen& s, const golden_mode& m, const std::string& mode_name,
             const std::vector<std::string>* expected)
      : s_(s), mode_name_(mode_name), expected_(expected), h_(options(m)) {
    h_.sandbox().fake_clock(kGoldenStart);
    menu_screen_hooks hooks{};
    hooks.start_password_popup = golden_password_popup;
    hooks.get_reboot_popup_menu = golden_stand_in;
    hooks.get_diag_menu = golden_parent;
    hooks.get_menumain_menu = golden_parent;
    h_.set_screen_hooks(hooks);
    EXPECT_EQ(first_hdd_init(), 0);
    // The logs on this sandbox's first disk, whatever an earlier test left
    // open: the screens' log entries are recorded with the steps.
    close_log_dbs();
    open_log_dbs();
    g_syslog.clear();
    log_sys_set_push_hook(golden_syslog);
    root_ = h_.sandbox().root();
    dir_ = std::string(DVR_BINARY_DIR) + "/screen_golden/" + s_.name + "/" + mode_name_;
    shots_ = env_on("DVR_SCREEN_GOLDEN_SHOTS");
  }

  // The order is fixed and matches the step numbering in the kept lines: open, rows, edit, cancel,
  // then reopen, change, ok. Each outcome is checked right after its run's last key.
  void run() {
    if (s_.prepare != nullptr) s_.prepare(h_);
    drain();
    run_phase_open("open");
    keys("rows", s_.rows);
    keys("edit", s_.edit);
    keys("cancel", s_.cancel);
    outcome("Cancel", s_.cancel_outcome);
    run_phase_open("reopen");
    keys("change", s_.change);
    keys("ok", s_.ok);
    outcome("OK", s_.ok_outcome);
    // Whatever is still open is closed (its exit callbacks stop what it
    // started), then the stand-ins are taken back.
    if (h_.current() != nullptr) menu_exit();
    if (s_.done != nullptr) s_.done(h_);
  }

  // Removes the log hook before the logs close, so no entry is pushed into g_syslog after this
  // run.
  ~golden_run() {
    log_sys_set_push_hook(nullptr);
    close_log_dbs();
  }

  const std::vector<std::string>& lines() const { return lines_; }

 private:
  static screen_harness_options options(const golden_mode& m) {
    screen_harness_options o;
    o.width = m.width;
    o.height = m.height;
    o.standard = m.standard;
    o.first_disk = true;
    return o;
  }

  // Reads the harness's queues and drops what they return, and clears the global buffers and the
  // command log, so output from prepare or the previous run is not recorded in the next step.
  void drain() {
    g_syslog.clear();
    g_notes.clear();
    h_.handed();
    h_.live_calls();
    h_.frames();
    h_.sandbox().runner().clear();
  }

  // The screen the screen under test is opened over (null: none).
  menu_desc* base() const {
    // Over the live view there is no screen underneath, so the phase opens from an empty stack.
    if (s_.over_live) return nullptr;
    return s_.opener != nullptr ? s_.opener() : golden_parent();
  }

  void run_phase_open(const char* phase) {
    menu_desc* const base = this->base();
    // Backs out at most four levels toward the base. If that does not reach it, everything is
    // closed and the base reopened, so both runs start from the same stack.
    for (int i = 0; i < 4 && h_.current() != nullptr && h_.current() != base; ++i) menu_back();
    if (h_.current() != base) menu_exit();
    if (base != nullptr && h_.current() != base) h_.open(base);
    drain();
    since_open_.clear();
    h_.open(s_.screen());
    // What the opening posted belongs to the opening's step.
    while (controller_dispatch_one(0) == 0) {
    }
    EXPECT_EQ(h_.current(), s_.screen()) << s_.name << " " << mode_name_ << ": the screen did not open";
    step(phase, phase, 0);
    // The baseline both outcomes compare against, taken after the open step is recorded.
    conf_at_open_ = conf_hash();
  }

  void keys(const char* phase, const char* letters) {
    for (uint32_t k : golden_keys(letters)) {
      h_.key(k);
      step(phase, key_name(k), k);
    }
  }

  // Covers the encoded record and every save file; each file contributes a present/absent marker
  // before its bytes, so a missing file and an empty one differ.
  std::string conf_hash() {
    hasher c;
    static sysconf_record rec;
    static uint8_t bytes[SYSCONF_SIZE];
    sysconf_snapshot(&rec);
    sysconf_encode(rec, bytes);
    c.add(bytes, sizeof bytes);
    for (const char* f : kSaveFiles) {
      bool present = false;
      const std::string data = read_host_file(h_.sandbox().host(f), &present);
      c.add(present ? "present" : "absent");
      c.add(data.data(), data.size());
    }
    return c.hex();
  }

  void step(const std::string& phase, const std::string& key, uint32_t key_id) {
    const int w = h_.options().width, ht = h_.options().height;
    // Three bytes per pixel over the whole mode, e.g. 720*480*3 = 1036800 bytes for ntsc720x480.
    std::vector<uint8_t> px = h_.display()->read_memory(0, static_cast<uint32_t>(w * ht * 3));
    hasher p;
    p.add(px.data(), px.size());
    p.add(h_.state_line());

    std::string msgs;
    // The pressed key comes back among the handed messages; the first copy with that id and zero
    // p2/p3 is skipped once. Any later copies are recorded. An opening step (key_id 0) skips
    // nothing.
    bool key_seen = key_id == 0;
    for (const dvr_message& m : h_.handed()) {
      if (!key_seen && m.id == key_id && m.p2 == 0 && m.p3 == 0) {
        key_seen = true;
        continue;
      }
      // Every other message is also kept for outcome(), which counts announcements across the
      // whole phase since the last open.
      since_open_.push_back(m);
      msgs += " " + message_text(m);
    }
    for (uint32_t code : g_syslog) msgs += " syslog:" + std::to_string(code);
    g_syslog.clear();
    for (const std::string& c : h_.live_calls()) msgs += " live:" + c;
    for (const std::string& f : h_.frames()) msgs += " micom:" + replace_all(f, " ", ".");
    for (const std::string& c : h_.sandbox().runner().log())
      msgs += " cmd:" + replace_all(replace_all(c, root_, "$ROOT"), " ", "_");
    h_.sandbox().runner().clear();
    if (s_.notes != nullptr) {
      const std::string now = s_.notes();
      if (now != notes_seen_) golden_note(now);
      notes_seen_ = now;
    }
    if (!g_notes.empty()) msgs += " note:" + replace_all(g_notes, " ", "_");
    g_notes.clear();

    // The step number is the count of lines so far in this mode, e.g. the first key after open is
    // step 1: "camera_config ntsc720x480 1 rows:right px=... conf=...".
    const int n = static_cast<int>(lines_.size());
    const std::string line = std::string(s_.name) + " " + mode_name_ + " " + std::to_string(n) + " " + phase + ":" +
                             key + " px=" + p.hex() + " conf=" + conf_hash() + msgs;
    lines_.push_back(line);

    if (shots_) save(n, key, px);
    // Only the first difference in a mode is reported and photographed; later steps usually differ
    // as a consequence. Past the end of the kept lines the expected text is "(no line)".
    if (expected_ != nullptr && !mismatch_) {
      const std::string want = n < static_cast<int>(expected_->size()) ? (*expected_)[n] : "(no line)";
      if (want != line) {
        mismatch_ = true;
        if (!shots_) {
          // Without DVR_SCREEN_GOLDEN_SHOTS, the previous step's picture is still held in
          // prev_px_, so it can be saved only now.
          if (n > 0) save(n - 1, prev_key_, prev_px_);
          save(n, key, px);
        }
        ADD_FAILURE() << s_.name << " " << mode_name_ << ": step " << n << " (" << phase << ", key " << key
                      << ") differs\n  expected: " << want << "\n  actual:   " << line
                      << "\n  pictures of this step and the one before: " << dir_;
      }
    }
    prev_px_.swap(px);
    prev_key_ = key;
  }

  // The first save of a run empties the directory, so pictures from an earlier run of this screen
  // and mode do not mix in. Names are step and key, e.g. "/007_right.png".
  void save(int n, const std::string& key, const std::vector<uint8_t>& bgr) {
    if (!dir_made_) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
      std::filesystem::create_directories(dir_, ec);
      dir_made_ = true;
    }
    std::vector<uint8_t> rgb(bgr.size());
    // The display memory is in blue-green-red order; the PNG writer gets red-green-blue.
    for (size_t i = 0; i + 2 < bgr.size(); i += 3) {
      rgb[i] = bgr[i + 2];
      rgb[i + 1] = bgr[i + 1];
      rgb[i + 2] = bgr[i];
    }
    char name[64];
    std::snprintf(name, sizeof name, "/%03d_%s.png", n, key.c_str());
    std::string err;
    if (sim_png_write(dir_ + name, h_.options().width, h_.options().height, rgb, &err) != 0)
      ADD_FAILURE() << "cannot write " << dir_ << name << ": " << err;
  }

  // When leaving, the expected current screen is, in priority order: none (exits), the landing
  // screen, or the opener from base().
  void outcome(const char* run, const golden_outcome& o) {
    SCOPED_TRACE(std::string(s_.name) + " " + mode_name_ + ", the " + run + " run");
    if (o.leaves) {
      EXPECT_NE(h_.current(), s_.screen()) << "the screen is still open";
      if (o.exits) {
        EXPECT_EQ(h_.current(), nullptr) << "a screen is still open";
      } else if (o.lands != nullptr) {
        EXPECT_EQ(h_.current(), o.lands()) << "not the screen it should open";
      } else {
        EXPECT_EQ(h_.current(), base()) << "its opener is not current";
      }
    } else {
      EXPECT_EQ(h_.current(), s_.screen()) << "the screen is not open";
    }
    const std::string conf = conf_hash();
    if (o.changes) {
      EXPECT_NE(conf, conf_at_open_) << "the configuration did not change";
    } else {
      EXPECT_EQ(conf, conf_at_open_) << "the configuration changed";
    }
    int updates = 0;
    // A message of 0 means none is required, so the check starts satisfied.
    bool message = o.message == 0;
    for (const dvr_message& m : since_open_) {
      if (m.id == msg_menu_update) {
        ++updates;
        if (o.category >= 0) {
          EXPECT_EQ(m.p1, static_cast<uintptr_t>(o.category));
          EXPECT_EQ(m.p2, static_cast<uintptr_t>(o.item));
        }
      }
      if (m.id == o.message) message = true;
    }
    // Exactly one msg_menu_update when a category is set and none otherwise, so a doubled
    // announcement also fails.
    EXPECT_EQ(updates, o.category >= 0 ? 1 : 0) << "announcements {81, ...}";
    EXPECT_TRUE(message) << get_msg_name(o.message) << " not posted";
  }

  const golden_screen& s_;
  std::string mode_name_;
  const std::vector<std::string>* expected_;
  screen_harness h_;
  std::string root_, dir_;
  bool shots_ = false, dir_made_ = false, mismatch_ = false;
  std::string conf_at_open_;
  std::vector<dvr_message> since_open_;
  std::vector<std::string> lines_;
  std::vector<uint8_t> prev_px_;
  std::string prev_key_;
  std::string notes_seen_;
};

}  // namespace

menu_desc* golden_parent() { return &s_golden_parent; }
menu_desc* golden_stand_in() { return &s_golden_stand_in; }

// Built once on first use; `standard` is 0 for the NTSC modes and 1 for PAL.
const std::vector<golden_mode>& golden_modes() {
  static const std::vector<golden_mode> modes = {{"ntsc720x480", 720, 480, 0},
                                                 {"pal720x576", 720, 576, 1},
                                                 {"ntsc640x480", 640, 480, 0},
                                                 {"pal800x600", 800, 600, 1}};
  return modes;
}

// A null string gives no keys. An unknown letter is reported and skipped, so the rest still runs;
// "RR E" gives right, right, enter.
std::vector<uint32_t> golden_keys(const char* letters) {
  std::vector<uint32_t> out;
  for (const char* c = letters != nullptr ? letters : ""; *c != 0; ++c) {
    if (*c == ' ') continue;
    const golden_key* k = std::find_if(std::begin(kGoldenKeys), std::end(kGoldenKeys),
                                       [c](const golden_key& g) { return g.letter == *c; });
    if (k == std::end(kGoldenKeys)) {
      ADD_FAILURE() << "no key letter '" << *c << "' in \"" << letters << "\"";
      continue;
    }
    out.push_back(k->id);
  }
  return out;
}

// The outcomes and optional fields take their member defaults: both runs leave, nothing changes,
// nothing is announced.
golden_screen golden(const char* name, menu_getter screen, const char* rows, const char* edit, const char* cancel,
                     const char* change, const char* ok) {
  return golden_screen{name, screen, rows, edit, cancel, change, ok};
}

namespace {
template <class F>
golden_screen modified(golden_screen s, F change) {
  change(s);
  return s;
}
}  // namespace

// Announcing implies a changed configuration, so a separate changing() is not needed.
golden_screen golden_screen::announcing(int category, int item) const {
  return modified(*this, [=](golden_screen& s) {
    s.ok_outcome.changes = true;
    s.ok_outcome.category = category;
    s.ok_outcome.item = item;
  });
}
golden_screen golden_screen::changing() const {
  return modified(*this, [](golden_screen& s) { s.ok_outcome.changes = true; });
}
golden_screen golden_screen::posting(uint32_t message) const {
  return modified(*this, [=](golden_screen& s) { s.ok_outcome.message = message; });
}
golden_screen golden_screen::landing_on(menu_getter screen_fn) const {
  return modified(*this, [=](golden_screen& s) { s.ok_outcome.lands = screen_fn; });
}
golden_screen golden_screen::exiting() const {
  return modified(*this, [](golden_screen& s) { s.ok_outcome.exits = true; });
}
golden_screen golden_screen::staying() const {
  return modified(*this, [](golden_screen& s) { s.ok_outcome.leaves = false; });
}
golden_screen golden_screen::cancel_staying() const {
  return modified(*this, [](golden_screen& s) { s.cancel_outcome.leaves = false; });
}
golden_screen golden_screen::with(void (*prepare_fn)(screen_harness&), void (*done_fn)(screen_harness&)) const {
  return modified(*this, [=](golden_screen& s) {
    s.prepare = prepare_fn;
    s.done = done_fn;
  });
}
golden_screen golden_screen::in_earlier_build() const {
  return modified(*this, [](golden_screen& s) { s.earlier = true; });
}
golden_screen golden_screen::over(menu_getter opener_fn) const {
  return modified(*this, [=](golden_screen& s) { s.opener = opener_fn; });
}
golden_screen golden_screen::over_live_view() const {
  return modified(*this, [](golden_screen& s) { s.over_live = true; });
}
golden_screen golden_screen::noting(std::string (*notes_fn)()) const {
  return modified(*this, [=](golden_screen& s) { s.notes = notes_fn; });
}

std::string golden_test_name(const ::testing::TestParamInfo<golden_screen>& info) { return info.param.name; }
void PrintTo(const golden_screen& s, std::ostream* os) { *os << s.name; }

// Several notes in one step are joined by commas; step() later turns spaces into underscores.
void golden_note(const std::string& what) { g_notes += (g_notes.empty() ? "" : ",") + what; }

void run_golden_screen(const char* family, const golden_screen& s) {
  const bool update = env_on("DVR_SCREEN_GOLDEN_UPDATE");
  golden_file g = read_golden(family);
  const auto found = g.lines.find(s.name);
  // Without kept lines and without update, the screen still runs with nothing to compare, so its
  // outcomes are checked anyway.
  if (!update && found == g.lines.end())
    ADD_FAILURE() << s.name << ": no lines in " << family_path(family) << " (DVR_SCREEN_GOLDEN_UPDATE=1 writes them)";
  std::vector<std::string> all;
  std::vector<dvr_build_kind> builds = {dvr_build_kind::current};
  if (s.earlier) builds.push_back(dvr_build_kind::earlier);
  for (dvr_build_kind b : builds) {
    for (const golden_mode& m : golden_modes()) {
      const std::string mode_name = std::string(m.name) + (b == dvr_build_kind::earlier ? "-earlier" : "");
      std::vector<std::string> expected;
      if (found != g.lines.end())
        for (const std::string& l : found->second)
          if (l.compare(0, std::strlen(s.name) + mode_name.size() + 2, std::string(s.name) + " " + mode_name + " ") ==
              0)
            expected.push_back(l);
      dvr_build_set_for_test(b);
      golden_run r(s, m, mode_name, update || found == g.lines.end() ? nullptr : &expected);
      r.run();
      // Puts the linked build back after each run, so the build choice does not leak into the next
      // mode or test.
      dvr_build_set_for_test(dvr_build_linked());
      // A shorter or longer sequence may match on every step it has, so the step counts are
      // compared separately.
      if (!update && found != g.lines.end() && r.lines().size() != expected.size())
        ADD_FAILURE() << s.name << " " << mode_name << ": " << r.lines().size() << " steps, the kept lines have "
                      << expected.size();
      all.insert(all.end(), r.lines().begin(), r.lines().end());
    }
  }
  // Replaces only this screen's lines in the file; other screens keep their kept lines and
  // position.
  if (update) {
    if (!g.lines.count(s.name)) g.order.push_back(s.name);
    g.lines[s.name] = all;
    write_golden(family, g);
  }
}
