// The backup control: the message procedures on the controller's thread,
// the backup task, its result and erase reports, and the posting of every
// backup message.
#include "bkup_control.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

#include "bkup_control_testing.h"
#include "bkup_data.h"
#include "hal_audio_micom.h"
#include "log_sys.h"
#include "main_sysstat.h"
#include "mid_fman_storage_api.h"
#include "mid_storage_main.h"
#include "mid_util_first_hdd.h"
#include "mid_util_trace.h"
#include "plat_board.h"
#include "plat_dev.h"
#include "plat_fs.h"
#include "plat_thread.h"

namespace {
const control_desc s_backup_control = {
    "bakcup",           // name
    0,                  // flags
    bucon_init,         // init
    bucon_msg_handler,  // handler
};

backup_info s_bi;

// What the task works on.
enum class task_job { none, backup, erase };

// A start or an erase is taken while the task waits or erases (an erase
// leaves the state ready), and runs once the task is free.  One request
// waits at most: a second one would overwrite the waiting one's request
// record and id, so that the first were lost and the second run twice.
// Both are guarded by s_state_lock; the task takes a request (and what it
// needs of it) under the lock before anything may replace it.
bool s_waiting = false;           // accepted, not yet taken by the task
task_job s_job = task_job::none;  // what the task took and still works on
std::atomic<bool> s_busy{false};  // s_waiting or s_job, for the tests
// Taken around the control's look at the state and its interrupt, around the
// task's taking of a request, and around its change to ready at the end of a
// backup.
std::mutex s_state_lock;
std::atomic<bkup_erase_body> s_erase_body{nullptr};

// The task lives as long as the process; the holder is never destroyed, so
// a program that returns from main (a test) does not end on a thread that is
// still running.
plat_thread& s_task = *new plat_thread;
std::atomic<bool> s_quit{false};
std::atomic<bkup_backup_body> s_body{nullptr};

// The first-disk prefix the working folder was named from ("" until asked).
char s_temp_dir[64];

void sem_wait_intr(sem_t* s) {
  while (sem_wait(s) != 0 && errno == EINTR) {
  }
}

// Clears the record the task keeps (the semaphore is made afresh by the task).
void clear_info(backup_info* bi) {
  std::memset(&bi->para, 0, sizeof bi->para);
  bi->search_start_time = 0;
  bi->end_time = 0;
  bi->cur_time = 0;
  bi->b_cur_aszie = 0;
  bi->session_start_size = 0;
  std::memset(bi->b_path, 0, sizeof bi->b_path);
  bi->dst_fd = -1;
  std::memset(bi->dst_path, 0, sizeof bi->dst_path);
  bi->src_fd = -1;
  std::memset(bi->src_path, 0, sizeof bi->src_path);
  bi->start_code = bi->length = bi->picture_type = 0;
  bi->time = 0;
  std::memset(bi->header, 0, sizeof bi->header);
  bi->state = 0;
  bi->interrupt = BACKUP_INT_NONE;
  bi->session_index = 0;
  bi->session_capacity = bi->file_limit = 0;
  bi->first_mark_time = 0;
  bi->mark_mask = 0;
  bi->file_number = 0;
  for (int64_t& o : bi->resume_offset) o = 0;
  bi->dst_file_size = 0;
  for (auto& w : bi->state_msg) w = 0;
  bi->index_fp = nullptr;
  std::memset(bi->index_path, 0, sizeof bi->index_path);
  bi->request_id = 0;
  bi->buffer = nullptr;
  bi->dst_db = nullptr;
  bi->db_last_sec = bi->db_last_order = 0;
}

void store_state(uint32_t id, uint32_t p1, uint32_t p2, uint32_t p3) {
  s_bi.state_msg[0] = id;
  s_bi.state_msg[1] = p1;
  s_bi.state_msg[2] = p2;
  s_bi.state_msg[3] = p3;
}

// ---- message procedures (controller thread) ---------------------------------

// A start or an erase may be taken (s_state_lock held): ready, no backup
// taken, and no request waiting.
bool may_take(const char* what) {
  const uint32_t state = s_bi.state;
  if (state == BACKUP_STATE_READY && !s_waiting && s_job != task_job::backup) return true;
  if (state == BACKUP_STATE_READY || state == BACKUP_STATE_RUNNING)
    TRACE2("INVALID message : %s,  backup module is not ready to run backup.\n", what);
  else
    TRACE2("INVALID message!!\n");
  return false;
}

// The request is in bi (s_state_lock held): the task is woken for it.
void wake_task(uint32_t request_id) {
  s_bi.request_id = request_id;
  s_waiting = true;
  s_busy = true;
  sem_post(&s_bi.b_sem_start);
}

void bucon_task_activate(const dvr_message* msg) {
  const b_para* p = reinterpret_cast<const b_para*>(msg->p1);
  if (!p) return;
  std::lock_guard<std::mutex> g(s_state_lock);
  if (!may_take("backup start")) return;
  set_backup_para(p);
  wake_task(msg_backup_start);
}

void bucon_dev_erase(const dvr_message* msg) {
  const uint8_t* id = reinterpret_cast<const uint8_t*>(msg->p1);
  if (!id) return;
  std::lock_guard<std::mutex> g(s_state_lock);
  if (!may_take("backup start")) return;
  std::memcpy(s_bi.para.dev_id, id, sizeof s_bi.para.dev_id);
  wake_task(msg_backup_dev_erase);
  TRACE2("Receive erase message : post b_sem_start and backup erase.\n");
}

// 100, 101 and 93: an interrupt of a running backup.
void bucon_interrupt(uint32_t code, const char* what) {
  bool ack = false;
  {
    std::lock_guard<std::mutex> g(s_state_lock);
    const uint32_t state = s_bi.state;
    if (state == BACKUP_STATE_RUNNING) {
      s_bi.interrupt = code;
    } else if (state == BACKUP_STATE_READY) {
      if (code == BACKUP_INT_PAUSE)
        ack = true;
      else
        TRACE2("INVALID message : %s,  backup module is not active\n", what);
    } else {
      TRACE2("INVALID message!!\n");
    }
  }
  if (ack) system_pause_ack();
}

void bucon_req_state() {
  const uint32_t m[4] = {s_bi.state_msg[0], s_bi.state_msg[1], s_bi.state_msg[2], s_bi.state_msg[3]};
  bkup_post(m[0], m[1], m[2], static_cast<int32_t>(m[3]), 0);
  TRACE2("msg[0]=%ld msg[1]=%ld msg[2]=%ld msg[3]=%ld\n", static_cast<long>(m[0]), static_cast<long>(m[1]),
         static_cast<long>(m[2]), static_cast<long>(static_cast<int32_t>(m[3])));
}

// ---- the task ---------------------------------------------------------------

int run_backup(backup_info* bi) {
  backup_indicator(1);
  write_syslog(SYSLOG_BACKUP_START);
  setstat_backup_run(1);
  bi->b_cur_aszie = 0;
  {
    std::lock_guard<std::mutex> g(s_state_lock);
    bi->state = BACKUP_STATE_RUNNING;
    bi->interrupt = BACKUP_INT_NONE;
  }
  bi->session_index = 0;
  init_temp_archive();
  const bkup_backup_body body = s_body.load();
  const int result = body ? body(bi) : backup_data(bi);
  plat_sync();
  set_stoage_man_change(10);
  TRACE2("send sig to storage main!\n");
  return result;
}

// {129, 0, 0, -1}, the erase of the medium with this id, {104, r, 0, 0}.
int erase_medium(const uint8_t* id) {
  bkup_post(msg_backup_progress, 0, 0, -1, 0, true);
  TRACE2("################## Backup Erase Start %d#################\n", 0);
  setstat_cd_busy(1);
  const bkup_erase_body body = s_erase_body.load();
  const int r = body ? body(id) : format_storage(id);
  setstat_cd_busy(0);
  bkup_post(msg_backup_dev_erase_result, static_cast<uint32_t>(r), 0, 0, 0);
  store_state(msg_backup_dev_erase_result, 0, 0, 0);
  TRACE2("################## Backup Erase End %d#################\n", r);
  return r;
}

// The task takes the waiting request: what it is and, for an erase, the
// medium's id, before a request taken during the erase may replace them.
task_job take_waiting(uint8_t erase_id[12]) {
  std::lock_guard<std::mutex> g(s_state_lock);
  s_waiting = false;
  if (s_bi.request_id == msg_backup_start)
    s_job = task_job::backup;
  else if (s_bi.request_id == msg_backup_dev_erase)
    s_job = task_job::erase;
  else
    s_job = task_job::none;
  if (s_job == task_job::erase) std::memcpy(erase_id, s_bi.para.dev_id, sizeof s_bi.para.dev_id);
  return s_job;
}

void job_done() {
  std::lock_guard<std::mutex> g(s_state_lock);
  s_job = task_job::none;
  s_busy = s_waiting;
}

void backup_task(sem_t* start_sem) {
  plat_set_thread_name("backup");
  init_temp_archive();
  clear_info(&s_bi);
  s_bi.src_fd = -1;
  s_bi.state = BACKUP_STATE_READY;
  sem_init(&s_bi.b_sem_start, 0, 0);
  sem_post(start_sem);
  for (;;) {
    sem_wait_intr(&s_bi.b_sem_start);
    if (s_quit) return;
    uint8_t erase_id[12] = {};
    const task_job job = take_waiting(erase_id);
    if (job == task_job::backup) {
      TRACE2("received new BACKUP_START  command\n");
      backup_result(&s_bi, run_backup(&s_bi));
    } else if (job == task_job::erase) {
      erase_medium(erase_id);
    }
    job_done();
  }
}

// The time text of a trace, without ctime's newline.
std::string time_text(int32_t t) {
  const time_t tt = t;
  struct tm tmv;
  char b[64] = "?";
  if (gmtime_r(&tt, &tmv)) std::strftime(b, sizeof b, "%a %b %e %H:%M:%S %Y", &tmv);
  return b;
}
}  // namespace

