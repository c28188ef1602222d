// Item order, placement, reads, the match search and deletion inside an open
// .db2 file.
#include "mid_dbman_qyvdb_item.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "mid_util_trace.h"
#include "plat_endian.h"

namespace {

// The comparable part of a key (its first one or two words).
struct keybuf {
  uint8_t b[8];
};

// Reads the comparable part of a slot's key.
int read_key(dbfile* f, int32_t slot, keybuf* k) {
  const uint8_t* p = peek_dbkey(f, db_slot_offset(f, slot), k->b);
  if (!p) return -1;
  if (p != k->b) std::memcpy(k->b, p, static_cast<size_t>(f->cmp_len));
  return 0;
}

// Difference of a slot's key from the given key, read in place in its block.
int cmp_slot(dbfile* f, int32_t slot, const uint8_t* given, int32_t* c) {
  uint8_t scratch[8];
  const uint8_t* p = peek_dbkey(f, db_slot_offset(f, slot), scratch);
  if (!p) return -1;
  *c = f->cmp(p, given);
  return 0;
}

// The key of a slot during a walk over neighbouring slots: the walk keeps
// the cached block it last read from, so it asks the cache once per block
// instead of once per item (the block stays the most recently used one, as
// each item's read through the cache would leave it).  A key across a block
// boundary is copied into `scratch`.  Null when it cannot be read.
struct walk_block {
  dbblock* b = nullptr;
};
const uint8_t* walk_key(dbfile* f, int32_t slot, walk_block* w, uint8_t scratch[8]) {
  const int64_t off = db_slot_offset(f, slot);
  const int64_t base = off - off % DB_BLOCK_SIZE;
  const int o = static_cast<int>(off - base);
  if (w->b && w->b->offset == base && o + f->cmp_len <= w->b->valid) return w->b->data + o;
  dbblock* b = get_fileblk(f, off);
  if (b && o + f->cmp_len <= b->valid) {
    w->b = b;
    return b->data + o;
  }
  w->b = nullptr;
  return get_dbitem(f, scratch, off, f->cmp_len) == 0 ? scratch : nullptr;
}

// Difference of a slot's key from the given key during a walk.
int walk_cmp(dbfile* f, int32_t slot, const uint8_t* given, walk_block* w, int32_t* c) {
  uint8_t scratch[8];
  const uint8_t* p = walk_key(f, slot, w, scratch);
  if (!p) return -1;
  *c = f->cmp(p, given);
  return 0;
}

// Reads the key and data of a slot into the caller's buffers.
int read_item(dbfile* f, int32_t slot, void* key, void* data) {
  const int64_t off = db_slot_offset(f, slot);
  const int ks = static_cast<int>(f->header.key_size);
  const int ds = static_cast<int>(f->header.data_size);
  if (key && get_dbitem(f, key, off, ks) != 0) return -1;
  if (data && ds > 0 && get_dbitem(f, data, off + ks, ds) != 0) return -1;
  return 0;
}

// Copies the whole item of slot `from` into slot `to`.
int move_item(dbfile* f, int32_t from, int32_t to) {
  uint8_t item[DB_BLOCK_SIZE];
  const int n = db_item_size(f);
  if (get_dbitem(f, item, db_slot_offset(f, from), n) != 0) return -1;
  return put_dbitem(f, item, db_slot_offset(f, to), n);
}

bool empty_file(dbfile* f, const char* fn) {
  if (db_count_of(f) > 0) return false;
  std::fprintf(stderr, "%s(%s):empty file\n", fn, f->path);
  return true;
}

// Moves every cursor of the file that lies on a moved slot (the run from lo to
// hi, wrapping in a ring) one slot on, so it stays on its item.
void move_cursors(dbfile* f, int32_t lo, int32_t hi) {
  for (dblist* n = f->cursors.next; n != &f->cursors; n = n->next) {
    dbcursor* c = static_cast<dbcursor*>(n->item);
    const bool on = lo <= hi ? (c->slot >= lo && c->slot <= hi) : (c->slot >= lo || c->slot <= hi);
    if (on) c->slot = db_next_slot(f, c->slot);
  }
}

}  // namespace

int32_t cmp_dbkey4(const uint8_t* stored, const uint8_t* given) {
  return static_cast<int32_t>(get_le32(stored) - get_le32(given));
}

int32_t cmp_dbkey8(const uint8_t* stored, const uint8_t* given) {
  int32_t d = static_cast<int32_t>(get_le32(stored) - get_le32(given));
  if (d == 0) d = static_cast<int32_t>(get_le32(stored + 4) - get_le32(given + 4));
  return d;
}

