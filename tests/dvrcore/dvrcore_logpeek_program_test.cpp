// Whole program: the logs a recorder wrote, printed by logpeek.  dvrcore runs
// on the simulated board, REC records four cameras and alarm input 1 fires;
// after the recorder stops, logpeek (DVR_ROOT naming the sandbox) prints the
// system log into a text file beside it and the event log on its error
// stream, both equal to the text an independent script makes from the
// database files.  (This recorder writes no record start and end codes to
// the system log; their texts are checked on engine-made logs in
// tests/tools/logpeek.)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "log_program_fixture.h"
#include "main_sysconf.h"
#include "test_program.h"
#include "test_sandbox.h"
#include "test_target.h"
#include "test_tools.h"
#include "test_wait.h"

namespace {

const char kSyslog[] = "/mnt/hda1/log/system_log_qyv.db2";
const char kEvelog[] = "/mnt/hda1/log/event_log_qyv.db2";
// The data words of a log's entries (log_dump.py: "entry <key> <words...>").
std::vector<std::vector<unsigned long>> entries(const test_sandbox& sb, const char* log) {
  std::string dump;
  test_run({"python3", std::string(DVR_SOURCE_DIR) + "/tests/dvrcore/core/logs/log_dump.py", sb.host(log)}, &dump);
  std::vector<std::vector<unsigned long>> out;
  for (const std::string& line : test_lines(dump)) {
    if (line.rfind("entry ", 0) != 0) continue;
    std::vector<unsigned long> words;
    size_t at = 6;
    while (at < line.size()) {
      size_t end = line.find(' ', at);
      if (end == std::string::npos) end = line.size();
      words.push_back(std::stoul(line.substr(at, end - at)));
      at = end + 1;
    }
    words.erase(words.begin());  // the key
    out.push_back(words);
  }
  return out;
}

struct run_result {
  int status;
  std::string err;
};
run_result logpeek(const test_sandbox& sb, const std::vector<std::string>& args) {
  const plat_argv argv = test_program_argv(test_sim_program("tools/logpeek", "logpeek"), args);
  const std::string err_path = sb.host("/tmp/logpeek.err");
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::dup2(fd, 2) < 0) ::_exit(126);
    ::setenv("DVR_ROOT", sb.root().c_str(), 1);
    std::vector<char*> v;
    for (const auto& a : argv) v.push_back(const_cast<char*>(a.c_str()));
    v.push_back(nullptr);
    ::execvp(v[0], v.data());
    ::_exit(127);
  }
  int ws = 0;
  ::waitpid(pid, &ws, 0);
  return {WIFEXITED(ws) ? WEXITSTATUS(ws) : -1, test_sandbox::read_file(err_path)};
}

std::string expected_logpeek(const test_sandbox& sb, const char* log, const char* kind, const char* mode) {
  return test_python("tests/tools/logpeek/logpeek_text.py", {sb.host(log), kind, mode});
}

TEST(DvrcoreLogpeek, PrintsTheLogsOfARecordingWithAnAlarm) {
  DVR_REQUIRE_HOST_TOOL("python3");
  test_sandbox sb;
  test_write_settings(sb.root(), log_program_settings);
  const std::string sock = sb.root() + "/sim/control.sock";
  auto ctl = [&](const std::string& args, std::string* out = nullptr) {
    int status = -1;
    const std::string answer = test_dvrctl(sock, args, &status);
    if (out) *out = answer;
    return status;
  };
  auto encoders = [&] {
    std::string report;
    ctl("codec", &report);
    return test_encoders_on(report);
  };
  const auto limit = std::chrono::seconds(180);
  const auto step = std::chrono::milliseconds(200);
  {
    test_program rec("dvrcore", "dvrcore");
    ASSERT_TRUE(rec.start(sb.root()));
    ASSERT_TRUE(rec.wait_for_output("Safe Shutdown", 240)) << rec.output();
    // The key thread drops a REC press within two board seconds of its start.
    ASSERT_TRUE(rec.board_sleep(3)) << rec.output();
    ASSERT_EQ(ctl("key 23"), 0);  // REC: the cameras that may record
    ASSERT_TRUE(test_eventually([&] { return encoders() == (1u << kLogRecordingCams) - 1; }, limit, step))
        << rec.output();
    ASSERT_EQ(ctl("alarm 0x0001"), 0);
    const bool alarmed = test_eventually(
        [&] {
          for (const auto& e : entries(sb, kEvelog))
            if (e.size() == 3 && e[0] == 1 && e[1] == 1) return true;
          return false;
        },
        limit, step);
    ASSERT_TRUE(alarmed) << rec.output();
    rec.stop();
  }

  run_result r = logpeek(sb, {kSyslog});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string text = test_sandbox::read_file(sb.host("/mnt/hda1/log/system_log_qyv.txt"));
  EXPECT_EQ(text, expected_logpeek(sb, kSyslog, "system", "file"));
  EXPECT_EQ(text.rfind("NO : \t1\nSYS LOG  : System Start\n", 0), 0u) << text;
  EXPECT_EQ(r.err, "count ->> " + std::to_string(test_count(text, "NO : \t")) + " \n");

  r = logpeek(sb, {"-p", kEvelog});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, expected_logpeek(sb, kEvelog, "event", "err"));
  EXPECT_NE(r.err.find("SYS LOG  : Alarm Detection Sensor[1]\n"), std::string::npos) << r.err;
  EXPECT_NE(::access(sb.host("/mnt/hda1/log/event_log_qyv.txt").c_str(), F_OK), 0);
}

}  // namespace
