// The recorder's run-time status: one record that tells every component what
// the system is doing now.  Never saved.  Read and written in place by every
// thread through getstat_ptr or the accessors; each word is an atomic so a
// reader sees either the old or the new value.
#pragma once

#include <atomic>
#include <cstdint>

using stat_word = std::atomic<int32_t>;

struct sysstat {
  stat_word video_std;    // 0 NTSC, 1 PAL
  stat_word op_mode;      // 0 live, 1 search, 2 playback, 3 setup/system popups, 4 PTZ, 6, 7, 8 diagnostics test
  stat_word no_hdd;       // no first disk
  stat_word popup_busy;   // a system popup is open
  stat_word init_done;    // start-up finished
  stat_word diag_mode;    // diagnostics mode
  stat_word rtc_fail;     // the clock's time was invalid at start
  stat_word wide_osd;     // OSD 800 pixels wide
  stat_word time_offset;  // offset the HDD manager adds (always 0)
};

sysstat* getstat_ptr();

int getstat_video_std();
void setstat_video_std(int v);
int getstat_op_mode();
void setstat_op_mode(int v);
int getstat_no_hdd();
int getstat_popup_busy();
void setstat_popup_busy(int v);
int getstat_init_done();
void setstat_init_done(int v);
int getstat_diag_mode();
