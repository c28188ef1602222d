// Items inside record database files: key order, placement, cursor reads,
// the match search against a linear reference, and deletion.
#include "mid_dbman_qyvdb_item.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mid_dbman_qyvdb.h"
#include "test_db2.h"
#include "test_sandbox.h"

using testing::HasSubstr;

namespace {

const char* kPath = "/mnt/hda1/items.db2";

// Key word 0 of what a get returned, and its data word 0.
struct got {
  int rc;
  uint32_t key, key1, data;
};

got get8(dbcursor* c, int op, uint32_t s = 0, uint32_t us = 0) {
  auto k = key8(s, us);
  uint8_t d[16] = {};
  int rc = db_get(c, k.data(), d, op);
  return {rc, word_at(k.data(), 0), word_at(k.data(), 1), word_at(d, 0)};
}

got get4(dbcursor* c, int op, uint32_t key = 0) {
  auto k = key4(key);
  uint8_t d[8] = {};
  int rc = db_get(c, k.data(), d, op);
  return {rc, word_at(k.data(), 0), 0, word_at(d, 0)};
}

void put8(dbcursor* c, uint32_t s, uint32_t us, uint32_t tag) {
  ASSERT_EQ(db_put(c, key8(s, us).data(), data16(tag, 0, 0, 0).data()), 0);
}

void put4(dbcursor* c, uint32_t key, uint32_t tag) { ASSERT_EQ(db_put(c, key4(key).data(), data8(tag, 0).data()), 0); }

// Data tags of every item, oldest first.
std::vector<uint32_t> walk(dbcursor* c, int data_size) {
  std::vector<uint32_t> tags;
  std::vector<uint8_t> k(8), d(data_size);
  if (db_get(c, k.data(), d.data(), DB_FIRST) != 0) return tags;
  do tags.push_back(word_at(d.data(), 0));
  while (db_get(c, k.data(), d.data(), DB_NEXT) == 0);
  return tags;
}

}  // namespace

TEST(DbKeys, DifferenceIsSignedModulo2To32WordByWord) {
  struct cmp_case {
    uint32_t s0, s1, g0, g1;
    int32_t c4, c8;
  };
  const cmp_case cases[] = {
      {10, 0, 10, 0, 0, 0},
      {10, 5, 10, 9, 0, -4},
      {11, 0, 10, 999999, 1, 1},
      {9, 999999, 10, 0, -1, -1},
      {0, 0, 0xFFFFFFFFu, 0, 1, 1},  // taken modulo 2^32
      {0x80000000u, 0, 0, 0, INT32_MIN, INT32_MIN},
  };
  for (const auto& tc : cases) {
    auto s = key8(tc.s0, tc.s1), g = key8(tc.g0, tc.g1);
    EXPECT_EQ(cmp_dbkey4(s.data(), g.data()), tc.c4);
    EXPECT_EQ(cmp_dbkey8(s.data(), g.data()), tc.c8);
  }
}

TEST(DbItems, MatchSemanticsOnKeysWithDuplicates) {
  test_sandbox sb;
  dbcursor* c = db_open(kPath, DB_SORTED, 8, 16, 0);
  ASSERT_NE(c, nullptr);
  const uint32_t keys[] = {10, 20, 20, 20, 30, 40, 50};
  for (uint32_t i = 0; i < 7; ++i) put8(c, keys[i], 0, i);

  struct match_case {
    int op;
    uint32_t key;
    int slot;  // -1: fails
  };
  const match_case cases[] = {
      {DB_MATCH_FORWARD, 5, 0},   {DB_MATCH_FORWARD, 10, 0},  {DB_MATCH_FORWARD, 20, 1},  {DB_MATCH_FORWARD, 25, 4},
      {DB_MATCH_FORWARD, 49, 6},  {DB_MATCH_FORWARD, 50, -1}, {DB_MATCH_FORWARD, 60, -1}, {DB_MATCH_REVERSE, 5, -1},
      {DB_MATCH_REVERSE, 10, -1}, {DB_MATCH_REVERSE, 11, 0},  {DB_MATCH_REVERSE, 20, 3},  {DB_MATCH_REVERSE, 25, 3},
      {DB_MATCH_REVERSE, 50, 6},  {DB_MATCH_REVERSE, 60, 6},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(testing::Message() << "op " << tc.op << " key " << tc.key);
    ASSERT_EQ(db_get(c, nullptr, nullptr, DB_FIRST), 0);
    ASSERT_EQ(get8(c, DB_NEXT).rc, 0);  // cursor on slot 1
    got g = get8(c, tc.op, tc.key, 0);
    if (tc.slot < 0) {
      EXPECT_EQ(g.rc, -1);
      EXPECT_EQ(c->slot, 1);  // a failed search leaves the cursor
      continue;
    }
    EXPECT_EQ(g.rc, 0);
    EXPECT_EQ(g.data, static_cast<uint32_t>(tc.slot));
    EXPECT_EQ(g.key, keys[tc.slot]);  // the found key replaces the given one
    EXPECT_EQ(c->slot, tc.slot);
  }
  db_close(c);
}

