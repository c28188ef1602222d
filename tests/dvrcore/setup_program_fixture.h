// Whole-program tests of the setup screens: the recorder started on its own
// sandbox with the password lock off, driven by front-panel keys through the
// control socket, its pictures checked by the menu screen checker.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

#include "main_sysconf.h"
#include "test_json.h"
#include "test_program.h"
#include "test_sandbox.h"

// The recorder's picture now (720 x 480, saved as "<name>.png" through the
// control socket `sock`) against the menu screen checker's elements and ink
// probes, retried while the screen is still being drawn; the checker's
// report when it never passed.  Passes where this build makes no PNG
// pictures.
::testing::AssertionResult program_screen_shows(const test_sandbox& sb, const std::string& sock,
                                                const std::string& name, const test_json& elements,
                                                const test_json& probes);

class setup_program_test : public ::testing::Test {
 protected:
  explicit setup_program_test(bool first_disk = true) : sb_(first_disk) {}

  // Writes the settings (the password lock off, then `edit`) and names the
  // control socket; the recorder is not started.
  void write_settings(const std::function<void(sysconf_record*)>& edit);
  // Starts the recorder and waits for `ready` in its output.
  void boot(const std::string& ready, int seconds);

  std::string ctl(const std::string& line);
  // A key as a person presses it, taken by the controller (its key-log line).
  void press(int code);
  void keys(std::initializer_list<int> codes);
  // MENU, ENTER in the login popup, `row` DOWNs, RIGHT into its list,
  // `entry` DOWNs and ENTER.
  void open_screen(int row, int entry);
  // A file of the board.
  std::string file(const std::string& board_path);

  // The picture now (720 x 480) against the elements and probes, retried
  // while the screen is still being drawn; the checker's report when it
  // never passed.  Passes where this build makes no PNG pictures.
  ::testing::AssertionResult screen_shows(const std::string& name, const test_json& elements, const test_json& probes);

  test_sandbox sb_;
  test_program rec_{"dvrcore", "dvrcore"};
  std::string sock_;
};
