// logpeek: logs made by the record database engine, printed in both forms
// and compared byte for byte with the text an independent script makes from
// the database file (logpeek_text.py, python struct and time.gmtime); the
// arguments and failures with their messages and exit statuses; and the
// program itself on a sandbox root (DVR_ROOT).
#include "logpeek.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "mid_dbman_qyvdb.h"
#include "plat_endian.h"
#include "plat_fs.h"
#include "plat_fs_testing.h"
#include "test_db2.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"

namespace {

const char kSyslog[] = "/mnt/hda1/log/system_log_qyv.db2";
const char kSyslogText[] = "/mnt/hda1/log/system_log_qyv.txt";
const char kEvelog[] = "/mnt/hda1/log/event_log_qyv.db2";
const char kEvelogText[] = "/mnt/hda1/log/event_log_qyv.txt";

// Writes a log with the engine as the recorder does (4-byte keys counting
// from 1, a ring of 2000): system entries are {code, time}, event entries
// {channel + 1, type, time}.
void write_log(const char* path, int data_size, const std::vector<std::vector<uint32_t>>& entries) {
  dbcursor* c = db_open(path, DB_NOFLUSH, LOGPEEK_KEY_SIZE, data_size, LOGPEEK_MAX_ENTRIES);
  ASSERT_NE(c, nullptr) << path;
  uint32_t key = 0;
  for (const auto& words : entries) {
    uint8_t k[4], d[12];
    put_le32(k, ++key);
    for (size_t i = 0; i < words.size(); ++i) put_le32(d + 4 * i, words[i]);
    ASSERT_EQ(db_put(c, k, d), 0);
  }
  ASSERT_EQ(db_close(c), 0);
}

// Runs logpeek in this process: its error stream and exit status.
struct run_result {
  int status;
  std::string err;
};
run_result run(const std::vector<std::string>& args) {
  std::vector<const char*> argv = {"logpeek"};
  for (const auto& a : args) argv.push_back(a.c_str());
  char* buf = nullptr;
  size_t len = 0;
  FILE* err = ::open_memstream(&buf, &len);
  const int status = logpeek_run(static_cast<int>(argv.size()), argv.data(), err);
  std::fclose(err);
  run_result r{status, std::string(buf, len)};
  std::free(buf);
  return r;
}

std::string expected(const test_sandbox& sb, const char* db, const char* kind, const char* mode) {
  return test_python("tests/tools/logpeek/logpeek_text.py", {sb.host(db), kind, mode});
}

bool exists(const test_sandbox& sb, const char* board_path) { return ::access(sb.host(board_path).c_str(), F_OK) == 0; }

class Logpeek : public ::testing::Test {
 protected:
  Logpeek() : sb_(false) { plat_mkdirs("/mnt/hda1/log", 0755); }
  test_sandbox sb_;
};

// Times across the whole 32-bit range: the epoch, a leap day, the signed
// 32-bit edge and the last second.
const std::vector<uint32_t> kTimes = {0u,          951782400u,  1700000000u, 2147483647u,
                                      2147483648u, 4000000000u, 4294967295u, 1234567890u};

TEST_F(Logpeek, SystemLogBothFormsEqualTheIndependentText) {
  DVR_REQUIRE_HOST_TOOL("python3");
  // Every code with a text, the channel codes' edges, and codes without one
  // (6, 69 and 70 are written by the recorder).
  const std::vector<uint32_t> codes = {0,  1,  2,  3,  4,  5,  8,  9,  10, 11, 12, 13, 16, 17,
                                       18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 30, 31, 33, 40,
                                       48, 49, 64, 6,  7,  14, 15, 28, 29, 32, 65, 69, 70, 4294967295u};
  std::vector<std::vector<uint32_t>> entries;
  for (size_t i = 0; i < codes.size(); ++i) entries.push_back({codes[i], kTimes[i % kTimes.size()]});
  write_log(kSyslog, LOGPEEK_SYSLOG_DATA_SIZE, entries);

  const run_result p = run({kSyslog, "-p"});
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.err, expected(sb_, kSyslog, "system", "err"));
  EXPECT_FALSE(exists(sb_, kSyslogText)) << "-p writes no file";
  // A few lines spelt out, should the script and the program agree on a
  // mistake.
  EXPECT_NE(p.err.find("\n====================================\nNO : \t1\nSYS LOG  : System Start\n"
                       "LOG TIME : Thu Jan  1 00:00:00 1970\n====================================\n"),
            std::string::npos);
  EXPECT_NE(p.err.find("SYS LOG  : Record Start CH[8]\n"), std::string::npos);
  EXPECT_NE(p.err.find("SYS LOG  : Record End CH[16]\n"), std::string::npos);
  for (const char* unknown : {"Unknown(6)", "Unknown(69)", "Unknown(70)", "Unknown(-1)"})
    EXPECT_NE(p.err.find(std::string("SYS LOG  : ") + unknown + "\n"), std::string::npos) << unknown;
  const std::string count_line = "count ->> " + std::to_string(codes.size()) + " \n";
  EXPECT_EQ(p.err.rfind(count_line, 0), 0u);

