#include "mid_osg_popup.h"

#include <new>

struct popup_rec {
  int32_t result;  // focused button
  int32_t kind;
};

popup_rec* popup_init(const char16_t* const* lines, int count, void* arg, int kind, int frame_colour) {
  if (kind < POPUP_MESSAGE || kind > POPUP_PROGRESS_PLAIN) return nullptr;
  popup_rec* p = new (std::nothrow) popup_rec;
  if (p == nullptr) return nullptr;
  p->kind = kind;
  // Questions and progress boxes start on their second button.
  p->result = (kind == POPUP_QUESTION || kind == POPUP_PROGRESS || kind == POPUP_PROGRESS_PLAIN) ? 1 : 0;
  return p;
}

int popup_close(popup_rec* popup) {
  if (popup == nullptr) return -1;
  const int result = popup->result;
  delete popup;
  return result;
}
