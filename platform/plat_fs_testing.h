// Test-only side of the file seam (plat_fs.h): a fault table that makes
// chosen calls fail, so the error paths of the code above the seam can be
// run on real files.  Product code never includes this header.
//
// A fault names an operation, a board-path prefix, which matching call fails
// (the Nth, counting from 1 since the fault was added), the errno it fails
// with, and whether every later matching call fails too.  Descriptor calls
// (read, write, fsync, ftruncate) match by the path plat_open, plat_fopen or
// plat_fdopen opened the descriptor with; the streams of plat_fopen read and
// write through the same calls, so a fault fails a stream's fread, fputs or
// fflush as it fails a descriptor's write.  The crash action ends the process
// instead (a power cut at that call: what was written before stays, the call
// and everything after it never happen).
#pragma once

#include <string>

enum class plat_fs_op {
  open,       // plat_open (files; devices are not matched)
  read,       // plat_read, plat_pread
  write,      // plat_write, plat_pwrite
  fsync,      // plat_fsync
  rename,     // plat_rename, plat_move (matched by the source path)
  unlink,     // plat_unlink
  mkdir,      // plat_mkdir, plat_mkdirs
  ftruncate,  // plat_ftruncate, plat_truncate
  opendir,    // plat_opendir
};

enum class plat_fs_action {
  fail,   // the call fails with `err`
  crash,  // the process ends at once with PLAT_FS_CRASH_STATUS
};
// Exit status of a process ended by a crash fault.
constexpr int PLAT_FS_CRASH_STATUS = 9;

struct plat_fs_fault {
  plat_fs_op op = plat_fs_op::open;
  std::string prefix;   // board path prefix ("/mnt/hda1/etc/")
  int nth = 1;          // the Nth matching call fails
  int err = 5;          // errno it fails with (EIO)
  bool sticky = false;  // every matching call after the Nth fails as well
  plat_fs_action action = plat_fs_action::fail;
};

// Adds a fault to the table.
void plat_fs_add_fault(const plat_fs_fault& f);
// Empties the table (a test's tear-down).
void plat_fs_clear_faults();
// Calls failed by the table since it was last emptied.
int plat_fs_fault_hits();

// Folders read since the process started: by the seam's own calls
// (plat_opendir, plat_remove_all) and by the mount hooks of the simulated
// board while they count what a partition's files take.  A test compares
// two readings.
long plat_fs_folder_reads();

// Empties the fault table at the end of a scope.
class plat_fs_fault_scope {
 public:
  plat_fs_fault_scope() = default;
  ~plat_fs_fault_scope() { plat_fs_clear_faults(); }
  plat_fs_fault_scope(const plat_fs_fault_scope&) = delete;
  plat_fs_fault_scope& operator=(const plat_fs_fault_scope&) = delete;
};
