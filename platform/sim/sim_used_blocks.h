// What the files of a mounted partition of the simulated board take, for its
// statfs answer (sim_mounts.h): each regular file's size rounded up to whole
// 4 KiB blocks; folders, links and other nodes take none.
//
// A partition's tree is walked once, when this process first asks about it.
// From then on the count follows the kernel's change notices (inotify) on
// every folder of the tree, so it holds whoever changes the files: the file
// seam's writes, truncations, renames and removals, the other programs of
// the boot (hddwarden, dvrcore, the tools), the Debian tools the command
// runner starts, a person or a test working in the sandbox.  A question
// reads the notices that came since the last one and looks once at each file
// they name (lstat), so it costs the same on a tree of 10,000 files as on an
// empty one; folders are read only when one appears in the tree (made or
// moved in) or when the notices overflowed (the tree is walked anew).
// Writes through a shared mapping cannot change a file's size, so they change
// nothing here.  Where the host gives no notices (its limits on watches and
// notice handles reached), the tree is walked at every question: slower,
// never wrong, and silent (tests compare what programs print).
//
// The count is this process's own: every process of the boot keeps one from
// the same notices, so none goes stale when another one writes.
#pragma once

#include <cstdint>
#include <string>

// The blocks the files under the host folder `host_dir` (a mount point)
// take.  Safe to call from any thread.
uint64_t sim_used_blocks(const std::string& host_dir);

// Folders read so far to count the blocks (walks of trees and of folders
// that appeared).
long sim_used_blocks_folder_reads();
