#include "menu_control.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "hal_mux_micom_api.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "menu_page.h"
#include "mid_util_trace.h"

namespace {
const control_desc s_menu_control = {
    "menu",                                 // name
    CONTROL_DIAG_KEYS | CONTROL_LOCK_KEYS,  // flags
    menu_control_init,                      // init
    menu_control_handler,                   // handler
};

// Purposes of the password popup the live view's keys ask for.
constexpr int kPasswdSetup = 0;
constexpr int kPasswdSearch = 4;
// The diagnostics request while PASSWD LOCK is on asks for Admin first.
constexpr int kPasswdDiag = 10;
// Value of the microcontroller command 0x31 when the setup menu is left.
constexpr int kMuxSetupLeft = 0;

std::atomic<menu_desc*> s_this_menu{nullptr};
std::atomic<const menu_screen_hooks*> s_screen_hooks{nullptr};
std::atomic<const menu_live_hooks*> s_live_hooks{nullptr};

// A screen the framework opens by its getter in the hooks; null when the
// hook is missing.
menu_desc* screen_of(menu_getter menu_screen_hooks::*getter) {
  const menu_screen_hooks* h = s_screen_hooks.load();
  if (h == nullptr || h->*getter == nullptr) return nullptr;
  return (h->*getter)();
}

// A trace line naming a screen: its record and, when set, its title.
std::string screen_name(const menu_desc* m) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", static_cast<const void*>(m));
  std::string s = buf;
  if (m != nullptr && m->title != nullptr) {
    s += " \"";
    for (const char16_t* t = m->title; *t; ++t) s += *t < 0x80 ? static_cast<char>(*t) : '?';
    s += "\"";
  }
  return s;
}

bool in_chain(const menu_desc* screen) {
  // The chain may hold a loop (a screen reopened inside it): walk at most
  // as many links as there can be distinct screens in a sane stack.
  constexpr int kMaxDepth = 64;
  int n = 0;
  for (const menu_desc* m = s_this_menu.load(); m != nullptr && n < kMaxDepth; m = m->prev, ++n)
    if (m == screen) return true;
  return false;
}

void ask_password(int purpose) {
  const menu_screen_hooks* h = s_screen_hooks.load();
  if (h != nullptr && h->start_password_popup != nullptr) h->start_password_popup(purpose);
}

// No screen open: the live view's login keys, only in the live view with
// no system popup and the keys not locked.
int route_live(const dvr_message* msg) {
  if (getstat_op_mode() != OP_MODE_LIVE || getstat_popup_busy() != 0 || getconf_system_ptr()->key_lock != 0) return 0;
  if (msg->id == msg_key_menu) {
    ask_password(kPasswdSetup);
    return 1;
  }
  if (msg->id == msg_search_display) {
    ask_password(kPasswdSearch);
    return 1;
  }
  return 0;
}
}  // namespace

const control_desc* get_menu_control() { return &s_menu_control; }

void menu_control_init() { s_this_menu = nullptr; }

int menu_control_handler(dvr_message* msg) {
  if (msg->id == msg_menu_reboot) {
    setstat_enum_menu_reboot(REBOOT_MENU);
    menu_change(screen_of(&menu_screen_hooks::get_reboot_popup_menu));
    return 1;
  }
  if (msg->id == msg_diag_start) {
    const menu_screen_hooks* h = s_screen_hooks.load();
    if (getconf_system_ptr()->m_passwd.passwd_lock != 0 && h != nullptr && h->start_password_popup != nullptr)
      ask_password(kPasswdDiag);
    else
      menu_change(screen_of(&menu_screen_hooks::get_diag_menu));
    return 1;
  }
  if (menu_desc* m = s_this_menu.load()) return m->action != nullptr ? m->action(msg) : 0;
  return route_live(msg);
}

menu_desc* menu_get_current() { return s_this_menu; }

void menu_change(menu_desc* screen) {
  if (screen == nullptr) return;
  menu_desc* current = s_this_menu.load();
  // A second reboot request while its popup is open is ignored.
  if (current != nullptr && current == screen && screen == screen_of(&menu_screen_hooks::get_reboot_popup_menu)) return;
  if (in_chain(screen)) TRACE("screen %s opened again while in the chain\n", screen_name(screen).c_str());
  screen->prev = current;
  s_this_menu = screen;
  if (screen->initfunc) screen->initfunc();
  if (screen->enterfunc) screen->enterfunc();
  menu_show_page(screen);
}

void menu_back() {
  menu_desc* current = s_this_menu.load();
  if (current == nullptr) {
    TRACE("no screen open\n");
    return;
  }
  menu_desc* prev = current->prev;
  if (current->exitfunc) current->exitfunc();
  if (prev != nullptr && prev->enterfunc) prev->enterfunc();
  menu_show_page(prev);
  s_this_menu = prev;
}

void menu_exit() {
  menu_desc* current = s_this_menu.load();
  if (current == nullptr) {
    TRACE("no screen open\n");
    return;
  }
  if (current->exitfunc) current->exitfunc();
  s_this_menu = nullptr;
  menu_show_page(nullptr);
  // The microcontroller is told the setup menu was left; its failure is
  // already traced by the frame writer.
  (void)mux_cmd_31(kMuxSetupLeft);
}

void menu_top() {
  menu_desc* current = s_this_menu.load();
  menu_desc* main = screen_of(&menu_screen_hooks::get_menumain_menu);
  if (current == nullptr || main == nullptr) {
    TRACE("no screen open or no setup main screen\n");
    return;
  }
  if (current->exitfunc) current->exitfunc();
  if (main->enterfunc) main->enterfunc();
  menu_show_page(main);
  s_this_menu = main;
}

void menu_set_screen_hooks(const menu_screen_hooks* hooks) { s_screen_hooks = hooks; }

void menu_set_live_hooks(const menu_live_hooks* hooks) { s_live_hooks = hooks; }

void menu_cancel_live_modes() {
  const menu_live_hooks* h = s_live_hooks.load();
  if (h != nullptr && h->cancel_live_modes != nullptr) h->cancel_live_modes();
}

void menu_restore_live_screen() {
  const menu_live_hooks* h = s_live_hooks.load();
  if (h != nullptr && h->restore_live_screen != nullptr) h->restore_live_screen();
}

void menu_enter_ptz_mode() {
  const menu_live_hooks* h = s_live_hooks.load();
  if (h != nullptr && h->enter_ptz_mode != nullptr) h->enter_ptz_mode();
}
