/*
 * Puts the simulated codec on the board and gives the control socket its codec commands.
 * sim_codec_install maps one sim_at2041 per chip at the driver's addresses, plus one sim_gpio over
 * all of them. It then loads the driver and registers its character device node as "/dev/at2041".
 * sim_codec_remove undoes these steps under the same lock. The command handlers reach chip 0 only
 * through sim_codec_chip, so they see null once the codec is removed, and the tap file is owned
 * jointly by s_tap_file and the chip's tap closure.
 */
#include "sim_codec.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "at2041_multi.h"
#include "kshim.h"
#include "plat_dev.h"
#include "plat_fs.h"
#include "sim_at2041.h"
#include "sim_control.h"
#include "sim_micom.h"

namespace {

constexpr unsigned long kGpioBase = AT2041_GPIO_MODE;  // mode, then data register
constexpr unsigned long kGpioLen = 8;

// Guards s_chips, s_node and s_loaded; s_loaded is true only after at2041_init_module returned 0,
// so cleanup never runs for a driver that did not load.
std::mutex s_lock;
std::shared_ptr<sim_at2041> s_chips[AT2041_CHIPS];
std::shared_ptr<plat_device> s_node;
bool s_loaded = false;

// Unmaps the GPIO window and every chip window, and releases this table's reference to each chip;
// a caller still holding a chip from sim_codec_chip keeps that object, but the addresses no longer
// reach it.
void drop_chips() {
  kshim_remove_region(kGpioBase);
  for (int i = 0; i < AT2041_CHIPS; ++i) {
    kshim_remove_region(at2041_base[i]);
    s_chips[i].reset();
  }
}

// Caller holds s_lock. The node goes first so no new opens reach the driver, then the driver is
// unloaded, then the chips it used. Each step checks its own state, so this does nothing harmful
// when nothing is installed.
void remove_locked() {
  if (s_node) {
    // When the table now names some other device at "/dev/at2041", that registration is left alone
    // and only this node is shut down.
    if (plat_dev_find("/dev/at2041") == s_node)
      plat_dev_unregister("/dev/at2041");
    else
      s_node->shutdown();
    s_node.reset();
  }
  if (s_loaded) at2041_cleanup_module();
  s_loaded = false;
  drop_chips();
}

}  // namespace

// Starts from an empty board by removing any earlier install. Chips and GPIO are mapped before
// at2041_init_module runs, so they are in place for it. On failure the chips are dropped again,
// s_loaded stays false, no node is registered and -1 is returned.
int sim_codec_install() {
  std::lock_guard<std::mutex> g(s_lock);
  remove_locked();
  // The same chips, collected for sim_gpio, which is given the list of all chips.
  std::vector<std::shared_ptr<sim_at2041>> chips;
  for (int i = 0; i < AT2041_CHIPS; ++i) {
    // Chips removed before may have raised their line after the driver let
    // it go: the new driver must not take that for its new chip's.
    kshim_clear_irq(at2041_irq[i]);
    s_chips[i] = std::make_shared<sim_at2041>(i, at2041_irq[i]);
    kshim_add_region(at2041_base[i], AT2041_WINDOW, s_chips[i]);
    chips.push_back(s_chips[i]);
  }
  kshim_add_region(kGpioBase, kGpioLen, std::make_shared<sim_gpio>(chips));
  if (at2041_init_module() != 0) {
    drop_chips();
    return -1;
  }
  s_loaded = true;
  s_node = kshim_chrdev_node(AT2041_MAJOR);
  plat_dev_register("/dev/at2041", s_node, 0);
  return 0;
}

void sim_codec_remove() {
  std::lock_guard<std::mutex> g(s_lock);
  remove_locked();
}

// Returns a copy of the shared pointer, so the chip stays alive for the caller even if the codec
// is removed meanwhile; an index outside 0..AT2041_CHIPS-1 gives null.
std::shared_ptr<sim_at2041> sim_codec_chip(int index) {
  std::lock_guard<std::mutex> g(s_lock);
  if (index < 0 || index >= AT2041_CHIPS) return nullptr;
  return s_chips[index];
}

// Each command becomes one line: the word, then each parameter, as four lowercase hex digits
// separated by spaces. For example, word 0x9005 with params {2} gives "9005 0002". b[8] holds "
// %04x" of a 16-bit value plus the terminator.
std::string sim_codec_command_lines(const std::vector<sim_at2041_command>& cmds) {
  std::string out;
  for (const sim_at2041_command& c : cmds) {
    // Acknowledgements of the driver's interrupt handling are not commands.
    if (c.word == 0x8003 || c.word == 0x8803 || c.word == 0x8861 || c.word == 0x9061) continue;
    char b[8];
    std::snprintf(b, sizeof b, "%04x", c.word);
    out += b;
    for (uint16_t p : c.params) {
      std::snprintf(b, sizeof b, " %04x", p);
      out += b;
    }
    out += "\n";
  }
  return out;
}

