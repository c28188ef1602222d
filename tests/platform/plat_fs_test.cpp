#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "plat_clock.h"
#include "plat_cmd.h"
#include "plat_dev.h"
#include "plat_fs.h"
#include "plat_fs_testing.h"
#include "test_sandbox.h"

TEST(PlatFs, BoardPathsMapUnderTheRootOnly) {
  test_sandbox sb;
  EXPECT_EQ(plat_path("/mnt/hda1/etc/sysconf.dat"), sb.root() + "/mnt/hda1/etc/sysconf.dat");
  EXPECT_EQ(plat_path("relative/file"), "relative/file");

  int fd = plat_open("/mnt/hda1/x.dat", O_CREAT | O_WRONLY | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(plat_write(fd, "abc", 3), 3);
  ASSERT_EQ(plat_close(fd), 0);
  EXPECT_EQ(test_sandbox::read_file(sb.host("/mnt/hda1/x.dat")), "abc");
  EXPECT_TRUE(plat_exists("/mnt/hda1/x.dat"));
  EXPECT_FALSE(plat_exists("/mnt/hda1/none"));
}

TEST(PlatFs, FileJobsCopyMoveRemoveTouch) {
  test_sandbox sb;
  ASSERT_EQ(plat_mkdirs("/mnt/hda1/a/b/c", 0755), 0);
  test_sandbox::write_file(sb.host("/mnt/hda1/a/b/c/f"), "data");
  ASSERT_EQ(plat_copy_file("/mnt/hda1/a/b/c/f", "/mnt/hda1/a/g"), 0);
  EXPECT_EQ(test_sandbox::read_file(sb.host("/mnt/hda1/a/g")), "data");
  ASSERT_EQ(plat_move("/mnt/hda1/a/g", "/mnt/hda1/h"), 0);
  EXPECT_FALSE(plat_exists("/mnt/hda1/a/g"));
  ASSERT_EQ(plat_touch("/root/marker"), 0);
  EXPECT_TRUE(plat_exists("/root/marker"));
  ASSERT_EQ(plat_remove_all("/mnt/hda1/a"), 0);
  EXPECT_FALSE(plat_exists("/mnt/hda1/a"));
  EXPECT_EQ(plat_remove_all("/mnt/hda1/never"), 0);
  EXPECT_EQ(plat_copy_file("/mnt/hda1/never", "/mnt/hda1/x"), -1);
}

// "Now" for a touched file is the clock seam's time, so a marker's age reads
// right under a fake clock.
TEST(PlatFs, TouchStampsTheSeamsTime) {
  test_sandbox sb;
  plat_fake_clock& clock = sb.fake_clock(1'500'000'000);
  ASSERT_EQ(plat_touch("/root/marker"), 0);
  struct stat st;
  ASSERT_EQ(plat_stat("/root/marker", &st), 0);
  EXPECT_EQ(st.st_mtime, 1'500'000'000);
  clock.advance_ms(90'000);
  test_sandbox::write_file(sb.host("/root/marker"), "kept");
  ASSERT_EQ(plat_touch("/root/marker"), 0);  // an existing file keeps its data
  ASSERT_EQ(plat_stat("/root/marker", &st), 0);
  EXPECT_EQ(st.st_mtime, 1'500'000'090);
  EXPECT_EQ(test_sandbox::read_file(sb.host("/root/marker")), "kept");
}

namespace {
// A device that echoes writes back to reads and answers ioctl 7 with arg + 1.
class echo_device : public plat_device {
 public:
  int opens = 0, releases = 0;
  std::string data;
  int open(plat_dev_file& f) override {
    ++opens;
    return f.minor > 1 ? -19 : 0;
  }
  int release(plat_dev_file&) override {
    ++releases;
    return 0;
  }
  ssize_t write(plat_dev_file&, const void* buf, size_t n) override {
    data.append(static_cast<const char*>(buf), n);
    return static_cast<ssize_t>(n);
  }
  ssize_t read(plat_dev_file&, void* buf, size_t n) override {
    size_t k = std::min(n, data.size());
    std::memcpy(buf, data.data(), k);
    data.erase(0, k);
    return static_cast<ssize_t>(k);
  }
  int ioctl(plat_dev_file&, unsigned long req, unsigned long arg) override {
    if (req != 7) return -25;
    *reinterpret_cast<int*>(arg) += 1;
    return 0;
  }
  short poll(plat_dev_file&, short events) override { return data.empty() ? 0 : (events & POLLIN); }
};
}  // namespace

TEST(PlatDev, RegisteredDevicesAreRoutedAndErrorsBecomeErrno) {
  test_sandbox sb;
  auto dev = std::make_shared<echo_device>();
  plat_dev_register("/dev/echo", dev);
  plat_dev_register("/dev/echo9", dev, 9);

  int fd = plat_open("/dev/echo", O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(dev->opens, 1);
  EXPECT_EQ(plat_write(fd, "hello", 5), 5);
  char buf[8] = {};
  EXPECT_EQ(plat_read(fd, buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "hello");
  int v = 41;
  EXPECT_EQ(plat_ioctl(fd, 7, &v), 0);
  EXPECT_EQ(v, 42);
  EXPECT_EQ(plat_ioctl(fd, 99, &v), -1);
  EXPECT_EQ(errno, ENOTTY);

  struct pollfd p = {fd, POLLIN, 0};
  EXPECT_EQ(plat_poll(&p, 1, 30), 0);
  EXPECT_EQ(plat_write(fd, "x", 1), 1);
  EXPECT_EQ(plat_poll(&p, 1, 30), 1);
  EXPECT_EQ(plat_close(fd), 0);
  EXPECT_EQ(dev->releases, 1);

  EXPECT_EQ(plat_open("/dev/echo9", O_RDWR), -1);
  EXPECT_EQ(errno, ENODEV);
  EXPECT_TRUE(plat_exists("/dev/echo"));
  EXPECT_FALSE(plat_exists("/dev/none"));
}

TEST(PlatCmd, RecordingRunnerAnswersAndRecords) {
  test_sandbox sb;
  sb.runner().on_status("mkfs.vfat", 0, "ok\n");
  std::string out;
  EXPECT_EQ(plat_run({"/sbin/mkfs.vfat", "-n", "LABEL", "/dev/sda1"}, &out), 0);
  EXPECT_EQ(out, "ok\n");
  EXPECT_EQ(plat_run({"reboot"}), 127);
  ASSERT_EQ(sb.runner().log().size(), 2u);
  EXPECT_EQ(sb.runner().log()[0], "/sbin/mkfs.vfat -n LABEL /dev/sda1");
  EXPECT_EQ(plat_map_argv({"cp", "/mnt/hda1/a", "x"})[1], sb.root() + "/mnt/hda1/a");
}

TEST(PlatCmd, ExecRunnerRunsRealProgramsWithoutAShell) {
  plat_exec_runner r;
  std::string out;
  EXPECT_EQ(r.run({"echo", "a;b", "$HOME"}, &out), 0);
  EXPECT_EQ(out, "a;b $HOME\n");
  EXPECT_EQ(r.run({"false"}, nullptr), 1);
  EXPECT_EQ(r.run({"/nonexistent/program"}, nullptr), -1);
  // A program that cannot be started fails the call, also where the spawn
  // forks (emulator, older C libraries) and exec errors become status 127.
  EXPECT_EQ(r.run({"no-such-program-here"}, nullptr), -1);
  EXPECT_EQ(r.run({"/tmp"}, nullptr), -1);
  EXPECT_EQ(r.spawn({"/nonexistent/program"}), -1);
}

// Pipes: the second program reads what the first wrote; a failure of either
// shows (the last failing one's status), as with the shell's pipefail.
TEST(PlatCmd, PipesReportAFailureOfEitherProgram) {
  plat_exec_runner r;
  struct row {
    plat_argv first, second;
    int status;
  };
  const row rows[] = {
      {{"printf", "abc"}, {"grep", "-q", "abc"}, 0},
      {{"printf", "xyz"}, {"grep", "-q", "abc"}, 1},
      {{"false"}, {"true"}, 1},
      {{"sh", "-c", "exit 3"}, {"sh", "-c", "cat >/dev/null; exit 5"}, 5},
      {{"sh", "-c", "exit 3"}, {"true"}, 3},
      {{"true"}, {"no-such-program-here"}, -1},
      {{"no-such-program-here"}, {"true"}, -1},
  };
  for (const row& t : rows) EXPECT_EQ(r.run_pipe(t.first, t.second), t.status) << plat_argv_text(t.first);

  // The recording runner: one command line, the first handler's output is
  // the second one's input.
  test_sandbox sb(false);
  sb.runner().on("maker", [](const plat_argv&, std::string* out) {
    EXPECT_EQ(plat_recording_runner::piped_input(), nullptr);
    *out = "image bytes";
    return 0;
  });
  std::string seen;
  sb.runner().on("writer", [&](const plat_argv&, std::string*) {
    seen = *plat_recording_runner::piped_input();
    return 0;
  });
  EXPECT_EQ(plat_run_pipe({"maker", "-x"}, {"writer", "-"}), 0);
  EXPECT_EQ(seen, "image bytes");
  EXPECT_EQ(sb.runner().log(), std::vector<std::string>{"maker -x | writer -"});
  EXPECT_EQ(plat_recording_runner::piped_input(), nullptr);
  sb.runner().on_status("maker", 2);
  EXPECT_EQ(plat_run_pipe({"maker"}, {"writer"}), 2);
  sb.runner().on_status("writer", 4);
  EXPECT_EQ(plat_run_pipe({"maker"}, {"writer"}), 4);
  EXPECT_EQ(plat_run_pipe({"maker"}, {"unknown"}), 127);
}

// A program started in the background leaves no finished child behind (a
// PPPoE retry starts pppd every 30 s for as long as the peer is silent).
TEST(PlatCmd, BackgroundProgramIsCollectedWhenItEnds) {
  plat_exec_runner r;
  const int pid = r.spawn({"true"});
  ASSERT_GT(pid, 0);
  const std::string proc = "/proc/" + std::to_string(pid);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (::access(proc.c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_NE(::access(proc.c_str(), F_OK), 0) << "still listed (a zombie)";
}

TEST(PlatClock, FakeClockManualModeBlocksSleepersUntilAdvanced) {
  test_sandbox sb;
  auto& clk = sb.fake_clock(1000, plat_fake_clock::mode::manual);
  std::atomic<bool> woke{false};
  std::thread t([&] {
    plat_sleep(5);
    woke = true;
  });
  while (clk.sleepers() == 0) std::this_thread::yield();
  clk.advance_ms(4999);
  EXPECT_FALSE(woke.load());
  clk.advance_ms(1);
  t.join();
  EXPECT_TRUE(woke.load());
  EXPECT_EQ(plat_time(), 1005);
}

TEST(PlatClock, FakeClockAutoModeAdvancesOnSleep) {
  test_sandbox sb;
  sb.fake_clock(1000);
  uint64_t m0 = plat_mono_ms();
  for (int i = 0; i < 86400; ++i) plat_msleep(1000);
  EXPECT_EQ(plat_mono_ms() - m0, 86400000u);
  EXPECT_EQ(plat_time(), 1000 + 86400);
}

// The fault table: each operation fails on its Nth call under a path prefix,
// once or from then on, with the errno asked for; other paths are untouched.
TEST(PlatFsFaults, EachOperationFailsOnItsNthCallUnderThePrefix) {
  test_sandbox sb(false);
  ASSERT_EQ(plat_mkdirs("/a", 0755), 0);
  ASSERT_EQ(plat_mkdirs("/b", 0755), 0);
  // One call of `op` on a file under `dir`: its result (-1 on failure).
  auto call = [](plat_fs_op op, const std::string& dir) -> int {
    const std::string f = dir + "/f", g = dir + "/g";
    test_sandbox::write_file(plat_path(f), "data");
    if (op == plat_fs_op::open) {
      const int fd = plat_open(f.c_str(), O_RDONLY);
      if (fd >= 0) plat_close(fd);
      return fd < 0 ? -1 : 0;
    }
    if (op == plat_fs_op::rename) return plat_rename(f.c_str(), g.c_str());
    if (op == plat_fs_op::unlink) return plat_unlink(f.c_str());
    if (op == plat_fs_op::mkdir) {
      const std::string d = dir + "/d";
      plat_rmdir(d.c_str());
      return plat_mkdir(d.c_str(), 0755);
    }
    if (op == plat_fs_op::opendir) {
      const std::string d = dir + "/s";
      plat_mkdirs(d.c_str(), 0755);
      plat_dir h(plat_opendir(d.c_str()));
      return h ? 0 : -1;
    }
    plat_fd fd(plat_open(f.c_str(), O_RDWR));
    if (!fd.ok()) return -2;
    char buf[4];
    if (op == plat_fs_op::read) return plat_pread(fd.get(), buf, sizeof buf, 0) < 0 ? -1 : 0;
    if (op == plat_fs_op::write) return plat_write(fd.get(), "x", 1) < 0 ? -1 : 0;
    if (op == plat_fs_op::ftruncate) return plat_ftruncate(fd.get(), 1);
    return plat_fsync(fd.get());
  };
  const plat_fs_op ops[] = {plat_fs_op::open,  plat_fs_op::read,      plat_fs_op::write,
                            plat_fs_op::fsync, plat_fs_op::rename,    plat_fs_op::unlink,
                            plat_fs_op::mkdir, plat_fs_op::ftruncate, plat_fs_op::opendir};
  for (plat_fs_op op : ops) {
    for (bool sticky : {false, true}) {
      SCOPED_TRACE(testing::Message() << "op " << int(op) << (sticky ? " sticky" : " once"));
      plat_fs_fault_scope scope;
      plat_fs_add_fault({op, "/a/", 2, ENOSPC, sticky});
      std::vector<int> got;
      for (int i = 0; i < 4; ++i) {
        errno = 0;
        got.push_back(call(op, "/a"));
        if (got.back() == -1) {
          EXPECT_EQ(errno, ENOSPC);
        }
      }
      EXPECT_EQ(got, sticky ? std::vector<int>({0, -1, -1, -1}) : std::vector<int>({0, -1, 0, 0}));
      EXPECT_EQ(plat_fs_fault_hits(), sticky ? 3 : 1);
      EXPECT_EQ(call(op, "/b"), 0);  // another prefix
    }
  }
  // Emptied at the end of the scope.
  EXPECT_EQ(call(plat_fs_op::open, "/a"), 0);
  EXPECT_EQ(plat_fs_fault_hits(), 0);
}

// A descriptor is matched by the path it was opened with; device paths and
// plat_move's source are covered too.
TEST(PlatFsFaults, DescriptorsKeepTheirPathAndMoveCountsAsRename) {
  test_sandbox sb(false);
  ASSERT_EQ(plat_mkdirs("/mnt/hda1/etc", 0755), 0);
  plat_fs_fault_scope scope;
  plat_fs_add_fault({plat_fs_op::write, "/mnt/hda1/etc/", 1, EIO, true});
  plat_fs_add_fault({plat_fs_op::rename, "/mnt/hda1/etc/x", 1, EROFS, false});
  plat_fd in(plat_open("/mnt/hda1/etc/x", O_WRONLY | O_CREAT, 0644));
  plat_fd out(plat_open("/mnt/hda1/y", O_WRONLY | O_CREAT, 0644));
  ASSERT_TRUE(in.ok() && out.ok());
  EXPECT_EQ(plat_write(in.get(), "x", 1), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(plat_pwrite(in.get(), "x", 1, 0), -1);
  EXPECT_EQ(plat_write(out.get(), "y", 1), 1);
  EXPECT_EQ(plat_move("/mnt/hda1/etc/x", "/mnt/hda1/z"), -1);
  EXPECT_EQ(errno, EROFS);
  EXPECT_EQ(plat_move("/mnt/hda1/etc/x", "/mnt/hda1/z"), 0);
}

// Streams of the seam read and write through the fault table: the open
// fails at plat_fopen, a failed write fails the stream's flush with the
// fault's errno (and an append adds nothing), a failed read is the stream's
// error; plat_fileno answers the stream's descriptor.
TEST(PlatFsFaults, StreamsFailAsDescriptorsDo) {
  test_sandbox sb(false);
  ASSERT_EQ(plat_mkdirs("/mnt/hda1/log", 0755), 0);
  test_sandbox::write_file(sb.host("/mnt/hda1/log/a.txt"), "first\n");
  plat_fs_fault_scope scope;

  plat_fs_add_fault({plat_fs_op::open, "/mnt/hda1/log/a", 1, EACCES, false});
  errno = 0;
  EXPECT_EQ(plat_fopen("/mnt/hda1/log/a.txt", "r"), nullptr);
  EXPECT_EQ(errno, EACCES);

  plat_fs_add_fault({plat_fs_op::write, "/mnt/hda1/log/a", 1, EIO, false});
  {
    plat_file f(plat_fopen("/mnt/hda1/log/a.txt", "a"));
    ASSERT_TRUE(f.ok());
    EXPECT_GE(plat_fileno(f.get()), 0);
    std::fputs("second\n", f.get());
    errno = 0;
    EXPECT_NE(std::fflush(f.get()), 0);
    EXPECT_EQ(errno, EIO);
    EXPECT_NE(std::ferror(f.get()), 0);
  }
  EXPECT_EQ(test_sandbox::read_file(sb.host("/mnt/hda1/log/a.txt")), "first\n");
  {
    plat_file f(plat_fopen("/mnt/hda1/log/a.txt", "a"));  // the fault was for one call
    ASSERT_TRUE(f.ok());
    std::fputs("third\n", f.get());
    EXPECT_EQ(f.close(), 0);
  }
  EXPECT_EQ(test_sandbox::read_file(sb.host("/mnt/hda1/log/a.txt")), "first\nthird\n");

  plat_fs_add_fault({plat_fs_op::read, "/mnt/hda1/log/a", 1, EIO, false});
  plat_file r(plat_fopen("/mnt/hda1/log/a.txt", "r"));
  ASSERT_TRUE(r.ok());
  char line[32];
  EXPECT_EQ(std::fgets(line, sizeof line, r.get()), nullptr);
  EXPECT_NE(std::ferror(r.get()), 0);
  EXPECT_EQ(plat_fileno(stdout), -1);  // not a stream of the seam
  EXPECT_EQ(plat_fopen("/mnt/hda1/log/a.txt", "q"), nullptr);
}

// A crash fault ends the process at its call: what was written before it
// stays, the call does not happen.
TEST(PlatFsFaults, CrashEndsTheProcessAtTheNthCall) {
  test_sandbox sb(false);
  ASSERT_EQ(plat_mkdirs("/mnt/hda1", 0755), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    plat_fs_fault f;
    f.op = plat_fs_op::write;
    f.prefix = "/mnt/hda1/c";
    f.nth = 2;
    f.action = plat_fs_action::crash;
    plat_fs_add_fault(f);
    plat_fd fd(plat_open("/mnt/hda1/c", O_WRONLY | O_CREAT | O_TRUNC, 0644));
    if (plat_write(fd.get(), "one", 3) != 3) ::_exit(1);
    if (plat_write(fd.get(), "two", 3) != 3) ::_exit(2);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), PLAT_FS_CRASH_STATUS);
  EXPECT_EQ(test_sandbox::read_file(sb.host("/mnt/hda1/c")), "one");
}

// plat_replace_file: the new content replaces the file whole; any failure
// before the rename (the filler, a write, the sync, the rename) leaves the
// old file and no aside file.
TEST(PlatFsReplace, WholeOrNothingAndNoAsideFileLeft) {
  test_sandbox sb(false);
  ASSERT_EQ(plat_mkdirs("/mnt/hda1/etc", 0755), 0);
  const char* path = "/mnt/hda1/etc/conf.txt";
  auto put = [](const char* text) { return [text](FILE* f) { return std::fputs(text, f) < 0 ? -1 : 0; }; };
  ASSERT_EQ(plat_replace_file(path, nullptr, 0600, put("old\n")), 0);
  struct stat st;
  ASSERT_EQ(plat_stat(path, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  test_sandbox::write_file(sb.host("/mnt/hda1/etc/conf.txt.tmp"), "left by a cut");

  struct row {
    const char* what;
    plat_fs_op op;
    const char* prefix;
  };
  const row faults[] = {{"write", plat_fs_op::write, "/mnt/hda1/etc/conf.txt.tmp"},
                        {"fsync", plat_fs_op::fsync, "/mnt/hda1/etc/conf.txt.tmp"},
                        {"rename", plat_fs_op::rename, "/mnt/hda1/etc/conf.txt.tmp"},
                        {"open", plat_fs_op::open, "/mnt/hda1/etc/conf.txt.tmp"}};
  for (const row& r : faults) {
    SCOPED_TRACE(r.what);
    plat_fs_fault_scope scope;
    plat_fs_add_fault({r.op, r.prefix, 1, ENOSPC, false});
    EXPECT_EQ(plat_replace_file(path, nullptr, 0600, put("new\n")), -1);
    EXPECT_EQ(test_sandbox::read_file(sb.host(path)), "old\n");
    EXPECT_FALSE(plat_exists("/mnt/hda1/etc/conf.txt.tmp"));
  }
  EXPECT_EQ(plat_replace_file(path, nullptr, 0600, [](FILE*) { return -1; }), -1);
  EXPECT_EQ(test_sandbox::read_file(sb.host(path)), "old\n");
  EXPECT_FALSE(plat_exists("/mnt/hda1/etc/conf.txt.tmp"));

  ASSERT_EQ(plat_replace_file(path, "/mnt/hda1/aside.new", 0644, put("new\n")), 0);
  EXPECT_EQ(test_sandbox::read_file(sb.host(path)), "new\n");
  EXPECT_FALSE(plat_exists("/mnt/hda1/aside.new"));
}

// The holders close once: a moved-from holder closes nothing, a move
// assignment closes what the target held, a folder stream closes its
// descriptor, a dismissed scope exit runs nothing.
TEST(PlatFsHolders, MovesCloseOnceAndScopeExitRunsUnlessDismissed) {
  test_sandbox sb(false);
  auto is_open = [](int fd) { return ::fcntl(fd, F_GETFD) != -1; };
  const int a = plat_open("/a", O_WRONLY | O_CREAT, 0644);
  const int b = plat_open("/b", O_WRONLY | O_CREAT, 0644);
  {
    plat_fd first(a);
    plat_fd second(std::move(first));
    EXPECT_FALSE(first.ok());
    EXPECT_EQ(second.get(), a);
    plat_fd third(b);
    third = std::move(second);  // closes b
    EXPECT_FALSE(is_open(b));
    EXPECT_TRUE(is_open(a));
  }
  EXPECT_FALSE(is_open(a));

  plat_file f(plat_fopen("/c", "w"));
  ASSERT_TRUE(f.ok());
  std::fputs("text", f.get());
  EXPECT_EQ(f.close(), 0);
  EXPECT_FALSE(f.ok());
  EXPECT_EQ(test_sandbox::read_file(sb.host("/c")), "text");

  {
    plat_dir first(plat_opendir("/"));
    ASSERT_TRUE(first.ok());
    const int dfd = ::dirfd(first.get());
    plat_dir second(std::move(first));
    EXPECT_FALSE(first.ok());
    EXPECT_TRUE(is_open(dfd));
    second.reset();
    EXPECT_FALSE(is_open(dfd));
  }

  int runs = 0;
  {
    plat_scope_exit undo([&] { ++runs; });
  }
  {
    plat_scope_exit undo([&] { ++runs; });
    undo.dismiss();
  }
  EXPECT_EQ(runs, 1);
}
