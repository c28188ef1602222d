// Firmware upgrade: installing an image received into the upload folder of
// the first disk (network upload) or found on a USB memory.
#pragma once

// Installs the image in the upload folder.  0 when installed (the controller
// then restarts the recorder through the reboot popup), -1 otherwise.
int swupgrade_from_upload();
