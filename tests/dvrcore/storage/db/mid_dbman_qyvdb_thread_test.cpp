// The hour being recorded is searched while the writer adds to it: one
// writer, two walkers with their own cursors, and a thread that keeps opening
// and closing cursors on the same file.  Run under the thread sanitizer too.
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "mid_dbman_qyvdb.h"
#include "test_db2.h"
#include "test_sandbox.h"

namespace {

const char* kHourDbmanQyvdbThread = "/mnt/hda1/1262304000.db2";
const uint32_t kT0 = 1262304000;

// Key (s, us) of item n; its data repeats the key so a reader can check it.
void item(uint32_t n, std::array<uint8_t, 8>* k, std::array<uint8_t, 16>* d) {
  const uint32_t s = kT0 + n / 16, us = (n % 16) * 1000;
  *k = key8(s, us);
  *d = data16(s, us, n, 0);
}

bool key_le(uint32_t s0, uint32_t us0, uint32_t s1, uint32_t us1) { return s0 != s1 ? s0 < s1 : us0 <= us1; }

}  // namespace

TEST(DbConcurrency, WriterAppendsWhileTwoWalkersReadWithTheirOwnCursors) {
  test_sandbox sb;
  const uint32_t kItems = 3000;
  std::atomic<bool> done{false};
  std::atomic<int> errors{0};
  std::atomic<long> reads{0};

  dbcursor* w = db_open(kHourDbmanQyvdbThread, DB_SORTED, 8, 16, 0);
  ASSERT_NE(w, nullptr);

  std::thread writer([&] {
    std::array<uint8_t, 8> k;
    std::array<uint8_t, 16> d;
    for (uint32_t n = 0; n < kItems; ++n) {
      // Every 97th item comes late (a key below the newest) and is inserted
      // into place, moving items under the walkers' cursors.
      uint32_t m = n;
      if (n % 97 == 96) m = n - 40;
      item(m, &k, &d);
      if (db_put(w, k.data(), d.data()) != 0) ++errors;
      if (n % 500 == 0 && db_sync(w) != 0) ++errors;
    }
    done = true;
  });

  auto walker = [&](unsigned seed) {
    dbcursor* c = db_open(kHourDbmanQyvdbThread, 0, 8, 16, 0);
    if (!c) {
      ++errors;
      return;
    }
    std::mt19937 rng(seed);
    uint8_t k[8], d[16];
    while (db_count(c) < 1) std::this_thread::yield();
    auto check_item = [&] {
      if (word_at(d, 0) != word_at(k, 0) || word_at(d, 1) != word_at(k, 1)) ++errors;
      ++reads;
    };
    int rounds = 0;
    do {
      ++rounds;
      // Forward from the oldest: keys never go down.
      if (db_get(c, k, d, DB_FIRST) == 0) {
        check_item();
        uint32_t ps = word_at(k, 0), pus = word_at(k, 1);
        for (int i = 0; i < 400 && db_get(c, k, d, DB_NEXT) == 0; ++i) {
          check_item();
          if (!key_le(ps, pus, word_at(k, 0), word_at(k, 1))) ++errors;
          ps = word_at(k, 0);
          pus = word_at(k, 1);
        }
      }
      // Backward from the newest.
      if (db_get(c, k, d, DB_LAST) == 0) {
        check_item();
        uint32_t ps = word_at(k, 0), pus = word_at(k, 1);
        for (int i = 0; i < 100 && db_get(c, k, d, DB_PREV) == 0; ++i) {
          check_item();
          if (!key_le(word_at(k, 0), word_at(k, 1), ps, pus)) ++errors;
          ps = word_at(k, 0);
          pus = word_at(k, 1);
        }
      }
      // Searches for a time already written.
      const int count = db_count(c);
      if (count > 32) {
        const uint32_t s = kT0 + std::uniform_int_distribution<uint32_t>(0, (count - 32) / 16)(rng);
        auto probe = key8(s, 500);
        std::copy(probe.begin(), probe.end(), k);
        if (db_get(c, k, d, DB_MATCH_FORWARD) == 0) {
          check_item();
          if (!key_le(s, 500, word_at(k, 0), word_at(k, 1))) ++errors;
        }
      }
    } while (!done || rounds < 20);
    db_close(c);
  };

  auto opener = [&] {
    while (!done) {
      dbcursor* c = db_open(kHourDbmanQyvdbThread, 0, 8, 16, 0);
      if (!c) {
        ++errors;
        return;
      }
      if (db_count(c) < 0) ++errors;
      db_close(c);
    }
  };

  std::thread r1(walker, 1), r2(walker, 2), o(opener);
  writer.join();
  r1.join();
  r2.join();
  o.join();
  EXPECT_EQ(errors.load(), 0);
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(db_count(w), static_cast<int>(kItems));
  EXPECT_EQ(db_close(w), 0);

  // What the walkers saw is what the file holds.
  dbcursor* c = db_open(kHourDbmanQyvdbThread, 0, 8, 16, 0);
  ASSERT_NE(c, nullptr);
  uint8_t k[8], d[16];
  int n = 0;
  uint32_t ps = 0, pus = 0;
  for (int rc = db_get(c, k, d, DB_FIRST); rc == 0; rc = db_get(c, k, d, DB_NEXT), ++n) {
    ASSERT_TRUE(key_le(ps, pus, word_at(k, 0), word_at(k, 1)));
    ps = word_at(k, 0);
    pus = word_at(k, 1);
  }
  EXPECT_EQ(n, static_cast<int>(kItems));
  db_close(c);
}
