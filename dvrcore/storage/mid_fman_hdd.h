// Recording-disk manager (temporary minimal declarations until it lands).
#pragma once

// Rescans the storage devices into the storage API's copy; their number.
int refresh_storage_devices();
