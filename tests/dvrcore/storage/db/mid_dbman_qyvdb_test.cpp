// Record database files: the byte layout as an independent reader sees it,
// opening and checking, the block cache, the API's edges, the flush rules and
// what happens when the disk fails.
#include "mid_dbman_qyvdb.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mid_dbman_qyvdb_file.h"
#include "plat_fs.h"
#include "plat_fs_testing.h"
#include "test_db2.h"
#include "test_dump.h"
#include "test_sandbox.h"

using testing::HasSubstr;
using testing::Not;

namespace {

const char* kHour = "/mnt/hda1/1262304000.db2";
const char* kSyslog = "/mnt/hda1/log/system_log_qyv.db2";

struct item_rec {
  std::string key, data;  // hex
};

std::string expected_dump(const std::array<uint32_t, 8>& h, long long size, long long logical,
                          const std::vector<std::pair<int, item_rec>>& items) {
  std::ostringstream s;
  s << "header";
  for (uint32_t w : h) s << ' ' << w;
  s << "\nsize " << size << " logical " << logical << "\n";
  for (auto& it : items) s << "item " << it.first << ' ' << it.second.key << ' ' << it.second.data << "\n";
  return s.str();
}

long long host_size(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Layout checked by an independent reader

TEST(Db2Format, SortedGrowingIndexMatchesIndependentReader) {
  test_sandbox sb;
  dbcursor* c = db_open(kHour, DB_SORTED | DB_FLAG4, 8, 16, 0);
  ASSERT_NE(c, nullptr);
  // The model keeps items in key order, equal keys in the order they came.
  std::vector<std::pair<std::array<uint8_t, 8>, std::array<uint8_t, 16>>> model;
  auto put = [&](uint32_t s, uint32_t us, uint32_t ch, uint32_t n) {
    auto k = key8(s, us);
    auto d = data16(ch, n * 1000, n * 4096, n & 1);
    ASSERT_EQ(db_put(c, k.data(), d.data()), 0);
    auto pos = std::upper_bound(model.begin(), model.end(), k, [](const std::array<uint8_t, 8>& a, auto& b) {
      return std::make_pair(word_at(a.data(), 0), word_at(a.data(), 1)) <
             std::make_pair(word_at(b.first.data(), 0), word_at(b.first.data(), 1));
    });
    model.insert(pos, {k, d});
  };
  const uint32_t t0 = 1262304000;
  for (uint32_t i = 0; i < 600; ++i) put(t0 + i / 16, (i % 16) * 1000 + 7, i % 16, i);
  // Late items (a key below the newest) and duplicates go into place.
  put(t0 + 3, 0, 3, 9000);
  put(t0 + 10, 5007, 5, 9001);
  put(t0 + 10, 5007, 5, 9002);
  put(t0 - 1, 999999, 0, 9003);
  // The newest item is deleted: nothing moves, the file stays as long.
  ASSERT_EQ(db_get(c, nullptr, nullptr, DB_LAST), 0);
  ASSERT_EQ(db_del(c), 0);
  model.pop_back();
  ASSERT_EQ(db_close(c), 0);

  std::vector<std::pair<int, item_rec>> items;
  for (size_t i = 0; i < model.size(); ++i)
    items.push_back({static_cast<int>(i), {hex(model[i].first), hex(model[i].second)}});
  const long long n = static_cast<long long>(model.size());
  const long long logical = 32 + n * 24;
  EXPECT_SAME_LINES(db2_dump(sb.host(kHour)), expected_dump({32, 8, 16, static_cast<uint32_t>(n), 0, 0, 12, 0x12345678},
                                                            logical + 24, logical, items));

  // Reopened, the engine reads back what the reader saw.
  c = db_open(kHour, 0, 8, 16, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(db_count(c), n);
  uint8_t k[8], d[16];
  ASSERT_EQ(db_get(c, k, d, DB_FIRST), 0);
  EXPECT_EQ(hex(k, 8), hex(model.front().first));
  for (long long i = 1; i < n; ++i) {
    ASSERT_EQ(db_get(c, k, d, DB_NEXT), 0) << i;
    ASSERT_EQ(hex(k, 8) + hex(d, 16), hex(model[i].first) + hex(model[i].second)) << i;
  }
  EXPECT_EQ(db_get(c, k, d, DB_NEXT), -1);
  db_close(c);
}

TEST(Db2Format, LogRingOf2000After2500PutsMatchesIndependentReader) {
  test_sandbox sb;
  ASSERT_EQ(plat_mkdirs("/mnt/hda1/log", 0755), 0);
  dbcursor* c = db_open(kSyslog, 0, 4, 8, 2000);
  ASSERT_NE(c, nullptr);
  for (uint32_t e = 1; e <= 2500; ++e) {
    auto k = key4(e);
    auto d = data8(e % 70, 1700000000 + e);
    ASSERT_EQ(db_put(c, k.data(), d.data()), 0);
    ASSERT_EQ(db_sync(c), 0);
  }
  EXPECT_EQ(db_count(c), 2000);
  ASSERT_EQ(db_close(c), 0);

  std::vector<std::pair<int, item_rec>> items;
  for (uint32_t e = 501; e <= 2500; ++e)
    items.push_back({static_cast<int>((e - 1) % 2000), {hex(key4(e)), hex(data8(e % 70, 1700000000 + e))}});
  const long long logical = 32 + 2000 * 12;
  EXPECT_SAME_LINES(db2_dump(sb.host(kSyslog)),
                    expected_dump({32, 4, 8, 2000, 2000, 500, 0, 0x12345678}, logical, logical, items));

  // The wrapped ring reopens whole; its oldest item is entry 501.
  c = db_open(kSyslog, 0, 4, 8, 2000);
  ASSERT_NE(c, nullptr);
  uint8_t k[4], d[8];
  ASSERT_EQ(db_get(c, k, d, DB_FIRST), 0);
  EXPECT_EQ(word_at(k, 0), 501u);
  ASSERT_EQ(db_get(c, k, d, DB_LAST), 0);
  EXPECT_EQ(word_at(k, 0), 2500u);
  db_close(c);
}

TEST(Db2Format, RingThatHasNotWrappedHoldsItsItemsFromSlotZero) {
  test_sandbox sb;
  const char* path = "/mnt/hda1/event_log_qyv.db2";
  dbcursor* c = db_open(path, 0, 4, 12, 2000);
  ASSERT_NE(c, nullptr);
  for (uint32_t e = 1; e <= 700; ++e) {
    auto k = key4(e);
    auto d = le_words<3>({e % 16 + 1, e % 3, 1700000000 + e});
    ASSERT_EQ(db_put(c, k.data(), d.data()), 0);
  }
  ASSERT_EQ(db_close(c), 0);
  const std::string out = db2_dump(sb.host(path));
  EXPECT_THAT(out, HasSubstr("header 32 4 12 700 2000 0 0 305419896\n"));
  EXPECT_THAT(out, HasSubstr("item 0 01000000 020000000100000001f15365\n"));
  EXPECT_THAT(out, HasSubstr("item 699 bc020000 0d00000001000000bcf35365\n"));
  EXPECT_THAT(out, Not(HasSubstr("beyond end")));
  // The ring is checked like a growing file while it has not wrapped.
  c = db_open(path, 0, 4, 12, 2000);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(db_count(c), 700);
  db_close(c);
}

// ---------------------------------------------------------------------------
// Opening and checking

TEST(Db2Open, NewFileIsCreatedWithMode0600AndAFreshHeader) {
  test_sandbox sb;
  testing::internal::CaptureStderr();
  dbcursor* c = db_open(kHour, DB_SORTED | DB_NOFLUSH, 8, 16, 0);
  ASSERT_NE(c, nullptr);
  uint8_t k[8], d[16];
  EXPECT_EQ(db_get(c, k, d, DB_FIRST), -1);
  EXPECT_EQ(db_get(c, k, d, DB_MATCH_FORWARD), -1);
  EXPECT_EQ(db_close(c), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr(std::string("get_first_dbitem(") + kHour + "):empty file\n"));
  EXPECT_THAT(err, HasSubstr(std::string("get_match_dbitem(") + kHour + ",1):empty file\n"));

  struct stat st;
  ASSERT_EQ(::stat(sb.host(kHour).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  // Only flags 4 and 8 are kept; DB_NOFLUSH is not.
  EXPECT_EQ(header_words(sb.host(kHour)), (std::array<uint32_t, 8>{32, 8, 16, 0, 0, 0, 8, 0x12345678}));
}

TEST(Db2Open, HeaderChecksTable) {
  struct open_case {
    const char* name;
    std::array<uint32_t, 8> header;
    size_t tail;           // bytes after the header
    int key, data, limit;  // given to db_open
    bool opens;
    int count;  // count after open
    std::vector<std::string> lines;
  };
  const uint32_t M = 0x12345678;
  const std::vector<open_case> cases = {
      {"exactly a header", {32, 8, 16, 0, 0, 0, 8, M}, 0, 8, 16, 0, true, 0, {}},
      {"key size differs", {32, 8, 16, 0, 0, 0, 8, M}, 0, 4, 16, 0, false, 0, {"key, data size mismatch(4:8,16:16)\n"}},
      {"data size differs",
       {32, 4, 8, 0, 2000, 0, 0, M},
       0,
       4,
       12,
       2000,
       false,
       0,
       {"key, data size mismatch(4:4,12:8)\n"}},
      {"growing cut inside an item",
       {32, 8, 16, 10, 0, 0, 8, M},
       7 * 24 + 5,
       8,
       16,
       0,
       true,
       7,
       {"file size mismatch:\n\tfile size=205\n\testimated=272(32+10x24)\n"}},
      {"growing longer than its count",
       {32, 8, 16, 7, 0, 0, 8, M},
       10 * 24,
       8,
       16,
       0,
       true,
       7,
       {"file size mismatch:\n\tfile size=272\n\testimated=200(32+7x24)\n"}},
      {"wrapped ring cut short",
       {32, 4, 8, 10, 10, 5, 0, M},
       9 * 12,
       4,
       8,
       10,
       false,
       0,
       {"file size mismatch:\n\tfile size=140\n\testimated=152(32+10x12)\n"}},
      {"wrapped ring longer",
       {32, 4, 8, 10, 10, 5, 0, M},
       11 * 12,
       4,
       8,
       10,
       true,
       10,
       {"file size mismatch:\n\tfile size=164\n\testimated=152(32+10x12)\n"}},
      {"ring not yet wrapped is checked like a growing file",
       {32, 4, 8, 6, 10, 0, 0, M},
       4 * 12 + 3,
       4,
       8,
       10,
       true,
       4,
       {"estimated=104(32+6x12)\n"}},
      // Headers no engine writes: refused rather than read outside the ring or file.
      {"ring count above its limit",
       {32, 4, 8, 11, 10, 0, 0, M},
       11 * 12,
       4,
       8,
       10,
       false,
       0,
       {"invalid header(/mnt/hda1/t.db2):count=11,limit=10,start=0\n"}},
      {"ring start outside the ring", {32, 4, 8, 3, 10, 10, 0, M}, 10 * 12, 4, 8, 10, false, 0, {"invalid header("}},
      {"growing file with a start", {32, 8, 16, 3, 0, 2, 8, M}, 3 * 24, 8, 16, 0, false, 0, {"invalid header("}},
      {"ring limit beyond slot numbers",
       {32, 4, 8, 0, 0x80000000u, 0, 0, M},
       0,
       4,
       8,
       10,
       false,
       0,
       {"invalid header("}},
      {"growing count beyond any file",
       {32, 4, 8, 0xFFFFFFF0u, 0, 0, 0, M},
       48,
       4,
       8,
       0,
       true,
       4,
       {"file size mismatch"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    test_sandbox sb;
    const char* path = "/mnt/hda1/t.db2";
    write_db2(sb.host(path), tc.header, tc.tail);
    testing::internal::CaptureStderr();
    dbcursor* c = db_open(path, 0, tc.key, tc.data, tc.limit);
    const std::string err = testing::internal::GetCapturedStderr();
    for (const auto& l : tc.lines) EXPECT_THAT(err, HasSubstr(l));
    if (tc.lines.empty()) {
      EXPECT_EQ(err, "");
    }
    if (!tc.opens) {
      EXPECT_EQ(c, nullptr);
      EXPECT_THAT(err, HasSubstr("open_dbfile(/mnt/hda1/t.db2) fail\n"));
      continue;
    }
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(db_count(c), tc.count);
    db_close(c);
  }
}

TEST(Db2Open, CutGrowingFileKeepsWholeItemsAndWritesTheNewCount) {
  test_sandbox sb;
  dbcursor* c = db_open(kHour, DB_SORTED, 8, 16, 0);
  ASSERT_NE(c, nullptr);
  for (uint32_t i = 0; i < 10; ++i) ASSERT_EQ(db_put(c, key8(100 + i, 0).data(), data16(i, 0, 0, 0).data()), 0);
  db_close(c);
  ASSERT_EQ(::truncate(sb.host(kHour).c_str(), 32 + 7 * 24 + 5), 0);

  testing::internal::CaptureStderr();
  c = db_open(kHour, DB_SORTED, 8, 16, 0);
  testing::internal::GetCapturedStderr();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(db_count(c), 7);
  ASSERT_EQ(db_put(c, key8(200, 0).data(), data16(99, 0, 0, 0).data()), 0);
  db_close(c);
  const std::string out = db2_dump(sb.host(kHour));
  EXPECT_THAT(out, HasSubstr("header 32 8 16 8 0 0 8 305419896\nsize 224 logical 224\n"));
  EXPECT_THAT(out, HasSubstr("item 6 6a00000000000000 06000000"));
  EXPECT_THAT(out, HasSubstr("item 7 c800000000000000 63000000"));
}

TEST(Db2Open, ShortFileIsTakenAsNew) {
  test_sandbox sb;
  test_sandbox::write_file(sb.host(kHour), std::string(10, 'x'));
  dbcursor* c = db_open(kHour, DB_SORTED, 8, 16, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(db_count(c), 0);
  ASSERT_EQ(db_put(c, key8(1, 2).data(), data16(3, 4, 5, 6).data()), 0);
  db_close(c);
  EXPECT_SAME_LINES(db2_dump(sb.host(kHour)),
                    "header 32 8 16 1 0 0 8 305419896\nsize 56 logical 56\n"
                    "item 0 0100000002000000 03000000040000000500000006000000\n");
}

TEST(Db2Open, OnePathOneFileWhateverTheArguments) {
  test_sandbox sb;
  dbcursor* a = db_open(kHour, DB_SORTED, 8, 16, 0);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(db_put(a, key8(10, 0).data(), data16(1, 0, 0, 0).data()), 0);
  // Another call with other sizes gets a cursor on the same open file.
  dbcursor* b = db_open(kHour, 0, 4, 8, 2000);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(db_count(b), 1);
  ASSERT_EQ(db_put(b, key8(5, 0).data(), data16(2, 0, 0, 0).data()), 0);  // sorted by the header
  uint8_t k[8], d[16];
  ASSERT_EQ(db_get(a, k, d, DB_FIRST), 0);
  EXPECT_EQ(word_at(k, 0), 5u);
  // Two spellings of one path are two open files.
  dbcursor* other = db_open("/mnt/hda1//1262304000.db2", 0, 8, 16, 0);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other->file, a->file);
  EXPECT_EQ(a->file, b->file);
  db_close(other);
  db_close(a);
  EXPECT_EQ(db_count(b), 2);
  db_close(b);
  EXPECT_THAT(db2_dump(sb.host(kHour)), HasSubstr("header 32 8 16 2 0 0 8"));
}

TEST(Db2Open, PathLimitAndInvalidSizes) {
  test_sandbox sb;
  std::string p127 = "/mnt/hda1/" + std::string(127 - 10 - 4, 'a') + ".db2";
  ASSERT_EQ(p127.size(), 127u);
  dbcursor* c = db_open(p127.c_str(), 0, 4, 8, 0);
  ASSERT_NE(c, nullptr);
  db_close(c);

  std::string p128 = "/mnt/hda1/" + std::string(128 - 10 - 4, 'a') + ".db2";
  testing::internal::CaptureStderr();
  EXPECT_EQ(db_open(p128.c_str(), 0, 4, 8, 0), nullptr);
  EXPECT_EQ(db_open("/mnt/hda1/k.db2", 0, 2, 8, 0), nullptr);     // a key of less than a word
  EXPECT_EQ(db_open("/mnt/hda1/k.db2", 0, 8, 4090, 0), nullptr);  // an item beyond a block
  EXPECT_EQ(db_open("/mnt/hda1/none/x.db2", 0, 8, 16, 0), nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("db_open(" + p128 + "):path too long\n"));
  EXPECT_THAT(err, HasSubstr("open(/mnt/hda1/none/x.db2) error(2)\nopen: No such file or directory\n"));
  EXPECT_FALSE(plat_exists(p128.c_str()));
  EXPECT_FALSE(plat_exists("/mnt/hda1/k.db2"));
}

TEST(Db2Api, NullCursorsAndInvalidOperations) {
  test_sandbox sb;
  uint8_t k[8] = {}, d[16] = {};
  EXPECT_EQ(db_close(nullptr), 0);
  EXPECT_EQ(db_sync(nullptr), 0);
  EXPECT_EQ(db_put(nullptr, k, d), -1);
  EXPECT_EQ(db_update_data(nullptr, d), -1);
  EXPECT_EQ(db_get(nullptr, k, d, DB_FIRST), -1);
  EXPECT_EQ(db_del(nullptr), -1);
  EXPECT_EQ(db_count(nullptr), -1);

  dbcursor* c = db_open(kHour, DB_SORTED, 8, 16, 0);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(db_put(c, key8(1, 0).data(), data16(1, 0, 0, 0).data()), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(db_get(c, k, d, 0), -1);
  EXPECT_EQ(db_get(c, k, d, 8), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "db_get(0):invalid get parameter\ndb_get(8):invalid get parameter\n");
  db_close(c);
}

// ---------------------------------------------------------------------------
// Block cache

TEST(Db2Cache, FourBlocksPerFileHeaderPinnedLeastRecentlyUsedOut) {
  test_sandbox sb;
  // 800 items of 24 bytes span five blocks; written without flushing, every
  // block reaches the disk by eviction or at close.
  dbcursor* c = db_open(kHour, DB_SORTED | DB_NOFLUSH, 8, 16, 0);
  ASSERT_NE(c, nullptr);
  for (uint32_t i = 0; i < 800; ++i) ASSERT_EQ(db_put(c, key8(i, 0).data(), data16(i, ~i, i * 3, 0).data()), 0);
  dbfile* f = c->file;
  auto offsets = [&] {
    std::vector<long long> v;
    for (dblist* n = f->blocks.next; n != &f->blocks; n = n->next) v.push_back(static_cast<dbblock*>(n->item)->offset);
    return v;
  };
  EXPECT_EQ(f->nblocks, 4);
  EXPECT_EQ(offsets(), (std::vector<long long>{16384, 12288, 8192, 0}));

  // Block 0 stays whatever is touched; the others leave least recently used first.
  const std::vector<std::pair<long long, std::vector<long long>>> steps = {
      {4096 + 5, {4096, 16384, 12288, 0}},    {0, {0, 4096, 16384, 12288}},     {8192, {8192, 0, 4096, 16384}},
      {12288 + 4000, {12288, 8192, 0, 4096}}, {16384, {16384, 12288, 8192, 0}},
  };
  for (const auto& st : steps) {
    dbblock* b = get_fileblk(f, st.first);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->offset, st.first - st.first % 4096);
    EXPECT_EQ(offsets(), st.second) << st.first;
  }
  EXPECT_EQ(f->header_block->offset, 0);

  uint8_t k[8], d[16];
  auto key_at = [&](uint32_t s) {
    auto probe = key8(s, 0);
    std::copy(probe.begin(), probe.end(), k);
    return db_get(c, k, d, DB_MATCH_FORWARD);
  };
  // Slot 169 crosses the first block boundary (4088..4112).
  ASSERT_EQ(key_at(169), 0);
  EXPECT_EQ(hex(d, 16), hex(data16(169, ~169u, 507, 0)));
  EXPECT_EQ(f->nblocks, 4);
  db_close(c);

  const std::string out = db2_dump(sb.host(kHour));
  EXPECT_THAT(out, HasSubstr("header 32 8 16 800 0 0 8 305419896\nsize 19232 logical 19232\n"));
  EXPECT_THAT(out, HasSubstr("item 169 a900000000000000 a900000056fffffffb01000000000000\n"));
  EXPECT_THAT(out, HasSubstr("item 799 1f03000000000000 1f030000e0fcffff5d09000000000000\n"));
}

TEST(Db2Cache, ReadPastTheValidBytesOfABlockFails) {
  test_sandbox sb;
  dbcursor* c = db_open(kHour, DB_SORTED, 8, 16, 0);
  ASSERT_NE(c, nullptr);
  for (uint32_t i = 0; i < 300; ++i) ASSERT_EQ(db_put(c, key8(i, 0).data(), data16(i, 0, 0, 0).data()), 0);
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(db_get(c, nullptr, nullptr, DB_LAST), 0);
    ASSERT_EQ(db_del(c), 0);
  }
  db_close(c);
  // 300 items stay on the disk; the header counts 200.
  testing::internal::CaptureStderr();
  c = db_open(kHour, DB_SORTED, 8, 16, 0);
  ASSERT_NE(c, nullptr);
  uint8_t item[24];
  EXPECT_EQ(get_dbitem(c->file, item, db_slot_offset(c->file, 250), 24), -1);
  EXPECT_EQ(get_dbitem(c->file, item, db_slot_offset(c->file, 199), 24), 0);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("get_dbitem():try to read empty area. (1936+24) > 736\n"));
  db_close(c);
}

// ---------------------------------------------------------------------------
// Flush rules

TEST(Db2Flush, EachChangeReachesTheFileUnlessNoFlush) {
  test_sandbox sb;
  dbcursor* c = db_open(kHour, DB_SORTED, 8, 16, 0);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(db_put(c, key8(1, 0).data(), data16(1, 0, 0, 0).data()), 0);
  EXPECT_EQ(host_size(sb.host(kHour)), 56);
  EXPECT_EQ(header_words(sb.host(kHour))[3], 1u);
  ASSERT_EQ(db_get(c, nullptr, nullptr, DB_FIRST), 0);
  ASSERT_EQ(db_update_data(c, data16(7, 7, 7, 7).data()), 0);
  EXPECT_THAT(db2_dump(sb.host(kHour)), HasSubstr("07000000070000000700000007000000"));
  db_close(c);

  const char* quiet = "/mnt/hda1/quiet.db2";
  c = db_open(quiet, DB_NOFLUSH, 8, 16, 0);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(db_put(c, key8(1, 0).data(), data16(1, 0, 0, 0).data()), 0);
  EXPECT_EQ(host_size(sb.host(quiet)), 0);
  ASSERT_EQ(db_sync(c), 0);
  EXPECT_EQ(host_size(sb.host(quiet)), 56);
  db_close(c);
}

TEST(Db2Flush, OnceASecondRuleOfTheLogPrinter) {
  test_sandbox sb;
  auto& clock = sb.fake_clock(1'700'000'000, plat_fake_clock::mode::manual);
  db_set_flush_rule(DB_FLUSH_ONCE_A_SECOND);
  struct restore {
    ~restore() { db_set_flush_rule(DB_FLUSH_EACH_CHANGE); }
  } r;
  const char* path = "/mnt/hda1/system_log_qyv.db2";
  dbcursor* c = db_open(path, DB_NOFLUSH, 4, 8, 2000);  // DB_NOFLUSH plays no part here
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(db_put(c, key4(1).data(), data8(1, 1).data()), 0);
  EXPECT_EQ(host_size(sb.host(path)), 0);  // same second as the open
  clock.advance_ms(1000);
  ASSERT_EQ(db_put(c, key4(2).data(), data8(2, 2).data()), 0);
  EXPECT_EQ(header_words(sb.host(path))[3], 2u);
  ASSERT_EQ(db_put(c, key4(3).data(), data8(3, 3).data()), 0);
  EXPECT_EQ(header_words(sb.host(path))[3], 2u);
  clock.advance_ms(1000);
  ASSERT_EQ(db_get(c, nullptr, nullptr, DB_FIRST), 0);
  ASSERT_EQ(db_del(c), 0);
  EXPECT_EQ(header_words(sb.host(path))[3], 2u);  // 3 items, one deleted
  ASSERT_EQ(db_put(c, key4(4).data(), data8(4, 4).data()), 0);
  db_close(c);
  EXPECT_EQ(header_words(sb.host(path))[3], 3u);
}

// ---------------------------------------------------------------------------
// A failing disk loses nothing silently

class Db2Faults : public testing::Test {
 protected:
  void SetUp() override {
    disk = std::make_shared<mem_disk>();
    plat_dev_register(kDisk, disk);
  }
  test_sandbox sb;
  std::shared_ptr<mem_disk> disk;
  static constexpr const char* kDisk = "/dev/dbdisk";
};

TEST_F(Db2Faults, FailedFlushKeepsTheChangeAndReportsIt) {
  dbcursor* c = db_open(kDisk, DB_SORTED, 8, 16, 0);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(db_put(c, key8(1, 0).data(), data16(1, 0, 0, 0).data()), 0);
  disk->fail_writes = true;
  testing::internal::CaptureStderr();
  EXPECT_EQ(db_put(c, key8(2, 0).data(), data16(2, 0, 0, 0).data()), -1);
  EXPECT_EQ(db_sync(c), -1);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("dbwrite: No space left on device\n"));
  EXPECT_EQ(db_count(c), 2);  // the item is held in the cache
  disk->fail_writes = false;
  ASSERT_EQ(db_sync(c), 0);
  ASSERT_EQ(db_close(c), 0);
  ASSERT_EQ(disk->bytes.size(), 32u + 2 * 24);
  EXPECT_EQ(word_at(disk->bytes.data(), 3), 2u);
  EXPECT_EQ(word_at(disk->bytes.data() + 56, 0), 2u);
}

TEST_F(Db2Faults, FailedEvictionFailsTheOperationAndKeepsTheBlock) {
  dbcursor* c = db_open(kDisk, DB_SORTED | DB_NOFLUSH, 8, 16, 0);
  ASSERT_NE(c, nullptr);
  // Blocks 0 to 3 fill with dirty items while the disk refuses writes.
  disk->fail_writes = true;
  uint32_t i = 0;
  for (; 32 + (i + 1) * 24 <= 4 * 4096; ++i) ASSERT_EQ(db_put(c, key8(i, 0).data(), data16(i, 0, 0, 0).data()), 0);
  testing::internal::CaptureStderr();
  // The next item needs a fifth block, so a dirty block has to be written first.
  EXPECT_EQ(db_put(c, key8(i, 0).data(), data16(i, 0, 0, 0).data()), -1);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("dbwrite: "));
  EXPECT_EQ(db_count(c), static_cast<int>(i));
  disk->fail_writes = false;
  ASSERT_EQ(db_put(c, key8(i, 0).data(), data16(i, 0, 0, 0).data()), 0);
  ++i;
  ASSERT_EQ(db_close(c), 0);
  ASSERT_EQ(disk->bytes.size(), 32u + i * 24);
  for (uint32_t j = 0; j < i; ++j) ASSERT_EQ(word_at(disk->bytes.data() + 32 + j * 24, 0), j) << j;
}

TEST_F(Db2Faults, ShortReadLeavesTheRestOfTheBlockUnread) {
  // A header that counts 200 items on a disk that reports their full size
  // but delivers only the first 4100 bytes.
  auto h = le_words<8>({32, 8, 16, 200, 0, 0, 8, 0x12345678});
  disk->bytes.assign(h.begin(), h.end());
  disk->bytes.resize(4100, 0x11);
  disk->claimed_size = 32 + 200 * 24;
  testing::internal::CaptureStderr();
  dbcursor* c = db_open(kDisk, 0, 8, 16, 0);
  ASSERT_NE(c, nullptr);
  uint8_t k[8], d[16];
  EXPECT_EQ(db_get(c, k, d, DB_LAST), -1);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("try to read empty area"));
  ASSERT_EQ(db_get(c, k, d, DB_FIRST), 0);
  db_close(c);
}

TEST_F(Db2Faults, UnreadableHeaderBlockFailsTheOpen) {
  auto h = le_words<8>({32, 8, 16, 0, 0, 0, 8, 0x12345678});
  disk->bytes.assign(h.begin(), h.end());
  disk->fail_reads = true;
  testing::internal::CaptureStderr();
  EXPECT_EQ(db_open(kDisk, 0, 8, 16, 0), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "dbread: Input/output error\nopen_dbfile():read block error. (0/32)\nopen_dbfile(/dev/dbdisk) fail\n");
}

// The same on a real file, failed through the file seam: a refused write or
// flush makes db_sync and db_close report -1; what was written stays, what
// was not stays in the cache for the next sync; a failed close still closes.
TEST(Db2FileFaults, SyncAndCloseReportAFailingFile) {
  test_sandbox sb;
  const char* path = "/mnt/hda1/1262304000.db2";
  dbcursor* c = db_open(path, DB_SORTED | DB_NOFLUSH, 8, 16, 0);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(db_put(c, key8(1, 0).data(), data16(1, 0, 0, 0).data()), 0);
  ASSERT_EQ(db_sync(c), 0);
  ASSERT_EQ(db_put(c, key8(2, 0).data(), data16(2, 0, 0, 0).data()), 0);
  testing::internal::CaptureStderr();
  {
    // Writes fail (every one, with ENOSPC): nothing new reaches the file.
    plat_fs_fault_scope scope;
    plat_fs_add_fault({plat_fs_op::write, path, 1, ENOSPC, true});
    EXPECT_EQ(db_sync(c), -1);
    EXPECT_EQ(db_sync(c), -1);
  }
  EXPECT_EQ(word_at(reinterpret_cast<const uint8_t*>(test_sandbox::read_file(sb.host(path)).data()), 3), 1u);
  {
    // The flush to the disk fails once: reported, though the bytes were handed over.
    plat_fs_fault_scope scope;
    plat_fs_add_fault({plat_fs_op::fsync, path, 1, EIO, false});
    EXPECT_EQ(db_sync(c), -1);
    EXPECT_EQ(db_sync(c), 0);
  }
  ASSERT_EQ(db_put(c, key8(3, 0).data(), data16(3, 0, 0, 0).data()), 0);
  {
    plat_fs_fault_scope scope;
    plat_fs_add_fault({plat_fs_op::fsync, path, 1, EIO, false});
    EXPECT_EQ(db_close(c), -1);
  }
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("changes not written"));
  // Closed all the same: a new open reads the file, which holds all three.
  c = db_open(path, 0, 8, 16, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(db_count(c), 3);
  EXPECT_EQ(db_close(c), 0);
}

// ---------------------------------------------------------------------------
// What a flush writes: the bytes that changed, items before the header that
// counts them.

TEST_F(Db2Faults, AFlushWritesTheChangedBytesItemsFirst) {
  using writes = std::vector<std::pair<long long, size_t>>;
  dbcursor* c = db_open(kDisk, DB_SORTED, 8, 16, 0);
  ASSERT_NE(c, nullptr);
  auto put = [&](uint32_t s) { return db_put(c, key8(s, 0).data(), data16(s, 1, 2, 3).data()); };
  for (uint32_t i = 0; i < 169; ++i) ASSERT_EQ(put(2 * i), 0);

  // An item across the first block boundary (4088..4112): its two pieces,
  // then the header.
  disk->write_log.clear();
  ASSERT_EQ(put(338), 0);
  ASSERT_EQ(disk->write_log.size(), 3u);
  EXPECT_EQ(disk->write_log.back(), (std::pair<long long, size_t>{0, 32}));
  writes pieces(disk->write_log.begin(), disk->write_log.end() - 1);
  std::sort(pieces.begin(), pieces.end());
  EXPECT_EQ(pieces, (writes{{4088, 8}, {4096, 16}}));

  // Appended: the item's 24 bytes.  Inserted below the newest: the two slots
  // it touched.  New data: those 16 bytes and no header.  The newest deleted:
  // the header alone.
  disk->write_log.clear();
  ASSERT_EQ(put(400), 0);
  EXPECT_EQ(disk->write_log, (writes{{32 + 170 * 24, 24}, {0, 32}}));
  disk->write_log.clear();
  ASSERT_EQ(put(399), 0);
  EXPECT_EQ(disk->write_log, (writes{{32 + 170 * 24, 48}, {0, 32}}));
  ASSERT_EQ(db_get(c, nullptr, nullptr, DB_FIRST), 0);
  disk->write_log.clear();
  ASSERT_EQ(db_update_data(c, data16(9, 9, 9, 9).data()), 0);
  EXPECT_EQ(disk->write_log, (writes{{32 + 8, 16}}));
  ASSERT_EQ(db_get(c, nullptr, nullptr, DB_LAST), 0);
  disk->write_log.clear();
  ASSERT_EQ(db_del(c), 0);
  EXPECT_EQ(disk->write_log, (writes{{0, 32}}));
  EXPECT_EQ(word_at(disk->bytes.data(), 3), 171u);

  // An item that cannot be written keeps the header from counting it.
  disk->refuse_offset = 32 + 171 * 24;
  disk->write_log.clear();
  testing::internal::CaptureStderr();
  EXPECT_EQ(put(500), -1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(disk->write_log, writes{});
  EXPECT_EQ(word_at(disk->bytes.data(), 3), 171u);
  disk->refuse_offset = -1;
  ASSERT_EQ(db_sync(c), 0);
  EXPECT_EQ(disk->write_log, (writes{{32 + 171 * 24, 24}, {0, 32}}));
  EXPECT_EQ(word_at(disk->bytes.data(), 3), 172u);
  ASSERT_EQ(db_close(c), 0);
}

// The recorder is cut off (power loss, a crash) in the middle of its
// appends: the file opens, and every item its header counts is there.
TEST(Db2PowerCut, AppendsCutAtAnyMomentLeaveEveryCountedItem) {
  test_sandbox sb;
  std::mt19937 rng(23);
  auto data_of = [](uint32_t i) { return data16(i % 16, i * 7, i * 4096, 0); };
  uint32_t total = 0;
  for (int round = 0; round < 12; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Appends in key order, flushed one by one, until killed; says so after
      // the first.
      ::close(ready[0]);
      dbcursor* c = db_open(kHour, DB_SORTED, 8, 16, 0);
      if (!c) ::_exit(2);
      for (uint32_t i = static_cast<uint32_t>(db_count(c));; ++i) {
        if (db_put(c, key8(i / 16, i % 16).data(), data_of(i).data()) != 0) ::_exit(3);
        if (ready[1] >= 0 && ::write(ready[1], "r", 1) == 1) {
          ::close(ready[1]);
          ready[1] = -1;
        }
      }
    }
    ::close(ready[1]);
    // Cut at a random moment once the appends run (a slow machine or the
    // emulator may take long to get there).
    struct pollfd p = {ready[0], POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 60000), 1) << "round " << round;
    ::close(ready[0]);
    ::usleep(std::uniform_int_distribution<int>(0, 20000)(rng));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << " status " << status;

    // The file may hold a written item the header does not count yet, never
    // the other way round.  Cut before its first header it is new (empty or
    // not there yet).
    const long long size = host_size(sb.host(kHour));
    const uint32_t counted = size >= 32 ? header_words(sb.host(kHour))[3] : 0;
    EXPECT_GE(size < 32 ? 32 : size, 32 + 24LL * counted) << "round " << round;
    testing::internal::CaptureStderr();
    dbcursor* c = db_open(kHour, 0, 8, 16, 0);
    const std::string lines = testing::internal::GetCapturedStderr();
    ASSERT_NE(c, nullptr) << lines;
    const uint32_t n = static_cast<uint32_t>(db_count(c));
    EXPECT_EQ(n, counted) << "round " << round;
    EXPECT_GE(n, total) << "round " << round;
    uint8_t k[8], d[16];
    for (uint32_t i = 0; i < n; ++i) {
      ASSERT_EQ(db_get(c, k, d, i == 0 ? DB_FIRST : DB_NEXT), 0) << "round " << round << " item " << i;
      ASSERT_EQ(hex(k, 8) + hex(d, 16), hex(key8(i / 16, i % 16)) + hex(data_of(i)))
          << "round " << round << " item " << i;
    }
    db_close(c);
    total = n;
  }
  EXPECT_GT(total, 0u);
}
