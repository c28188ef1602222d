/*
 * Starts the recorder on the diagnostics screen by writing an empty diag_mode marker, then waiting
 * for the screen's trace and recorder readiness.
 */
#include "diag_program_fixture.h"

#include <gtest/gtest.h>

bool start_on_diag_screen(test_program& rec, const test_sandbox& sb) {
  test_sandbox::write_file(sb.host("/root/diag_mode"), "");
  if (!rec.start(sb.root())) {
    ADD_FAILURE() << "the recorder did not start";
    return false;
  }
  // Either wait failing records the program's output as the test failure.
  if (!rec.wait_for_output(kDiagOpened, 180) || !rec.wait_for_output("recorder_ready()", 180)) {
    ADD_FAILURE() << rec.output();
    return false;
  }
  return true;
}
