// Test-only: run a unit as the other build within one test program.
#pragma once

#include "mid_util_variant.h"

// Makes dvr_build() answer `kind` until the next call.
void dvr_build_set_for_test(dvr_build_kind kind);
// The build the program was linked as.
dvr_build_kind dvr_build_linked();

// Makes dvr_build() answer `kind` while it lives, the linked build after.
class dvr_build_scope {
 public:
  explicit dvr_build_scope(dvr_build_kind kind) { dvr_build_set_for_test(kind); }
  ~dvr_build_scope() { dvr_build_set_for_test(dvr_build_linked()); }
  dvr_build_scope(const dvr_build_scope&) = delete;
  dvr_build_scope& operator=(const dvr_build_scope&) = delete;
};
