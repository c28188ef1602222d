/*
 * Saving the text form writes nothing and returns 0, the snapshot variant ignores its record, and
 * loading only runs the range check.
 */
#include "main_sysconf_text.h"

#include "main_sysconf_range.h"

int save_text_config(const char* path, const char* header, int skip_network) {
  (void)path;
  (void)header;
  (void)skip_network;
  return 0;
}
int save_text_config_of(const sysconf_record& rec, const char* path, const char* header, int skip_network) {
  (void)rec;
  return save_text_config(path, header, skip_network);
}
int load_text_config(int skip_network) {
  (void)skip_network;
  return check_sysconf_range(getconf_ptr());
}
