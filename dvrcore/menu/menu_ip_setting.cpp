// The IP settings screen: the link settings of m_network.m_mode edited in a
// copy and handed to apply_network_mode on OK, with the DHCP or PPPoE
// connection attempt's outcome reported on screen.
#include "menu_ip_setting.h"

#include <cstring>
#include <mutex>

#include "main_msg.h"
#include "main_net_apply.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "menu_control.h"
#include "menu_ip_setting_testing.h"
#include "menu_net_rows.h"
#include "menu_page.h"
#include "menu_setup.h"
#include "menu_virt_kbd.h"
#include "menu_widget.h"
#include "mid_osg_popup.h"
#include "mid_osg_text.h"
#include "mid_osg_tvia.h"
#include "mid_util_string.h"
#include "plat_clock.h"

namespace {

constexpr int kTitleEntry = 20;
constexpr int kRowCount = 10;
constexpr int kButtonCount = NET_BUTTON_COUNT;
constexpr int kButtonOk = NET_BUTTON_OK;
constexpr int kButtonCancel = NET_BUTTON_CANCEL;

// Layout.
constexpr int kLabelWidth = 290;
constexpr int kValueSpare = 354;
constexpr int kValueSpareWide = 434;
constexpr int kCellMargin = 10;
constexpr int kFirstRowY = 90;
constexpr int kFirstRowYNtsc = 83;  // NTSC with the first monitor output
constexpr int kGroupGap = 2;        // pixels added per group
constexpr uint32_t kActiveState = 16;
constexpr uint32_t kGreyState = 0;
constexpr int kLangOwnWidth = 6;  // the language whose dropdowns take their width uncapped

// Connection modes.
constexpr int kModeStatic = 0;
[[maybe_unused]] constexpr int kModeDhcp = 1;
constexpr int kModePppoe = 2;
constexpr int kModeCount = 3;

// Bandwidth: entries 0-9 of the list are offered; with PPPoE only 5-9.
constexpr int kBandwidthOffered = 10;
constexpr int kBandwidthTexts = 12;
constexpr int kPppoeBandwidthFirst = 5;
constexpr int kPppoeBandwidthCount = 5;
constexpr int kPppoeBandwidthDefault = 6;  // "500 Kbps"

// Password digit entry and the PPPoE account's keyboard.
constexpr int kPasswdDigits = 8;
constexpr int kAccountMaxLen = 40;
constexpr size_t kIdShownWhole = 9;  // longer ids are shown cut
constexpr size_t kIdShownHead = 5;

// Octets.
constexpr int kOctetMax = 255;
constexpr int kOctetDigits = 3;
constexpr int kOctets = 4;
constexpr int kGatewayHostOctet = 1;  // an edited address gives the gateway x.y.z.1

// The static OK path's wait while the link is set up again.
constexpr unsigned kStaticWaitS = 2;

// ---- texts ----
const char16_t* const kLabelTexts[kRowCount] = {
    u"Connection Mode", u"Bandwidth", u"Admin Password", u"User Password", u"IP", u"Gateway",
    u"Subnet Mask",     u"DNS",       u"ADSL User ID",   u"Password"};
const lang_list_row kLabels = lang_same_list(kLabelTexts);
const char16_t* const kModeTexts[kModeCount] = {u"Static IP", u"Dynamic IP", u"ADSL(PPPoE)"};
const lang_list_row kModes = lang_same_list(kModeTexts);
const char16_t* const kBandwidthList[kBandwidthTexts] = {u"Unlimited", u"   2 Mbps", u"   1.5 Mbps", u"   1 Mbps",
                                                         u"800 Kbps",  u"600 Kbps",  u"500 Kbps",    u"400 Kbps",
                                                         u"300 Kbps",  u"128 Kbps",  u"100 Kbps",    u" 50 Kbps"};
const lang_list_row kBandwidths = lang_same_list(kBandwidthList);
// The PPPoE choices; a sixth text is kept but never offered.
const char16_t* const kPppoeBandwidthList[kPppoeBandwidthCount + 1] = {u"600 Kbps", u"500 Kbps", u"400 Kbps",
                                                                       u"300 Kbps", u"128 Kbps", u"100 Kbps"};
const lang_list_row kPppoeBandwidths = lang_same_list(kPppoeBandwidthList);
const lang_text_row kStars = lang_same_text(u"********");
const lang_text_row kInsertValid = lang_same_text(u"Insert valid string.");
const lang_text_row kPleaseWait = lang_same_text(u"Please wait a few seconds");
const char16_t* const kProgressTexts[3] = {u"Now running connection.", u"It can take max one minute.", u"Please wait."};
const lang_list_row kProgress = lang_same_list(kProgressTexts);
const lang_text_row kConnectionFail = lang_same_text(u"Connection fail.");
const lang_text_row kConnectionOk = lang_same_text(u"Connection OK.");

// ---- state ----
net_mode_conf s_copy;
table_rec s_focus;  // cur_row: focus row (10 = buttons); cur_col: focused button
bool s_editing = false;
dropdown_rec* s_dropdown = nullptr;
trimbox_rec* s_trimbox = nullptr;
int s_octet = 0;
bool s_entry_open = false;
char s_entry[2][CONF_PASSWD_LEN];  // admin, user
int s_entry_count = 0;
char s_id_shown[CONF_ADSL_LEN];
int s_first_y = 0;
int s_value_width = 0;
popup_rec* s_warning = nullptr;
popup_rec* s_wait = nullptr;
popup_rec* s_progress = nullptr;
popup_rec* s_failure = nullptr;
popup_rec* s_success = nullptr;
button_rec s_buttons[kButtonCount];
char16_t s_text[64];  // a value cell's text while it is drawn
char s_text8[64];

void ip_initfunc();
void ip_enterfunc();
void ip_exitfunc();
int ip_action(dvr_message* msg);
void ip_draw();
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
                         .initfunc(ip_initfunc)
                         .enterfunc(ip_enterfunc)
                         .exitfunc(ip_exitfunc)
                         .action(ip_action)
                         .draw(ip_draw);

int& focus_row() { return s_focus.cur_row; }
int& focus_button() { return s_focus.cur_col; }
bool on_buttons() { return net_on_buttons(s_rows); }

// ---- geometry ----
int group_of(int row) { return row < 2 ? 0 : row < 4 ? 1 : row < 8 ? 2 : 3; }
int row_y(int row) { return s_first_y + MENU_ROW_PITCH * row + kGroupGap * group_of(row); }
int label_x() { return setup_table_x(); }
int value_x() { return label_x() + kLabelWidth; }
int octet_x(int octet) { return net_octet_x(value_x(), kCellMargin, octet); }

bool row_active(int row) {
  switch (row) {
    case IPSET_ROW_IP:
    case IPSET_ROW_GATEWAY:
    case IPSET_ROW_SUBNET:
      return s_copy.mode == kModeStatic;
    case IPSET_ROW_ADSL_ID:
    case IPSET_ROW_ADSL_PASSWD:
      return s_copy.mode == kModePppoe;
    default:
      return row >= 0 && row < kRowCount;
  }
}

int32_t* octets_of(int row) {
  switch (row) {
    case IPSET_ROW_IP:
      return s_copy.ip;
    case IPSET_ROW_GATEWAY:
      return s_copy.gateway;
    case IPSET_ROW_SUBNET:
      return s_copy.subnet;
    case IPSET_ROW_DNS:
      return s_copy.dns;
    default:
      return nullptr;
  }
}

// ---- value texts ----
const char16_t* widen(const char* text) {
  wstr_from_str(s_text, sizeof s_text / sizeof s_text[0], text);
  return s_text;
}

// The PPPoE id as the cell shows it: whole up to 9 characters, else its
// first 5 followed by "......".
const char* id_draw(const char* id) {
  const size_t n = strnlen(id, sizeof s_copy.adsl_id);
  if (n <= kIdShownWhole) {
    std::memcpy(s_id_shown, id, n);
    s_id_shown[n] = 0;
  } else {
    std::memcpy(s_id_shown, id, kIdShownHead);
    std::memcpy(s_id_shown + kIdShownHead, "......", 7);
  }
  return s_id_shown;
}

const char16_t* value_text(int row) {
  switch (row) {
    case IPSET_ROW_MODE:
      return s_copy.mode >= 0 && s_copy.mode < kModeCount ? lang_list(kModes)[s_copy.mode] : nullptr;
    case IPSET_ROW_BANDWIDTH:
      return s_copy.bandwidth >= 0 && s_copy.bandwidth < kBandwidthTexts ? lang_list(kBandwidths)[s_copy.bandwidth]
                                                                         : nullptr;
    case IPSET_ROW_ADMIN_PASSWD:
    case IPSET_ROW_USER_PASSWD:
      if (s_entry_open && focus_row() == row) {
        char stars[kPasswdDigits + 1] = {};
        std::memset(stars, '*', static_cast<size_t>(s_entry_count));
        return widen(stars);
      }
      return lang_text(kStars);
    case IPSET_ROW_ADSL_PASSWD:
      return lang_text(kStars);
    case IPSET_ROW_ADSL_ID:
      return widen(id_draw(s_copy.adsl_id));
    default: {
      const int32_t* o = octets_of(row);
      if (o == nullptr) return nullptr;
      char text[24];
      ip_to_text(uint32_t(o[0]), uint32_t(o[1]), uint32_t(o[2]), uint32_t(o[3]), text);
      return widen(text);
    }
  }
}

// ---- drawing ----
void draw_row(int row, int focused) {
  if (row < 0 || row >= kRowCount) return;
  const int y = row_y(row) - MENU_ROW_PITCH * row;  // menu_draw_cell adds row * 31
  const cell_rec label{kCellMargin, kLabelWidth, 0};
  menu_draw_cell(label_x(), y, row, &label, lang_list(kLabels)[row], -1, CELL_DRAW_ALL, 0);
  const cell_rec value{kCellMargin, s_value_width, row_active(row) ? kActiveState : kGreyState};
  menu_draw_cell(value_x(), y, row, &value, value_text(row), -1, CELL_DRAW_ALL, focused && row_active(row));
}

void draw_button(int index, int focused) { net_draw_button(s_rows, index, focused); }

void draw_rows_from(int first) {
  for (int r = first; r < kRowCount; ++r) draw_row(r, r == focus_row());
}

void open_progress() {
  SETUP_ASSERT(s_progress == ((void*)0));
  focus_row() = IPSET_ROW_BUTTONS;
  focus_button() = kButtonCancel;
  draw_button(kButtonOk, 0);
  draw_button(kButtonCancel, 1);
  s_progress = popup_init(lang_list(kProgress), 3, nullptr, POPUP_MESSAGE, -1);
}

void open_warning(const lang_text_row& text, popup_rec** slot, int kind) {
  SETUP_ASSERT(*slot == ((void*)0));
  const char16_t* lines[1] = {lang_text(text)};
  *slot = popup_init(lines, 1, nullptr, kind, -1);
}

// ---- focus ----
int row_below(int row) {
  const int mode = s_copy.mode;
  if (row == IPSET_ROW_USER_PASSWD) return mode == kModeStatic ? IPSET_ROW_IP : IPSET_ROW_DNS;
  if (row == IPSET_ROW_DNS) return mode == kModePppoe ? IPSET_ROW_ADSL_ID : IPSET_ROW_BUTTONS;
  return row + 1;
}

int row_above(int row) {
  if (row == IPSET_ROW_MODE) return IPSET_ROW_BUTTONS;
  if (row == IPSET_ROW_DNS) return s_copy.mode == kModeStatic ? IPSET_ROW_SUBNET : IPSET_ROW_USER_PASSWD;
  return row - 1;
}

// ---- rows 0 and 1: dropdowns ----
int dropdown_width() {
  const int w = s_value_width - 2;
  return cur_lang == kLangOwnWidth ? -w : w;
}

void open_dropdown(int row) {
  draw_row(row, 0);
  const int y = row_y(row);
  if (row == IPSET_ROW_MODE) {
    s_dropdown = dropdown_open(value_x(), y, dropdown_width(), lang_list(kModes), kModeCount, s_copy.mode);
  } else if (s_copy.mode == kModePppoe) {
    s_dropdown = dropdown_open(value_x(), y, dropdown_width(), lang_list(kPppoeBandwidths), kPppoeBandwidthCount,
                               s_copy.bandwidth - kPppoeBandwidthFirst);
  } else {
    s_dropdown =
        dropdown_open(value_x(), y, dropdown_width(), lang_list(kBandwidths), kBandwidthOffered, s_copy.bandwidth);
  }
  s_editing = s_dropdown != nullptr;
}

// PPPoE carries the video over TCP only, and at most 600 Kbps.
void pppoe_rule() {
  if (s_copy.mode != kModePppoe) return;
  if (s_copy.bandwidth < kPppoeBandwidthFirst) s_copy.bandwidth = kPppoeBandwidthDefault;
  std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
  getconf_network_ptr()->m_trans.protocol_type = 0;
}

void close_dropdown(int row, bool take) {
  const int v = dropdown_get_selected(s_dropdown);
  dropdown_close(s_dropdown);
  s_dropdown = nullptr;
  s_editing = false;
  if (take) {
    if (row == IPSET_ROW_MODE)
      s_copy.mode = v;
    else
      s_copy.bandwidth = s_copy.mode == kModePppoe ? v + kPppoeBandwidthFirst : v;
  }
  if (row == IPSET_ROW_MODE) {
    pppoe_rule();
    draw_row(row, 1);
    draw_rows_from(IPSET_ROW_BANDWIDTH);
  } else {
    draw_row(row, 1);
  }
}

int dropdown_row_key(int row, dvr_message* msg) {
  if (s_dropdown == nullptr) {
    if (msg->id != msg_key_enter) return 0;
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
      return 1;  // LEFT, RIGHT and the rest do nothing while the list is open
  }
}

// ---- rows 2 and 3: password digit entry ----
char* passwd_of(int row) { return row == IPSET_ROW_ADMIN_PASSWD ? s_copy.admin_passwd : s_copy.user_passwd; }
char* entry_of(int row) { return s_entry[row == IPSET_ROW_ADMIN_PASSWD ? 0 : 1]; }

void end_entry(int row) {
  char* e = entry_of(row);
  s_entry_open = false;
  s_editing = false;
  if (s_entry_count > 0) {
    std::memcpy(passwd_of(row), e, CONF_PASSWD_LEN);
    draw_row(row, 1);
  } else {
    draw_row(row, 1);
    open_warning(kInsertValid, &s_warning, POPUP_WARNING);
    s_editing = true;
  }
  std::memset(e, 0, CONF_PASSWD_LEN);
  s_entry_count = 0;
}

int digit_of(uint32_t id) { return id == msg_key_num0 ? 0 : static_cast<int>(id - msg_key_num1) + 1; }

int passwd_row_key(int row, dvr_message* msg) {
  const uint32_t id = msg->id;
  if (!s_entry_open) {
    if (id == msg_key_enter) {
      std::memset(entry_of(row), 0, CONF_PASSWD_LEN);
      s_entry_count = 0;
      s_entry_open = true;
      s_editing = true;
      draw_row(row, 1);
      return 1;
    }
    return id >= msg_key_num1 && id <= msg_key_num0 ? 1 : 0;
  }
  char* e = entry_of(row);
  if (id >= msg_key_num1 && id <= msg_key_num0) {
    if (s_entry_count < kPasswdDigits) {
      e[s_entry_count++] = static_cast<char>('0' + digit_of(id));
      draw_row(row, 1);
    }
  } else if (id == msg_key_left) {
    if (s_entry_count > 0) e[--s_entry_count] = 0;
    draw_row(row, 1);
  } else if (id == msg_key_menu) {
    std::memset(e, 0, CONF_PASSWD_LEN);
    s_entry_count = 0;
    s_entry_open = false;
    s_editing = false;
    draw_row(row, 1);
  } else if (id == msg_key_enter) {
    end_entry(row);
  }
  return 1;  // RIGHT, UP and DOWN are swallowed while the entry is open
}

// ---- rows 4-7: octet spin boxes ----
void open_octet(int row, int octet) {
  s_octet = octet;
  s_trimbox = trimbox_open(octet_x(octet), row_y(row), 0, kOctetMax, octets_of(row)[octet], 1, kOctetDigits, nullptr);
  s_editing = true;
}

// Stores the open octet; an address octet also sets the gateway's.
void store_octet(int row) {
  const int v = trimbox_close(s_trimbox);
  s_trimbox = nullptr;
  octets_of(row)[s_octet] = v;
  if (row != IPSET_ROW_IP) return;
  s_copy.gateway[s_octet] = s_octet < kOctets - 1 ? v : kGatewayHostOctet;
}

int octet_row_key(int row, dvr_message* msg) {
  if (s_trimbox == nullptr) {
    if (msg->id != msg_key_enter) return 0;
    open_octet(row, 0);
    return 1;
  }
  switch (msg->id) {
    case msg_key_up:
    case msg_key_down:
      trimbox_key(s_trimbox, msg);
      return 1;
    case msg_key_left:
    case msg_key_right: {
      const int next = s_octet + (msg->id == msg_key_left ? -1 : 1);
      if (next < 0 || next >= kOctets) return 0;
      store_octet(row);
      open_octet(row, next);
      return 1;
    }
    case msg_key_enter:
    case msg_key_menu:
      store_octet(row);
      s_editing = false;
      draw_row(row, 1);
      if (row == IPSET_ROW_IP) draw_row(IPSET_ROW_GATEWAY, 0);
      return 1;
    default:
      return 0;
  }
}

// ---- rows 8 and 9: the PPPoE account on the virtual keyboard ----
int account_row_key(int row, dvr_message* msg) {
  if (msg->id != msg_key_enter) return 0;
  if (row == IPSET_ROW_ADSL_ID) {
    init_virt_kbd(s_copy.adsl_id, kAccountMaxLen, VIRT_KBD_MODE_ALL);
  } else {
    init_virt_kbd(s_copy.adsl_passwd, kAccountMaxLen, VIRT_KBD_MODE_ALL | VIRT_KBD_HIDDEN);
  }
  menu_change(get_virt_kbd_menu());
  return 1;
}

int row_key(int row, dvr_message* msg) {
  switch (row) {
    case IPSET_ROW_MODE:
    case IPSET_ROW_BANDWIDTH:
      return dropdown_row_key(row, msg);
    case IPSET_ROW_ADMIN_PASSWD:
    case IPSET_ROW_USER_PASSWD:
      return passwd_row_key(row, msg);
    case IPSET_ROW_IP:
    case IPSET_ROW_GATEWAY:
    case IPSET_ROW_SUBNET:
    case IPSET_ROW_DNS:
      return octet_row_key(row, msg);
    case IPSET_ROW_ADSL_ID:
    case IPSET_ROW_ADSL_PASSWD:
      return account_row_key(row, msg);
    default:
      return 0;
  }
}

// ---- OK and the connection result ----
bool account_fits() {
  if (s_copy.mode != kModePppoe) return true;
  return std::memchr(s_copy.adsl_id, 0, sizeof s_copy.adsl_id) != nullptr &&
         std::memchr(s_copy.adsl_passwd, 0, sizeof s_copy.adsl_passwd) != nullptr &&
         pppoe_account_valid(s_copy.adsl_id) && pppoe_account_valid(s_copy.adsl_passwd);
}

void press_ok() {
  // pppd's files take the account as one word: refuse anything else here,
  // where the operator can mend it.
  if (!account_fits()) {
    open_warning(kInsertValid, &s_warning, POPUP_WARNING);
    return;
  }
  const bool fixed = s_copy.mode == kModeStatic;
  if (fixed) open_warning(kPleaseWait, &s_wait, POPUP_MESSAGE);
  const int reconnecting = apply_network_mode(&s_copy, nullptr);
  if (fixed) {
    plat_sleep(kStaticWaitS);
    popup_close(s_wait);
    s_wait = nullptr;
  }
  if (fixed || reconnecting == 0) {
    menu_back();
    return;
  }
  open_progress();
}

void connection_result(uintptr_t up) {
  get_net_if_addr(&s_copy);
  popup_close(s_progress);
  s_progress = nullptr;
  for (int r = IPSET_ROW_IP; r <= IPSET_ROW_SUBNET; ++r) draw_row(r, 0);
  if (up == 0)
    open_warning(kConnectionFail, &s_failure, POPUP_WARNING);
  else
    open_warning(kConnectionOk, &s_success, POPUP_INFO);
  focus_row() = IPSET_ROW_BUTTONS;
  draw_button(kButtonOk, 0);
  draw_button(kButtonCancel, 0);
}

// ---- keys ----
bool popup_done(popup_rec* p, dvr_message* msg) { return popup_key(p, msg) != 0 && is_menu_or_enter_msg(msg); }

int popup_action(dvr_message* msg) {
  if (s_warning != nullptr) {
    if (popup_done(s_warning, msg)) {
      popup_close(s_warning);
      s_warning = nullptr;
      s_editing = false;
      if (on_buttons())
        draw_button(focus_button(), 1);
      else
        draw_row(focus_row(), 1);
    }
    return 1;
  }
  if (s_progress != nullptr) {
    popup_key(s_progress, msg);
    if (is_menu_or_enter_msg(msg)) {
      popup_close(s_progress);
      s_progress = nullptr;
      menu_back();  // the attempt goes on in the background
      return 1;
    }
    if (msg->id == msg_net_dyn_connection) {
      if (getstat_net_reconfig() != 0) connection_result(msg->p1);
      return 1;
    }
    return msg->id < msg_key_num1 || msg->id > msg_key_enter ? 0 : 1;
  }
  if (s_failure != nullptr) {
    if (popup_done(s_failure, msg)) {
      popup_close(s_failure);
      s_failure = nullptr;
      focus_row() = IPSET_ROW_MODE;
      focus_button() = kButtonCancel;
      draw_row(IPSET_ROW_MODE, 1);
    }
    return 1;
  }
  if (s_success != nullptr) {
    if (popup_done(s_success, msg)) {
      popup_close(s_success);
      s_success = nullptr;
      menu_top();
    }
    return 1;
  }
  return -1;
}

int last_row() { return s_copy.mode == kModePppoe ? IPSET_ROW_ADSL_PASSWD : IPSET_ROW_DNS; }

int table_key(dvr_message* msg) {
  const int row = focus_row();
  const uint32_t id = msg->id;
  if (id >= msg_key_num1 && id <= msg_key_num0) {
    if (row == IPSET_ROW_ADMIN_PASSWD || row == IPSET_ROW_USER_PASSWD) passwd_row_key(row, msg);
    return 1;
  }
  return net_table_key(s_rows, msg);
}

// ---- callbacks ----
void ip_initfunc() {
  sysconf_copy_out(&s_copy, &getconf_network_ptr()->m_mode, sizeof s_copy);
  get_net_if_addr(&s_copy);
  cur_lang = getconf_system_ptr()->m_date_time.lang;
  const bool ntsc_first = get_video_standard() == 0 && getconf_monitoring_ptr()->monitor_out == 0;
  s_first_y = osg_top_margin() + (ntsc_first ? kFirstRowYNtsc : kFirstRowY);
  s_editing = false;
  s_dropdown = nullptr;
  s_trimbox = nullptr;
  s_entry_open = false;
  s_entry_count = 0;
  std::memset(s_entry, 0, sizeof s_entry);
  s_warning = s_wait = s_progress = s_failure = s_success = nullptr;
  s_screen.title = setup_title(kTitleEntry);
  net_rows_reset(s_rows, getstat_ptr()->net_connecting != 0 ? IPSET_ROW_BUTTONS : IPSET_ROW_MODE, label_x(), s_first_y);
  s_value_width = osg_usable_width() - (setup_wide() ? kValueSpareWide : kValueSpare);
  setstat_net_reconfig(1);
}

// Also runs on the return from the virtual keyboard: the copy is kept.
void ip_enterfunc() {
  s_editing = false;
  s_dropdown = nullptr;
  s_trimbox = nullptr;
  s_entry_open = false;
  s_entry_count = 0;
}

void ip_exitfunc() {
  std::memset(s_entry, 0, sizeof s_entry);
  setstat_net_reconfig(0);
}

void ip_draw() {
  net_draw_all(s_rows);
  if (getstat_ptr()->net_connecting != 0 && s_copy.mode != kModeStatic && s_progress == nullptr) open_progress();
}

int ip_action(dvr_message* msg) {
  if (msg == nullptr) return 0;
  const int used = popup_action(msg);
  if (used >= 0) return used;
  return on_buttons() ? net_button_row_key(s_rows, msg) : table_key(msg);
}

}  // namespace

menu_desc* get_ip_setting_menu() { return &s_screen; }

ipset_state ipset_get_state() {
  ipset_popup p = ipset_popup::none;
  if (s_warning != nullptr) p = ipset_popup::warning;
  if (s_wait != nullptr) p = ipset_popup::wait;
  if (s_progress != nullptr) p = ipset_popup::progress;
  if (s_failure != nullptr) p = ipset_popup::failure;
  if (s_success != nullptr) p = ipset_popup::success;
  return ipset_state{focus_row(),
                     focus_button(),
                     s_editing,
                     s_dropdown != nullptr,
                     s_trimbox != nullptr,
                     s_entry_open,
                     s_octet,
                     s_entry_count,
                     p,
                     s_first_y,
                     s_value_width};
}

const net_mode_conf& ipset_copy() { return s_copy; }

const char* ipset_value_text(int row) { return net_text8(value_text(row), s_text8, sizeof s_text8); }

bool ipset_row_active(int row) { return row_active(row); }
int ipset_row_y(int row) { return row_y(row); }
table_rec* ipset_focus_table() { return &s_focus; }
