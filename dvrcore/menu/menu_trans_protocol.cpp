// The transfer protocol screen: the video transport and the dynamic-DNS
// client of m_network.m_trans edited in a copy and handed to
// apply_network_trans on OK.
#include "menu_trans_protocol.h"
#include "menu_trans_protocol_testing.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "main_net_apply.h"
#include "main_sysconf.h"
#include "menu_setup.h"
#include "mid_util_string.h"

namespace {

// Values of protocol_type and multicast in the copy; they match the order of kProtocolTexts ("TCP"
// first) and kCastTexts ("Unicast" first).
constexpr int kTcp = 0;
constexpr int kMulticast = 1;
constexpr int kLinkPppoe = 2;       // m_mode.mode
// site_has_account compares with "greater than 1", so only sites 2 to 4 make the host, user and
// password rows active.
constexpr int kSiteLastPlain = 1;   // sites 0 ("Off") and 1 (the maker's service) need no account
// With udp_port 8000 the UDP cell reads "8000-8159", a block of 160 ports.
constexpr int kUdpBlockLast = 159;  // the block runs from the base to base + 159
// trans_part holds the group address's first octet to 224-239 while it is edited.
constexpr int kGroupFirstMin = 224, kGroupFirstMax = 239;
constexpr int kAccountMaxLen = 40;
// Example: a 25-character host shows its first 21 characters and then "......", 27 characters in
// all; a 20-character host shows whole.
constexpr size_t kNameShownWhole = 20;  // longer names are shown cut
constexpr size_t kNameShownHead = 21;

// The fields, one a row.
enum : int { F_PROTOCOL, F_TCP, F_UDP, F_CAST, F_GROUP, F_TTL, F_SITE, F_HOST, F_USER, F_PASSWD, kRows };
// The field enum doubles as the row numbers that the testing header exports, so adding a field
// without a matching TRANS_ROW_* value stops the build here.
static_assert(int(F_PASSWD) == int(TRANS_ROW_PASSWD) && int(kRows) == int(TRANS_ROW_BUTTONS), "a field a row");

const char16_t* const kLabelTexts[kRows] = {u"Protocol Type", u"Port (TCP)",   u"Port (UDP)", u"Unicast / Multicast",
                                            u"Multicast IP",  u"TTL",          u"DDNS Site",  u"Host Name",
                                            u"User Name",     u"User Password"};
const lang_list_row kLabels = lang_same_list(kLabelTexts);
const char16_t* const kProtocolTexts[2] = {u"TCP", u"UDP"};
const lang_list_row kProtocols = lang_same_list(kProtocolTexts);
const char16_t* const kCastTexts[2] = {u"Unicast", u"Multicast"};
const lang_list_row kCasts = lang_same_list(kCastTexts);
// Entries 2-4 name their service by its domain in every language.
const char16_t* const kSiteTexts[5] = {u"Off", u"Torvale DDNS", u"dyndns.org", u"no-ip.com", u"changeip.com"};
const lang_list_row kSites = lang_same_list(kSiteTexts);

// The screen edits only this copy; kSlices ties all of it to m_network.m_trans in the stored
// record, so nothing reaches the configuration before OK.
net_trans_conf s_copy;
const setup_slice kSlices[] = {{0, sizeof s_copy, offsetof(sysconf_record, m_network.m_trans)}};

// Lists drawn plain under them; the rows a choice greys drawn again.
const setup_field kFields[kRows] = {
    setup_redraws(setup_list_field(SETUP_AT(net_trans_conf, protocol_type), &kProtocols, 2, SETUP_BEFORE_PLAIN), 1, 5),
    setup_spin_field(SETUP_AT(net_trans_conf, tcp_port), 554, 998, 4, 3),
    setup_spin_field(SETUP_AT(net_trans_conf, udp_port), 8000, 9760, 160, 4, SETUP_LR_STORES),
    setup_redraws(setup_list_field(SETUP_AT(net_trans_conf, multicast), &kCasts, 2, SETUP_BEFORE_PLAIN), 4, 5),
    setup_parts_field(SETUP_AT(net_trans_conf, multicast_ip[0]), 4, 4, 0, 255, 3, "000.000.000.000"),
    setup_spin_field(SETUP_AT(net_trans_conf, ttl), 1, 255, 1, 3, SETUP_LR_STORES),
    setup_redraws(setup_list_field(SETUP_AT(net_trans_conf, ddns_site), &kSites, 5, SETUP_BEFORE_PLAIN), 7, 9),
    setup_text_field(SETUP_AT(net_trans_conf, host), kAccountMaxLen),
    setup_text_field(SETUP_AT(net_trans_conf, user_name), kAccountMaxLen),
    setup_text_field(SETUP_AT(net_trans_conf, user_passwd), kAccountMaxLen, SETUP_SECRET),
};
const setup_cell kCells[] = {setup_label(290, &kLabels), setup_value(-290, F_PROTOCOL)};
const setup_row kRowTemplates[] = {setup_plain(kCells, kRows)};

// These read the copy, not the stored settings, so the grey rows follow unsaved choices at once.
bool is_tcp() { return s_copy.protocol_type == kTcp; }
bool is_multicast() { return s_copy.multicast == kMulticast; }
bool site_has_account() { return s_copy.ddns_site > kSiteLastPlain; }

// PPPoE carries the video over TCP only.
bool link_is_pppoe() {
  std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
  return getconf_network_ptr()->m_mode.mode == kLinkPppoe;
}

// Example: UDP with Unicast makes rows 2 and 3 active and rows 4 and 5 grey; site "Off" greys rows
// 7 to 9. Rows 0, 1 and 6 are always active, and any number outside 0-9, such as the button row,
// is inactive.
bool row_active(int row) {
  switch (row) {
    case F_UDP:
    case F_CAST:
      return !is_tcp();
    case F_GROUP:
    case F_TTL:
      return !is_tcp() && is_multicast();
    case F_HOST:
    case F_USER:
    case F_PASSWD:
      return site_has_account();
    default:
      return row >= 0 && row < kRows;
  }
}

int trans_look(const setup_screen*, int row, int) { return row_active(row) ? SETUP_LOOK_NORMAL : SETUP_LOOK_INACTIVE; }

// Every widen call writes into this one buffer, so a returned pointer is good only until the next
// text is built.
char16_t s_text[64];
const char16_t* widen(const char* text) {
  wstr_from_str(s_text, sizeof s_text / sizeof s_text[0], text);
  return s_text;
}

// A DDNS name as its cell shows it: whole up to 20 characters, else its
// first 21 followed by "......".
const char16_t* name_text(const char* name) {
  // shown is zeroed, so the cut copy keeps a terminator. strnlen caps the length at CONF_DDNS_LEN
  // for names that fill their field without a terminator. The seven bytes copied after the head
  // are the six dots and the terminator.
  char shown[kNameShownHead + 7] = {};
  const size_t n = strnlen(name, CONF_DDNS_LEN);
  std::memcpy(shown, name, n <= kNameShownWhole ? n : kNameShownHead);
  if (n > kNameShownWhole) std::memcpy(shown + kNameShownHead, "......", 7);
  return widen(shown);
}

const char16_t* trans_text(const setup_screen*, int field, int) {
  char text[64];
  switch (field) {
    case F_PROTOCOL:
      // Each draw of the protocol row forces TCP in the copy while PPPoE runs. It then returns
      // null, as it does for every field it does not format.
      if (link_is_pppoe()) s_copy.protocol_type = kTcp;
      return nullptr;
    case F_TCP: {
      const int p = s_copy.tcp_port;  // the four ports from the base
      std::snprintf(text, sizeof text, "%03d.%03d.%03d.%03d ", p, p + 1, p + 2, p + 3);
      return widen(text);
    }
    case F_UDP:
      std::snprintf(text, sizeof text, "%04d-%04d", s_copy.udp_port, s_copy.udp_port + kUdpBlockLast);
      return widen(text);
    case F_HOST:
      return name_text(s_copy.host);
    case F_USER:
      return name_text(s_copy.user_name);
    default:
      return nullptr;
  }
}

// The group's first octet is a multicast one.
int trans_part(const setup_screen*, int, int part, setup_field* f) {
  // Only octet 0 is narrowed to the multicast range; the other octets keep the field's 0-255. The
  // result is -1 for every part.
  if (part == 0) f->min = kGroupFirstMin, f->max = kGroupFirstMax;
  return -1;
}

// While the link runs PPPoE, ENTER on the protocol keeps TCP.
int trans_key(setup_screen* s, dvr_message* msg) {
  // Returns 0 for every other key, for other rows and when the link is not PPPoE.
  if (msg->id != msg_key_enter || s->table.cur_row != F_PROTOCOL || !link_is_pppoe()) return 0;
  s_copy.protocol_type = kTcp;
  // Redraws the value cell (column 1) so it shows TCP again.
  setup_draw_cell(s, F_PROTOCOL, 1, CELL_DRAW_ALL, 1);
  return 1;
}

void trans_ok(setup_screen*) {
  (void)apply_network_trans(&s_copy, nullptr);
  menu_back();
}

// The same two buttons are given to both the setup definition and the menu description.
button_rec s_buttons[2];
const setup_def kDef = make_setup(&s_copy, get_trans_protocol_menu)
                           .slices(kSlices)
                           .title(31)
                           .fields(kFields)
                           .rows(kRowTemplates)
                           .buttons(s_buttons, 2)
                           .lists(6, 2)
                           .key(trans_key)
                           .look(trans_look)
                           .text(trans_text)
                           .ok(trans_ok)
                           .part(trans_part);
setup_screen s_setup{&kDef};
menu_desc s_screen = SETUP_MENU(s_setup).title_icon(SETUP_ICON_NETWORK).buttons(s_buttons, 2);

}  // namespace

menu_desc* get_trans_protocol_menu() { return &s_screen; }

trans_state trans_get_state() {
  // "editing" counts an open dropdown of any row but the DDNS site, or an open spin box; the site
  // dropdown is reported on its own.
  const bool list = s_setup.dropdown != nullptr, box = s_setup.box != nullptr;
  const bool site = list && s_setup.edit_field == F_SITE;
  return trans_state{s_setup.table.cur_row,
                     s_setup.table.cur_col,
                     (list && !site) || box,
                     site,
                     list,
                     box,
                     box ? trimbox_value(s_setup.box) : 0,
                     box ? s_setup.box->x : 0,
                     s_setup.edit_part,
                     s_setup.cells[0][1].width};
}

const net_trans_conf& trans_copy() { return s_copy; }

const char* trans_value_text(int row) { return setup_text8(setup_field_text(&s_setup, row, 0)); }

bool trans_row_active(int row) { return row_active(row); }
int trans_row_y(int row) { return setup_row_top(&s_setup, row); }
table_rec* trans_focus_table() { return &s_setup.table; }
