/*
 * Serves "/dev/commdev" as a plat_device. A read returns the video strap from the display
 * description, and ioctls switch the beeper and indicators. Every output change goes through
 * note(), which logs an entry only when the value differs. sim_commdev_follow adds microcontroller
 * and codec listeners that feed the audio outputs into that same note() path. lock_ guards each
 * instance's counters, state and log, while s_inst_lock guards the instance last installed, which
 * the "commdev" command reads.
 */
#include "sim_commdev.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "devif_commdev.h"
#include "plat_clock.h"
#include "sim_at2041.h"
#include "sim_control.h"
#include "sim_micom.h"

namespace {
std::mutex s_inst_lock;
std::shared_ptr<sim_commdev> s_inst;

constexpr uint8_t kMicomAudioSwitch = 0x28;
constexpr uint16_t kCodecDecoderStart = 0x9005;
constexpr uint16_t kCodecDecoderStop = 0x9007;
constexpr uint16_t kCodecAudioDecoder = 2;  // the decoder those two words name
constexpr uint16_t kCodecAudioChannel = 0xD00F;

// The unsigned char cast keeps tolower defined for bytes above 127.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}
}  // namespace

// With fail_open_ set, opens fail without being counted; otherwise opens_ counts open handles and
// release decrements it.
int sim_commdev::open(plat_dev_file&) {
  std::lock_guard<std::mutex> g(lock_);
  if (fail_open_) return -ENODEV;
  ++opens_;
  return 0;
}

int sim_commdev::release(plat_dev_file&) {
  std::lock_guard<std::mutex> g(lock_);
  --opens_;
  return 0;
}

// The file is reopened on every call, and the last "standard" line wins. Key and value are trimmed
// and lower-cased, so " Standard = PAL " gives 0. A missing file yields no lines and keeps 1.
uint32_t sim_commdev::strap_word() const {
  // "standard=pal" pulls the strap low; anything else leaves it at NTSC.
  if (desc_.empty()) return 1;
  std::ifstream in(desc_);
  std::string line;
  uint32_t word = 1;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos || lower(trim(line.substr(0, eq))) != "standard") continue;
    word = lower(trim(line.substr(eq + 1))) == "pal" ? 0 : 1;
  }
  return word;
}

// Gives one byte for any n above 0, with no file position, so every read returns the current strap
// again.
ssize_t sim_commdev::read(plat_dev_file&, void* buf, size_t n) {
  if (n == 0) return 0;
  static_cast<uint8_t*>(buf)[0] = static_cast<uint8_t>(strap_word());
  return 1;
}

int sim_commdev::ioctl(plat_dev_file&, unsigned long req, unsigned long arg) {
  switch (req) {
    // arg is taken as a host address where the 32-bit word is written; 0 gives -EFAULT.
    case COMMDEV_IOC_VIDEO_STRAP: {
      if (arg == 0) return -EFAULT;
      const uint32_t word = strap_word();
      std::memcpy(reinterpret_cast<void*>(arg), &word, sizeof word);
      return 0;
    }
    case COMMDEV_IOC_BEEPER_ON:
    case COMMDEV_IOC_BEEPER_OFF:
      note(SIM_COMMDEV_BEEPER, req == COMMDEV_IOC_BEEPER_ON);
      return 0;
    case COMMDEV_IOC_REC_LED_ON:
    case COMMDEV_IOC_REC_LED_OFF:
      note(SIM_COMMDEV_REC_LED, req == COMMDEV_IOC_REC_LED_ON);
      return 0;
    case COMMDEV_IOC_SECOND_LED_ON:
    case COMMDEV_IOC_SECOND_LED_OFF:
      note(SIM_COMMDEV_SECOND_LED, req == COMMDEV_IOC_SECOND_LED_ON);
      return 0;
    default:
      return -ENOTTY;
  }
}

// The first value for a name is always logged, because state_ has no entry yet. After that,
// repeated identical requests (say BEEPER_ON twice) add one entry only. Only name and value are
// filled in here.
void sim_commdev::note(const std::string& name, int value) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = state_.find(name);
  if (it != state_.end() && it->second == value) return;
  state_[name] = value;
  log_entry e;
  e.name = name;
  e.value = value;
  log_.add(std::move(e));
}

