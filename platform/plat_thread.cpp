#include "plat_thread.h"

#include <sys/prctl.h>

void plat_set_thread_name(const char* name) {
  if (name) ::prctl(PR_SET_NAME, reinterpret_cast<unsigned long>(name), 0UL, 0UL, 0UL);
}