  const run_result f = run({"-p", kSyslog});  // either order
  EXPECT_EQ(f.err, p.err);
  const run_result t = run({kSyslog});
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(t.err, count_line);
  const std::string text = test_sandbox::read_file(sb_.host(kSyslogText));
  EXPECT_EQ(text, expected(sb_, kSyslog, "system", "file"));
  EXPECT_EQ(text.rfind("NO : \t1\nSYS LOG  : System Start\nLOG TIME : Thu Jan  1 00:00:00 1970\n\nNO : \t2\n", 0), 0u);
  EXPECT_NE(text.find("LOG TIME : Sun Feb  7 06:28:15 2106\n"), std::string::npos);
}

TEST_F(Logpeek, EventLogBothFormsEqualTheIndependentText) {
  DVR_REQUIRE_HOST_TOOL("python3");
  // {channel + 1, type, time}: every type with its numbers 1 and 16, and
  // types without a text.
  const std::vector<std::vector<uint32_t>> entries = {
      {3, 2, 1700000000}, {1, 0, 1700000001}, {16, 0, 1700000002}, {1, 1, 1700000003}, {16, 1, 1700000004},
      {16, 2, 0},         {5, 3, 2147483648}, {5, 70, 4000000000}, {0, 2, 951782400},
  };
  write_log(kEvelog, LOGPEEK_EVELOG_DATA_SIZE, entries);
  const run_result p = run({kEvelog, "-p"});
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.err, expected(sb_, kEvelog, "event", "err"));
  EXPECT_NE(p.err.find("NO : \t1\nSYS LOG  : Motion Detection CH[3]\nLOG TIME : Tue Nov 14 22:13:20 2023\n"),
            std::string::npos);
  EXPECT_NE(p.err.find("SYS LOG  : Alarm Detection Sensor[16]\n"), std::string::npos);
  EXPECT_NE(p.err.find("SYS LOG  : Video Loss CH[1]\n"), std::string::npos);
  EXPECT_NE(p.err.find("SYS LOG  : Unknown(3)\n"), std::string::npos);
  EXPECT_FALSE(exists(sb_, kEvelogText));

  EXPECT_EQ(run({kEvelog}).status, 0);
  EXPECT_EQ(test_sandbox::read_file(sb_.host(kEvelogText)), expected(sb_, kEvelog, "event", "file"));
}