int sim_commdev::state(const std::string& name) const {
  std::lock_guard<std::mutex> g(lock_);
  auto it = state_.find(name);
  return it == state_.end() ? -1 : it->second;
}

std::vector<sim_commdev::log_entry> sim_commdev::log() const {
  std::lock_guard<std::mutex> g(lock_);
  return log_.snapshot();
}

std::vector<sim_commdev::log_entry> sim_commdev::take_log() {
  std::lock_guard<std::mutex> g(lock_);
  return log_.take();
}

uint64_t sim_commdev::dropped() const {
  std::lock_guard<std::mutex> g(lock_);
  return log_.dropped();
}

void sim_commdev::set_fail_open(bool fail) {
  std::lock_guard<std::mutex> g(lock_);
  fail_open_ = fail;
}

int sim_commdev::open_count() const {
  std::lock_guard<std::mutex> g(lock_);
  return opens_;
}

std::shared_ptr<sim_commdev> sim_commdev_install(const std::string& display_desc) {
  auto d = std::make_shared<sim_commdev>(display_desc);
  plat_dev_register("/dev/commdev", d);
  std::lock_guard<std::mutex> g(s_inst_lock);
  s_inst = d;
  return d;
}

std::shared_ptr<sim_commdev> sim_commdev_get() {
  std::lock_guard<std::mutex> g(s_inst_lock);
  return s_inst;
}

// Both listeners hold a weak pointer, so they keep no device alive and do nothing once it is gone.
// An audio switch frame needs at least two bytes and logs f[1] as it is. Start and stop count only
// for decoder 2, and a command without parameters reads p0 as 0.
void sim_commdev_follow(const std::shared_ptr<sim_commdev>& commdev, const std::shared_ptr<sim_micom>& micom,
                        const std::shared_ptr<sim_at2041>& chip0) {
  std::weak_ptr<sim_commdev> weak = commdev;
  if (micom) {
    micom->add_frame_listener([weak](const std::vector<uint8_t>& f) {
      if (f.size() < 2 || f[0] != kMicomAudioSwitch) return;
      if (auto d = weak.lock()) d->note(SIM_COMMDEV_AUDIO_PB, f[1]);
    });
  }
  if (chip0) {
    chip0->set_command_listener([weak](const sim_at2041_command& c) {
      const uint16_t p0 = c.params.empty() ? 0 : c.params[0];
      auto d = weak.lock();
      if (!d) return;
      if ((c.word == kCodecDecoderStart || c.word == kCodecDecoderStop) && p0 == kCodecAudioDecoder)
        d->note(SIM_COMMDEV_AUDIO_DECODER, c.word == kCodecDecoderStart);
      else if (c.word == kCodecAudioChannel)
        d->note(SIM_COMMDEV_AUDIO_CHANNEL, p0);
    });
  }
}

std::string sim_commdev_format(const sim_commdev::log_entry& e) {
  return sim_log_line_head(e.seq, e.wall) + e.name + " " + std::to_string(e.value);
}

namespace {
// Prints the count of dropped entries first, then the entries; "clear" takes them, which also
// empties the log.
int cmd_commdev(const std::vector<std::string>& a, std::string& out, std::string& err) {
  bool clear = false;
  if (a.size() == 1 && a[0] == "clear") {
    clear = true;
  } else if (!a.empty()) {
    err = "usage: commdev [clear]";
    return -1;
  }
  auto d = sim_commdev_get();
  if (!d) {
    err = "no commdev";
    return -1;
  }
  if (uint64_t lost = d->dropped()) out += "# " + std::to_string(lost) + " older entries dropped\n";
  for (const auto& e : clear ? d->take_log() : d->log()) out += sim_commdev_format(e) + "\n";
  return 0;
}
}  // namespace

void sim_control_register_commdev() {
  sim_control_register({"commdev", "[clear]",
                        "lists the changes of the beeper, the indicators and the audio outputs (clear: and forgets "
                        "them)",
                        cmd_commdev});
}
