// The IP settings screen: the link settings of m_network.m_mode edited in a
// copy on the setup kit and handed to apply_network_mode on OK, with the
// DHCP or PPPoE connection attempt's outcome reported on screen.
#include "menu_ip_setting.h"
#include "menu_ip_setting_testing.h"

#include <cstring>
#include <mutex>

#include "main_net_apply.h"
#include "main_sysconf.h"
#include "main_sysstat.h"
#include "menu_setup.h"
#include "mid_osg_popup.h"
#include "mid_osg_tvia.h"
#include "plat_clock.h"

namespace {

// Field indices double as row numbers on the screen; kRows (10) sizes the label and field tables,
// and the button row comes after the last of them.
enum : int { F_MODE, F_BANDWIDTH, F_ADMIN, F_USER, F_IP, F_GATEWAY, F_SUBNET, F_DNS, F_ADSL_ID, F_ADSL_PASSWD, kRows };
// The popups (one at a time).
enum : int { TAG_ENTRY_WARNING = 1, TAG_ACCOUNT_WARNING, TAG_WAIT, TAG_PROGRESS, TAG_FAILURE, TAG_SUCCESS };
constexpr int kLabelWidth = 290;
constexpr int kFirstRowY = 90;
constexpr int kFirstRowYNtsc = 83;  // NTSC with the first monitor output
constexpr int kGroupGap = 2;        // lines between the row groups
constexpr int kModeStatic = 0;
constexpr int kModePppoe = 2;
constexpr int kBandwidthOffered = 10;  // entries 0-9 of the list are offered; with PPPoE only 5-9
constexpr int kBandwidthTexts = 12;
// The PPPoE list is a window on the full list: PPPoE entry k stands for full index 5 + k, so the
// stored bandwidth stays a full-list index and 6 is "500 Kbps" in both views.
constexpr int kPppoeBandwidthFirst = 5;
constexpr int kPppoeBandwidthCount = 5;
constexpr int kPppoeBandwidthDefault = 6;  // "500 Kbps"
constexpr int kAccountMaxLen = 40;
// An 11-character id such as "abcdefghijk" is shown as "abcde......", while "abcdefghi" (9
// characters) is shown whole.
constexpr size_t kIdShownWhole = 9;  // longer ids are shown cut
constexpr size_t kIdShownHead = 5;
constexpr int kLastOctet = 3;
constexpr int kGatewayHostOctet = 1;  // an edited address gives the gateway x.y.z.1
constexpr unsigned kStaticWaitS = 2;  // the static OK path's wait while the link is set up again
// Button indices on the button row, used as cur_col there.
constexpr int kOk = 0, kCancel = 1;

const char16_t* const kLabelTexts[kRows] = {
    u"Connection Mode", u"Bandwidth", u"Admin Password", u"User Password", u"IP", u"Gateway",
    u"Subnet Mask",     u"DNS",       u"ADSL User ID",   u"Password"};
const lang_list_row kLabels = lang_same_list(kLabelTexts);
const char16_t* const kModeTexts[3] = {u"Static IP", u"Dynamic IP", u"ADSL(PPPoE)"};
const lang_list_row kModes = lang_same_list(kModeTexts);
const char16_t* const kBandwidthList[kBandwidthTexts] = {u"Unlimited", u"   2 Mbps", u"   1.5 Mbps", u"   1 Mbps",
                                                         u"800 Kbps",  u"600 Kbps",  u"500 Kbps",    u"400 Kbps",
                                                         u"300 Kbps",  u"128 Kbps",  u"100 Kbps",    u" 50 Kbps"};
const lang_list_row kBandwidths = lang_same_list(kBandwidthList);
// The PPPoE choices; a sixth text is kept but never offered.
const char16_t* const kPppoeBandwidthList[kPppoeBandwidthCount + 1] = {u"600 Kbps", u"500 Kbps", u"400 Kbps",
                                                                       u"300 Kbps", u"128 Kbps", u"100 Kbps"};
const lang_list_row kPppoeBandwidths = lang_same_list(kPppoeBandwidthList);
const lang_text_row kInsertValid = lang_same_text(u"Insert valid string.");
const lang_text_row kPleaseWait = lang_same_text(u"Please wait a few seconds");
const char16_t* const kProgressTexts[3] = {u"Now running connection.", u"It can take max one minute.", u"Please wait."};
const lang_list_row kProgress = lang_same_list(kProgressTexts);
const lang_text_row kConnectionFail = lang_same_text(u"Connection fail.");
const lang_text_row kConnectionOk = lang_same_text(u"Connection OK.");

net_mode_conf s_copy;
const setup_slice kSlices[] = {{0, sizeof s_copy, offsetof(sysconf_record, m_network.m_mode)}};
// Empty until offer_bandwidths fills it, which ip_init does and ip_changed repeats after every
// mode change.
setup_list s_offered = {nullptr, 0, 0};  // the bandwidths the list offers in the copy's mode

constexpr setup_field octets(uint16_t offset, size_t size) {
  return setup_parts_field(offset, size, 4, 4, 0, 255, 3, "000.000.000.000");
}
constexpr setup_field account(uint16_t offset, size_t size, uint16_t flags = 0) {
  return setup_text_field(offset, size, kAccountMaxLen, flags);
}
// Password rows have no stored offset or size: their digits are copied into the copy by
// entry_done, not by the generic field code.
constexpr setup_field passwd() { return setup_edit_kind(setup_shown_field(0, 0, nullptr), setup_edit::digits); }
// Lists drawn plain under them; the mode's choice (even one MENU kept)
// draws the rows it greys again.  The address gives the gateway.
const setup_field kFields[kRows] = {
    setup_redraws(setup_list_field(SETUP_AT(net_mode_conf, mode), &kModes, 3, SETUP_BEFORE_PLAIN | SETUP_ON_CLOSE), 1,
                  9),
    setup_run_list(setup_list_field(SETUP_AT(net_mode_conf, bandwidth), nullptr, 0, SETUP_BEFORE_PLAIN), &s_offered),
    passwd(),
    passwd(),
    setup_redraws(octets(SETUP_AT(net_mode_conf, ip[0])), F_GATEWAY, F_GATEWAY),
    octets(SETUP_AT(net_mode_conf, gateway[0])),
    octets(SETUP_AT(net_mode_conf, subnet[0])),
    octets(SETUP_AT(net_mode_conf, dns[0])),
    account(SETUP_AT(net_mode_conf, adsl_id)),
    account(SETUP_AT(net_mode_conf, adsl_passwd), SETUP_SECRET),
};
// Four groups of rows, a little apart.
const setup_cell kGroup0[] = {setup_label(kLabelWidth, &kLabels), setup_value(-kLabelWidth, F_MODE)};
const setup_cell kGroup1[] = {setup_label(kLabelWidth, &kLabels), setup_value(-kLabelWidth, F_ADMIN)};
const setup_cell kGroup2[] = {setup_label(kLabelWidth, &kLabels), setup_value(-kLabelWidth, F_IP)};
const setup_cell kGroup3[] = {setup_label(kLabelWidth, &kLabels), setup_value(-kLabelWidth, F_ADSL_ID)};
// Each template covers consecutive fields starting at the one its group names: 2 from F_MODE, 2
// from F_ADMIN, 4 from F_IP and 2 from F_ADSL_ID, ten rows in all, with kGroupGap lines before the
// last three groups.
const setup_row kRowTemplates[] = {setup_plain(kGroup0, 2), setup_plain(kGroup1, 2, kGroupGap),
                                   setup_plain(kGroup2, 4, kGroupGap), setup_plain(kGroup3, 2, kGroupGap)};

bool pppoe() { return s_copy.mode == kModePppoe; }

// Address, gateway and subnet rows are live only in static mode, and the two account rows only in
// PPPoE. Mode, bandwidth, passwords and DNS are live in every mode. The column argument is
// ignored.
int ip_look(const setup_screen*, int row, int) {
  const bool active = row == F_IP || row == F_GATEWAY || row == F_SUBNET ? s_copy.mode == kModeStatic
                      : row == F_ADSL_ID || row == F_ADSL_PASSWD         ? pppoe()
                                                                         : true;
  return active ? SETUP_LOOK_NORMAL : SETUP_LOOK_INACTIVE;
}

// Outside PPPoE, only the first 10 of the 12 texts are offered, so "100 Kbps" and " 50 Kbps" are
// never chosen here, though ip_text still shows them if they are stored.
void offer_bandwidths() {
  s_offered = pppoe() ? setup_list{lang_list(kPppoeBandwidths), kPppoeBandwidthCount, kPppoeBandwidthFirst}
                      : setup_list{lang_list(kBandwidths), kBandwidthOffered, 0};
}

// The PPPoE id as the cell shows it: whole up to 9 characters, else its
// first 5 followed by "......"; the bandwidth from the whole list.
const char16_t* ip_text(const setup_screen*, int field, int) {
  // A static buffer: the returned text stays valid only until the next call. At 21 characters it
  // holds both the 9-character whole form and the 11-character cut form.
  static char16_t text[kIdShownHead + 7 + kIdShownWhole];
  if (field == F_BANDWIDTH) {
    const int32_t b = s_copy.bandwidth;
    // A stored index outside 0-11 gives nullptr, as every field other than the bandwidth and the
    // PPPoE id also does.
    return b >= 0 && b < kBandwidthTexts ? lang_list(kBandwidths)[b] : nullptr;
  }
  if (field != F_ADSL_ID) return nullptr;
  char shown[CONF_ADSL_LEN] = {};
  // strnlen keeps the length within the array even when the id fills it with no terminator.
  const size_t n = strnlen(s_copy.adsl_id, sizeof s_copy.adsl_id);
  std::memcpy(shown, s_copy.adsl_id, n <= kIdShownWhole ? n : kIdShownHead);
  // The 7 bytes copied include the terminator. In the whole case, the zeroed buffer supplies the
  // terminator.
  if (n > kIdShownWhole) std::memcpy(shown + kIdShownHead, "......", 7);
  wstr_from_str(text, sizeof text / sizeof text[0], shown);
  return text;
}

// PPPoE carries the video over TCP only, and at most 600 Kbps.
void pppoe_rule() {
  if (!pppoe()) return;
  // Any index below 5 (a rate above 600 Kbps) falls back to index 6. Valid PPPoE choices are kept.
  if (s_copy.bandwidth < kPppoeBandwidthFirst) s_copy.bandwidth = kPppoeBandwidthDefault;
  // protocol_type lives in the live configuration, not in the copy, so it is written at once and
  // under the configuration mutex.
  std::lock_guard<std::recursive_mutex> lock(sysconf_mutex());
  getconf_network_ptr()->m_trans.protocol_type = 0;
}

// After a mode change, the rule may have altered the bandwidth and the offered list changes, so
// the bandwidth row is redrawn.
void ip_changed(setup_screen* s, int field, int) {
  if (field == F_MODE) {
    pppoe_rule();
    offer_bandwidths();
    setup_draw_rows(s, F_BANDWIDTH, F_BANDWIDTH);
  }
  if (field == F_IP) {
    // edit_part is the octet the spin box is editing, 0-3.
    const int octet = s->edit_part;
    s_copy.gateway[octet] = octet < kLastOctet ? s_copy.ip[octet] : kGatewayHostOctet;
  }
}

void warn(setup_screen* s, const lang_text_row& text, int kind, int tag) {
  const char16_t* lines[1] = {lang_text(text)};
  setup_popup(s, lines, 1, kind, tag);
}

// An entry without a digit is refused.
void entry_done(setup_screen* s, int field, int row) {
  // The count is read once, before the entry is ended, and the refusal test below uses that same
  // count.
  const int typed = s->typed;
  // With no digit typed, the stored password is left as it was; otherwise CONF_PASSWD_LEN bytes of
  // the entry replace it.
  if (typed > 0) std::memcpy(field == F_ADMIN ? s_copy.admin_passwd : s_copy.user_passwd, s->entry[0], CONF_PASSWD_LEN);
  setup_end_entry(s);
  setup_draw_cell(s, row, 1, CELL_DRAW_ALL, 1);
  if (typed == 0) warn(s, kInsertValid, POPUP_WARNING, TAG_ENTRY_WARNING);
}

// Focus goes to Cancel on the button row, with OK drawn plain and Cancel focused. The progress
// popup's tag is what routes keys through ip_action's progress branch.
void open_progress(setup_screen* s) {
  s->table.cur_row = setup_button_row(s);
  s->table.cur_col = kCancel;
  setup_draw_place(s, kOk, 0);
  setup_draw_place(s, kCancel, 1);
  setup_popup(s, lang_list(kProgress), 3, POPUP_MESSAGE, TAG_PROGRESS);
}

// pppd's files take the account as one word: refuse anything else here,
// where the operator can mend it.
bool account_fits() {
  // Each array must hold a terminator before pppoe_account_valid reads it as a string, which is
  // why the memchr checks come first. Modes other than PPPoE always pass.
  if (!pppoe()) return true;
  return std::memchr(s_copy.adsl_id, 0, sizeof s_copy.adsl_id) != nullptr &&
         std::memchr(s_copy.adsl_passwd, 0, sizeof s_copy.adsl_passwd) != nullptr &&
         pppoe_account_valid(s_copy.adsl_id) && pppoe_account_valid(s_copy.adsl_passwd);
}

// In static mode the screen shows the wait popup, applies the copy, blocks for 2 s, closes the
// popup and goes back. In DHCP or PPPoE mode it goes back at once when apply_network_mode returns
// 0, and otherwise opens the progress popup to await msg_net_dyn_connection.
void ip_ok(setup_screen* s) {
  if (!account_fits()) {
    warn(s, kInsertValid, POPUP_WARNING, TAG_ACCOUNT_WARNING);
    return;
  }
  const bool fixed = s_copy.mode == kModeStatic;
  if (fixed) warn(s, kPleaseWait, POPUP_MESSAGE, TAG_WAIT);
  const int reconnecting = apply_network_mode(&s_copy, nullptr);
  if (fixed) {
    plat_sleep(kStaticWaitS);
    setup_close_popup(s);
  }
  if (fixed || reconnecting == 0)
    menu_back();
  else
    open_progress(s);
}

// The copy is refilled from the interface so that the address, gateway and subnet rows show what
// the attempt got. A zero `up` reports failure. Focus then sits on the button row, with both
// buttons drawn plain under the result popup.
void connection_result(setup_screen* s, uintptr_t up) {
  get_net_if_addr(&s_copy);
  setup_close_popup(s);
  setup_draw_rows(s, F_IP, F_SUBNET);
  if (up == 0)
    warn(s, kConnectionFail, POPUP_WARNING, TAG_FAILURE);
  else
    warn(s, kConnectionOk, POPUP_INFO, TAG_SUCCESS);
  s->table.cur_row = setup_button_row(s);
  setup_draw_place(s, kOk, 0);
  setup_draw_place(s, kCancel, 0);
}

// After a failure, focus returns to the mode's value cell so another mode can be chosen; success
// leaves for the top menu. Other popups just redraw the focused button or cell.
void popup_done(setup_screen* s, int tag, int, const dvr_message*) {
  if (tag == TAG_FAILURE) {
    s->table.cur_row = F_MODE;
    s->table.cur_col = 1;
    setup_draw_cell(s, F_MODE, 1, CELL_DRAW_ALL, 1);
  } else if (tag == TAG_SUCCESS) {
    menu_top();
  } else if (setup_on_buttons(s)) {
    setup_draw_place(s, s->table.cur_col, 1);
  } else {
    setup_draw_cell(s, s->table.cur_row, s->table.cur_col, CELL_DRAW_ALL, 1);
  }
}

// The digits reach only a password row's entry.
int digit_key(setup_screen*, dvr_message* msg) { return msg->id >= msg_key_num1 && msg->id <= msg_key_num0; }

// The copy starts from get_net_if_addr rather than from the stored settings. When an attempt is
// still running, focus starts on Cancel, and ip_draw then opens the progress popup. net_reconfig
// stays 1 until ip_exit clears it.
void ip_init(setup_screen* s) {
  get_net_if_addr(&s_copy);
  // Video standard 0 together with monitor_out 0 selects the 83-line origin; every other case uses
  // 90.
  const bool ntsc_first = get_video_standard() == 0 && getconf_monitoring_ptr()->monitor_out == 0;
  s->table.y = osg_top_margin() + (ntsc_first ? kFirstRowYNtsc : kFirstRowY);
  if (getstat_ptr()->net_connecting != 0) {
    s->table.cur_row = setup_button_row(s);
    s->table.cur_col = kCancel;
  }
  offer_bandwidths();
  setstat_net_reconfig(1);
}

void ip_exit(setup_screen*) { setstat_net_reconfig(0); }

// A connection attempt still running (the screen opened again) shows its
// progress at once.
void ip_draw(setup_screen* s) {
  // The popup test stops the progress popup from being opened again on later redraws.
  if (getstat_ptr()->net_connecting != 0 && s_copy.mode != kModeStatic && s->popup == nullptr) open_progress(s);
}

// Shared by the setup definition and the menu description, so both address the same two buttons.
button_rec s_buttons[2];
const setup_def kDef = make_setup(&s_copy, get_ip_setting_menu)
                           .slices(kSlices)
                           .title(20)
                           .fields(kFields)
                           .rows(kRowTemplates)
                           .buttons(s_buttons, 2)
                           .lists(6, 2)
                           .init(ip_init)
                           .exit(ip_exit)
                           .draw(ip_draw)
                           .key(digit_key)
                           .look(ip_look)
                           .text(ip_text)
                           .changed(ip_changed)
                           .digits_done(entry_done)
                           .ok(ip_ok)
                           .popup_done(popup_done);
// The single setup state behind every callback in this file and behind the test accessors.
setup_screen s_setup{&kDef};

// The progress popup takes no key of its own: MENU or ENTER leaves (the
// attempt goes on in the background), the attempt's end is reported.
int ip_action(dvr_message* msg) {
  // Only an open progress popup is handled here; every other message, including a null one, goes
  // to the generic setup handling.
  if (msg == nullptr || s_setup.popup == nullptr || s_setup.popup_tag != TAG_PROGRESS)
    return setup_action(&s_setup, msg);
  popup_key(s_setup.popup, msg);
  if (is_menu_or_enter_msg(msg)) {
    setup_close_popup(&s_setup);
    menu_back();
    return 1;
  }
  if (msg->id == msg_net_dyn_connection) {
    // The result is shown only while net_reconfig is still 1. p1 is nonzero when the link came up.
    if (getstat_net_reconfig() != 0) connection_result(&s_setup, msg->p1);
    return 1;
  }
  // Keys from num1 through enter are swallowed while the popup is up. This relies on the order of
  // the message ids; every other message is returned unused.
  return msg->id < msg_key_num1 || msg->id > msg_key_enter ? 0 : 1;
}

// Each lifecycle hook forwards to the generic setup code with s_setup.
menu_desc s_screen = make_menu()
                         .page_bitmap(0)
                         .title_icon(SETUP_ICON_NETWORK)
                         .buttons(s_buttons, 2)
                         .initfunc([] { setup_init(&s_setup); })
                         .enterfunc([] { setup_enter(&s_setup); })
                         .exitfunc([] { setup_exit(&s_setup); })
                         .action(ip_action)
                         .draw([] { setup_draw(&s_setup); });

}  // namespace

