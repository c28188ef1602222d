#include "mid_fman_storage_api.h"

int scan_backup_storage(uint8_t (*ids)[12]) {
  (void)ids;
  return 0;
}
int get_storage_devtype(const uint8_t* guid, int* kind) {
  (void)guid;
  (void)kind;
  return -1;
}
int get_storage_bus(const uint8_t* guid, int* bus) {
  (void)guid;
  (void)bus;
  return -1;
}
