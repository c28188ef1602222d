// What the whole-program backup tests read back: the storage trace of the
// recorder's output and the cameras' times in a backup's stream file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

// A device's id words as the recorder's storage trace prints them at start
// ("deivce_info: [0:w0][1:w1][2:w2]" in hex) as "w0,w1,w2"; word 2 holds the
// letters of the node name.  A test failure and "0,0,0" when it has none.
std::string storage_device_words(const std::string& output, const std::string& node);

// First and last I-frame seconds of each camera in a backup's stream file
// (bu_check.py's "times").
std::map<int, std::pair<uint32_t, uint32_t>> backup_recorded_times(const std::string& stream);

// The backup's result (message 128) among what the backup posted
// ("dvrctl backup-messages" lines "<n> <time> <id> <p1> <p2> <p3>"): its p1.
// False while it has not come.
bool backup_result(const std::string& messages, unsigned* p1);
