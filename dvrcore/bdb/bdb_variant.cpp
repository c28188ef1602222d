// dvrcore_bdb's answer to "which build is this" (mid_util_variant.h), linked
// in place of dvrcore's unit: the earlier build.
#include <atomic>

#include "mid_util_variant.h"

// The test-only calls of dvrcore's unit, which this one replaces whole.
void dvr_build_set_for_test(dvr_build_kind kind);
dvr_build_kind dvr_build_linked();

namespace {
constexpr dvr_build_kind kLinked = dvr_build_kind::earlier;
std::atomic<dvr_build_kind> s_build{kLinked};
}  // namespace

dvr_build_kind dvr_build() { return s_build.load(std::memory_order_relaxed); }
bool dvr_build_is_earlier() { return dvr_build() == dvr_build_kind::earlier; }
void dvr_build_set_for_test(dvr_build_kind kind) { s_build.store(kind, std::memory_order_relaxed); }
dvr_build_kind dvr_build_linked() { return kLinked; }
