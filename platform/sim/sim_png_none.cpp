// PNG writer of a simulated board built without libpng (the board build's
// tests: the cross compiler's library root has no libpng).
#include "sim_display.h"

bool sim_png_available() { return false; }

int sim_png_write(const std::string&, int, int, const std::vector<uint8_t>&, std::string* err) {
  *err = "this build has no PNG writer";
  return -1;
}
