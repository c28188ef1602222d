/*
 * Posts msg_new_search with the list's address as p3; any nonzero send result becomes -1.
 */
#include "play_search_msg.h"

#include "main_msg.h"

int new_search_msg(uint32_t start, uint32_t count, const int32_t* list) {
  return send_message(msg_new_search, start, count, reinterpret_cast<uintptr_t>(list), 1) == 0 ? 0 : -1;
}
