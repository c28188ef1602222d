// The system log's texts and its network notice; the store that keeps
// the entries is log_ring.cpp (a unit of its own, which dvrcore_bdb
// replaces by its Berkeley DB log).
#include "log_sys.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "mid_util_channels.h"

namespace {

// Loaded and stored atomically, so a writer on any thread sees either the old hook or the new one,
// never a torn pointer.
std::atomic<syslog_push_hook> s_push_hook{nullptr};

struct code_text {
  int code;
  const char* text;
};
// Searched front to back by get_syslog_text; a code found neither here nor in the two channel
// ranges has no text.
const code_text kSyslogTexts[] = {
    {SYSLOG_SYSTEM_START, "System Start"},
    {SYSLOG_SYSTEM_SHUTDOWN, "System Shutdown"},
    {SYSLOG_LOGIN_ADMIN, "Login(Admin)"},
    {SYSLOG_LOGOUT_ADMIN, "Logout(Admin)"},
    {SYSLOG_LOGIN_USER, "Login(User)"},
    {SYSLOG_LOGOUT_USER, "Logout(User)"},
    {SYSLOG_SETUP_START, "Setup Start (Local)"},
    {SYSLOG_SETUP_END, "Setup End (Local)"},
    {SYSLOG_SETUP_REMOTE, "Setup (Remote)"},
    {SYSLOG_PLAYBACK_START, "Play Back Start"},
    {SYSLOG_PLAYBACK_END, "Play back End"},
    {SYSLOG_CODEC_RECOVERY, "Codec Recovery"},
    {SYSLOG_TIME_CHANGE, "Time Change"},
    {SYSLOG_FACTORY_DEFAULT, "Load Factory Default"},
    {SYSLOG_SYSTEM_UPGRADE, "System Upgrade"},
    {SYSLOG_DISK_FULL, "Disk Full"},
    {SYSLOG_DISK_FAIL, "Disk Fail"},
    {SYSLOG_POWER_FAILURE_RECOVERY, "Power Failure Recovery"},
    {SYSLOG_BACKUP_START, "Backup Start"},
    {SYSLOG_BACKUP_END, "Backup End"},
    {SYSLOG_BACKUP_STOP, "Backup Stop"},
    {SYSLOG_BACKUP_FAIL, "Backup Fail"},
    {SYSLOG_BACKUP_STOP_OVERWRITE, "Backup Stop(Over Write)"},
    {SYSLOG_HDD_ERASE, "HDD Erase"},
    {SYSLOG_USB_HDD_ERASE, "USB HDD Erase"},
    {SYSLOG_USB_MEMORY_ERASE, "USB Memory Erase"},
    {SYSLOG_HDD_FAILURE, "HDD Failure"},
    {SYSLOG_HDD_ERROR, "HDD Error"},
};

}  // namespace

void log_sys_set_push_hook(syslog_push_hook fn) { s_push_hook.store(fn); }

void syslog_push_notice(const syslog_record* rec) {
  // The hook is loaded once, so a hook replaced meanwhile is not called; its return value is
  // ignored.
  if (const syslog_push_hook push = s_push_hook.load()) push(rec);
}

int get_syslog_text(int code, char* out) {
  if (!out) return -1;
  // The channel ranges are checked before the table: code 35 gives "Record Start CH[3]" (35 - 33 +
  // 1), and each range spans DVR_CHANNELS codes.
  if (code >= SYSLOG_RECORD_START_CH1 && code < SYSLOG_RECORD_START_CH1 + DVR_CHANNELS) {
    std::snprintf(out, LOG_TEXT_SIZE, "Record Start CH[%d]", code - SYSLOG_RECORD_START_CH1 + 1);
    return 0;
  }
  if (code >= SYSLOG_RECORD_END_CH1 && code < SYSLOG_RECORD_END_CH1 + DVR_CHANNELS) {
    std::snprintf(out, LOG_TEXT_SIZE, "Record End CH[%d]", code - SYSLOG_RECORD_END_CH1 + 1);
    return 0;
  }
  for (const code_text& t : kSyslogTexts) {
    if (t.code == code) {
      // snprintf cuts the text to LOG_TEXT_SIZE - 1 characters and always ends it with a null.
      std::snprintf(out, LOG_TEXT_SIZE, "%s", t.text);
      return 0;
    }
  }
  // `out` is not touched here, so the caller's buffer keeps whatever it held before.
  return -1;
}

void format_syslog_entry(const syslog_record* entry, log_entry_text* out) {
  if (!entry || !out) return;
  // The result is ignored: for a code without a text, `out->text` stays as the caller left it,
  // while the time is still copied.
  get_syslog_text(static_cast<int>(entry->code), out->text);
  out->time = entry->time;
}
