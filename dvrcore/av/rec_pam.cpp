#include "rec_pam.h"

#include "rec_avwriter.h"

int pam_init() { return 0; }

int pam_put(const dvr_message* msg) { return writer_put(msg); }