TEST_F(Logpeek, AWrappedRingPrintsFromTheOldestEntry) {
  DVR_REQUIRE_HOST_TOOL("python3");
  std::vector<std::vector<uint32_t>> entries;
  for (uint32_t i = 0; i < 2005; ++i) entries.push_back({i % 71, 1600000000u + 7 * i});
  write_log(kSyslog, LOGPEEK_SYSLOG_DATA_SIZE, entries);
  ASSERT_NE(header_words(sb_.host(kSyslog))[5], 0u) << "the ring has wrapped";
  const run_result r = run({kSyslog});
  EXPECT_EQ(r.err, "count ->> 2000 \n");
  const std::string text = test_sandbox::read_file(sb_.host(kSyslogText));
  EXPECT_EQ(text, expected(sb_, kSyslog, "system", "file"));
  // The oldest entry kept is the sixth written (code 5).
  EXPECT_EQ(text.rfind("NO : \t1\nSYS LOG  : Logout(User)\n", 0), 0u);
  EXPECT_NE(text.find("NO : \t2000\n"), std::string::npos);
}

TEST_F(Logpeek, ArgumentsAndMissingFiles) {
  write_log(kSyslog, LOGPEEK_SYSLOG_DATA_SIZE, {{0, 1700000000}});
  // An argument holding both ".db2" and "-p" is the path.
  const char kDashPath[] = "/mnt/hda1/log/system-p.db2";
  write_log(kDashPath, LOGPEEK_SYSLOG_DATA_SIZE, {{1, 1700000000}});
  struct row {
    std::vector<std::string> args;
    int status;
    std::string err_start;
  };
  const std::vector<row> rows = {
      {{}, 1, "too many/few parameters.......\n"},
      {{kSyslog, "-p", "-p"}, 1, "too many/few parameters.......\n"},
      {{kSyslog, "-x"}, 1, "Bad options -x!.....\n"},
      {{"/mnt/hda1/log/system_log_qyv.txt"}, 1, "Bad options /mnt/hda1/log/system_log_qyv.txt!.....\n"},
      {{"-p"}, 1, "Can not fine the target file....\n"},
      {{"/mnt/hda1/log/none.db2", "-p"}, 1, "Can not fine the target file....\n"},
      {{kSyslog, "--print"}, 0, "count ->> 1 \n"},  // any argument holding "-p"
      {{kDashPath}, 0, "count ->> 1 \n"},
      // The last path counts.
      {{"/mnt/hda1/log/none.db2", kSyslog}, 0, "count ->> 1 \n"},
  };
  for (const row& r : rows) {
    std::string args;
    for (const auto& a : r.args) args += a + " ";
    const run_result got = run(r.args);
    EXPECT_EQ(got.status, r.status) << args;
    EXPECT_EQ(got.err.rfind(r.err_start, 0), 0u) << args << "-> " << got.err;
    if (r.status != 0) {
      EXPECT_EQ(got.err, r.err_start) << args << ": nothing more";
    }
  }
  EXPECT_NE(test_sandbox::read_file(sb_.host("/mnt/hda1/log/system-p.txt")).find("System Shutdown"), std::string::npos);
  EXPECT_FALSE(exists(sb_, "/mnt/hda1/log/none.txt"));
}

