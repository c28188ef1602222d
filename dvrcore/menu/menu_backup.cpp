// The backup screen: medium, span, cameras, folder and file name and the AVI
// choice on one page; the size check sets the estimate against the medium's
// free space and only then offers Start, which hands a b_para request to the
// backup task (message 99).  From then on the screen follows the task
// through the popups of menu_backup_draw.
#include "menu_backup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "bkup_control.h"
#include "main_msg.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "menu_backup_draw.h"
#include "menu_backup_testing.h"
#include "menu_control.h"
#include "menu_page.h"
#include "menu_setup.h"
#include "menu_setup_date.h"
#include "menu_virt_kbd.h"
#include "menu_widget.h"
#include "mid_fman_search.h"
#include "mid_fman_storage_api.h"
#include "mid_osg_popup.h"
#include "mid_osg_text.h"
#include "mid_osg_tvia.h"
#include "mid_util_string.h"
#include "mid_util_variant.h"
#include "plat_clock.h"
#include "plat_thread.h"
#include "plat_wait.h"

namespace {

constexpr uint32_t kAllChannels = (1u << DVR_CHANNELS) - 1;
constexpr int kSecondsPerHour = 3600;
constexpr int64_t kAviExtra = 1048576;       // room for the AVI headers and index
constexpr float kDiscMargin = 0.099609375f;  // 0x3DCC0000: the CD/DVD file-system share
constexpr int kFileNameMax = 4;              // what the keyboard lets the operator type
constexpr int kSpinYOffset = 121;
constexpr int kSpinEndSide = 288;
constexpr int kThreadPollMs = 100;
constexpr int kThreadStepMs = 1000;

const lang_text_row kTitle = lang_same_text(u"Backup");
const lang_text_row kStart = lang_same_text(u"Start");
const lang_text_row kCdDvd = lang_same_text(u"CD/DVD");
const char16_t* const kKindTexts[2] = {u" USB HDD", u"USB Memory"};
const lang_list_row kKindList = lang_same_list(kKindTexts);

// The date/time cells read "%Y-%m-%d   %H:%M:%S" whatever the configured
// formats: the spin boxes stand over the digits of that text.
const char* const kTimeGap = "   ";

void backup_initfunc();
void backup_enterfunc();
void backup_exitfunc();
int backup_action(dvr_message* msg);

button_rec s_buttons[2] = {};
menu_desc s_screen = make_menu()
                         .page_bitmap(0)
                         .title_icon(SETUP_ICON_BACKUP)
                         .buttons(s_buttons, 2)
                         .initfunc(backup_initfunc)
                         .enterfunc(backup_enterfunc)
                         .exitfunc(backup_exitfunc)
                         .action(backup_action)
                         .draw(backup_draw);

backup_screen_state s_state = {};
int32_t s_backup_start_time = 0;
int32_t s_backup_end_time = 0;
int64_t s_cdvd_margin = 0;
dropdown_rec* s_dropdown = nullptr;
const char16_t* s_dropdown_texts[BACKUP_DEVICES] = {};  // the open dropdown keeps this list
setup_date_box s_spin = {};                             // the span's spin boxes, over side s_spin_side
int s_spin_side = 0;
b_para s_para = {};

// The state thread's flags; never destroyed, as the detached thread may
// still wait when the program ends.
struct thread_flags {
  std::mutex lock;
  plat_cond wake;
  bool stop = false;
  bool ended = true;
  unsigned generation = 0;
  bool stepping = false;  // erasing, or a disc being written: the bar moves
};
thread_flags& flags() {
  static thread_flags* f = new thread_flags;
  return *f;
}

int real_label(const uint8_t* guid, char* label) { return get_storage_label(guid, label); }
int real_backup_run() { return getstat_backup_run(); }
int64_t real_ch_data_size(const int32_t selected[DVR_CHANNELS], uint64_t sizes[DVR_CHANNELS], int32_t* from, int32_t to,
                          int32_t seconds[DVR_CHANNELS], int format) {
  return get_ch_data_size_new(selected, sizes, from, to, seconds, format);
}
const backup_menu_sources kReal = {refresh_storage_devices,       scan_backup_storage, get_storage_devtype,
                                   get_storage_freesize,          real_label,          check_erasable_storage,
                                   get_visible_record_time_total, real_ch_data_size,   real_backup_run};
const backup_menu_sources* s_src = &kReal;

bool single_camera() { return getconf_monitoring_ptr()->only_one_channel != 0; }
bool is_disc(int kind) { return kind == BACKUP_KIND_CD || kind == BACKUP_KIND_DVD; }
int cur_kind() { return s_state.dev_count > 0 ? s_state.dev_kind[s_state.dev_sel] : 0; }

// ---- times and names ----

void set_start_names() {
  backup_screen_state& s = s_state;
  std::snprintf(s.folder_name, sizeof s.folder_name, "%04d%02d%02d", s.year[0] % 10000, s.month[0] % 100,
                s.day[0] % 100);
  if (s.name_edited == 0) {
    std::snprintf(s.file_name, sizeof s.file_name, "%02d%02d", s.hour[0] % 100, s.minute[0] % 100);
    std::memcpy(s.kbd_text, s.file_name, sizeof s.kbd_text);
  }
}

// Splits `t` into the fields of side `side` (times are kept on UTC rules).
void time_to_fields(int side, int32_t t) {
  int parts[DT_PARTS];
  date_parts_from(static_cast<time_t>(static_cast<uint32_t>(t)), parts);
  backup_set_side(&s_state, side, parts);
  if (side == 0) set_start_names();
}

// ---- devices and span ----

void set_device_name(int i) {
  backup_screen_state& s = s_state;
  const char16_t* name = u"";
  const int kind = s.dev_kind[i];
  if (is_disc(kind))
    name = lang_text(kCdDvd);
  else if (kind == BACKUP_KIND_USB_HDD)
    name = lang_list(kKindList)[0];
  else if (kind == BACKUP_KIND_USB_MEMORY)
    name = lang_list(kKindList)[1];
  wstr_copy(s.dev_text[i], BACKUP_DEV_NAME, name);
}

int scan_devices() {
  backup_screen_state& s = s_state;
  s_src->refresh_devices();
  uint8_t ids[MAX_STORAGE_DEVICE][12] = {};
  int n = s_src->scan_backup(ids);
  if (n < 0) n = 0;
  if (n > BACKUP_DEVICES) n = BACKUP_DEVICES;
  s.dev_count = n;
  for (int i = 0; i < n; ++i) {
    std::memcpy(s.dev_id[i], ids[i], 12);
    int kind = 0;
    if (s_src->devtype(ids[i], &kind) < 0) kind = 0;
    s.dev_kind[i] = kind;
    set_device_name(i);
  }
  return n;
}

// The device choice: free size, model, and the format it forces or offers.
void choose_device(int i) {
  backup_screen_state& s = s_state;
  s.dev_sel = i;
  s.free_size = s_src->freesize(s.dev_id[i]);
  // The label source may write far more than the model field holds.
  char label[256] = {};
  if (s_src->label(s.dev_id[i], label) < 0) label[0] = '\0';
  label[sizeof label - 1] = '\0';
  const size_t n = strnlen(label, sizeof s.dev_model - 1);
  std::memcpy(s.dev_model, label, n);
  s.dev_model[n] = '\0';
  const int old_avi = s.avi;
  if (is_disc(s.dev_kind[i])) {
    s.avi_mode = BACKUP_AVI_FIXED;
    s.avi = 1;
  } else {
    s.avi_mode = BACKUP_AVI_CHOICE;
    s.avi = 0;
  }
  // An estimate made for the other format says nothing about this one.
  if (old_avi != s.avi) {
    s.size_checked = 0;
    s.data_size = 0;
  }
}

void read_span() {
  backup_screen_state& s = s_state;
  const record_time_request req = {kAllChannels, DVR_CHANNELS};
  const int n = s_src->record_time_total(&req, s.spans, 0);
  s.span_count = n < 0 ? 0 : (n > DVR_CHANNELS ? DVR_CHANNELS : n);
  if (n <= 0) {
    s.has_data = 0;
    return;
  }
  uint32_t first = s.spans[0].first, last = s.spans[0].last;
  for (int i = 1; i < s.span_count; ++i) {
    if (s.spans[i].first < first) first = s.spans[i].first;
    if (s.spans[i].last > last) last = s.spans[i].last;
  }
  s.rec_first = static_cast<int32_t>(first);
  s.rec_last = static_cast<int32_t>(last) - 1;
  s.has_data = s.rec_first != s.rec_last ? 1 : 0;
  s.span_start = s.rec_first;
  s.span_end = s.rec_last;
}

// ---- the state thread ----

void check_backup_state_thread(unsigned generation) {
  std::fprintf(stderr, "##### %s[%d] : START\n", __func__, __LINE__);
  thread_flags& f = flags();
  std::unique_lock<std::mutex> g(f.lock);
  // A thread of an earlier opening that was never stopped (a test, a
  // screen closed without its exit callback) ends here too.
  const auto over = [&f, generation] { return f.stop || f.generation != generation; };
  while (!over()) {
    // Nothing to step: sleep until the screen says otherwise, so that an
    // idle screen lets board time rest.
    if (!f.stepping) {
      f.wake.wait(g, [&f, &over] { return over() || f.stepping; });
      continue;
    }
    f.wake.wait_for_ms(g, kThreadStepMs, over);
    if (over()) break;
    if (f.stepping) {
      g.unlock();
      send_message(msg_backup_progress, 0, 0, static_cast<uintptr_t>(-1), 0);
      g.lock();
    }
  }
  if (f.generation == generation) f.ended = true;
  std::fprintf(stderr, "##### %s[%d] : END\n", __func__, __LINE__);
}

void start_thread() {
  thread_flags& f = flags();
  unsigned generation = 0;
  {
    std::lock_guard<std::mutex> g(f.lock);
    f.stop = false;
    f.ended = false;
    generation = ++f.generation;
    f.wake.notify_all();
  }
  if (const int rc = plat_start_detached([generation] { check_backup_state_thread(generation); }); rc != 0) {
    // The screen works without it; only the bar does not move.
    std::fprintf(stderr, "%s: no thread for the backup state (%s)\n", __func__, std::strerror(rc));
    std::lock_guard<std::mutex> g(f.lock);
    f.ended = true;
  }
}

void stop_thread() {
  thread_flags& f = flags();
  {
    std::lock_guard<std::mutex> g(f.lock);
    f.stop = true;
    f.wake.notify_all();
  }
  for (;;) {
    {
      std::lock_guard<std::mutex> g(f.lock);
      if (f.ended) return;
    }
    plat_pause_ms(kThreadPollMs);
  }
}

// ---- focus and redraws ----

void redraw(int row, int col, int focused) { draw_backup_cell(&s_state, s_buttons, row, col, focused); }

void redraw_size_line(bool with_margin) {
  const backup_screen_state& s = s_state;
  draw_size_line(s.data_size + (with_margin ? s_cdvd_margin : 0), s.free_size, s.dev_model, cur_kind());
}

void clear_estimate(bool size_line) {
  s_state.size_checked = 0;
  s_state.data_size = 0;
  redraw(BACKUP_ROW_CHECK, 1, 0);
  if (size_line) redraw_size_line(false);
}

bool start_allowed() {
  const backup_screen_state& s = s_state;
  if (s.size_checked != 1 || s.data_size == 0) return false;
  // On a disc the file system takes its share too: what the size line shows
  // must fit.
  const int64_t need = s.data_size + (is_disc(cur_kind()) ? s_cdvd_margin : 0);
  return need <= s.free_size;
}

// ---- rows ----

// The span's edit begins on the focused side's first field.
void open_spin() {
  const int side = s_state.col == 0 ? 0 : 1;
  s_spin_side = side;
  s_spin.format = 0;
  s_spin.gap = kTimeGap;
  s_spin.x = setup_table_x() + SETUP_CELL_MARGIN + (side ? kSpinEndSide : 0);
  s_spin.y = osg_top_margin() + kSpinYOffset;
  backup_get_side(&s_state, side, s_spin.parts);
  setup_date_open(&s_spin, 0);
}

void end_time_edit(bool by_enter) {
  backup_screen_state& s = s_state;
  const int side = s_spin_side;
  s.editing = 0;
  std::memset(s.ch_size, 0, sizeof s.ch_size);
  std::memset(s.ch_seconds, 0, sizeof s.ch_seconds);
  const int32_t t = backup_side_time(&s, side);
  if (side == 0) {
    if (s.rec_first <= t && t < s.span_end)
      s.span_start = t;
    else
      s.span_start = s.rec_first;
    time_to_fields(0, s.span_start);
  } else {
    if (s.span_start < t && t <= s.rec_last)
      s.span_end = t;
    else
      s.span_end = s.rec_last;
    time_to_fields(1, s.span_end);
  }
  set_start_names();
  redraw(BACKUP_ROW_NAME, 0, 0);
  redraw(BACKUP_ROW_SPAN, 0, s.col == 0);
  redraw(BACKUP_ROW_SPAN, 1, s.col == 1);
  if (by_enter && s.size_checked == 1) clear_estimate(true);
}

// Row 1: the span's spin boxes; every key is theirs while one is open.
int span_row(const dvr_message* msg) {
  backup_screen_state& s = s_state;
  if (s_spin.box == nullptr) {
    if (msg->id != msg_key_enter) return 0;
    time_to_fields(0, s.span_start);
    s.editing = 1;
    redraw(BACKUP_ROW_SPAN, s.col, 0);
    open_spin();
    return 1;
  }
  const setup_spin_key k = setup_date_key(&s_spin, msg, 0);
  backup_set_side(&s, s_spin_side, s_spin.parts);
  if (k == setup_spin_key::end_take) end_time_edit(msg->id == msg_key_enter);
  return 1;
}

void toggle_group(int row) {
  backup_screen_state& s = s_state;
  clear_estimate(false);
  const int g = row - BACKUP_ROW_CH_FIRST;
  int chosen = 0;
  for (int i = 0; i < 4; ++i) chosen += s.ch_check[4 * g + i] ? 1 : 0;
  if (chosen == 0) s.group_check[g] = 0;
  if (chosen == 4) s.group_check[g] = 1;
  const int v = s.group_check[g] != 1 ? 1 : 0;
  s.group_check[g] = v;
  for (int i = 0; i < 4; ++i) {
    s.ch_check[4 * g + i] = v;
    if (!single_camera()) redraw(row, i + 1, 0);
  }
}

void toggle_camera(int row, int cell) {
  backup_screen_state& s = s_state;
  if (s.size_checked == 1) clear_estimate(true);
  int32_t& c = s.ch_check[4 * (row - BACKUP_ROW_CH_FIRST) + cell - 1];
  c = c ? 0 : 1;
  redraw(row, cell, 1);
}

void open_keyboard() {
  backup_screen_state& s = s_state;
  std::memcpy(s.kbd_text, s.file_name, sizeof s.kbd_text);
  s.name_edited = 1;
  s.from_keyboard = 1;
  setup_keyboard(s.kbd_text, kFileNameMax, SETUP_ALNUM);
}

void toggle_avi() {
  backup_screen_state& s = s_state;
  s.avi = s.avi ? 0 : 1;
  redraw(BACKUP_ROW_NAME, 1, 1);
  if (s.size_checked == 1) clear_estimate(true);
}

// Narrows the span to the chosen cameras' recordings and estimates.
void check_size() {
  backup_screen_state& s = s_state;
  s.size_checked = 1;
  redraw(BACKUP_ROW_CHECK, 1, 1);
  const char16_t* const lines[2] = {u"Please wait a few seconds", u"Now reading data"};
  popup_rec* wait = popup_init(lines, 2, nullptr, POPUP_MESSAGE, -1);

  bool any = false;
  uint32_t lo = 0, hi = 0;
  for (int i = 0; i < s.span_count; ++i) {
    const record_time_row& r = s.spans[i];
    if (r.channel >= DVR_CHANNELS || !s.ch_check[r.channel]) continue;
    if (!any || r.first < lo) lo = r.first;
    if (!any || r.last > hi) hi = r.last;
    any = true;
  }
  if (any) {
    if (static_cast<int32_t>(lo) > s.span_start) s.span_start = static_cast<int32_t>(lo);
    if (static_cast<int32_t>(hi) < s.span_end) s.span_end = static_cast<int32_t>(hi);
  }
  std::printf("select time start = %d end = %d +++++++++++++\n", s.span_start, s.span_end);
  s_backup_start_time = s.span_start - (s.span_start % kSecondsPerHour == 0 ? 1 : 0);
  s_backup_end_time = s.span_end + (s.span_end % kSecondsPerHour == 0 ? 1 : 0);
  const int64_t est =
      s_src->ch_data_size(s.ch_check, s.ch_size, &s_backup_start_time, s_backup_end_time, s.ch_seconds, s.avi);
  std::printf("select time start = %d end = %d +++++++++++++\n", s_backup_start_time, s_backup_end_time);
  if (s.avi == 0)
    s.data_size = est;
  else
    s.data_size = est <= 0 ? 0 : static_cast<int64_t>(static_cast<double>(est) + static_cast<double>(kAviExtra));
  // The earlier build adds no margin for discs.
  if (is_disc(cur_kind()) && !dvr_build_is_earlier())
    s_cdvd_margin = static_cast<int64_t>(static_cast<float>(s.data_size) * kDiscMargin);
  else
    s_cdvd_margin = 0;
  popup_close(wait);
  redraw_size_line(true);
}

void open_device_dropdown() {
  backup_screen_state& s = s_state;
  s.editing = 1;
  backup_popup_open(BACKUP_SLOT_CHECK, 0);
  const int n = scan_devices();
  backup_popup_close(BACKUP_SLOT_CHECK);
  if (n == 0) {
    s.editing = 0;
    backup_popup_open(BACKUP_SLOT_NODEVICE, 0);
    return;
  }
  s.dev_sel = 0;
  redraw(BACKUP_ROW_DEVICE, 0, 0);
  const int usable = osg_usable_width();
  const int w = ((usable - (setup_wide() ? 432 : 352)) * 2) / 3;
  const int y = osg_get_height() - 40 - (MENU_ROW_PITCH * (n - 1) + 30);
  for (int i = 0; i < n; ++i) s_dropdown_texts[i] = s.dev_text[i];
  s_dropdown = dropdown_open(setup_table_x(), y, -(w + 10), s_dropdown_texts, n, s.dev_sel);
}

void end_device_dropdown() {
  backup_screen_state& s = s_state;
  s.editing = 0;
  const int sel = dropdown_get_selected(s_dropdown);
  choose_device(sel);
  redraw(BACKUP_ROW_NAME, 1, 0);
  dropdown_close(s_dropdown);
  s_dropdown = nullptr;
  redraw(BACKUP_ROW_DEVICE, 0, 1);
  redraw(BACKUP_ROW_CHECK, 1, 0);
  redraw_size_line(false);
  if (s_src->erasable(s.dev_id[s.dev_sel]) >= 1) {
    redraw(BACKUP_ROW_DEVICE, 0, 0);
    backup_popup_open(BACKUP_SLOT_ERASE, 0);
  }
}

void start_backup() {
  backup_screen_state& s = s_state;
  // The control drops a request while a backup of another origin runs, and
  // the running popup would wait for ever.
  if (s_src->backup_run() != 0) {
    backup_popup_open(BACKUP_SLOT_NOTICE, 0);
    return;
  }
  std::memset(&s_para, 0, sizeof s_para);
  s_para.format = s.avi ? BACKUP_FORMAT_AVI : BACKUP_FORMAT_NATIVE;
  s_para.dev_kind = static_cast<uint32_t>(s.dev_kind[s.dev_sel]);
  std::memcpy(s_para.dev_id, s.dev_id[s.dev_sel], sizeof s_para.dev_id);
  for (int i = 0; i < DVR_CHANNELS; ++i)
    if (s.ch_check[i] == 1) s_para.ch_mask |= 1u << i;
  // Texts longer than their request fields are cut; the file name keeps its
  // ending zero.
  std::memcpy(s_para.file_name, s.file_name, strnlen(s.file_name, sizeof s_para.file_name - 1));
  std::memcpy(s_para.dir_name, s.folder_name, strnlen(s.folder_name, sizeof s_para.dir_name));
  for (int i = 0; i < DVR_CHANNELS; ++i) {
    s_para.start_time[i] = s_backup_start_time;
    s_para.end_time[i] = s_backup_end_time;
  }
  s_para.file_size = s.data_size;
  s_para.b_availsize = s.free_size;
  send_message(msg_backup_start, reinterpret_cast<uintptr_t>(&s_para), 0, 0, 1);
  backup_popup_open(BACKUP_SLOT_RUNNING, BACKUP_RUN_PLAIN);
  s.backup_state = BACKUP_RUNNING;
}

// Row 8: the device list (every key is its own while it is open; MENU
// takes the choice too), Start and Cancel.
int device_row(const dvr_message* msg) {
  backup_screen_state& s = s_state;
  if (s_dropdown != nullptr) {
    switch (setup_list_rule(msg, SETUP_MENU_TAKES)) {
      case setup_spin_key::step:
        dropdown_key(s_dropdown, msg);
        break;
      case setup_spin_key::end_take:
        end_device_dropdown();
        break;
      default:
        break;
    }
    return 1;
  }
  if (msg->id != msg_key_enter) return 0;
  if (s.col == 0)
    open_device_dropdown();
  else if (s.col == 1)
    start_backup();
  else
    backup_leave();
  return 1;
}

int row_dispatch(const dvr_message* msg) {
  backup_screen_state& s = s_state;
  if (s.row == BACKUP_ROW_SPAN) return span_row(msg);
  if (s.row == BACKUP_ROW_DEVICE) return device_row(msg);
  if (msg->id != msg_key_enter) return 0;
  if (s.row >= BACKUP_ROW_CH_FIRST && s.row <= BACKUP_ROW_CH_LAST) {
    if (s.col == 0)
      toggle_group(s.row);
    else
      toggle_camera(s.row, s.col);
    return 1;
  }
  if (s.row == BACKUP_ROW_NAME) {
    if (s.col == 0)
      open_keyboard();
    else
      toggle_avi();
    return 1;
  }
  if (s.row == BACKUP_ROW_CHECK) {
    if (s.size_checked == 0) check_size();
    return 1;
  }
  return 0;
}

int key_handling(const dvr_message* msg) {
  if (row_dispatch(msg)) return 1;
  backup_screen_state& s = s_state;
  const int old_row = s.row, old_col = s.col;
  switch (msg->id) {
    case msg_key_up:
      s.col = 0;
      s.row = s.row <= BACKUP_ROW_SPAN ? BACKUP_ROW_DEVICE : s.row - 1;
      break;
    case msg_key_down:
      s.col = 0;
      s.row = s.row >= BACKUP_ROW_DEVICE ? BACKUP_ROW_SPAN : s.row + 1;
      break;
    case msg_key_left:
    case msg_key_right: {
      const int step = msg->id == msg_key_left ? -1 : 1;
      if (s.row == BACKUP_ROW_SPAN) {
        s.col = s.col ? 0 : 1;
      } else if (s.row >= BACKUP_ROW_CH_FIRST && s.row <= BACKUP_ROW_CH_LAST) {
        if (!single_camera()) s.col = (s.col + step + 5) % 5;
      } else if (s.row == BACKUP_ROW_NAME) {
        if (s.avi_mode == BACKUP_AVI_CHOICE) s.col = s.col ? 0 : 1;
      } else if (s.row == BACKUP_ROW_DEVICE) {
        // Start is passed over until it is allowed.
        const bool start = start_allowed();
        s.col = setup_step_place(s.col, 3, step, [start](int c) { return c != 1 || start; });
      }
      break;
    }
    case msg_key_enter:
      return 1;
    default:
      return 0;
  }
  if (old_row != s.row || old_col != s.col) {
    redraw(old_row, old_col, 0);
    redraw(s.row, s.col, 1);
  }
  return 1;
}

// ---- callbacks ----

void set_texts() {
  s_screen.title = lang_text(kTitle);
  // Start and Cancel stand where a three-button screen has its last two.
  s_buttons[0] = button_rec{setup_button_x(3, 1), 0, lang_text(kStart)};
  s_buttons[1] = button_rec{setup_button_x(3, 2), 0, lang_text(lang_setup_cancel)};
}

void backup_initfunc() {
  setstat_op_mode(OP_MODE_SETUP);
  menu_cancel_live_modes();
  backup_popup_trace_counters();
  backup_popup_open(BACKUP_SLOT_CHECK, 0);
  start_thread();
  set_texts();
  backup_screen_state& s = s_state;
  if (s.backup_state != BACKUP_IDLE) {
    send_message(msg_backup_req_state, 0, 0, 0, 1);
  } else {
    s = backup_screen_state{};
    s_cdvd_margin = 0;
    if (scan_devices() > 0) choose_device(0);
    if (s.dev_count == 0) {
      s.col = 1;
      s.row = 0;
    } else {
      read_span();
      std::memset(s.ch_check, 0, sizeof s.ch_check);
      std::memset(s.ch_size, 0, sizeof s.ch_size);
      std::memset(s.ch_seconds, 0, sizeof s.ch_seconds);
      if (s.has_data == 1) {
        s.row = BACKUP_ROW_SPAN;
        s.col = 0;
        time_to_fields(0, s.span_start);
        time_to_fields(1, s.span_end);
        std::memset(s.group_check, 0, sizeof s.group_check);
      } else {
        s.row = 0;
        s.col = 1;
      }
    }
  }
  backup_popup_close(BACKUP_SLOT_CHECK);
  backup_thread_update();
}

void backup_enterfunc() {
  backup_screen_state& s = s_state;
  // The keyboard's result stays readable after it closed: only a return
  // from it counts.
  if (s.from_keyboard == 1 && get_virt_kbd_result() == 1) {
    std::memcpy(s.file_name, s.kbd_text, sizeof s.file_name);
    s.file_name[sizeof s.file_name - 1] = '\0';
    if (s.file_name[0] == '\0')
      std::snprintf(s.file_name, sizeof s.file_name, "%02d%02d", s.hour[0] % 100, s.minute[0] % 100);
  }
  std::memcpy(s.kbd_text, s.file_name, sizeof s.kbd_text);
}

void backup_exitfunc() {
  stop_thread();
  backup_popup_trace_counters();
}

int backup_action_inner(dvr_message* msg) {
  if (msg == nullptr) return 0;
  backup_screen_state& s = s_state;
  if (s.has_data == 1) {
    const int used = backup_popup_dispatch(msg);
    if (used) return used;
    switch (msg->id) {
      case msg_key_menu:
      case msg_key_left:
      case msg_key_right:
      case msg_key_up:
      case msg_key_down:
      case msg_key_enter: {
        const int r = key_handling(msg);
        if (!r && msg->id == msg_key_menu) {
          backup_leave();
          return 1;
        }
        return r;
      }
      default:
        return 0;
    }
  }
  switch (msg->id) {
    case msg_key_menu:
    case msg_key_enter:
      backup_leave();
      return 1;
    case msg_key_left:
    case msg_key_right:
    case msg_key_up:
    case msg_key_down:
      return 1;
    default:
      return 0;
  }
}

int backup_action(dvr_message* msg) {
  const int used = backup_action_inner(msg);
  backup_thread_update();
  return used;
}

}  // namespace

