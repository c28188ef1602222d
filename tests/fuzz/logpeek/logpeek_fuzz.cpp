// logpeek over any bytes as a log database: either log's name, either form
// of output.  Whatever the file holds, the program ends, leaves the file as
// it was, and prints whole entries only: in the text file three lines and an
// empty line each, on the error stream the count line and then each entry
// framed by lines of 36 "=".
//
// Input: a shape byte (bit 0: "-p"; bit 1: the event log's name), then the
// file's bytes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "logpeek.h"
#include "plat_fs.h"

namespace {

const char kFrame[] = "====================================";

std::string read_board_file(const char* path) {
  std::string s;
  plat_file f(plat_fopen(path, "r"));
  if (!f) return s;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) s.append(buf, n);
  return s;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    fuzz_check(nl != std::string::npos, "every line ends with a newline");
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return lines;
}

bool starts(const std::string& s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

// One entry's lines from `i`: its number, text and time lines.
void check_entry(const std::vector<std::string>& l, size_t i, int number) {
  fuzz_check(l[i] == "NO : \t" + std::to_string(number), "entries are numbered from 1");
  fuzz_check(starts(l[i + 1], "SYS LOG  : ") && l[i + 1].size() <= 11 + 31, "a text line of at most 31 characters");
  fuzz_check(starts(l[i + 2], "LOG TIME : ") && l[i + 2].size() == 11 + 24, "a time line in ctime form");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_root();
  fuzz_input in(data, size);
  const uint8_t shape = in.u8();
  const bool to_err = shape & 1;
  const char* db = shape & 2 ? "/mnt/hda1/log/event_log_qyv.db2" : "/mnt/hda1/log/system_log_qyv.db2";
  const char* text = shape & 2 ? "/mnt/hda1/log/event_log_qyv.txt" : "/mnt/hda1/log/system_log_qyv.txt";
  const std::string bytes = in.rest();
  fuzz_write_file(db, bytes);

  char* buf = nullptr;
  size_t len = 0;
  FILE* err = ::open_memstream(&buf, &len);
  const char* argv[] = {"logpeek", db, "-p"};
  const int status = logpeek_run(to_err ? 3 : 2, argv, err);
  std::fclose(err);
  const std::string err_text(buf, len);
  std::free(buf);

  fuzz_check(status == 0 || status == 1, "exit status 0 or 1");
  fuzz_check(read_board_file(db) == bytes, "the database is left as it was");
  const std::vector<std::string> e = split_lines(err_text);
  if (to_err) {
    fuzz_check(!plat_exists(text), "-p writes no file");
    size_t i = 0;
    if (!e.empty() && starts(e[0], "Can not open ")) ++i;
    fuzz_check(i < e.size() && starts(e[i], "count ->> "), "the count line");
    const int count = std::atoi(e[i].c_str() + 10);
    ++i;
    fuzz_check((e.size() - i) % 6 == 0, "entries in sixes");
    const int printed = static_cast<int>((e.size() - i) / 6);
    fuzz_check(printed <= (count < 0 ? 0 : count), "no more entries than the count");
    for (int n = 1; i < e.size(); i += 6, ++n) {
      fuzz_check(e[i].empty() && e[i + 1] == kFrame && e[i + 5] == kFrame, "framed entries");
      check_entry(e, i + 2, n);
    }
  } else {
    const std::vector<std::string> t = split_lines(read_board_file(text));
    fuzz_check(t.size() % 4 == 0, "text file entries in fours");
    for (size_t i = 0, n = 1; i < t.size(); i += 4, ++n) {
      check_entry(t, i, static_cast<int>(n));
      fuzz_check(t[i + 3].empty(), "an empty line after each entry");
    }
    fuzz_check(!e.empty() && starts(e.back(), "count ->> "), "the count line on the error stream");
  }
  return 0;
}
