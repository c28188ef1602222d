// The controller: every request and event between the recorder's components
// travels as a dvr_message through one bounded queue (64 messages).  Any
// thread posts with send_message; the main thread runs controller_main_loop,
// which hands each message to every registered control in table order and
// then performs the controller's own reactions (controller_post_dispatch).
//
// Key messages (ids 0 to 59) are throttled to two waiting copies of one key
// (one for the remote-control id key), logged by name to the key log, and
// filtered while the diagnostics mode is on or the keys are locked.
#pragma once

#include <cstdint>

#include "main_msg.h"

constexpr int MAX_CONTROLS = 8;
constexpr uint32_t KEY_LOG_LIMIT = 5242880;  // bytes; a larger key log is copied aside

struct menu_desc;

// Creates the queue (halt 2 on failure), runs the inits of the control table
// in order, registers the controls that have a handler, opens the key log.
// The calling thread becomes the controller thread.  0.
int controller_init();
// Dispatches messages for the rest of the program's life (returns only after
// controller_stop_loop, for tests).
void controller_main_loop();

// The screen open and the operating mode at the moment the message now being
// dispatched was taken from the queue.
menu_desc* get_dispatch_menu();
int get_dispatch_op_mode();

// The control table (rows of the components above the controller, ending
// with a null row), installed at start-up before controller_init; null = no
// controls.  Takes effect at the next controller_init.
void controller_set_control_table(const control_getter* table);

// Upward hooks, installed at start-up (main_hooks.cpp):
// the screen open now (the screen framework); null hook = none open.
using controller_menu_hook = menu_desc* (*)();
void controller_set_menu_hook(controller_menu_hook fn);
// the controller's own reactions after the controls (controller_post_dispatch);
// null hook = none.
using controller_post_dispatch_hook = int (*)(dvr_message* msg);
void controller_set_post_dispatch_hook(controller_post_dispatch_hook fn);

// Loop steps.
int msg_key_count_done(const dvr_message* msg);
int msg_valid_check(const dvr_message* msg);
// 1 when the message completed the factory service key sequence and is
// consumed.
int check_service_key_sequence(const dvr_message* msg);

// Key log "%s1/log/key.log" on the first disk; off while `no_hdd` is set.
int key_log_open(int no_hdd);
void key_log_write(const char* text);
// Screens where the digit keys may type a secret (a password) register a
// question, asked on the controller thread when a digit key is taken: while
// one answers true, the key log gets "msg_key_num*" for the digit, so the
// log never spells a password.  Registering a question again changes
// nothing.  0; -1 when KEY_LOG_SECRET_SCREENS questions are registered.
constexpr int KEY_LOG_SECRET_SCREENS = 4;
using key_log_secret_fn = bool (*)();
int key_log_hide_digits(key_log_secret_fn typing_secret);