const control_desc* get_backup_control() { return &s_backup_control; }

void bucon_init() {
  if (s_task.joinable()) return;
  s_quit = false;
  sem_t started;
  sem_init(&started, 0, 0);
  if (const int rc = s_task.start([&started] { backup_task(&started); }); rc != 0)
    TRACE_FL("backup task: no thread (%s)\n", std::strerror(rc));
  else
    sem_wait_intr(&started);
  sem_destroy(&started);
}

int bucon_msg_handler(dvr_message* msg) {
  if (!msg) return 0;
  switch (msg->id) {
    case msg_backup_start:
      bucon_task_activate(msg);
      break;
    case msg_backup_stop:
      bucon_interrupt(BACKUP_INT_STOP, "backup stop");
      break;
    case msg_backup_overwrite:
      bucon_interrupt(BACKUP_INT_OVERWRITE, "backup overwrite");
      break;
    case msg_system_pause:
      bucon_interrupt(BACKUP_INT_PAUSE, "system pause");
      break;
    case msg_backup_dev_erase:
      bucon_dev_erase(msg);
      break;
    case msg_backup_req_state:
      bucon_req_state();
      break;
    default:
      break;
  }
  return 0;
}

void set_backup_para(const b_para* p) {
  std::memcpy(&s_bi.para, p, sizeof s_bi.para);
  b_para& b = s_bi.para;
  TRACE2("FORMAT : %u\n", static_cast<unsigned>(b.format));
  TRACE2("DEVICE : %u (%02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x)\n", static_cast<unsigned>(b.dev_kind),
         b.dev_id[0], b.dev_id[1], b.dev_id[2], b.dev_id[3], b.dev_id[4], b.dev_id[5], b.dev_id[6], b.dev_id[7],
         b.dev_id[8], b.dev_id[9], b.dev_id[10], b.dev_id[11]);
  TRACE2("CHMASK : 0x%04x\n", static_cast<unsigned>(b.ch_mask));
  TRACE2("DIRNAME : %.12s\n", b.dir_name);
  TRACE2("FILENAME : %.64s\n", b.file_name);
  TRACE2("STARTTIME : %s\n", time_text(b.start_time[0]).c_str());
  TRACE2("ENDTIME : %s\n", time_text(b.end_time[0]).c_str());
  TRACE2("FILESIZE : %lld\n", static_cast<long long>(b.file_size));
  TRACE2("AVAIL SIZE : %lld\n", static_cast<long long>(b.b_availsize));
}

