// Which build of the recorder this program is.  The recorder is built twice
// from the same libraries: `dvrcore`, and its earlier build `dvrcore_bdb`
// (record index and logs in Berkeley DB, and a few behaviours of its own:
// start-up checks, inputs, watchdogs, burning and backup screens).  The
// choice is made at the program's link, as the board or the simulated board
// is: this unit answers "current" in dvrcore, and dvrcore_bdb links a unit
// of its own in its place that answers "earlier".  Code that behaves
// differently in the earlier build asks dvr_build_is_earlier() where the
// difference lies.
#pragma once

enum class dvr_build_kind { current, earlier };

// The build this program was linked as; fixed for the life of the process
// (tests may switch it, see mid_util_variant_testing.h).
dvr_build_kind dvr_build();
// dvr_build() == dvr_build_kind::earlier.
bool dvr_build_is_earlier();
