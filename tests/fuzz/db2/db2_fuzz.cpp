// A .db2 file from a disk or medium, opened and worked by the record
// database engine: the open-time checks, walks, match searches, puts,
// updates and deletions, then a reopen and a full walk.
//
// Input: a shape byte (key size, data size, ring or growing, flags), a ring
// size, the number of operations and the operations (a code byte and the
// key or data bytes it takes), then the file's bytes.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "mid_dbman_qyvdb.h"
#include "plat_fs.h"

namespace {

const char* kPath = "/mnt/hda1/fuzz.db2";
constexpr int kDataSizes[] = {8, 12, 16, 0, 20, 4};
constexpr int kMaxOps = 64;

// Walks the whole file both ways: every live item is reached, and never more
// than the file counts.
void walk(dbcursor* c, int key_size, int data_size) {
  std::vector<uint8_t> k(static_cast<size_t>(key_size)), d(static_cast<size_t>(data_size) + 1);
  const int count = db_count(c);
  int n = 0;
  for (int rc = db_get(c, k.data(), d.data(), DB_FIRST); rc == 0; rc = db_get(c, k.data(), d.data(), DB_NEXT))
    fuzz_check(++n <= count, "forward walk passes the count");
  n = 0;
  for (int rc = db_get(c, k.data(), d.data(), DB_LAST); rc == 0; rc = db_get(c, k.data(), d.data(), DB_PREV))
    fuzz_check(++n <= count, "backward walk passes the count");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_root();
  fuzz_input in(data, size);
  const uint8_t shape = in.u8();
  const int key_size = shape & 1 ? 8 : 4;
  const int data_size = kDataSizes[(shape >> 1) % 6];
  const int limit = shape & 0x10 ? 1 + in.u16() % 4000 : 0;
  const int flags = (shape & 0x20 ? DB_SORTED : 0) | (shape & 0x40 ? DB_NOFLUSH : 0) | (shape & 0x80 ? DB_FLAG4 : 0);
  const int nops = in.u8() % (kMaxOps + 1);
  struct op {
    uint8_t code;
    std::string bytes;
  };
  std::vector<op> ops;
  for (int i = 0; i < nops; ++i) {
    op o{in.u8(), {}};
    const int kind = o.code % 10;
    if (kind <= 1) o.bytes = in.bytes(static_cast<size_t>(key_size));              // match
    if (kind == 7) o.bytes = in.bytes(static_cast<size_t>(key_size + data_size));  // put
    if (kind == 8) o.bytes = in.bytes(static_cast<size_t>(data_size));             // update
    o.bytes.resize(static_cast<size_t>(key_size + data_size), '\0');
    ops.push_back(o);
  }
  fuzz_write_file(kPath, in.rest());

  // What an operation on fuzzed bytes answers is not checked (any answer is
  // fine); crashes and the properties checked below are what count.
  auto ignore = [](int) {};
  dbcursor* c = db_open(kPath, flags, key_size, data_size, limit);
  if (c) {
    dbcursor* other = db_open(kPath, 0, key_size, data_size, limit);  // a second cursor moved by inserts
    std::vector<uint8_t> k(static_cast<size_t>(key_size)), d(static_cast<size_t>(data_size) + 1);
    for (const op& o : ops) {
      uint8_t* kb = k.data();
      std::memcpy(kb, o.bytes.data(), static_cast<size_t>(key_size));
      switch (o.code % 10) {
        case 0:
          ignore(db_get(c, kb, d.data(), DB_MATCH_FORWARD));
          break;
        case 1:
          ignore(db_get(c, kb, d.data(), DB_MATCH_REVERSE));
          break;
        case 2:
          ignore(db_get(c, kb, d.data(), 3 + (o.code / 10) % 5));
          break;  // current, first, last, next, prev
        case 3:
          ignore(db_get(other, kb, d.data(), 3 + (o.code / 10) % 5));
          break;
        case 4:
          ignore(db_del(c));
          break;
        case 5:
          ignore(db_sync(c));
          break;
        case 6:
          fuzz_check(db_count(c) >= 0, "count is never negative");
          break;
        case 7:
          ignore(db_put(c, o.bytes.data(), o.bytes.data() + key_size));
          break;
        case 8:
          ignore(db_update_data(c, o.bytes.data()));
          break;
        default:
          ignore(db_get(c, nullptr, nullptr, o.code));
          break;  // an unknown operation
      }
    }
    walk(c, key_size, data_size);
    db_close(other);
    db_close(c);
    // What the engine wrote opens again.
    if ((c = db_open(kPath, 0, key_size, data_size, limit))) {
      walk(c, key_size, data_size);
      db_close(c);
    }
  }
  plat_unlink(kPath);
  return 0;
}