namespace {

std::shared_ptr<sim_at2041> chip_or_error(std::string& err) {
  auto c = sim_codec_chip(0);
  if (!c) err = "no codec";
  return c;
}

// Takes no arguments. stats() and boot_error() are each read once. Every value is printed as a
// "name value" line, the empty boot error as "-", so that each line keeps two words. The trick
// word follows, then one line for each of the 16 channels.
int cmd_codec(const std::vector<std::string>& a, std::string& out, std::string& err) {
  if (!a.empty()) {
    err = "usage: codec";
    return -1;
  }
  auto c = chip_or_error(err);
  if (!c) return -1;
  const sim_at2041_stats st = c->stats();
  const std::string boot_error = c->boot_error();
  char b[160];
  auto line = [&](const char* name, unsigned long long v) {
    std::snprintf(b, sizeof b, "%s %llu\n", name, v);
    out += b;
  };
  line("booted", c->booted() ? 1 : 0);
  out += "boot_error " + (boot_error.empty() ? std::string("-") : boot_error) + "\n";
  line("boot_refused", st.boot_refused);
  line("resets", static_cast<unsigned long long>(c->resets()));
  line("standard", static_cast<unsigned long long>(c->video_std()));
  line("size_class", static_cast<unsigned long long>(c->size_class()));
  line("encoding", c->encoding() ? 1 : 0);
  line("records_offered", st.records_offered);
  line("records_taken", st.records_taken);
  line("records_refused", st.records_refused);
  line("packets_dropped", st.packets_dropped);
  line("bytes_taken", st.bytes_taken);
  line("dec_requests", st.dec_requests);
  line("dec_packets", c->decoder_packets().size());
  std::snprintf(b, sizeof b, "trick 0x%04x\n", c->trick_word());
  out += b;
  for (int ch = 0; ch < 16; ++ch) {
    const sim_at2041_channel k = c->channel(ch);
    std::snprintf(b, sizeof b, "channel %d on %d interval %d input_div %d quality %d rate %d\n", ch, k.on ? 1 : 0,
                  k.interval, k.input_div, k.quality, k.rate);
    out += b;
  }
  return 0;
}

// Lists the commands before clearing, so "clear" prints what it forgets; acknowledgement words are
// left out by sim_codec_command_lines.
int cmd_codec_commands(const std::vector<std::string>& a, std::string& out, std::string& err) {
  bool clear = false;
  if (a.size() == 1 && a[0] == "clear") {
    clear = true;
  } else if (!a.empty()) {
    err = "usage: codec-commands [clear]";
    return -1;
  }
  auto c = chip_or_error(err);
  if (!c) return -1;
  out += sim_codec_command_lines(c->commands());
  if (clear) c->clear_logs();
  return 0;
}

// The file the tap of "codec-tap" writes to.
std::mutex s_tap_lock;
// Holds the open tap file between commands; s_tap_lock serializes codec-tap calls that replace it.
std::shared_ptr<FILE> s_tap_file;

// Every call first detaches the old tap and drops s_tap_file, so a new file or "off" always ends
// the previous tap. The closure keeps its own shared pointer, so the file closes only when both
// owners are gone. Each record is flushed as soon as it is written.
int cmd_codec_tap(const std::vector<std::string>& a, std::string& out, std::string& err) {
  if (a.size() != 1) {
    err = "usage: codec-tap <file>|off";
    return -1;
  }
  auto c = chip_or_error(err);
  if (!c) return -1;
  std::lock_guard<std::mutex> g(s_tap_lock);
  c->set_tap(nullptr);
  s_tap_file.reset();
  if (a[0] == "off") return 0;
  // "/tmp/t.bin" is used as given, while "t.bin" becomes plat_root() + "/t.bin".
  const std::string path = a[0][0] == '/' ? a[0] : plat_root() + "/" + a[0];
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    err = "cannot open " + path;
    return -1;
  }
  std::shared_ptr<FILE> file(f, [](FILE* p) { std::fclose(p); });
  s_tap_file = file;
  c->set_tap([file](const uint8_t* rec, size_t n) {
    std::fwrite(rec, 1, n, file.get());
    std::fflush(file.get());
  });
  out += "tap " + path + "\n";
  return 0;
}

