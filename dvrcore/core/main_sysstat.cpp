/*
 * Holds the one status record and its accessors. Every load and store is relaxed, so each word is
 * read or written whole but is never ordered against the others.
 */
#include "main_sysstat.h"

namespace {
sysstat s_stat;
constexpr auto kRelaxed = std::memory_order_relaxed;
}  // namespace

// Words without an accessor are reached through this pointer: rtc_fail, wide_osd and time_offset,
// and no_hdd for writing.
sysstat* getstat_ptr() { return &s_stat; }

int getstat_video_std() { return s_stat.video_std.load(kRelaxed); }
void setstat_video_std(int v) { s_stat.video_std.store(v, kRelaxed); }
int getstat_op_mode() { return s_stat.op_mode.load(kRelaxed); }
void setstat_op_mode(int v) { s_stat.op_mode.store(v, kRelaxed); }
int getstat_no_hdd() { return s_stat.no_hdd.load(kRelaxed); }
int getstat_popup_busy() { return s_stat.popup_busy.load(kRelaxed); }
void setstat_popup_busy(int v) { s_stat.popup_busy.store(v, kRelaxed); }
int getstat_init_done() { return s_stat.init_done.load(kRelaxed); }
void setstat_init_done(int v) { s_stat.init_done.store(v, kRelaxed); }
int getstat_diag_mode() { return s_stat.diag_mode.load(kRelaxed); }