// ---------------------------------------------------------------------------
// Placement

int add_dbitem(dbfile* f, const void* key, const void* data) {
  const int32_t count = db_count_of(f);
  if (count >= INT32_MAX - 1) return -1;
  if (update_dbitem(f, count, key, data) != 0) return -1;
  // An empty ring starts again at slot 0, where its first item now is.
  if (count == 0) f->header.start = 0;
  f->header.count = static_cast<uint32_t>(count + 1);
  dbfile_header_changed(f);
  return 0;
}

int add_dbitem_circular(dbfile* f, const void* key, const void* data) {
  if (db_count_of(f) <= 0) return add_dbitem(f, key, data);
  const int64_t limit = f->header.count_limit;
  const int64_t count = f->header.count;
  DVR_ASSERT(count <= limit);
  const int32_t slot = static_cast<int32_t>((f->header.start + count) % limit);
  if (update_dbitem(f, slot, key, data) != 0) return -1;
  if (count == limit)
    f->header.start = static_cast<uint32_t>(db_next_slot(f, db_start_of(f)));  // the oldest was replaced
  else
    f->header.count = static_cast<uint32_t>(count + 1);
  dbfile_header_changed(f);
  return 0;
}

int add_dbitem_sort(dbfile* f, const void* key, const void* data) {
  if (db_count_of(f) <= 0) return add_dbitem(f, key, data);
  const uint8_t* given = static_cast<const uint8_t*>(key);
  int32_t lo = -1, hi = -1;
  for (int32_t i = db_count_of(f) - 1;; --i) {
    int32_t c;
    if (cmp_slot(f, i, given, &c) != 0) return -1;
    if (c <= 0) {
      // Not above the new key: the new item goes right after it, so equal
      // keys keep the order in which they came.
      if (update_dbitem(f, i + 1, key, data) != 0) return -1;
      break;
    }
    if (move_item(f, i, i + 1) != 0) return -1;
    lo = i;
    if (hi < 0) hi = i;
    if (i == 0) {
      if (update_dbitem(f, 0, key, data) != 0) return -1;
      break;
    }
  }
  if (lo >= 0) move_cursors(f, lo, hi);
  f->header.count += 1;
  dbfile_header_changed(f);
  return 0;
}

int add_dbitem_sort_circular(dbfile* f, const void* key, const void* data) {
  if (db_count_of(f) <= 0) return add_dbitem(f, key, data);
  const uint8_t* given = static_cast<const uint8_t*>(key);
  const bool full = f->header.count >= f->header.count_limit;
  const int32_t start = db_start_of(f);
  int32_t lo = -1, hi = -1;
  for (int32_t j = db_last_slot(f);; j = db_prev_slot(f, j)) {
    if (j == start) {
      // The oldest item is compared too while the ring has room, so a key
      // below every stored key becomes the oldest item.  In a full ring the
      // oldest slot already holds the moved newest item and is dropped.
      int32_t c = 0;
      if (!full && cmp_slot(f, j, given, &c) != 0) return -1;
      if (!full && c > 0) {
        if (move_item(f, j, db_next_slot(f, j)) != 0) return -1;
        lo = j;
        if (hi < 0) hi = j;
        if (update_dbitem(f, j, key, data) != 0) return -1;
      } else if (update_dbitem(f, db_next_slot(f, j), key, data) != 0) {
        return -1;
      }
      break;
    }
    int32_t c;
    if (cmp_slot(f, j, given, &c) != 0) return -1;
    if (c <= 0) {
      if (update_dbitem(f, db_next_slot(f, j), key, data) != 0) return -1;
      break;
    }
    if (move_item(f, j, db_next_slot(f, j)) != 0) return -1;
    lo = j;
    if (hi < 0) hi = j;
  }
  if (lo >= 0) move_cursors(f, lo, hi);
  if (full)
    f->header.start = static_cast<uint32_t>(db_next_slot(f, start));
  else
    f->header.count += 1;
  dbfile_header_changed(f);
  return 0;
}

// ---------------------------------------------------------------------------
// Reads

int get_first_dbitem(dbfile* f, int32_t* slot, void* key, void* data) {
  if (empty_file(f, "get_first_dbitem")) return -1;
  const int32_t s = db_start_of(f);
  if (read_item(f, s, key, data) != 0) return -1;
  *slot = s;
  return 0;
}

int get_last_dbitem(dbfile* f, int32_t* slot, void* key, void* data) {
  if (empty_file(f, "get_last_dbitem")) return -1;
  const int32_t s = db_last_slot(f);
  if (read_item(f, s, key, data) != 0) return -1;
  *slot = s;
  return 0;
}

