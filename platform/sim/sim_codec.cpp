#include "sim_codec.h"

#include <mutex>

#include "at2041_multi.h"
#include "kshim.h"
#include "plat_dev.h"
#include "sim_at2041.h"

namespace {

constexpr unsigned long kGpioBase = AT2041_GPIO_MODE;  // mode, then data register
constexpr unsigned long kGpioLen = 8;

std::mutex s_lock;
std::shared_ptr<sim_at2041> s_chips[AT2041_CHIPS];
std::shared_ptr<plat_device> s_node;
bool s_loaded = false;

void drop_chips() {
  kshim_remove_region(kGpioBase);
  for (int i = 0; i < AT2041_CHIPS; ++i) {
    kshim_remove_region(at2041_base[i]);
    s_chips[i].reset();
  }
}

void remove_locked() {
  if (s_node) {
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

int sim_codec_install() {
  std::lock_guard<std::mutex> g(s_lock);
  remove_locked();
  std::vector<std::shared_ptr<sim_at2041>> chips;
  for (int i = 0; i < AT2041_CHIPS; ++i) {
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

std::shared_ptr<sim_at2041> sim_codec_chip(int index) {
  std::lock_guard<std::mutex> g(s_lock);
  if (index < 0 || index >= AT2041_CHIPS) return nullptr;
  return s_chips[index];
}