TEST(DbItems, OneItemFileAndFreshCursor) {
  test_sandbox sb;
  dbcursor* c = db_open(kPath, DB_SORTED, 8, 16, 0);
  ASSERT_NE(c, nullptr);
  put8(c, 7, 0, 70);
  EXPECT_EQ(get8(c, DB_FIRST).data, 70u);
  EXPECT_EQ(get8(c, DB_LAST).data, 70u);
  EXPECT_EQ(get8(c, DB_CURRENT).data, 70u);
  EXPECT_EQ(get8(c, DB_NEXT).rc, -1);
  EXPECT_EQ(get8(c, DB_PREV).rc, -1);
  put8(c, 8, 0, 80);
  put8(c, 9, 0, 90);
  // A fresh cursor is on slot 0, so DB_NEXT gives the second item.
  dbcursor* fresh = db_open(kPath, 0, 8, 16, 0);
  EXPECT_EQ(get8(fresh, DB_NEXT).data, 80u);
  db_close(fresh);
  db_close(c);
}

TEST(DbItems, RingOf2000WrapsAndWalksAcrossTheEnd) {
  test_sandbox sb;
  dbcursor* c = db_open(kPath, 0, 4, 8, 2000);
  ASSERT_NE(c, nullptr);
  for (uint32_t e = 1; e <= 2000; ++e) put4(c, e, e);
  EXPECT_EQ(get4(c, DB_FIRST).key, 1u);
  put4(c, 2001, 2001);  // takes the slot of the oldest
  EXPECT_EQ(db_count(c), 2000);
  got first = get4(c, DB_FIRST);
  EXPECT_EQ(first.key, 2u);
  EXPECT_EQ(c->slot, 1);
  EXPECT_EQ(get4(c, DB_PREV).rc, -1);  // nothing before the oldest
  got last = get4(c, DB_LAST);
  EXPECT_EQ(last.key, 2001u);
  EXPECT_EQ(c->slot, 0);

  for (uint32_t e = 2002; e <= 2600; ++e) put4(c, e, e);
  // The walk crosses from slot 1999 to slot 0.
  ASSERT_EQ(get4(c, DB_MATCH_FORWARD, 2000).rc, 0);
  EXPECT_EQ(c->slot, 1999);
  got next = get4(c, DB_NEXT);
  EXPECT_EQ(next.key, 2001u);
  EXPECT_EQ(c->slot, 0);
  EXPECT_EQ(get4(c, DB_PREV).key, 2000u);
  EXPECT_EQ(get4(c, DB_MATCH_REVERSE, 2600).key, 2600u);
  EXPECT_EQ(get4(c, DB_MATCH_REVERSE, 601).rc, -1);  // the oldest key
  EXPECT_EQ(get4(c, DB_MATCH_REVERSE, 602).key, 602u);

  std::vector<uint32_t> tags = walk(c, 8);
  ASSERT_EQ(tags.size(), 2000u);
  EXPECT_EQ(tags.front(), 601u);
  EXPECT_EQ(tags.back(), 2600u);
  EXPECT_TRUE(std::is_sorted(tags.begin(), tags.end()));

  // A live slot of a wrapped ring reads as itself; a slot outside the ring
  // reads the newest item.
  ASSERT_EQ(get4(c, DB_MATCH_FORWARD, 1500).rc, 0);
  EXPECT_EQ(get4(c, DB_CURRENT).key, 1500u);
  c->slot = 5000;
  EXPECT_EQ(get4(c, DB_CURRENT).key, 2600u);
  EXPECT_EQ(get4(c, DB_NEXT).rc, -1);
  db_close(c);
}

