// The board device "/dev/commdev" on the host: the video-standard strap, the
// beeper and the record and second indicators (devif_commdev.h).
//
// The strap is read from the simulated board's display description
// ($DVR_ROOT/sim/display.desc): its "standard=ntsc" or "standard=pal" line;
// NTSC when the file or the line is missing.  It is read at every request,
// so a test can change it between starts.
//
// Every change of an output is kept in a log with the time it happened: the
// beeper, the two indicators, and -- followed from the rest of the simulated
// board (sim_commdev_follow) -- the playback audio outputs: the audio switch
// of the microcontroller (frame 0x28), and codec chip 0's audio decoder and
// playback audio channel.  A request that leaves an output as it was is not
// a change.
#pragma once

#include <sys/time.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plat_dev.h"
#include "sim_device_log.h"

// Names of the outputs in the log.
constexpr const char* SIM_COMMDEV_BEEPER = "beeper";
constexpr const char* SIM_COMMDEV_REC_LED = "rec_indicator";
constexpr const char* SIM_COMMDEV_SECOND_LED = "second_indicator";
constexpr const char* SIM_COMMDEV_AUDIO_PB = "audio_pb";            // microcontroller's audio switch
constexpr const char* SIM_COMMDEV_AUDIO_DECODER = "audio_decoder";  // chip 0's audio decoder runs
constexpr const char* SIM_COMMDEV_AUDIO_CHANNEL = "audio_channel";  // chip 0's playback audio channel

class sim_commdev : public plat_device {
 public:
  // Entries kept in the log; older ones are counted in dropped().
  static constexpr size_t max_log = 20000;

  struct log_entry {
    uint64_t seq = 0;        // running number since start (not reset by clear)
    struct timeval wall {};  // board clock when it changed
    std::string name;
    int value = 0;
  };

  explicit sim_commdev(std::string display_desc) : desc_(std::move(display_desc)) {}

  // Device side.
  int open(plat_dev_file& f) override;
  int release(plat_dev_file& f) override;
  int ioctl(plat_dev_file& f, unsigned long req, unsigned long arg) override;
  // A read gives one byte, the video source type: the strap word's value.
  ssize_t read(plat_dev_file& f, void* buf, size_t n) override;

  // Test side.
  // Records a new value of an output; nothing when it has that value already.
  void note(const std::string& name, int value);
  // The output's value now (-1 before its first change).
  int state(const std::string& name) const;
  std::vector<log_entry> log() const;
  std::vector<log_entry> take_log();  // returns the log and clears it
  uint64_t dropped() const;
  // Makes every open fail with -ENODEV (a board without the driver).
  void set_fail_open(bool fail);
  int open_count() const;  // handles open now
  // The strap word the device answers now (1 NTSC, 0 PAL).
  uint32_t strap_word() const;

 private:
  std::string desc_;
  mutable std::mutex lock_;
  bool fail_open_ = false;
  int opens_ = 0;
  std::map<std::string, int> state_;
  sim_device_log<log_entry> log_{max_log};
};

// Registers a fresh device as "/dev/commdev".  `display_desc` is the host
// path of the display description ("" = none: NTSC).
std::shared_ptr<sim_commdev> sim_commdev_install(const std::string& display_desc);
// The device registered last by sim_commdev_install (null before).
std::shared_ptr<sim_commdev> sim_commdev_get();

// Follows the playback audio outputs: the microcontroller's audio switch
// frames (0x28 {on}) and codec chip 0's audio decoder start/stop (0x9005 and
// 0x9007 {2}) and playback audio channel (0xD00F {channel}).  Either may be
// null.
class sim_micom;
class sim_at2041;
void sim_commdev_follow(const std::shared_ptr<sim_commdev>& commdev, const std::shared_ptr<sim_micom>& micom,
                        const std::shared_ptr<sim_at2041>& chip0);

// One log entry as a text line: "<seq> <sec>.<usec> <name> <value>".
std::string sim_commdev_format(const sim_commdev::log_entry& e);

// Registers the control socket command "commdev [clear]".
void sim_control_register_commdev();
