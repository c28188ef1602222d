#include "hal_skbd.h"

// Stand-in until the keyboard line exists: state items go nowhere.
int skbd_send_state(int item, int value) {
  (void)item;
  (void)value;
  return 0;
}
