// Controller (temporary minimal declarations until the controller lands).
#pragma once

#include <cstdint>

struct dvr_message {
  uint32_t id, p1, p2, p3;
};
enum : uint32_t { msg_menu_update = 81 };

// Posts a copy of `msg` to the controller queue; `wait` 1 waits for room.
int send_message(const dvr_message* msg, int wait);
