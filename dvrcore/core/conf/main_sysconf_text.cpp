#include "main_sysconf_text.h"

#include <fcntl.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "main_sysconf_fields.h"
#include "main_sysconf_range.h"
#include "mid_util_first_hdd.h"
#include "plat_fs.h"

namespace {

constexpr mode_t kTextConfigMode = 0600;
constexpr size_t kValueColumn = 28;
constexpr int kLineMax = 100;  // a longer line is read in pieces

std::string text_path() {
  char prefix[16] = {};
  get_first_hdd(prefix);  // "/mnt/hda" when there is no first disk
  return std::string(prefix) + "1/etc/dvr_conf.txt";
}

// The lines ("pieces" of at most 99 characters) of a text form file.  false
// when the file does not open.
bool read_pieces(const std::string& path, std::vector<std::string>* pieces) {
  plat_file f(plat_fopen(path.c_str(), "r"));
  if (!f) return false;
  char buf[kLineMax];
  while (std::fgets(buf, sizeof buf, f.get())) pieces->emplace_back(buf);
  return true;
}

// Value of the first piece that begins with `key`; false when none does.
bool find_value(const std::vector<std::string>& pieces, const char* key, std::string* value) {
  size_t klen = std::strlen(key);
  for (const std::string& p : pieces) {
    if (p.compare(0, klen, key) != 0) continue;
    // The value starts at column 28 whatever the line holds before it; a
    // line that ends earlier has an empty value.
    *value = p.size() > kValueColumn ? p.substr(kValueColumn) : std::string();
    size_t nl = value->find('\n');
    if (nl != std::string::npos) value->erase(nl);
    return true;
  }
  return false;
}

void store_value(const char* key, const std::string& value, void* field, int is_text, size_t width) {
  std::fprintf(stderr, "%s found...", key);
  if (is_text) {
    // As it stands up to the line's end, cut to the field.
    char* out = static_cast<char*>(field);
    size_t n = std::min(value.size(), width - 1);
    std::memcpy(out, value.data(), n);
    std::memset(out + n, 0, width - n);
    std::fputc('\n', stderr);
    return;
  }
  int32_t v = static_cast<int32_t>(std::atoi(value.c_str()));
  std::memcpy(field, &v, 4);
  std::fprintf(stderr, " ==> %d\n", v);
}

// Walks the text keys in file order: the rows of one block element by
// element, each row's sub-entries in turn.  `visit` gets the row, element,
// sub-entry and key.
template <class Visit>
void for_each_text_key(int skip_network, Visit visit) {
  size_t n = 0;
  const conf_field* rows = conf_fields(&n);
  for (size_t i = 0; i < n;) {
    size_t end = i;
    while (end < n && rows[end].block == rows[i].block) ++end;
    for (int e = 0; e < rows[i].count; ++e)
      for (size_t r = i; r < end; ++r) {
        const conf_field& f = rows[r];
        if (!f.key || (skip_network && conf_field_is_network(f))) continue;
        for (int s = 0; s < f.subs; ++s) {
          char key[32];
          conf_field_key(f, e, s, key, sizeof key);
          visit(f, e, s, key);
        }
      }
    i = end;
  }
}

void write_lines(FILE* fp, const sysconf_record& rec, int skip_network, int skip_secrets) {
  for_each_text_key(skip_network, [&](const conf_field& f, int e, int s, const char* key) {
    if (skip_secrets && conf_text_key_is_secret(key)) return;
    if (f.kind == CONF_TEXT) {
      char text[64];
      conf_set_text(text, f.width, reinterpret_cast<const char*>(conf_field_ptr(&rec, f, e, s)));
      write_text_line(fp, key, 0, text);
    } else {
      write_text_line(fp, key, conf_get_word(&rec, f, e, s), nullptr);
    }
  });
}

// The keys that hold passwords.
const char* const kSecretKeys[] = {"SET_PASSWD",       "SET_USER1_PASSWD",     "SET_USER2_PASSWD", "SET_USER3_PASSWD",
                                   "SET_USER4_PASSWD", "SET_USER5_PASSWD",     "NET_ADMIN_PASSWD", "NET_USER_PASSWD",
                                   "NET_ADSL_PASSWD",  "NET_TRANS_USER_PASSWD"};

}  // namespace

int conf_text_key_is_secret(const char* key) {
  if (key == nullptr) return 0;
  for (const char* k : kSecretKeys)
    if (std::strcmp(k, key) == 0) return 1;
  return 0;
}

int write_text_line(FILE* fp, const char* key, int32_t number, const char* text) {
  if (text)
    std::fprintf(fp, "%-25s : %s\n", key, text);
  else
    std::fprintf(fp, "%-25s : %d\n", key, number);
  return 0;
}

int save_text_config_of(const sysconf_record& rec, const char* path, const char* header, int skip_network,
                        int skip_secrets) {
  const char* const fn = __func__;
  const int line = __LINE__;
  return plat_replace_file(path, nullptr, kTextConfigMode, [&](FILE* fp) {
    std::fprintf(stderr, "%s[%d] : fp=%p\n", fn, line, static_cast<void*>(fp));
    if (header) std::fputs(header, fp);
    write_lines(fp, rec, skip_network, skip_secrets);
    return 0;
  });
}

int save_text_config(const char* path, const char* header, int skip_network, int skip_secrets) {
  auto rec = std::make_unique<sysconf_record>();
  sysconf_snapshot(rec.get());
  return save_text_config_of(*rec, path, header, skip_network, skip_secrets);
}

int load_text_value(const char* key, void* field, int is_text, size_t width) {
  std::vector<std::string> pieces;
  if (!read_pieces(text_path(), &pieces)) return -1;
  std::string value;
  if (!find_value(pieces, key, &value)) return -1;
  store_value(key, value, field, is_text, width);
  return 1;
}

namespace {
// Reads the keys of a text form file into the live record, then checks the
// record's ranges; `read` tells whether the file could be read at all.
int read_text_into_record(const char* path, int skip_network, bool* read) {
  // The file is read once; each key then takes its first matching line.
  std::vector<std::string> pieces;
  *read = read_pieces(path, &pieces);
  sysconf_record* rec = getconf_ptr();
  {
    std::lock_guard<std::recursive_mutex> g(sysconf_mutex());
    if (*read)
      for_each_text_key(skip_network, [&](const conf_field& f, int e, int s, const char* key) {
        std::string value;
        if (find_value(pieces, key, &value))
          store_value(key, value, conf_field_ptr(rec, f, e, s), f.kind == CONF_TEXT, f.width);
      });
  }
  return check_sysconf_range(rec);
}
}  // namespace

int load_text_config(int skip_network) {
  bool read = false;
  return read_text_into_record(text_path().c_str(), skip_network, &read);
}

int load_text_config_from(const char* path, int skip_network) {
  bool read = false;
  const int checked = read_text_into_record(path, skip_network, &read);
  return read ? checked : -1;
}