TEST_F(Logpeek, ARefusedDatabaseLeavesAnEmptyTextFileAndFails) {
  // An event log under a system log's name: the engine refuses the sizes.
  const char kWrong[] = "/mnt/hda1/log/system_copy.db2";
  write_log(kWrong, LOGPEEK_EVELOG_DATA_SIZE, {{1, 1, 1700000000}});
  const std::string before = test_sandbox::read_file(sb_.host(kWrong));
  run_result r = run({kWrong});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find("Can not open /mnt/hda1/log/system_copy.db2!\n"), 0u) << r.err;
  EXPECT_NE(r.err.find("count ->> -1 \n"), std::string::npos);
  EXPECT_TRUE(exists(sb_, "/mnt/hda1/log/system_copy.txt"));
  EXPECT_EQ(test_sandbox::read_file(sb_.host("/mnt/hda1/log/system_copy.txt")), "");
  EXPECT_EQ(test_sandbox::read_file(sb_.host(kWrong)), before);

  // A file shorter than a database header is refused and left as it is (the
  // engine would lay a new header over it).
  const char kShort[] = "/mnt/hda1/log/event_short.db2";
  test_sandbox::write_file(sb_.host(kShort), "not a log");
  r = run({kShort, "-p"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Can not open /mnt/hda1/log/event_short.db2!\ncount ->> -1 \n");
  EXPECT_EQ(test_sandbox::read_file(sb_.host(kShort)), "not a log");

  // A folder named like a log.
  plat_mkdirs("/mnt/hda1/log/dir.db2", 0755);
  EXPECT_EQ(run({"/mnt/hda1/log/dir.db2", "-p"}).status, 1);
}

TEST_F(Logpeek, ATextFileThatCannotBeMadeIsNotWritten) {
  write_log(kSyslog, LOGPEEK_SYSLOG_DATA_SIZE, {{0, 1700000000}, {33, 1700000001}});
  // A folder stands where the text file would be made.
  plat_mkdirs(kSyslogText, 0755);
  run_result r = run({kSyslog});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Can not create /mnt/hda1/log/system_log_qyv.txt!\n");
  plat_remove_all(kSyslogText);

  // A write that fails (a full disk) is reported, not taken for success.
  plat_fs_fault_scope faults;
  plat_fs_add_fault({plat_fs_op::write, kSyslogText, 1, 28, true});
  r = run({kSyslog});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Can not write /mnt/hda1/log/system_log_qyv.txt!\n"), std::string::npos) << r.err;
  plat_fs_clear_faults();

  // An old text file is replaced whole.
  test_sandbox::write_file(sb_.host(kSyslogText), std::string(5000, 'x'));
  EXPECT_EQ(run({kSyslog}).status, 0);
  EXPECT_EQ(test_sandbox::read_file(sb_.host(kSyslogText)).find('x'), std::string::npos);
}

TEST_F(Logpeek, AReadFailureInTheMiddleEndsTheList) {
  // 2000 event entries take six cache blocks: the header block is read at
  // the open, the next read fails.
  std::vector<std::vector<uint32_t>> entries;
  for (uint32_t i = 0; i < 2000; ++i) entries.push_back({1 + i % 16, i % 3, 1700000000u + i});
  write_log(kEvelog, LOGPEEK_EVELOG_DATA_SIZE, entries);
  plat_fs_fault_scope faults;
  plat_fs_add_fault({plat_fs_op::read, kEvelog, 2, 5, true});
  const run_result r = run({kEvelog, "-p"});
  EXPECT_EQ(r.status, 0);
  EXPECT_GE(plat_fs_fault_hits(), 1);
  const int printed = test_count(r.err, "NO : \t");
  EXPECT_GT(printed, 0);
  EXPECT_LT(printed, 2000);
  EXPECT_EQ(test_count(r.err, "====================================\n"), 2 * printed) << "whole entries only";
  EXPECT_NE(r.err.find("NO : \t" + std::to_string(printed) + "\n"), std::string::npos) << "numbered in order";
}

TEST(LogpeekParts, PathsAndKinds) {
  struct row {
    const char* path;
    const char* dir;
    const char* name;
    const char* text;
  };
  const row rows[] = {
      {"/mnt/hda1/log/system_log_qyv.db2", "/mnt/hda1/log", "system_log_qyv.db2", "/mnt/hda1/log/system_log_qyv.txt"},
      {"system_log_qyv.db2", "", "", "system_log_qyv.txt"},
      {"/a/b.db2/c.db2", "/a", "b.db2/c.db2", "/a/b.txt"},
      {"/x.db2.old", "", "x.db2.old", "/x.txt"},
      {"logs/event.db2", "logs", "event.db2", "logs/event.txt"},
  };
  for (const row& r : rows) {
    std::string dir, name;
    logpeek_split_path(r.path, &dir, &name);
    EXPECT_EQ(dir, r.dir) << r.path;
    EXPECT_EQ(name, r.name) << r.path;
    EXPECT_EQ(logpeek_text_path(r.path), r.text) << r.path;
  }
  EXPECT_EQ(logpeek_kind_of("system_log_qyv.db2"), LOGPEEK_SYSTEM_LOG);
  EXPECT_EQ(logpeek_kind_of("old_system.db2"), LOGPEEK_SYSTEM_LOG);
  EXPECT_EQ(logpeek_kind_of("event_log_qyv.db2"), LOGPEEK_EVENT_LOG);
  EXPECT_EQ(logpeek_kind_of("System.db2"), LOGPEEK_EVENT_LOG);  // the name is matched as it is written
}

TEST(LogpeekParts, ReadingALogThatIsNotOpenFails) {
  logpeek_db db;
  logpeek_entry e;
  char* buf = nullptr;
  size_t len = 0;
  FILE* err = ::open_memstream(&buf, &len);
  EXPECT_EQ(next_syslog_record(&db, &e, err), -1);
  EXPECT_EQ(next_evelog_record(&db, &e, err), -1);
  std::fclose(err);
  EXPECT_EQ(std::string(buf, len), "unvalid logpeek...!\nunvalid logpeek...!\n");
  std::free(buf);
}

// The program itself, with DVR_ROOT naming the sandbox and a current folder
// of its own: its error stream and exit status.
run_result run_program(const test_sandbox& sb, const std::string& cwd, const std::vector<std::string>& args) {
  const plat_argv argv = test_program_argv(test_sim_program("tools/logpeek", "logpeek"), args);
  const std::string err_path = cwd + "/.stderr";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::dup2(fd, 2) < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::setenv("DVR_ROOT", sb.root().c_str(), 1);
    std::vector<char*> v;
    for (const auto& a : argv) v.push_back(const_cast<char*>(a.c_str()));
    v.push_back(nullptr);
    ::execvp(v[0], v.data());
    ::_exit(127);
  }
  int ws = 0;
  ::waitpid(pid, &ws, 0);
  run_result r{WIFEXITED(ws) ? WEXITSTATUS(ws) : -1, test_sandbox::read_file(err_path)};
  ::unlink(err_path.c_str());
  return r;
}

