#include "rec_pam.h"

#include "rec_avwriter.h"

int pam_init() { return 0; }

int pam_put(const dvr_message* msg) {
  // The settings notice is the ring's own; without a ring there is nothing
  // to adjust.
  if (msg->id == PAM_MSG_SETTINGS) return 0;
  return writer_put(msg);
}
