// The main of every test program (tests/CMakeLists.txt): GoogleTest's own,
// after two things every run needs, through CTest, test.sh or by hand:
//  - the distribution's tool folders come first on PATH (python3 with its
//    packages, ffmpeg, sfdisk, mkfs.*, blkid, ...): the ones the install
//    script puts there, without the start-up cost of version-manager wrappers
//    found earlier on a developer's PATH, and the sbin folders that a user's
//    PATH lacks (Debian gives only root /usr/sbin and /sbin).  The tests and
//    the programs they start inherit it;
//  - with DVR_TEST_SKIPS naming a file, each test that skips (GTEST_SKIP)
//    appends a line "<Suite.Test><tab><the first line of its reason>" to it:
//    test.sh's summary of what did not run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace {

void distribution_tools_first() {
  static const char* const kFirst[] = {"/usr/sbin", "/usr/bin", "/sbin", "/bin"};
  std::string path;
  for (const char* dir : kFirst) path += std::string(path.empty() ? "" : ":") + dir;
  // The rest of the caller's PATH follows, without those folders again.
  const char* old = std::getenv("PATH");
  const std::string rest = old ? old : "";
  for (size_t at = 0; at <= rest.size();) {
    size_t end = rest.find(':', at);
    if (end == std::string::npos) end = rest.size();
    const std::string dir = rest.substr(at, end - at);
    bool first = false;
    for (const char* d : kFirst) first = first || dir == d;
    if (!dir.empty() && !first) path += ":" + dir;
    at = end + 1;
  }
  ::setenv("PATH", path.c_str(), 1);
}

class skip_log : public testing::EmptyTestEventListener {
 public:
  explicit skip_log(std::string path) : path_(std::move(path)) {}

  void OnTestEnd(const testing::TestInfo& test) override {
    const testing::TestResult& result = *test.result();
    if (!result.Skipped()) return;
    std::string why;
    for (int i = 0; i < result.total_part_count() && why.empty(); ++i)
      if (result.GetTestPartResult(i).skipped()) why = result.GetTestPartResult(i).message();
    why = why.substr(0, why.find('\n'));
    if (why.empty()) why = "no reason given";
    const std::string line = std::string(test.test_suite_name()) + "." + test.name() + "\t" + why + "\n";
    // One write to a file opened for appending: the lines of test programs
    // running side by side do not mix.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (::write(fd, line.data(), line.size()) < 0) {
      // A lost line costs only the summary's count.
    }
    ::close(fd);
  }

 private:
  std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
  distribution_tools_first();
  testing::InitGoogleTest(&argc, argv);
  const char* skips = std::getenv("DVR_TEST_SKIPS");
  if (skips && *skips) testing::UnitTest::GetInstance()->listeners().Append(new skip_log(skips));
  return RUN_ALL_TESTS();
}
