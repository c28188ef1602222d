#include "main_sysstat.h"

sysstat* getstat_ptr() {
  static sysstat s;
  return &s;
}
void sysstat_load_start_values() {
  getstat_ptr()->op_mode = 0;
  getstat_ptr()->audio_single = -1;
  getstat_ptr()->audio_split = -1;
}