int get_next_dbitem(dbfile* f, int32_t* slot, void* key, void* data) {
  if (empty_file(f, "get_next_dbitem")) return -1;
  const int32_t s = *slot;
  int32_t n;
  if (!db_is_ring(f)) {
    if (s < 0 || s >= db_count_of(f) - 1) return -1;
    n = s + 1;
  } else {
    if (s < 0 || s >= db_limit_of(f) || s == db_last_slot(f)) return -1;
    n = db_next_slot(f, s);
    // A cursor left on a slot that is no longer live (after deletions) must
    // not step onto a deleted item.
    if (!db_slot_live(f, n)) return -1;
  }
  if (read_item(f, n, key, data) != 0) return -1;
  *slot = n;
  return 0;
}

int get_prev_dbitem(dbfile* f, int32_t* slot, void* key, void* data) {
  if (empty_file(f, "get_prev_dbitem")) return -1;
  int32_t s = *slot;
  int32_t p;
  if (!db_is_ring(f)) {
    if (s < 1) return -1;
    if (s > db_count_of(f)) s = db_count_of(f);  // past the end: the newest item
    p = s - 1;
  } else {
    if (s < 0 || s >= db_limit_of(f) || s == db_start_of(f)) return -1;
    p = db_prev_slot(f, s);
    if (!db_slot_live(f, p)) return -1;
  }
  if (read_item(f, p, key, data) != 0) return -1;
  *slot = p;
  return 0;
}

int get_current_dbitem(dbfile* f, int32_t* slot, void* key, void* data) {
  if (empty_file(f, "get_current_dbitem")) return -1;
  const int32_t s = *slot;
  if (s < 0) return -1;
  // A slot that holds no live item reads the newest one; live slots of a
  // wrapped ring are read as themselves.
  const int32_t r = db_slot_live(f, s) ? s : db_last_slot(f);
  return read_item(f, r, key, data);
}

// ---------------------------------------------------------------------------
// Match search

int32_t forward_match_index(dbfile* f, int32_t i, const uint8_t* key) {
  walk_block w;
  int32_t c;
  if (walk_cmp(f, i, key, &w, &c) != 0) return -1;
  const int32_t count = db_count_of(f);
  if (c < 0) {
    for (int32_t j = i + 1; j < count; ++j) {
      if (walk_cmp(f, j, key, &w, &c) != 0) return -1;
      if (c >= 0) return j;
    }
    return -1;
  }
  for (int32_t j = i - 1; j >= 0; --j) {
    if (walk_cmp(f, j, key, &w, &c) != 0) return -1;
    if (c < 0) return j + 1;
  }
  return 0;
}

int32_t reverse_match_index(dbfile* f, int32_t i, const uint8_t* key) {
  walk_block w;
  int32_t c;
  if (walk_cmp(f, i, key, &w, &c) != 0) return -1;
  const int32_t count = db_count_of(f);
  if (c > 0) {
    for (int32_t j = i - 1; j >= 0; --j) {
      if (walk_cmp(f, j, key, &w, &c) != 0) return -1;
      if (c <= 0) return j;
    }
    return -1;
  }
  for (int32_t j = i + 1; j < count; ++j) {
    if (walk_cmp(f, j, key, &w, &c) != 0) return -1;
    if (c > 0) return j - 1;
  }
  return count - 1;
}

int32_t forward_match_index_circular(dbfile* f, int32_t i, const uint8_t* key) {
  DVR_ASSERT(i >= 0 && i < db_limit_of(f));
  const int32_t start = db_start_of(f);
  const int32_t last = db_last_slot(f);
  int32_t c;
  if (cmp_slot(f, i, key, &c) != 0) return -1;
  if (c < 0) {
    for (int32_t j = i; j != last;) {
      j = db_next_slot(f, j);
      if (cmp_slot(f, j, key, &c) != 0) return -1;
      if (c >= 0) return j;
    }
    return -1;
  }
  if (db_count_of(f) <= 1) return i;
  for (int32_t j = i; j != start;) {
    j = db_prev_slot(f, j);
    if (cmp_slot(f, j, key, &c) != 0) return -1;
    if (c < 0) return db_next_slot(f, j);
  }
  return start;
}