TEST_F(Logpeek, TheProgramReadsBoardPathsUnderTheSandbox) {
  DVR_REQUIRE_HOST_TOOL("python3");
  write_log(kEvelog, LOGPEEK_EVELOG_DATA_SIZE, {{3, 2, 1700000000}, {1, 1, 1700000060}});
  const std::string cwd = sb_.host("/tmp");
  run_result r = run_program(sb_, cwd, {kEvelog});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "count ->> 2 \n");
  EXPECT_EQ(test_sandbox::read_file(sb_.host(kEvelogText)), expected(sb_, kEvelog, "event", "file"));
  r = run_program(sb_, cwd, {"-p", kEvelog});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, expected(sb_, kEvelog, "event", "err"));

  EXPECT_EQ(run_program(sb_, cwd, {"-q", kEvelog}).status, 1);
  EXPECT_EQ(run_program(sb_, cwd, {}).status, 1);
  r = run_program(sb_, cwd, {"/mnt/hda1/log/gone.db2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Can not fine the target file....\n");

  // A path without a "/" before its ".db2" (a log in the current folder):
  // folder and name are empty, the open fails, and the text file is made
  // empty in the current folder.
  test_sandbox::write_file(cwd + "/event_log_qyv.db2", test_sandbox::read_file(sb_.host(kEvelog)));
  r = run_program(sb_, cwd, {"event_log_qyv.db2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Can not open /!\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("count ->> -1 \n"), std::string::npos) << r.err;
  EXPECT_EQ(test_sandbox::read_file(cwd + "/event_log_qyv.txt"), "");
  EXPECT_TRUE(exists(sb_, "/tmp/event_log_qyv.txt"));
}

}  // namespace