menu_desc* get_backup_menu() { return &s_screen; }

backup_screen_state* backup_state_rec() { return &s_state; }
int64_t backup_cdvd_margin() { return s_cdvd_margin; }

bool backup_thread_should_step() { return s_state.backup_state == BACKUP_ERASING || s_state.burning == 1; }

void backup_thread_update() {
  thread_flags& f = flags();
  const bool step = backup_thread_should_step();
  std::lock_guard<std::mutex> g(f.lock);
  if (f.stepping != step) {
    f.stepping = step;
    f.wake.notify_all();
  }
}

void backup_leave() {
  if (s_dropdown != nullptr) {
    dropdown_close(s_dropdown);
    s_dropdown = nullptr;
  }
  setup_date_close(&s_spin, false);
  if (s_screen.prev != nullptr) {
    menu_back();
  } else {
    menu_exit();
    menu_restore_live_screen();
  }
}

int backup_check_erasable(const uint8_t* guid) { return s_src->erasable(guid); }

void backup_redraw_focus(int focused) { draw_backup_cell(&s_state, s_buttons, s_state.row, s_state.col, focused); }

// ---- tests ----

void backup_menu_set_sources(const backup_menu_sources* sources) { s_src = sources != nullptr ? sources : &kReal; }
const b_para* backup_menu_para() { return &s_para; }
int32_t backup_menu_start_time() { return s_backup_start_time; }
int32_t backup_menu_end_time() { return s_backup_end_time; }

void backup_menu_reset() {
  stop_thread();
  backup_popup_reset();
  s_dropdown = nullptr;
  s_spin.box = nullptr;
  s_state = backup_screen_state{};
  s_para = b_para{};
  s_cdvd_margin = 0;
  s_backup_start_time = 0;
  s_backup_end_time = 0;
}
