// Input threads: keys, alarm inputs, motion, video loss and the fan, each
// turning what the board microcontroller reports into controller messages.
// They stay idle until start-up is done.
#pragma once

void start_video_loss_thread();
void start_key_thread();
void start_motion_thread();
void start_alarm_thread();
void start_fan_thread();
