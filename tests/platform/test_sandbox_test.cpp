// Sandboxes made in a death test's child process (which ends without their
// destructors) are removed once the child has ended; sandboxes of running
// processes, of other programs and kept ones stay.
#include "test_sandbox.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_target.h"

namespace {

std::vector<std::string> sandboxes_in(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (std::string(e->d_name).rfind("dvrtest.", 0) == 0) names.push_back(e->d_name);
    ::closedir(d);
  }
  return names;
}

}  // namespace

TEST(TestSandbox, AnEndedChildsSandboxIsRemovedOthersStay) {
  if (test_emulated()) GTEST_SKIP() << "death tests re-run the test program, which the emulator cannot exec";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test_sandbox outer(false);
  const char* old = std::getenv("TMPDIR");
  const std::string old_tmp = old ? old : "";
  ASSERT_EQ(::setenv("TMPDIR", outer.root().c_str(), 1), 0);  // sandboxes of this test's own

  {
    test_sandbox mine(false);  // this process's, still in use
    test_sandbox kept(false, true);
    // Another program's child: a sandbox naming another parent.
    const std::string other = outer.root() + "/dvrtest.other";
    ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
    test_sandbox::write_file(other + "/.test_owner", "999999 1\n");
    // The child makes a sandbox and ends as the recorder's exit does.
    EXPECT_EXIT(
        {
          test_sandbox child(false);
          ::_exit(3);
        },
        ::testing::ExitedWithCode(3), "");
    ASSERT_EQ(sandboxes_in(outer.root()).size(), 4u);

    test_sandbox::remove_ended_childrens_sandboxes();
    std::vector<std::string> left = sandboxes_in(outer.root());
    EXPECT_EQ(left.size(), 3u);
    for (const std::string* root : {&mine.root(), &kept.root(), &other}) {
      const std::string name = root->substr(root->rfind('/') + 1);
      EXPECT_NE(std::find(left.begin(), left.end(), name), left.end()) << name;
    }
  }
  if (old) {
    ::setenv("TMPDIR", old_tmp.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}
