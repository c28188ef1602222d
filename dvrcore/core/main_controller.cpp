#include "main_controller.h"

int send_message(const dvr_message* msg, int wait) {
  (void)msg;
  (void)wait;
  return 0;
}
