// Test-only: run a unit as the other build within one test program.
#pragma once

#include "mid_util_variant.h"

// Makes dvr_build() answer `kind` until the next call.
void dvr_build_set_for_test(dvr_build_kind kind);
// The build the program was linked as.
dvr_build_kind dvr_build_linked();