backup_info* get_backup_info() { return &s_bi; }

int backup_result(backup_info* bi, int result) {
  int code;
  switch (result) {
    case BACKUP_OK:
      TRACE2("################## Backup OK  #################\n");
      code = SYSLOG_BACKUP_END;
      break;
    case BACKUP_STOP_OVERWRITE:
      TRACE2("################## Backup OVERWRITE STOP ##################\n");
      code = SYSLOG_BACKUP_STOP_OVERWRITE;
      break;
    case BACKUP_STOP_PAUSE:
      system_pause_ack();
      result = BACKUP_STOP;
      [[fallthrough]];
    case BACKUP_STOP:
      TRACE2("################## Backup STOP #################\n");
      code = SYSLOG_BACKUP_STOP;
      break;
    default:
      TRACE2("################## Backup Fail(UNKNOWN) #################\n");
      result = BACKUP_FAIL;
      code = SYSLOG_BACKUP_FAIL;
      break;
  }
  TRACE2("################################# BACKUP RESULT : %d\n", result);
  backup_indicator(0);
  setstat_backup_run(0);
  bool pause_pending;
  {
    // A pause that came after the copy loop's last look would otherwise
    // never be answered, and the popup waiting for it would hang.
    std::lock_guard<std::mutex> g(s_state_lock);
    bi->state = BACKUP_STATE_READY;
    pause_pending = bi->interrupt.exchange(BACKUP_INT_NONE) == BACKUP_INT_PAUSE;
  }
  write_syslog(code);
  bkup_post(msg_backup_result, static_cast<uint32_t>(result), 0, 0, 1);
  bi->state_msg[0] = msg_backup_result;
  bi->state_msg[1] = static_cast<uint32_t>(result);
  if (pause_pending) system_pause_ack();
  return 1;
}

