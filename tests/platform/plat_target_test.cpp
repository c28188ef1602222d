// The machine facts the code is written against, checked in every build: the
// board build must really have the board's unsigned char, 32-bit long,
// pointers and time_t, and 64-bit file offsets must pass every seam intact.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <ctime>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "plat_cmd.h"
#include "plat_fs.h"
#include "test_sandbox.h"
#include "test_target.h"

TEST(PlatTarget, TypeSizesOfTheBuild) {
  EXPECT_EQ(sizeof(off_t), 8u);  // stream files pass 2 GB on every target
  EXPECT_EQ(sizeof(int64_t), 8u);
  EXPECT_EQ(sizeof(int), 4u);
  if (!test_board_target()) return;
  EXPECT_TRUE(std::is_unsigned<char>::value);
  EXPECT_EQ(CHAR_MAX, 255);
  EXPECT_EQ(sizeof(long), 4u);
  EXPECT_EQ(sizeof(void*), 4u);
  EXPECT_EQ(sizeof(size_t), 4u);
  EXPECT_EQ(sizeof(time_t), 4u);
  // EABI: 64-bit members are 8-aligned, so a struct {u32; u64;} has a hole.
  EXPECT_EQ(alignof(int64_t), 8u);
  EXPECT_EQ(alignof(double), 8u);
  struct hole {
    uint32_t a;
    uint64_t b;
  };
  EXPECT_EQ(sizeof(hole), 16u);
}

// 64-bit atomics are library calls on the board's ARM; counters that carry
// over 32 bits must still be exact when threads race on them.
TEST(PlatTarget, SixtyFourBitAtomicsCarryAcrossThirtyTwoBits) {
  std::atomic<uint64_t> counter{0xFFFFFF00u};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) counter.fetch_add(1);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter.load(), uint64_t{0xFFFFFF00u} + 4000u);
}

TEST(PlatTarget, OffsetsPastFourGigabytesPassTheFileSeam) {
  test_sandbox sb;
  const off_t far = (off_t(5) << 30) + 3;  // 5 GiB + 3: above 32 bits
  int fd = plat_open("/mnt/hda3/MPEG_STREAM", O_CREAT | O_RDWR | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(plat_pwrite(fd, "tail", 4, far), 4);
  struct stat st;
  ASSERT_EQ(plat_fstat(fd, &st), 0);
  EXPECT_EQ(st.st_size, far + 4);
  EXPECT_EQ(plat_lseek(fd, -4, SEEK_END), far);
  char buf[5] = {};
  EXPECT_EQ(plat_read(fd, buf, 4), 4);
  EXPECT_STREQ(buf, "tail");
  EXPECT_EQ(plat_close(fd), 0);
  ASSERT_EQ(plat_stat("/mnt/hda3/MPEG_STREAM", &st), 0);
  EXPECT_EQ(st.st_size, far + 4);
  ASSERT_EQ(plat_truncate("/mnt/hda3/MPEG_STREAM", far - 1), 0);
  ASSERT_EQ(plat_stat("/mnt/hda3/MPEG_STREAM", &st), 0);
  EXPECT_EQ(st.st_size, far - 1);
}

TEST(PlatTarget, ProgramsOfThisBuildStartThroughTheEmulator) {
  char self[PATH_MAX] = {};
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  plat_exec_runner r;
  std::string out;
  EXPECT_EQ(r.run(test_program_argv(self, {"--gtest_list_tests", "--gtest_filter=PlatTarget.*"}), &out), 0);
  EXPECT_NE(out.find("ProgramsOfThisBuildStartThroughTheEmulator"), std::string::npos) << out;
}

TEST(PlatTarget, HostToolsRunBesideTheTests) {
  DVR_REQUIRE_HOST_TOOL("python3");
  plat_exec_runner r;
  std::string out;
  EXPECT_EQ(r.run({"python3", "-c", "import struct; print(struct.calcsize('<IHB'))"}, &out), 0);
  EXPECT_EQ(out, "7\n");
  std::string why;
  EXPECT_FALSE(test_host_tool("no-such-tool-here", &why));
  EXPECT_NE(why.find("no-such-tool-here"), std::string::npos);
}
