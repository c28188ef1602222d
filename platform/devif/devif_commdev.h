// Interface of the board device "/dev/commdev", shared by the firmware and
// the simulated board: the video-standard strap, the beeper and the two
// front indicators (record and second).  Each request but the strap read
// takes the argument 0.  A read gives one byte, the video source type (what
// the byte holds is the board driver's business; the simulated board answers
// the strap's value).
#pragma once

enum commdev_request : unsigned long {
  COMMDEV_IOC_VIDEO_STRAP = 0,  // argument: pointer to a 32-bit word; non-zero = NTSC, 0 = PAL
  COMMDEV_IOC_BEEPER_ON = 2,
  COMMDEV_IOC_BEEPER_OFF = 3,
  COMMDEV_IOC_REC_LED_ON = 4,
  COMMDEV_IOC_REC_LED_OFF = 5,
  COMMDEV_IOC_SECOND_LED_ON = 6,
  COMMDEV_IOC_SECOND_LED_OFF = 7,
};