// A decoder pace: a decimal number ("10", "0.05") of at most 1,000,000.
bool parse_pace(const std::string& s, double* out) {
  // Accepts digits with an optional '.' that must be followed by at least one digit. So "10",
  // "0.05" and ".5" pass, while "", ".", "5." and "1e3" fail. Signs fail too. At most seven whole
  // digits are allowed before strtod, and the value check then caps the result at 1,000,000.
  size_t i = 0, whole = 0, frac = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++whole;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++frac;
    if (frac == 0) return false;
  }
  if (i != s.size() || whole + frac == 0 || whole > 7) return false;
  const double v = std::strtod(s.c_str(), nullptr);
  if (v > 1000000.0) return false;
  *out = v;
  return true;
}

constexpr const char* kDecodedUsage = "usage: decoded [clear] | decoded capture on|off | decoded pace <n>";

// "decoded": the pieces chip 0's decoder took, one a line (sim_at2041_decoded_line),
// after a "#" line when older entries were dropped.
int cmd_decoded(const std::vector<std::string>& a, std::string& out, std::string& err) {
  // The four forms are a plain listing, "clear", "capture on|off" and "pace <n>". A pace whose
  // number fails parse_pace matches none of them and gets the usage error.
  const bool list = a.empty() || (a.size() == 1 && a[0] == "clear");
  const bool capture = a.size() == 2 && a[0] == "capture" && (a[1] == "on" || a[1] == "off");
  double pace = 0;
  const bool paced = a.size() == 2 && a[0] == "pace" && parse_pace(a[1], &pace);
  if (!list && !capture && !paced) {
    err = kDecodedUsage;
    return -1;
  }
  auto c = chip_or_error(err);
  if (!c) return -1;
  if (capture) {
    if (a[1] == "off") {
      c->set_decoded_capture("");
      return 0;
    }
    const std::string dir = plat_root() + "/sim/decoded";
    // plat_mkdirs is given the path under the sandbox root, while dir is the host path used for
    // capture and messages.
    if (plat_mkdirs("/sim/decoded", 0755) != 0) {
      err = "cannot make " + dir;
      return -1;
    }
    c->set_decoded_capture(dir);
    out += "capture " + dir + "\n";
    return 0;
  }
  if (paced) {
    c->set_decoder_pace(pace);
    return 0;
  }
  uint64_t dropped = 0;
  // The second argument is true only for "clear", so listing and forgetting happen in one call;
  // dropped receives the count of entries lost from the bounded log.
  const std::vector<sim_at2041_decoded> log = c->decoded(&dropped, !a.empty());
  if (dropped) out += "# " + std::to_string(dropped) + " earlier entries dropped\n";
  for (const sim_at2041_decoded& d : log) out += sim_at2041_decoded_line(d);
  return 0;
}

}  // namespace

void sim_control_register_codec() {
  sim_control_register({"decoded", "[clear] | capture on|off | pace <n>",
                        "pieces codec chip 0's decoder took, one a line (clear: and forgets them); capture: appends "
                        "each channel's video to sim/decoded/chNN.m4v under the sandbox root; pace: normal and "
                        "fast play n times real time (a decimal; fast play at its speed; 0 as fast as it takes)",
                        cmd_decoded});
  sim_control_register({"codec", "", "state and counters of codec chip 0", cmd_codec});
  sim_control_register({"codec-commands", "[clear]",
                        "commands codec chip 0 received, one a line (clear: and forgets them)", cmd_codec_commands});
  sim_control_register({"codec-tap", "<file>|off",
                        "writes every encoder record the driver takes (8-byte prefix and data) to the file "
                        "(a relative name under the sandbox root); off stops",
                        cmd_codec_tap});
}

// The listener looks up chip 0 anew on each frame, so it follows a reinstall and ignores frames
// while no codec is installed. A 0x42 frame needs 17 bytes: the type, then one byte per channel.
// The low four bits are clamped to 3, so b=2 gives divider 4 and b=5 gives 8.
void sim_codec_follow_micom(const std::shared_ptr<sim_micom>& micom) {
  if (!micom) return;
  micom->add_frame_listener([](const std::vector<uint8_t>& f) {
    if (f.size() < 17 || f[0] != 0x42) return;
    auto chip = sim_codec_chip(0);
    if (!chip) return;
    for (int ch = 0; ch < 16; ++ch) chip->set_input_divider(ch, 1 << std::min(f[1 + ch] & 0xF, 3));
  });
}
