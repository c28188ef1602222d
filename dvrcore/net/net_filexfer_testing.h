// Test-only side of the file transfer (net_filexfer.h).
#pragma once

// What the import and export call (main_conf_export_import.h's export_config
// and import_config unless replaced).
struct filexfer_conf_ops {
  int (*export_config)(const char* name, int skip_network, int overwrite, int to_usb);
  int (*import_config)(const char* name, int skip_network, int from_usb);
};
// Replaces them (null: the real ones again).
void net_filexfer_set_conf_ops(const filexfer_conf_ops* ops);
// The time without progress after which a transfer fails, in milliseconds
// (0: FILE_TRANS_TIMEOUT_S again).
void net_filexfer_set_timeout_ms(int ms);
// Transfer threads running now, and started since the program began.
int net_filexfer_running();
int net_filexfer_started();
// Forgets every session's records and the export file's owner (no transfer
// may run).
void net_filexfer_reset();