TEST(DbItems, SortedInsertMovesItemsAndTheCursorsOnThem) {
  test_sandbox sb;
  dbcursor* w = db_open(kPath, DB_SORTED, 8, 16, 0);
  dbcursor* r0 = db_open(kPath, 0, 8, 16, 0);
  dbcursor* r2 = db_open(kPath, 0, 8, 16, 0);
  ASSERT_TRUE(w && r0 && r2);
  for (uint32_t i = 0; i < 5; ++i) put8(w, 100 + 10 * i, 0, i);  // 100 110 120 130 140
  ASSERT_EQ(get8(r0, DB_FIRST).data, 0u);
  ASSERT_EQ(get8(r2, DB_MATCH_FORWARD, 120).data, 2u);

  // Between 110 and 120: items 2..4 move, the cursor on item 2 follows it.
  put8(w, 115, 0, 50);
  EXPECT_EQ(r0->slot, 0);
  EXPECT_EQ(r2->slot, 3);
  EXPECT_EQ(get8(r2, DB_CURRENT).data, 2u);
  // Below every key: into slot 0, and the cursor there moves to slot 1.
  put8(w, 50, 0, 51);
  EXPECT_EQ(r0->slot, 1);
  EXPECT_EQ(get8(r0, DB_CURRENT).data, 0u);
  EXPECT_EQ(r2->slot, 4);
  // Equal keys stay in the order they came; in key order nothing moves.
  put8(w, 115, 0, 52);
  put8(w, 115, 0, 53);
  put8(w, 200, 0, 54);
  EXPECT_EQ(walk(w, 16), (std::vector<uint32_t>{51, 0, 1, 50, 52, 53, 2, 3, 4, 54}));
  // Microseconds order items within one second.
  put8(w, 115, 1, 55);
  put8(w, 114, 999999, 56);
  EXPECT_EQ(walk(w, 16), (std::vector<uint32_t>{51, 0, 1, 56, 50, 52, 53, 55, 2, 3, 4, 54}));
  db_close(r0);
  db_close(r2);
  db_close(w);
}

TEST(DbItems, SortedRingInsert) {
  test_sandbox sb;
  dbcursor* c = db_open(kPath, DB_SORTED, 4, 8, 5);
  ASSERT_NE(c, nullptr);
  put4(c, 20, 20);
  put4(c, 30, 30);
  put4(c, 40, 40);
  // Below every key while the ring has room: the new item becomes the oldest.
  put4(c, 10, 10);
  EXPECT_EQ(walk(c, 8), (std::vector<uint32_t>{10, 20, 30, 40}));
  put4(c, 35, 35);
  EXPECT_EQ(walk(c, 8), (std::vector<uint32_t>{10, 20, 30, 35, 40}));
  // Full: the oldest item is dropped and the new one goes into place.
  put4(c, 25, 25);
  EXPECT_EQ(walk(c, 8), (std::vector<uint32_t>{20, 25, 30, 35, 40}));
  put4(c, 50, 50);
  EXPECT_EQ(walk(c, 8), (std::vector<uint32_t>{25, 30, 35, 40, 50}));
  // Full, below every key: the oldest is dropped and the new item is the oldest.
  put4(c, 1, 1);
  EXPECT_EQ(walk(c, 8), (std::vector<uint32_t>{1, 30, 35, 40, 50}));
  EXPECT_EQ(db_count(c), 5);
  db_close(c);
}

TEST(DbItems, DeletionKeepsOrderAndCursors) {
  test_sandbox sb;
  dbcursor* c = db_open(kPath, DB_SORTED, 8, 16, 0);
  ASSERT_NE(c, nullptr);
  for (uint32_t i = 0; i < 6; ++i) put8(c, 10 + i, 0, i);
  // The newest: then DB_PREV gives the new newest.
  ASSERT_EQ(get8(c, DB_LAST).data, 5u);
  ASSERT_EQ(db_del(c), 0);
  EXPECT_EQ(c->slot, 5);
  EXPECT_EQ(get8(c, DB_PREV).data, 4u);
  // A middle item: the others keep their order; the cursor stays on its slot.
  ASSERT_EQ(get8(c, DB_MATCH_FORWARD, 12).data, 2u);
  ASSERT_EQ(db_del(c), 0);
  EXPECT_EQ(get8(c, DB_CURRENT).data, 3u);
  EXPECT_EQ(walk(c, 16), (std::vector<uint32_t>{0, 1, 3, 4}));
  // Updating the data of the cursor's item.
  ASSERT_EQ(get8(c, DB_FIRST).rc, 0);
  ASSERT_EQ(db_update_data(c, data16(99, 0, 0, 0).data()), 0);
  EXPECT_EQ(walk(c, 16), (std::vector<uint32_t>{99, 1, 3, 4}));

  testing::internal::CaptureStderr();
  c->slot = 4;
  EXPECT_EQ(db_del(c), -1);
  EXPECT_EQ(db_update_data(c, data16(1, 0, 0, 0).data()), -1);
  c->slot = -1;
  EXPECT_EQ(db_del(c), -1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr(std::string("del_current_dbitem(") + kPath + ",4):4\n"));
  EXPECT_THAT(err, HasSubstr("invalid index : 4(0-3)\n"));
  EXPECT_THAT(err, HasSubstr(std::string("del_current_dbitem(") + kPath + ",-1):4\n"));
  db_close(c);
}

