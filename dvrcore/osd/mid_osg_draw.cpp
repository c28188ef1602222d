#include "mid_osg_draw.h"

#include <atomic>

namespace {
std::atomic<void*> s_popup{nullptr};
}  // namespace

// Nothing is drawn yet, so nothing waits for a popup to finish.
void osg_clear_screen() {}

void osg_register_popup(void* popup) { s_popup = popup; }
void osg_unregister_popup() { s_popup = nullptr; }
