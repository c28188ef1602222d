// A build without FFmpeg's libraries decodes no pictures.
#include "sim_picture.h"

bool sim_picture_available() { return false; }

int sim_picture_decode(const std::vector<const sim_coded*>&, int, int, int, sim_rgb_frame*) { return -1; }
