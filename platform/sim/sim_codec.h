// The codec of the simulated board: two simulated AT2041 chips and their GPIO
// reset lines placed at the board's addresses, the codec driver loaded over
// them through the host kernel services, and "/dev/at2041" (minor 0) in the
// device table.
#pragma once

#include <memory>
#include <string>
#include <vector>

class sim_at2041;

// Loads the driver over two fresh chips (a codec installed before is removed
// first).  0, or -1 when the driver did not load.
int sim_codec_install();
// Removes "/dev/at2041", unloads the driver and drops the chips.
void sim_codec_remove();
// Chip 0 or 1 of the installed codec; null when none is installed.
std::shared_ptr<sim_at2041> sim_codec_chip(int index);

// Registers the codec commands of the control socket: "codec" (chip 0's
// boot, encoder and decoder state and counters, one line per channel),
// "codec-commands [clear]" (the commands chip 0 received, acknowledgements
// left out, one a line: the word and its parameters in 4-digit hex) and
// "codec-tap <file>|off" (every encoder record the driver takes from chip 0,
// its 8-byte prefix and data, appended to a host file; a relative name is
// taken under the sandbox root).
void sim_control_register_codec();
// The command lines "codec-commands" prints, from a list of parsed commands.
struct sim_at2041_command;
std::string sim_codec_command_lines(const std::vector<sim_at2041_command>& cmds);

// Lets chip 0's channel inputs follow the video multiplexer: every record-path
// frame (0x42: a path byte per channel, the low four bits the budget index b)
// sent to `micom` sets each channel's input to full rate / 2^b.
class sim_micom;
void sim_codec_follow_micom(const std::shared_ptr<sim_micom>& micom);
