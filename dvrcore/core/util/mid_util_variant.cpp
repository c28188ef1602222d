// dvrcore's answer to "which build is this" (mid_util_variant.h);
// dvrcore_bdb links bdb/bdb_variant.cpp in its place.
#include "mid_util_variant.h"

#include <atomic>

#include "mid_util_variant_testing.h"

namespace {
constexpr dvr_build_kind kLinked = dvr_build_kind::current;
std::atomic<dvr_build_kind> s_build{kLinked};
}  // namespace

dvr_build_kind dvr_build() { return s_build.load(std::memory_order_relaxed); }
bool dvr_build_is_earlier() { return dvr_build() == dvr_build_kind::earlier; }
void dvr_build_set_for_test(dvr_build_kind kind) { s_build.store(kind, std::memory_order_relaxed); }
dvr_build_kind dvr_build_linked() { return kLinked; }
