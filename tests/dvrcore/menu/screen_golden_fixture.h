// The screens' step records: every setup and search screen driven through a
// fixed sequence of keys in the four screen modes, each step recorded as a
// hash of the picture, a hash of the configuration and the messages, and
// compared with the lines kept in tests/dvrcore/menu/golden/.  A rewrite of
// a screen that keeps its behaviour keeps every line.
//
// A screen's sequence has two runs from the same start:
//   open, rows (every row, every cell of a row where the screen has
//   columns, a page change on per-channel tables), edit (a value changed
//   through its editor), cancel (to Cancel or the screen's way back, and
//   out: the configuration as at the opening, nothing announced);
//   reopen, change (a value changed), ok (to OK and pressed: written back,
//   announced where the screen announces).
// Keys are letters (golden_keys below).  A step is recorded after the
// opening and after every key:
//   <screen> <mode> <step> <phase>:<key> px=<hash> conf=<hash> [messages]
// px hashes the visible OSD plane and the display's state line; conf the
// encoded configuration record and the files its saves write; the messages
// are those the screens posted since the step before (the pressed key
// itself left out), the live view's operations the screens asked for, the
// microcontroller's frames, the system log's new entries, the commands run
// and what the screen's stand-ins were asked (golden_note) or show (notes).
// A screen still open when the second run begins (one without a way out
// but OK) is closed with menu_back first.
//
// Environment:
//   DVR_SCREEN_GOLDEN_UPDATE=1  rewrites the lines of the screens that ran
//   DVR_SCREEN_GOLDEN_SHOTS=1   saves every step's picture (else only the
//                               first differing step and the one before)
// The pictures go to <build>/screen_golden/<screen>/<mode>/.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "menu_control.h"
#include "test_screen_harness.h"

// One screen mode of the display.
struct golden_mode {
  const char* name;  // "ntsc720x480"
  int width, height, standard;
};
// The four: 720x480 and 640x480 NTSC, 720x576 and 800x600 PAL.
const std::vector<golden_mode>& golden_modes();

// Key letters: U D L R (arrows), E (ENTER), M (MENU), S (SEARCH), 1-9 and 0
// (the number keys), P (PTZ), C (COPY); spaces are ignored.
std::vector<uint32_t> golden_keys(const char* letters);

// What a run must have done by its last key.
struct golden_outcome {
  bool leaves = true;    // the screen is closed
  bool changes = false;  // the configuration differs from the opened screen's
  int category = -1;     // {81, category, item, 0} posted once (-1: no 81)
  int item = 0;
  uint32_t message = 0;  // another message that must be posted (0: none)
  // The screen current after leaving (null: the opener).
  menu_getter lands = nullptr;
  // Every screen closed (the recorder back to live view or playback).
  bool exits = false;
};

struct golden_screen {
  const char* name;
  menu_getter screen;
  const char* rows;
  const char* edit;
  const char* cancel;
  const char* change;
  const char* ok;
  golden_outcome ok_outcome;
  golden_outcome cancel_outcome;
  // Stand-ins and the start configuration, run on a fresh harness before
  // the screen opens (null: none); `done` puts back what `prepare` set.
  void (*prepare)(screen_harness& h) = nullptr;
  void (*done)(screen_harness& h) = nullptr;
  // Also run as the earlier build (the screen differs there).
  bool earlier = false;
  // Opened with nothing under it (the live view); else over `opener`, or
  // (null) over a plain screen that also stands for the setup main screen.
  bool over_live = false;
  menu_getter opener = nullptr;
  // What the stand-ins' own state shows now, recorded with each step when it
  // changed (null: nothing).
  std::string (*notes)() = nullptr;

  // Modifiers for the tables of screens.
  golden_screen announcing(int category, int item) const;  // OK writes and posts {81, category, item}
  golden_screen changing() const;                          // OK writes, nothing announced
  golden_screen posting(uint32_t message) const;           // OK posts this message
  golden_screen landing_on(menu_getter screen) const;      // OK opens this screen
  golden_screen exiting() const;                           // OK closes every screen
  golden_screen staying() const;                           // OK keeps the screen open
  golden_screen cancel_staying() const;                    // the Cancel run keeps it open
  golden_screen with(void (*prepare)(screen_harness&), void (*done)(screen_harness&) = nullptr) const;
  golden_screen in_earlier_build() const;
  golden_screen over(menu_getter opener) const;
  golden_screen over_live_view() const;
  golden_screen noting(std::string (*notes)()) const;
};

// A screen's record: its keys in the order they are pressed.  By default
// both runs leave the screen, and change and announce nothing.
golden_screen golden(const char* name, menu_getter screen, const char* rows, const char* edit, const char* cancel,
                     const char* change, const char* ok);
// gtest's name of a screen's test (its name).
std::string golden_test_name(const ::testing::TestParamInfo<golden_screen>& info);
void PrintTo(const golden_screen& s, std::ostream* os);

// What a stand-in was asked, recorded with the next step.
void golden_note(const std::string& what);

// Runs one screen in every mode (and as the earlier build where asked),
// checks the runs' outcomes and compares the steps with the lines of
// golden/<family>.txt, or rewrites them.
void run_golden_screen(const char* family, const golden_screen& s);

// The plain screen the setup screens open over (and return to).
menu_desc* golden_parent();
// A plain screen standing for one the screen opens (the reboot popup: nothing
// restarts; a sub-screen).
menu_desc* golden_stand_in();