int32_t reverse_match_index_circular(dbfile* f, int32_t i, const uint8_t* key) {
  DVR_ASSERT(i >= 0 && i < db_limit_of(f));
  const int32_t start = db_start_of(f);
  const int32_t last = db_last_slot(f);
  int32_t c;
  if (cmp_slot(f, i, key, &c) != 0) return -1;
  if (c > 0) {
    for (int32_t j = i; j != start;) {
      j = db_prev_slot(f, j);
      if (cmp_slot(f, j, key, &c) != 0) return -1;
      if (c <= 0) return j;
    }
    return -1;
  }
  if (db_count_of(f) <= 1) return i;
  for (int32_t j = i; j != last;) {
    j = db_next_slot(f, j);
    if (cmp_slot(f, j, key, &c) != 0) return -1;
    if (c > 0) return db_prev_slot(f, j);
  }
  return last;
}

// Interpolation search over the live slots: at most five probes, each placed
// by the key distance per slot between the bounds (single precision, as the
// index files were always searched), then a linear walk to the answer.
int get_match_dbitem(dbfile* f, int32_t* slot, void* key, void* data, int direction) {
  if (db_count_of(f) <= 0) {
    std::fprintf(stderr, "get_match_dbitem(%s,%d):empty file\n", f->path, direction);
    return -1;
  }
  if (!key) return -1;
  keybuf given;
  std::memcpy(given.b, key, static_cast<size_t>(f->cmp_len));
  const bool ring = db_is_ring(f);
  const int64_t limit = f->header.count_limit;

  int32_t low = db_start_of(f), high = db_last_slot(f);
  keybuf lowkey, highkey;
  if (read_key(f, low, &lowkey) != 0) return -1;
  if (direction < 0 && f->cmp(lowkey.b, given.b) >= 0) return -1;
  if (read_key(f, high, &highkey) != 0) return -1;
  if (direction > 0 && f->cmp(highkey.b, given.b) <= 0) return -1;

  int32_t probe = low;
  keybuf probekey = lowkey;
  for (int rounds = 0; rounds < 5; ++rounds) {
    int64_t span = static_cast<int64_t>(high) - low;
    if (span < 0) span += limit;
    if (span <= 5) break;
    const int32_t keyspan = f->cmp(highkey.b, lowkey.b);
    if (keyspan <= 0) break;
    const float per = static_cast<float>(keyspan) / static_cast<float>(span);
    const float stepf = static_cast<float>(f->cmp(given.b, probekey.b)) / per;
    // A step beyond any slot number (keys whose distance is in another unit
    // than the bounds') cannot land on a live slot.
    if (!(stepf > -2147483648.0f && stepf < 2147483648.0f)) break;
    const int32_t step = static_cast<int32_t>(stepf);
    if (step >= -1 && step <= 1) break;
    int64_t np = static_cast<int64_t>(probe) + step;
    if (ring) np = ((np % limit) + limit) % limit;
    if (!db_slot_live(f, np)) break;
    probe = static_cast<int32_t>(np);
    if (read_key(f, probe, &probekey) != 0) return -1;
    const int32_t c = f->cmp(probekey.b, given.b);
    if (c == 0) break;
    if (c < 0) {
      if (low == probe) break;
      low = probe;
      lowkey = probekey;
    } else {
      if (high == probe) break;
      high = probe;
      highkey = probekey;
    }
  }

  int32_t found;
  if (direction > 0)
    found = ring ? forward_match_index_circular(f, probe, given.b) : forward_match_index(f, probe, given.b);
  else
    found = ring ? reverse_match_index_circular(f, probe, given.b) : reverse_match_index(f, probe, given.b);
  if (found < 0) return -1;
  if (read_item(f, found, key, data) != 0) return -1;
  *slot = found;
  return 0;
}

// ---------------------------------------------------------------------------
// Deletion

int del_current_dbitem(dbfile* f, int32_t slot) {
  if (empty_file(f, "del_current_dbitem")) return -1;
  const int32_t last = db_last_slot(f);
  if (!db_slot_live(f, slot)) {
    if (db_is_ring(f))
      std::fprintf(stderr, "%s(%s,%d):[%d:%d],%d\n", "del_current_dbitem", f->path, slot, db_start_of(f), last,
                   db_limit_of(f));
    else
      std::fprintf(stderr, "%s(%s,%d):%d\n", "del_current_dbitem", f->path, slot, db_count_of(f));
    return -1;
  }
  if (db_count_of(f) == 1) {
    f->header.count = 0;
    f->header.start = 0;  // the next item of an empty file goes to slot 0
    dbfile_header_changed(f);
    return 0;
  }
  for (int32_t s = slot; s != last;) {
    const int32_t n = db_next_slot(f, s);
    if (move_item(f, n, s) != 0) return -1;
    s = n;
  }
  f->header.count -= 1;
  dbfile_header_changed(f);
  return 0;
}