TEST(DbItems, RingDeletionWrapsAndAnEmptiedRingStartsAtSlotZero) {
  test_sandbox sb;
  dbcursor* c = db_open(kPath, 0, 4, 8, 5);
  ASSERT_NE(c, nullptr);
  for (uint32_t e = 1; e <= 7; ++e) put4(c, e, e);  // slots: 6 7 3 4 5, start 2
  ASSERT_EQ(get4(c, DB_MATCH_FORWARD, 4).key, 4u);
  ASSERT_EQ(db_del(c), 0);
  EXPECT_EQ(walk(c, 8), (std::vector<uint32_t>{3, 5, 6, 7}));
  testing::internal::CaptureStderr();
  c->slot = 1;  // no longer live
  EXPECT_EQ(db_del(c), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("del_current_dbitem(") + kPath + ",1):[2:0],5\n");

  while (db_count(c) > 0) {
    ASSERT_EQ(get4(c, DB_LAST).rc, 0);
    ASSERT_EQ(db_del(c), 0);
  }
  EXPECT_EQ(c->file->header.start, 0u);
  put4(c, 100, 100);
  put4(c, 101, 101);
  EXPECT_EQ(walk(c, 8), (std::vector<uint32_t>{100, 101}));
  EXPECT_EQ(c->file->header.start, 0u);
  db_close(c);
  // The file reopens with its two items.
  testing::internal::CaptureStderr();
  c = db_open(kPath, 0, 4, 8, 5);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("estimated=56(32+2x12)"));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(walk(c, 8), (std::vector<uint32_t>{100, 101}));
  db_close(c);
}

// ---------------------------------------------------------------------------
// The match search against a linear reference

namespace {

struct ref_item {
  uint32_t s, us, tag;
};

bool key_less(const ref_item& a, const ref_item& b) { return a.s != b.s ? a.s < b.s : a.us < b.us; }

// What DB_MATCH_FORWARD / DB_MATCH_REVERSE must return: the index of the
// item (oldest first), or -1.
long long reference(const std::vector<ref_item>& items, uint32_t s, uint32_t us, int op) {
  const ref_item probe{s, us, 0};
  const long long n = static_cast<long long>(items.size());
  if (op == DB_MATCH_FORWARD) {
    if (!key_less(probe, items.back())) return -1;
    for (long long i = 0; i < n; ++i)
      if (!key_less(items[i], probe)) return i;
    return -1;
  }
  if (!key_less(items.front(), probe)) return -1;
  for (long long i = n - 1; i >= 0; --i)
    if (!key_less(probe, items[i])) return i;
  return -1;
}

enum class spread { even, skewed, duplicates };

std::vector<ref_item> make_keys(spread how, int n, std::mt19937& rng) {
  std::vector<ref_item> v;
  const uint32_t t0 = 1262304000;
  std::uniform_int_distribution<uint32_t> us(0, 999999);
  std::uniform_real_distribution<double> u(0, 1);
  for (int i = 0; i < n; ++i) {
    switch (how) {
      case spread::even:  // an hour index: 16 channels, one I-frame a second each
        v.push_back({t0 + static_cast<uint32_t>(i / 16), static_cast<uint32_t>((i % 16) * 60000 + 17), 0});
        break;
      case spread::skewed:  // most items crowd the end of the hour
        v.push_back({t0 + static_cast<uint32_t>(3600 * std::pow(u(rng), 0.1)), us(rng), 0});
        break;
      case spread::duplicates:  // few distinct keys, long runs
        v.push_back({t0 + 60 * static_cast<uint32_t>(u(rng) * 12), static_cast<uint32_t>(u(rng) * 3) * 250000, 0});
        break;
    }
  }
  std::stable_sort(v.begin(), v.end(), key_less);
  for (int i = 0; i < n; ++i) v[i].tag = static_cast<uint32_t>(i);
  return v;
}

void check_probes(dbcursor* c, const std::vector<ref_item>& items, std::mt19937& rng, int probes) {
  const uint32_t lo = items.front().s - 3, hi = items.back().s + 3;
  std::uniform_int_distribution<uint32_t> sec(lo, hi);
  std::uniform_int_distribution<uint32_t> usec(0, 999999);
  std::uniform_int_distribution<size_t> pick(0, items.size() - 1);
  for (int i = 0; i < probes; ++i) {
    uint32_t s, us;
    if (i % 3 == 0) {  // an existing key
      const auto& it = items[pick(rng)];
      s = it.s;
      us = it.us;
    } else {
      s = sec(rng);
      us = i % 3 == 1 ? usec(rng) : 0;
    }
    for (int op : {DB_MATCH_FORWARD, DB_MATCH_REVERSE}) {
      const long long want = reference(items, s, us, op);
      got g = get8(c, op, s, us);
      if (want < 0) {
        ASSERT_EQ(g.rc, -1) << "op " << op << " key " << s << ":" << us;
      } else {
        ASSERT_EQ(g.rc, 0) << "op " << op << " key " << s << ":" << us;
        ASSERT_EQ(g.data, items[want].tag) << "op " << op << " key " << s << ":" << us;
        ASSERT_EQ(g.key, items[want].s);
        ASSERT_EQ(g.key1, items[want].us);
      }
    }
  }
}

}  // namespace