int system_pause_ack() {
  bkup_post(msg_sub_system_paused, PAUSED_BACKUP, 0, 0, 1);
  return 1;
}

int backup_erase(backup_info* bi) {
  uint8_t id[12];
  std::memcpy(id, bi->para.dev_id, sizeof id);
  return erase_medium(id);
}

int backup_interrupt(backup_info* bi) {
  const uint32_t v = bi->interrupt.exchange(BACKUP_INT_NONE);
  if (v == BACKUP_INT_NONE) return BACKUP_OK;
  TRACE2("BACKUP INTERRUPT : %d\n", static_cast<int>(v));
  const char* text;
  int r;
  switch (v) {
    case BACKUP_INT_STOP:
      text = "BACKUP STOP";
      r = BACKUP_STOP;
      break;
    case BACKUP_INT_OVERWRITE:
      text = "OVER WRITE";
      r = BACKUP_STOP_OVERWRITE;
      break;
    case BACKUP_INT_PAUSE:
      text = "SYSTEM PAUSE";
      r = BACKUP_STOP_PAUSE;
      break;
    case BACKUP_INT_NO_SPACE:
      text = "NOT ENOUGH SPACE IN STORAGEW";
      r = BACKUP_STOP;
      break;
    default:
      text = "UNKNOWN INTERRUPT";
      r = BACKUP_FAIL;
      break;
  }
  std::fprintf(stderr, "*********************************************\n");
  std::fprintf(stderr, "*  %s\n", text);
  std::fprintf(stderr, "*********************************************\n");
  return r;
}

bool has_temp_archive() {
  char prefix[16] = {};
  return get_first_hdd(prefix) >= 0;
}

const char* get_temp_archive_dir() {
  char prefix[16] = {};
  if (get_first_hdd(prefix) < 0) std::snprintf(prefix, sizeof prefix, "no_hdd");
  std::snprintf(s_temp_dir, sizeof s_temp_dir, "%s1/cdbackup", prefix);
  return s_temp_dir;
}

int init_temp_archive() {
  // Without a first disk the name would be a relative folder of whatever
  // the current folder is: nothing is removed then.
  if (!has_temp_archive()) return 0;
  const char* dir = get_temp_archive_dir();
  plat_dir d(plat_opendir(dir));
  if (!d) return 0;
  while (struct dirent* e = ::readdir(d.get())) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    const std::string path = std::string(dir) + "/" + e->d_name;
    if (plat_remove_all(path.c_str()) != 0) TRACE2("rm %s failed\n", path.c_str());
  }
  return 0;
}

int32_t backup_current_hour() {
  if (s_bi.src_fd.load() < 0) return -1;
  const int32_t t = s_bi.cur_time.load();
  return t - t % 3600;
}

int backup_rec_overwrite() {
  bkup_post(msg_backup_overwrite, 0, 0, 0, 1);
  return 1;
}

int bkup_post(uint32_t id, uint32_t p1, uint32_t p2, int32_t p3, int wait, bool store) {
  if (store) store_state(id, p1, p2, static_cast<uint32_t>(p3));
  const int r = send_message(id, p1, p2, static_cast<uintptr_t>(static_cast<intptr_t>(p3)), wait);
  plat_note_backup_message(id, p1, p2, static_cast<uint32_t>(p3), r == 0 ? 1 : 0);
  return r;
}

// ---- tests --------------------------------------------------------------------

void bkup_test_set_backup_body(bkup_backup_body fn) { s_body.store(fn); }
void bkup_test_set_erase_body(bkup_erase_body fn) { s_erase_body.store(fn); }

void bkup_test_stop_task() {
  if (s_task.joinable()) {
    s_quit = true;
    sem_post(&s_bi.b_sem_start);
    s_task.join();
    sem_destroy(&s_bi.b_sem_start);
  }
  s_quit = false;
  {
    std::lock_guard<std::mutex> g(s_state_lock);
    s_waiting = false;
    s_job = task_job::none;
    s_busy = false;
  }
  clear_info(&s_bi);
  s_bi.state = BACKUP_STATE_READY;
}

bool bkup_test_idle() { return !s_busy && s_bi.state == BACKUP_STATE_READY; }