menu_desc* get_ip_setting_menu() { return &s_screen; }

// kPopups is indexed by popup tag, with 0 for no popup; both warning tags map to
// ipset_popup::warning.
ipset_state ipset_get_state() {
  static constexpr ipset_popup kPopups[] = {ipset_popup::none,   ipset_popup::warning,  ipset_popup::warning,
                                            ipset_popup::wait,   ipset_popup::progress, ipset_popup::failure,
                                            ipset_popup::success};
  const int tag = s_setup.popup != nullptr ? s_setup.popup_tag : 0;
  return ipset_state{s_setup.table.cur_row,
                     s_setup.table.cur_col,
                     setup_editing(&s_setup) || tag == TAG_ENTRY_WARNING,
                     s_setup.dropdown != nullptr,
                     s_setup.box != nullptr,
                     s_setup.entering,
                     s_setup.edit_part,
                     s_setup.typed,
                     kPopups[tag],
                     s_setup.table.y,
                     s_setup.cells[0][1].width};
}

const net_mode_conf& ipset_copy() { return s_copy; }
const char* ipset_value_text(int row) { return setup_text8(setup_field_text(&s_setup, row, 0)); }
// The same test ip_look applies on screen, against the copy's current mode.
bool ipset_row_active(int row) { return ip_look(&s_setup, row, 1) == SETUP_LOOK_NORMAL; }
int ipset_row_y(int row) { return setup_row_top(&s_setup, row); }
table_rec* ipset_focus_table() { return &s_setup.table; }