TEST(DbMatch, InterpolationSearchAgreesWithALinearReference) {
  std::mt19937 rng(20240611);
  for (spread how : {spread::even, spread::skewed, spread::duplicates}) {
    SCOPED_TRACE(static_cast<int>(how));
    test_sandbox sb;
    // A growing index file.
    std::vector<ref_item> items = make_keys(how, 6000, rng);
    dbcursor* c = db_open(kPath, DB_SORTED | DB_NOFLUSH, 8, 16, 0);
    ASSERT_NE(c, nullptr);
    for (const auto& it : items) ASSERT_EQ(db_put(c, key8(it.s, it.us).data(), data16(it.tag, 0, 0, 0).data()), 0);
    check_probes(c, items, rng, 1500);
    db_close(c);

    // A ring that has wrapped: its oldest items lie in its upper slots.
    const char* ring = "/mnt/hda1/ring.db2";
    std::vector<ref_item> all = make_keys(how, 4700, rng);
    c = db_open(ring, DB_NOFLUSH, 8, 16, 3000);
    ASSERT_NE(c, nullptr);
    for (const auto& it : all) ASSERT_EQ(db_put(c, key8(it.s, it.us).data(), data16(it.tag, 0, 0, 0).data()), 0);
    ASSERT_EQ(c->file->header.start, 1700u);
    std::vector<ref_item> live(all.end() - 3000, all.end());
    check_probes(c, live, rng, 1500);
    db_close(c);
  }
}

TEST(DbMatch, FourByteKeysOfALogRing) {
  test_sandbox sb;
  std::mt19937 rng(7);
  dbcursor* c = db_open(kPath, 0, 4, 8, 2000);
  ASSERT_NE(c, nullptr);
  for (uint32_t e = 1; e <= 3333; ++e) put4(c, e * 3, e);
  std::uniform_int_distribution<uint32_t> key(0, 10100);
  for (int i = 0; i < 3000; ++i) {
    const uint32_t k = key(rng);
    // Live keys are 4002 .. 9999 in steps of 3 (entries 1334 .. 3333).
    got f = get4(c, DB_MATCH_FORWARD, k);
    if (k >= 9999) {
      EXPECT_EQ(f.rc, -1) << k;
    } else {
      ASSERT_EQ(f.rc, 0) << k;
      EXPECT_EQ(f.key, std::max<uint32_t>(4002, (k + 2) / 3 * 3)) << k;
    }
    got r = get4(c, DB_MATCH_REVERSE, k);
    if (k <= 4002) {
      EXPECT_EQ(r.rc, -1) << k;
    } else {
      ASSERT_EQ(r.rc, 0) << k;
      EXPECT_EQ(r.key, std::min<uint32_t>(9999, k / 3 * 3)) << k;
    }
  }
  db_close(c);
}
