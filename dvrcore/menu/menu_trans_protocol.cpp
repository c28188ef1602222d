// The transfer protocol screen: the video transport and the dynamic-DNS
// client of m_network.m_trans edited in a copy and handed to
// apply_network_trans on OK.
#include "menu_trans_protocol.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "main_msg.h"
#include "main_net_apply.h"
#include "main_sysconf.h"
#include "menu_control.h"
#include "menu_net_rows.h"
#include "menu_page.h"
#include "menu_setup.h"
#include "menu_trans_protocol_testing.h"
#include "menu_virt_kbd.h"
#include "menu_widget.h"
#include "mid_osg_text.h"
#include "mid_osg_tvia.h"
#include "mid_util_string.h"

namespace {

constexpr int kTitleEntry = 31;
constexpr int kRowCount = 10;
constexpr int kButtonCount = NET_BUTTON_COUNT;

// Layout (the columns of the IP settings screen, no group gaps).
constexpr int kLabelWidth = 290;
constexpr int kValueSpare = 354;
constexpr int kValueSpareWide = 434;
constexpr int kCellMargin = 10;
constexpr int kFirstRowY = 90;
constexpr uint32_t kActiveState = 16;
constexpr uint32_t kGreyState = 0;
constexpr int kLangOwnWidth = 6;  // the language whose dropdowns take their width uncapped

// Values.
constexpr int kTcp = 0;
constexpr int kUdp = 1;
constexpr int kMulticast = 1;
constexpr int kLinkPppoe = 2;      // m_mode.mode
constexpr int kSiteLastPlain = 1;  // sites 0 ("Off") and 1 (the maker's service) need no account
constexpr int kSiteCount = 5;
constexpr int kTcpPortMin = 554, kTcpPortMax = 998, kTcpPortStep = 4, kTcpPortDigits = 3;
constexpr int kTcpPortsShown = 4;
constexpr int kUdpPortMin = 8000, kUdpPortMax = 9760, kUdpPortStep = 160, kUdpPortDigits = 4;
constexpr int kUdpBlockLast = 159;  // the block runs from the base to base + 159
constexpr int kGroupFirstMin = 224, kGroupFirstMax = 239;
constexpr int kOctetMax = 255, kOctetDigits = 3, kOctets = 4;
constexpr int kTtlMin = 1, kTtlMax = 255, kTtlDigits = 3;
constexpr int kAccountMaxLen = 40;
constexpr size_t kNameShownWhole = 20;  // longer names are shown cut
constexpr size_t kNameShownHead = 21;

// ---- texts ----
const char16_t* const kLabelTexts[kRowCount] = {
    u"Protocol Type", u"Port (TCP)", u"Port (UDP)", u"Unicast / Multicast", u"Multicast IP",
    u"TTL",           u"DDNS Site",  u"Host Name",  u"User Name",           u"User Password"};
const lang_list_row kLabels = lang_same_list(kLabelTexts);
const char16_t* const kProtocolTexts[2] = {u"TCP", u"UDP"};
const lang_list_row kProtocols = lang_same_list(kProtocolTexts);
const char16_t* const kCastTexts[2] = {u"Unicast", u"Multicast"};
const lang_list_row kCasts = lang_same_list(kCastTexts);
// Entries 2-4 name their service by its domain in every language.
const char16_t* const kSiteTexts[kSiteCount] = {u"Off", u"Torvale DDNS", u"dyndns.org", u"no-ip.com", u"changeip.com"};
const lang_list_row kSites = lang_same_list(kSiteTexts);
const lang_text_row kStars = lang_same_text(u"********");

// ---- state ----
net_trans_conf s_copy;
table_rec s_focus;  // cur_row: focus row (10 = buttons); cur_col: focused button
bool s_editing = false;
bool s_site_editing = false;
dropdown_rec* s_dropdown = nullptr;
trimbox_rec* s_trimbox = nullptr;
int s_trimbox_x = 0;
int s_octet = 0;
int s_first_y = 0;
int s_value_width = 0;
button_rec s_buttons[kButtonCount];
char16_t s_text[64];  // a value cell's text while it is drawn
char s_text8[64];

void trans_initfunc();
void trans_enterfunc();
int trans_action(dvr_message* msg);
void trans_draw();
void draw_row(int row, int focused);
int row_key(int row, dvr_message* msg);
int row_above(int row);
int row_below(int row);
int last_row();
void press_ok();

const net_rows s_rows{&s_focus, s_buttons, kRowCount, draw_row, row_key, row_above, row_below, last_row, press_ok};

menu_desc s_screen = make_menu()
                         .page_bitmap(0)
                         .title_icon(SETUP_ICON_NETWORK)
                         .buttons(s_buttons, kButtonCount)
                         .initfunc(trans_initfunc)
                         .enterfunc(trans_enterfunc)
                         .action(trans_action)
                         .draw(trans_draw);

int& focus_row() { return s_focus.cur_row; }
int& focus_button() { return s_focus.cur_col; }

bool is_tcp() { return s_copy.protocol_type == kTcp; }
bool is_multicast() { return s_copy.multicast == kMulticast; }
bool site_has_account() { return s_copy.ddns_site > kSiteLastPlain; }

// PPPoE carries the video over TCP only.
bool link_is_pppoe() {
  std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
  return getconf_network_ptr()->m_mode.mode == kLinkPppoe;
}

// ---- geometry ----
int row_y(int row) { return s_first_y + MENU_ROW_PITCH * row; }
int label_x() { return setup_table_x(); }
int value_x() { return label_x() + kLabelWidth; }
int octet_x(int octet) { return net_octet_x(value_x(), kCellMargin, octet); }

bool row_active(int row) {
  switch (row) {
    case TRANS_ROW_UDP_PORT:
    case TRANS_ROW_MULTICAST:
      return s_copy.protocol_type == kUdp;
    case TRANS_ROW_GROUP:
    case TRANS_ROW_TTL:
      return s_copy.protocol_type == kUdp && is_multicast();
    case TRANS_ROW_HOST:
    case TRANS_ROW_USER:
    case TRANS_ROW_PASSWD:
      return site_has_account();
    default:
      return row >= 0 && row < kRowCount;
  }
}

// ---- value texts ----
const char16_t* widen(const char* text) {
  wstr_from_str(s_text, sizeof s_text / sizeof s_text[0], text);
  return s_text;
}

const char16_t* list_text(const lang_list_row& list, int count, int32_t v) {
  return v >= 0 && v < count ? lang_list(list)[v] : nullptr;
}

// A DDNS name as its cell shows it: whole up to 20 characters, else its
// first 21 followed by "......".
const char16_t* name_draw(const char* name) {
  char shown[kNameShownHead + 7] = {};
  const size_t n = strnlen(name, CONF_DDNS_LEN);
  if (n <= kNameShownWhole) {
    std::memcpy(shown, name, n);
  } else {
    std::memcpy(shown, name, kNameShownHead);
    std::memcpy(shown + kNameShownHead, "......", 7);
  }
  return widen(shown);
}
const char16_t* host_draw() { return name_draw(s_copy.host); }
const char16_t* user_draw() { return name_draw(s_copy.user_name); }

const char16_t* value_text(int row) {
  char text[64];
  switch (row) {
    case TRANS_ROW_PROTOCOL:
      if (link_is_pppoe()) s_copy.protocol_type = kTcp;
      return list_text(kProtocols, 2, s_copy.protocol_type);
    case TRANS_ROW_TCP_PORT: {
      const int p = s_copy.tcp_port;
      std::snprintf(text, sizeof text, "%03d.%03d.%03d.%03d ", p, p + 1, p + 2, p + 3);
      static_assert(kTcpPortsShown == 4, "the cell shows four ports");
      return widen(text);
    }
    case TRANS_ROW_UDP_PORT:
      std::snprintf(text, sizeof text, "%04d-%04d", s_copy.udp_port, s_copy.udp_port + kUdpBlockLast);
      return widen(text);
    case TRANS_ROW_MULTICAST:
      return list_text(kCasts, 2, s_copy.multicast);
    case TRANS_ROW_GROUP: {
      const int32_t* o = s_copy.multicast_ip;
      ip_to_text(uint32_t(o[0]), uint32_t(o[1]), uint32_t(o[2]), uint32_t(o[3]), text);
      return widen(text);
    }
    case TRANS_ROW_TTL:
      std::snprintf(text, sizeof text, "%03d", s_copy.ttl);
      return widen(text);
    case TRANS_ROW_DDNS_SITE:
      return list_text(kSites, kSiteCount, s_copy.ddns_site);
    case TRANS_ROW_HOST:
      return host_draw();
    case TRANS_ROW_USER:
      return user_draw();
    case TRANS_ROW_PASSWD:
      return lang_text(kStars);
    default:
      return nullptr;
  }
}

// ---- drawing ----
void draw_row(int row, int focused) {
  if (row < 0 || row >= kRowCount) return;
  const cell_rec label{kCellMargin, kLabelWidth, 0};
  menu_draw_cell(label_x(), s_first_y, row, &label, lang_list(kLabels)[row], -1, CELL_DRAW_ALL, 0);
  const bool active = row_active(row);
  const cell_rec value{kCellMargin, s_value_width, active ? kActiveState : kGreyState};
  menu_draw_cell(value_x(), s_first_y, row, &value, value_text(row), -1, CELL_DRAW_ALL, focused && active);
}

void draw_rows(int first, int last) {
  for (int r = first; r <= last; ++r) draw_row(r, r == focus_row());
}

// ---- focus ----
int row_below(int row) {
  switch (row) {
    case TRANS_ROW_TCP_PORT:
      return is_tcp() ? TRANS_ROW_DDNS_SITE : TRANS_ROW_UDP_PORT;
    case TRANS_ROW_MULTICAST:
      return is_multicast() ? TRANS_ROW_GROUP : TRANS_ROW_DDNS_SITE;
    case TRANS_ROW_DDNS_SITE:
      return site_has_account() ? TRANS_ROW_HOST : TRANS_ROW_BUTTONS;
    default:
      return row + 1;
  }
}

int row_above(int row) {
  switch (row) {
    case TRANS_ROW_PROTOCOL:
      return TRANS_ROW_BUTTONS;
    case TRANS_ROW_DDNS_SITE:
      return is_tcp() ? TRANS_ROW_TCP_PORT : !is_multicast() ? TRANS_ROW_MULTICAST : TRANS_ROW_TTL;
    case TRANS_ROW_MULTICAST:
      return is_tcp() ? TRANS_ROW_TCP_PORT : TRANS_ROW_UDP_PORT;
    default:
      return row - 1;
  }
}

// ---- rows 0, 3 and 6: dropdowns ----
int32_t* dropdown_field(int row) {
  return row == TRANS_ROW_PROTOCOL    ? &s_copy.protocol_type
         : row == TRANS_ROW_MULTICAST ? &s_copy.multicast
                                      : &s_copy.ddns_site;
}

void open_dropdown(int row) {
  draw_row(row, 0);
  const int w = s_value_width - 2;
  if (row == TRANS_ROW_DDNS_SITE) {
    s_dropdown = dropdown_open(value_x(), row_y(row), w, lang_list(kSites), kSiteCount, s_copy.ddns_site);
    s_site_editing = s_dropdown != nullptr;
    return;
  }
  const lang_list_row& list = row == TRANS_ROW_PROTOCOL ? kProtocols : kCasts;
  s_dropdown = dropdown_open(value_x(), row_y(row), cur_lang == kLangOwnWidth ? -w : w, lang_list(list), 2,
                             *dropdown_field(row));
  s_editing = s_dropdown != nullptr;
}

void close_dropdown(int row, bool take) {
  const int v = dropdown_get_selected(s_dropdown);
  dropdown_close(s_dropdown);
  s_dropdown = nullptr;
  s_editing = false;
  s_site_editing = false;
  if (take) *dropdown_field(row) = v;
  draw_row(row, 1);
  // The rows whose state the choice decides.
  if (row == TRANS_ROW_PROTOCOL) draw_rows(TRANS_ROW_TCP_PORT, TRANS_ROW_TTL);
  if (row == TRANS_ROW_MULTICAST) draw_rows(TRANS_ROW_GROUP, TRANS_ROW_TTL);
  if (row == TRANS_ROW_DDNS_SITE) draw_rows(TRANS_ROW_HOST, TRANS_ROW_PASSWD);
}

int dropdown_row_key(int row, dvr_message* msg) {
  if (s_dropdown == nullptr) {
    if (msg->id != msg_key_enter) return 0;
    if (row == TRANS_ROW_PROTOCOL && link_is_pppoe()) {
      s_copy.protocol_type = kTcp;
      draw_row(row, 1);
      return 1;
    }
    open_dropdown(row);
    return 1;
  }
  switch (msg->id) {
    case msg_key_up:
    case msg_key_down:
      dropdown_key(s_dropdown, msg);
      return 1;
    case msg_key_enter:
    case msg_key_menu:
      close_dropdown(row, msg->id == msg_key_enter);
      return 1;
    default:
      return 1;  // LEFT and RIGHT do nothing while the list is open
  }
}

// ---- rows 1, 2, 4 and 5: spin boxes ----
struct spin_rule {
  int min, max, step, digits;
};

spin_rule spin_of(int row) {
  switch (row) {
    case TRANS_ROW_TCP_PORT:
      return {kTcpPortMin, kTcpPortMax, kTcpPortStep, kTcpPortDigits};
    case TRANS_ROW_UDP_PORT:
      return {kUdpPortMin, kUdpPortMax, kUdpPortStep, kUdpPortDigits};
    case TRANS_ROW_TTL:
      return {kTtlMin, kTtlMax, 1, kTtlDigits};
    default:  // the group address
      return s_octet == 0 ? spin_rule{kGroupFirstMin, kGroupFirstMax, 1, kOctetDigits}
                          : spin_rule{0, kOctetMax, 1, kOctetDigits};
  }
}

int32_t* spin_field(int row) {
  switch (row) {
    case TRANS_ROW_TCP_PORT:
      return &s_copy.tcp_port;
    case TRANS_ROW_UDP_PORT:
      return &s_copy.udp_port;
    case TRANS_ROW_TTL:
      return &s_copy.ttl;
    default:
      return &s_copy.multicast_ip[s_octet];
  }
}

void open_spin(int row, int octet) {
  s_octet = octet;
  const spin_rule r = spin_of(row);
  s_trimbox_x = octet_x(row == TRANS_ROW_GROUP ? octet : 0);
  s_trimbox = trimbox_open(s_trimbox_x, row_y(row), r.min, r.max, *spin_field(row), r.step, r.digits, nullptr);
  s_editing = s_trimbox != nullptr;
}

void store_spin(int row) {
  *spin_field(row) = trimbox_close(s_trimbox);
  s_trimbox = nullptr;
}

int spin_row_key(int row, dvr_message* msg) {
  if (s_trimbox == nullptr) {
    if (msg->id != msg_key_enter) return 0;
    open_spin(row, 0);
    return 1;
  }
  switch (msg->id) {
    case msg_key_up:
    case msg_key_down:
      trimbox_key(s_trimbox, msg);
      return 1;
    case msg_key_left:
    case msg_key_right: {
      if (row == TRANS_ROW_TCP_PORT) return 0;
      int next = s_octet;
      if (row == TRANS_ROW_GROUP) {
        next += msg->id == msg_key_left ? -1 : 1;
        if (next < 0 || next >= kOctets) return 0;
      }
      store_spin(row);
      open_spin(row, next);
      return 1;
    }
    case msg_key_enter:
    case msg_key_menu:
      store_spin(row);
      s_editing = false;
      draw_row(row, 1);
      return 1;
    default:
      return 0;
  }
}

// ---- rows 7-9: the DDNS account on the virtual keyboard ----
int account_row_key(int row, dvr_message* msg) {
  if (msg->id != msg_key_enter) return 0;
  if (row == TRANS_ROW_HOST)
    init_virt_kbd(s_copy.host, kAccountMaxLen, VIRT_KBD_MODE_ALL);
  else if (row == TRANS_ROW_USER)
    init_virt_kbd(s_copy.user_name, kAccountMaxLen, VIRT_KBD_MODE_ALL);
  else
    init_virt_kbd(s_copy.user_passwd, kAccountMaxLen, VIRT_KBD_MODE_ALL | VIRT_KBD_HIDDEN);
  menu_change(get_virt_kbd_menu());
  return 1;
}

int row_key(int row, dvr_message* msg) {
  switch (row) {
    case TRANS_ROW_PROTOCOL:
    case TRANS_ROW_MULTICAST:
    case TRANS_ROW_DDNS_SITE:
      return dropdown_row_key(row, msg);
    case TRANS_ROW_TCP_PORT:
    case TRANS_ROW_UDP_PORT:
    case TRANS_ROW_GROUP:
    case TRANS_ROW_TTL:
      return spin_row_key(row, msg);
    default:
      return account_row_key(row, msg);
  }
}

// ---- keys ----
int last_row() { return site_has_account() ? TRANS_ROW_PASSWD : TRANS_ROW_DDNS_SITE; }

void press_ok() {
  (void)apply_network_trans(&s_copy, nullptr);
  menu_back();
}

// ---- callbacks ----
void trans_initfunc() {
  sysconf_copy_out(&s_copy, &getconf_network_ptr()->m_trans, sizeof s_copy);
  cur_lang = getconf_system_ptr()->m_date_time.lang;
  s_first_y = osg_top_margin() + kFirstRowY;
  s_editing = false;
  s_site_editing = false;
  s_dropdown = nullptr;
  s_trimbox = nullptr;
  s_octet = 0;
  s_screen.title = setup_title(kTitleEntry);
  net_rows_reset(s_rows, TRANS_ROW_PROTOCOL, label_x(), s_first_y);
  s_value_width = osg_usable_width() - (setup_wide() ? kValueSpareWide : kValueSpare);
}

// Also runs on the return from the virtual keyboard: the copy is kept.
void trans_enterfunc() {
  s_editing = false;
  s_site_editing = false;
  s_dropdown = nullptr;
  s_trimbox = nullptr;
}

void trans_draw() { net_draw_all(s_rows); }

int trans_action(dvr_message* msg) { return net_rows_action(s_rows, msg); }

}  // namespace

menu_desc* get_trans_protocol_menu() { return &s_screen; }

trans_state trans_get_state() {
  return trans_state{focus_row(),
                     focus_button(),
                     s_editing,
                     s_site_editing,
                     s_dropdown != nullptr,
                     s_trimbox != nullptr,
                     s_trimbox != nullptr ? trimbox_value(s_trimbox) : 0,
                     s_trimbox_x,
                     s_octet,
                     s_value_width};
}

const net_trans_conf& trans_copy() { return s_copy; }

const char* trans_value_text(int row) { return net_text8(value_text(row), s_text8, sizeof s_text8); }

bool trans_row_active(int row) { return row_active(row); }
int trans_row_y(int row) { return row_y(row); }
table_rec* trans_focus_table() { return &s_focus; }
