// Test access to the diagnostics audio/video rows: the recording list the
// playback walk asks for can be scripted, and the threads followed.
#pragma once

#include <cstdint>

#include "main_msg.h"

struct record_time_request;
struct record_time_row;

// get_visible_record_time_total's form: the number of rows, or -1.
using diag_record_times_fn = int (*)(const record_time_request* request, record_time_row* rows, int32_t time_offset);
// Null: get_visible_record_time_total again.
void diag_av_set_record_times(diag_record_times_fn fn);
// Called on the test thread with each message just before it is posted
// (msg_tmr_sched_rec_start with p1 the window table itself, not the copy
// that travels); null: none.
using diag_av_post_observer = void (*)(const dvr_message& msg);
void diag_av_set_post_observer(diag_av_post_observer fn);
// Test threads of the two rows still running.
int diag_av_threads_running();
// Whether row 8's or 9's test is unanswered (its thread runs or its end
// message waits).
bool diag_av_row_pending(int row);
