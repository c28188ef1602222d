// Popups on the simulated display (screen harness): the boxes' sizes and
// places by kind, the progress cells following the progress messages, the
// table popup's packing, keys, spin box, all control and its "Select at
// least one." box, with the save stack balanced after every close; and the
// pictures of every kind over a page at 640 x 480 and 800 x 600, checked by
// the screen checker (menu_screen_check.py, a model written from the popups'
// rules apart from this code), each close giving back the page as it was.
#include "mid_osg_popup.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main_msg.h"
#include "menu_control.h"
#include "menu_page_testing.h"
#include "mid_osg_draw.h"
#include "mid_osg_text.h"
#include "test_screen_harness.h"

namespace {

// Builds a message with the given id and its fourth field set to p3, the two middle fields zero,
// so that a key message differs from a progress message only by id and payload.
dvr_message msg(uint32_t id, uint32_t p3 = 0) { return dvr_message{id, 0, 0, p3}; }
// The key messages are constants at namespace scope because popup_key takes them by address and
// the tables and loops below keep those addresses.
const dvr_message kMenuOsgPopup = msg(msg_key_menu), kEnterOsgPopup = msg(msg_key_enter),
                  kLeftOsgPopup = msg(msg_key_left), kRight = msg(msg_key_right), kUpOsgPopup = msg(msg_key_up),
                  kDownOsgPopup = msg(msg_key_down);
// The percentage travels in the fourth field of the message; progress(37) is {msg_backup_progress,
// 0, 0, 37}.
dvr_message progress(int percent) { return msg(msg_backup_progress, static_cast<uint32_t>(percent)); }

// Asks wtext_size for the width only, passing null for the height, so that expected box sizes
// follow the font in use rather than fixed numbers.
int text_width(const char16_t* t) {
  int w = 0;
  wtext_size(t, 1, &w, nullptr);
  return w;
}

// A 24-bit BMP of one colour, written over a picture of the sandbox.
void write_bmp(const std::string& path, int w, int h, uint32_t colour) {
  // Each BMP row is padded up to a multiple of 4 bytes: w = 80 gives 240 bytes, unchanged, while w
  // = 81 gives 243 + 3 = 246 & ~3 = 244.
  const int row = (w * 3 + 3) & ~3;
  const uint32_t data = static_cast<uint32_t>(row * h);
  // The 54 bytes are the 14-byte file header and the 40-byte info header; zero fill leaves
  // compression, resolution and palette counts at 0.
  std::vector<uint8_t> f(54 + data, 0);
  auto le32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  f[0] = 'B';
  f[1] = 'M';
  // The file size goes at offset 2, the pixel-data offset 54 at 10, the info-header size 40 at 14,
  // and the width and height at 18 and 22, all little-endian.
  le32(2, static_cast<uint32_t>(f.size()));
  le32(10, 54);
  le32(14, 40);
  le32(18, static_cast<uint32_t>(w));
  le32(22, static_cast<uint32_t>(h));
  // One plane and 24 bits per pixel; a positive height makes the rows bottom-up, which does not
  // matter for a single-coloured image.
  f[26] = 1;
  f[28] = 24;
  le32(34, data);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Pixels are stored blue, green, red, so 0xRRGGBB is written low byte first.
      uint8_t* p = &f[54 + y * row + x * 3];
      p[0] = colour & 0xFF;
      p[1] = colour >> 8 & 0xFF;
      p[2] = colour >> 16 & 0xFF;
    }
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // any popup reads the file.
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(f.data()), f.size());
}

// The harness's pixel buffer is packed three bytes per pixel with a row stride of exactly width ×
// 3. The first byte lands in bits 16-23, so the result compares directly with colours such as
// OSG_FOCUS.
uint32_t pixel(const screen_harness& h, const std::vector<uint8_t>& rgb, int x, int y) {
  const size_t at = (static_cast<size_t>(y) * h.options().width + x) * 3;
  return uint32_t(rgb[at]) << 16 | uint32_t(rgb[at + 1]) << 8 | rgb[at + 2];
}

// The box a popup of width x height must take, frame included.
osg_rect expected_saved(const screen_harness& h, int width, int height) {
  // A popup is centred across the usable width from left() and placed 20 lines above the vertical
  // middle, and the saved rectangle adds a 2-pixel frame on each side. On 720 × 480, a 220 × 120
  // box with left and top at 0 gives x = 250 and y = 160 - 20... (480 - 120) / 2 - 20 = 160, so
  // the saved rectangle is {248, 158, 224, 124}.
  const int x = h.left() + (h.usable_width() - width) / 2;
  const int y = h.top() + (h.height() - height) / 2 - 20;
  return {x - 2, y - 2, width + 4, height + 4};
}

// Each field is checked on its own so that a failure names the field that differs, tagged with the
// case.
void expect_rect(const osg_rect& got, const osg_rect& want, const std::string& what) {
  EXPECT_EQ(got.x, want.x) << what;
  EXPECT_EQ(got.y, want.y) << what;
  EXPECT_EQ(got.width, want.width) << what;
  EXPECT_EQ(got.height, want.height) << what;
}

// ---- sizes and places -------------------------------------------------------------

TEST(popup, BoxesAreSizedAndCentredByKind) {
  // A 720-pixel-wide screen, so the hard-coded numbers of the first case work out.
  screen_harness h({720, 480});
  // Button faces 80 pixels wide.
  write_bmp(h.sandbox().host("/root/bmp/button_n.bmp"), 80, 26, 0x303030);
  write_bmp(h.sandbox().host("/root/bmp/button_s.bmp"), 80, 26, 0xC0C0C0);
  menu_page_reset();
  const int bw = 80, bh = 26;

  // The case of the rules: two lines no wider than 200 make a question
  // 2 x 80 + 60 = 220 wide and (2 + 1) x 20 + 60 = 120 high, centred 20
  // lines above the middle.
  const char16_t* const two[] = {u"Save the changes?", u"Really?"};
  // This is the premise of the hard-coded numbers: a line wider than 200 would make the box follow
  // the text instead.
  ASSERT_LE(text_width(two[0]), 200);
  // Colour -1 leaves the frame at the default, which the check below expects to be OSG_PAGE.
  popup_rec* q = popup_init(two, 2, nullptr, POPUP_QUESTION, -1);
  ASSERT_NE(q, nullptr);
  expect_rect(q->saved, {248, 158, 224, 124}, "question");
  // The centre of the inner box is 158 + 2 + 60 = 220, which is 240 - 20.
  EXPECT_EQ(q->saved.y + 2 + 120 / 2, 480 / 2 - 20);
  EXPECT_EQ(q->result, 1);
  EXPECT_EQ(q->button_count, 2);
  // The two buttons with their 40-pixel gap take 160 + 40 = 200 of the 220, so the first sits at
  // 250 + 10 = 260 and the second at 260 + 40 + 80 = 380.
  EXPECT_EQ(q->buttons[0].x, 250 + (220 - 40 - 160) / 2);
  EXPECT_EQ(q->buttons[1].x, q->buttons[0].x + 40 + bw);
  // The buttons' top is 50 above the inner box's bottom: 160 + 120 - 50 = 230.
  EXPECT_EQ(q->buttons[0].y, 160 + 120 - 50);
  EXPECT_EQ(q->frame_colour, OSG_PAGE);
  // An open popup holds exactly one entry on the save stack, and closing it pops that entry and
  // returns the current answer.
  EXPECT_EQ(osg_save_depth(), 1);
  EXPECT_EQ(popup_close(q), 1);
  EXPECT_EQ(osg_save_depth(), 0);

  const char16_t* const wide[] = {u"A line of text that is wider than the two buttons", u"short"};
  const int wide_text = text_width(wide[0]);
  // Premise of the wide rows: the line reaches 2 bw + 40 = 200, so the box becomes the text width
  // + 20.
  ASSERT_GE(wide_text, 2 * bw + 40);
  const char16_t* const one[] = {u"No HDD found."};
  const char16_t* const three[] = {u"HDD failure:", u"HDD1 HDD3 ", u"Please check the HDD."};
  const int three_text = text_width(three[2]);
  const int one_text = text_width(one[0]);
  // These pass through the void* argument. other_choice is a value other than
  // POPUP_BUTTONS_STOP_EXIT, which keeps the default "OK" labels.
  int stop_exit = POPUP_BUTTONS_STOP_EXIT, other_choice = 7, percent = 37;
  // Kinds 0, 1, 6, 7: the widest line + 20 from 2 bw + 40 on, else 2 bw + 60.
  auto box_w = [&](int text) { return text >= 2 * bw + 40 ? text + 20 : 2 * bw + 60; };
  // Each row holds the expected geometry of one kind. button_x and button_y are measured from the
  // inner corner (saved + 2), so the numbers do not depend on where the box is centred.
  struct row {
    const char* what;
    int kind;
    const char16_t* const* lines;
    int count;
    void* arg;
    int width, height;
    int result;
    int buttons;
    int button_x, button_y;  // the first button from the box's corner
    const char16_t* first_text;
  } const rows[] = {
      {"message", POPUP_MESSAGE, one, 1, nullptr, 220, 50, 0, 0, 0, 0, nullptr},
      {"message, wide line", POPUP_MESSAGE, wide, 2, nullptr, wide_text + 20, 70, 0, 0, 0, 0, nullptr},
      {"question, wide line", POPUP_QUESTION, wide, 2, nullptr, wide_text + 20, 120, 1, 2,
       (wide_text + 20 - 40 - 2 * bw) / 2, 70, u"OK"},
      {"question, Stop/Exit", POPUP_QUESTION, two, 2, &stop_exit, 220, 120, 1, 2, 10, 70, u"Stop"},
      {"question, other choice", POPUP_QUESTION, two, 2, &other_choice, 220, 120, 1, 2, 10, 70, u"OK"},
      {"information", POPUP_INFO, one, 1, nullptr, one_text + 20 + 48, 100, 0, 1, (one_text + 68 - bw) / 2,
       100 - 8 - bh, u"OK"},
      {"warning", POPUP_WARNING, three, 3, nullptr, three_text + 68, 140, 0, 1, (three_text + 68 - bw) / 2,
       140 - 8 - bh, u"OK"},
      {"second warning", POPUP_WARNING2, two, 2, nullptr, text_width(two[0]) + 68, 120, 0, 1,
       (text_width(two[0]) + 68 - bw) / 2, 120 - 8 - bh, u"OK"},
      {"progress", POPUP_PROGRESS, three, 3, &percent, box_w(three_text), 140, 1, 2,
       (box_w(three_text) - 40 - 2 * bw) / 2, 90, u"Stop"},
      {"running progress", POPUP_PROGRESS_PLAIN, one, 1, nullptr, 220, 100, 1, 1, bw - 20, 100 - 42, u"Exit"},
  };
  // Each popup is closed before the next is made, so every row starts from an empty save stack.
  // Frame colour 0x123456 shows that an explicit colour is kept as given.
  for (const row& r : rows) {
    popup_rec* p = popup_init(r.lines, r.count, r.arg, r.kind, 0x123456);
    ASSERT_NE(p, nullptr) << r.what;
    expect_rect(p->saved, expected_saved(h, r.width, r.height), r.what);
    EXPECT_EQ(p->result, r.result) << r.what;
    EXPECT_EQ(p->button_count, r.buttons) << r.what;
    EXPECT_EQ(p->frame_colour, 0x123456u) << r.what;
    if (r.buttons > 0) {
      // saved.x + 2 is the inner box's left edge, matching how the rows state button_x.
      EXPECT_EQ(p->buttons[0].x - p->saved.x - 2, r.button_x) << r.what;
      EXPECT_EQ(p->buttons[0].y - p->saved.y - 2, r.button_y) << r.what;
      EXPECT_EQ(std::u16string(p->buttons[0].text), std::u16string(r.first_text)) << r.what;
    }
    EXPECT_EQ(osg_save_depth(), 1) << r.what;
    // With no key pressed, close returns the answer the popup started with.
    EXPECT_EQ(popup_close(p), r.result) << r.what;
    EXPECT_EQ(osg_save_depth(), 0) << r.what;
  }

  // Kinds outside 0-7 make nothing.
  EXPECT_EQ(popup_init(one, 1, nullptr, 8, -1), nullptr);
  EXPECT_EQ(popup_init(one, 1, nullptr, -1, -1), nullptr);
  EXPECT_EQ(osg_save_depth(), 0);
  // A null popup is tolerated: close answers -1, and a key answers 0, meaning not taken.
  EXPECT_EQ(popup_close(nullptr), -1);
  EXPECT_EQ(popup_key(nullptr, &kEnterOsgPopup), 0);
}

// Feeds one popup of each kind MENU, ENTER, UP, LEFT, RIGHT and a progress message, and checks
// which of them each kind takes (answer 1) and how LEFT and RIGHT move the answer.
TEST(popup, KeysUsedByKind) {
  screen_harness h;
  const char16_t* const one[] = {u"Line"};
  struct row {
    int kind;
    bool menu, enter, left_right, progress_msg;
  } const rows[] = {
      {POPUP_MESSAGE, false, false, false, false},     {POPUP_QUESTION, true, true, true, false},
      {POPUP_INFO, true, true, false, false},          {POPUP_WARNING, true, true, false, false},
      {POPUP_WARNING2, true, true, false, false},      {POPUP_PROGRESS, true, true, true, true},
      {POPUP_PROGRESS_PLAIN, true, true, false, true},
  };
  // The popup stays open through MENU and ENTER here, so the same record goes on to receive the
  // arrow and progress keys.
  for (const row& r : rows) {
    popup_rec* p = popup_init(one, 1, nullptr, r.kind, -1);
    ASSERT_NE(p, nullptr);
    const int start = p->result;
    EXPECT_EQ(popup_key(p, &kMenuOsgPopup), r.menu ? 1 : 0) << r.kind;
    EXPECT_EQ(popup_key(p, &kEnterOsgPopup), r.enter ? 1 : 0) << r.kind;
    EXPECT_EQ(popup_key(p, &kUpOsgPopup), 0) << r.kind;
    EXPECT_EQ(popup_key(p, &kLeftOsgPopup), r.left_right ? 1 : 0) << r.kind;
    // LEFT and RIGHT each flip the answer between 0 and 1: a question starting at 1 goes to 0
    // after LEFT and back to 1 after RIGHT.
    EXPECT_EQ(p->result, r.left_right ? 1 - start : start) << r.kind;
    EXPECT_EQ(popup_key(p, &kRight), r.left_right ? 1 : 0) << r.kind;
    EXPECT_EQ(p->result, start) << r.kind;
    const dvr_message pm = progress(50);
    // Only the two progress kinds take progress messages.
    EXPECT_EQ(popup_key(p, &pm), r.progress_msg ? 1 : 0) << r.kind;
    // After the second flip the answer is back at start, and that is what close returns.
    EXPECT_EQ(popup_close(p), start);
  }
  EXPECT_EQ(osg_save_depth(), 0);
}

// ---- progress ---------------------------------------------------------------------

// Lit progress cells by the cells' rule: 15 cells 10 apart from
// x0 = saved x + (saved width - 145) / 2 (20 less with a percentage), on
// line first button y - 18.
int lit_cells(const screen_harness& h, const popup_rec* p, bool with_percent) {
  // One snapshot serves all 15 cells, each 5 × 12 pixels. The span 14 × 10 + 5 = 145 is what the
  // centring subtracts; a saved width of 224 puts x0 at saved x + 39.
  const std::vector<uint8_t> rgb = h.pixels();
  const int x0 = p->saved.x + (p->saved.width - 145) / 2 - (with_percent ? 20 : 0);
  const int top = p->buttons[0].y - 18;
  int lit = 0;
  for (int i = 0; i < 15; ++i) {
    for (int dy = 0; dy < 12; ++dy)
      for (int dx = 0; dx < 5; ++dx) {
        const uint32_t c = pixel(h, rgb, x0 + 10 * i + dx, top + dy);
        // Every pixel of a cell must be either lit or page colour, so a cell drawn out of place or
        // half drawn fails here rather than being miscounted.
        EXPECT_TRUE(c == OSG_FOCUS || c == OSG_PAGE) << "cell " << i << " pixel " << std::hex << c;
      }
    // The cell's middle pixel (2, 6) decides whether it counts as lit.
    if (pixel(h, rgb, x0 + 10 * i + 2, top + 6) == OSG_FOCUS) ++lit;
  }
  return lit;
}

TEST(popup, ProgressCellsCountTheMessages) {
  screen_harness h;
  const char16_t* const lines[] = {u"Copying...", u"Please wait."};
  int start = 37;
  // The percentage 37 is passed through the pointer, yet no cell is lit until the first message
  // arrives.
  popup_rec* p = popup_init(lines, 2, &start, POPUP_PROGRESS, -1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(lit_cells(h, p, true), 0);
  // Each message lights one more cell, the sixteenth none again.
  for (int n = 1; n <= 16; ++n) {
    const dvr_message m = progress(37);
    EXPECT_EQ(popup_key(p, &m), 1);
    // The cells follow a count of messages, not the percentages they carry: message 16 gives 16 %
    // 16 = 0.
    EXPECT_EQ(lit_cells(h, p, true), n % 16) << "after message " << n;
  }
  // Above 99 % every cell is lit, whatever the counter.
  const dvr_message full = progress(100);
  EXPECT_EQ(popup_key(p, &full), 1);
  // At 100 all 15 cells are lit, while the message count keeps running underneath, now at 17.
  EXPECT_EQ(lit_cells(h, p, true), 15);
  const dvr_message again = progress(40);
  EXPECT_EQ(popup_key(p, &again), 1);
  // Message 18 at 40 % shows 18 % 16 = 2, so the count was not reset by the full bar.
  EXPECT_EQ(lit_cells(h, p, true), 2);
  popup_close(p);

  // No percentage pointer: 0 %; the running bar (kind 7) sits centred.
  popup_rec* q = popup_init(lines, 2, nullptr, POPUP_PROGRESS, -1);
  EXPECT_EQ(lit_cells(h, q, true), 0);
  popup_close(q);
  popup_rec* r = popup_init(lines, 2, nullptr, POPUP_PROGRESS_PLAIN, -1);
  const dvr_message m = progress(100);
  EXPECT_EQ(popup_key(r, &m), 1);
  // Kind 7 has no percentage, so the bar is not shifted left, and even at 100 its first message
  // lights one cell.
  EXPECT_EQ(lit_cells(h, r, false), 1);
  popup_close(r);
  EXPECT_EQ(osg_save_depth(), 0);
}

// ---- table popups -----------------------------------------------------------------

const char16_t* const kCellTexts[8] = {u"CH1", u"CH2", u"CH3", u"CH4", u"CH5", u"CH6", u"CH7", u"CH8"};
const char16_t* const kValueTexts[4] = {u"Off", u"1 s", u"5 s", u"Always"};

// Builds a table description with every column 90 wide and the labels above. An all_index of 99
// lies outside any grid used here, and those tables come out with three buttons.
table_popup_desc grid(int rows, int cols, uint32_t* value, uint32_t check_mask, int all_index, uint32_t all_mask) {
  table_popup_desc d{};
  d.rows = rows;
  d.columns = cols;
  for (int c = 0; c < cols; ++c) d.widths[c] = 90;
  d.value = value;
  d.check_mask = check_mask;
  d.all_index = all_index;
  d.all_mask = all_mask;
  d.texts = kCellTexts;
  return d;
}

// Sends the keys in order. Every key but the last must answer 0 and the last must answer
// last_answer; i counts from 1 in the failure message.
void keys_osg_popup(popup_rec* p, std::initializer_list<const dvr_message*> list, int last_answer = 0) {
  size_t i = 0;
  for (const dvr_message* m : list) {
    const int answer = popup_key(p, m);
    EXPECT_EQ(answer, ++i == list.size() ? last_answer : 0) << "key " << i << " (message " << m->id << ")";
  }
}

// Value bit n belongs to the n-th set bit of check_mask in cell order. For mask 0b1101 and value
// 0b010, bit 1 is the second check cell, cell 2, so the bits are 0b0100.
TEST(popup_table, CheckCellsArePackedInCellOrder) {
  screen_harness h;
  struct row {
    uint32_t mask, value, bits;
  } const rows[] = {
      {0b1101, 0b111, 0b1101},         // cells 0, 2 and 3 take bits 0, 1 and 2
      {0b1101, 0b010, 0b0100},         // bit 1 is cell 2
      {0b1010, 0b011, 0b1010},         //
      {0b1111, 0b1001, 0b1001},        //
      {0b0110, 0xFFFFFFFF, 0b0110},    // bits past the check cells are not used
      {0b11110000, 0b1111, 0xF0},      // cells of row 1
      {0b11111111, 0b10100101, 0xA5},  //
  };
  for (const row& r : rows) {
    uint32_t value = r.value;
    table_popup_desc d = grid(2, 4, &value, r.mask, 99, 0);
    popup_rec* p = popup_init(nullptr, 0, &d, POPUP_TABLE, -1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->bits, r.bits) << std::hex << r.mask << " " << r.value;
    // The answer starts on the last of the three buttons.
    EXPECT_EQ(p->result, 2);  // the last button
    // OK at once packs the same bits back.
    keys_osg_popup(p, {&kUpOsgPopup, &kRight, &kEnterOsgPopup}, 1);
    EXPECT_EQ(p->result, 1);
    EXPECT_EQ(popup_close(p), 1);
    uint32_t used = 0;
    // Builds the low bits that the check cells can fill: mask 0b0110 has two check cells, so used
    // is 0b11 and a value of 0xFFFFFFFF comes back as 0b11.
    for (int i = 0, n = 0; i < 8; ++i)
      if (r.mask >> i & 1) used |= 1u << n++;
    EXPECT_EQ(value, r.value & used) << std::hex << r.mask;
  }
  // Cells 0, 2, 3 checked by hand under mask 0b1101 give 0b111.
  uint32_t value = 0;
  table_popup_desc d = grid(2, 2, &value, 0b1101, 99, 0);
  popup_rec* p = popup_init(nullptr, 0, &d, POPUP_TABLE, -1);
  // ENTER checks cell 0, DOWN moves to row 1 column 0 (cell 2), ENTER checks it, RIGHT moves to
  // cell 3, and ENTER checks that.
  keys_osg_popup(p, {&kEnterOsgPopup, &kDownOsgPopup, &kEnterOsgPopup, &kRight, &kEnterOsgPopup});
  EXPECT_EQ(p->bits, 0b1101u);
  // DOWN past the last row lands on the first button, RIGHT moves to OK, and ENTER stores cells 0,
  // 2 and 3 as bits 0, 1 and 2.
  keys_osg_popup(p, {&kDownOsgPopup, &kRight, &kEnterOsgPopup}, 1);
  popup_close(p);
  EXPECT_EQ(value, 0b111u);
  EXPECT_EQ(osg_save_depth(), 0);
}

TEST(popup_table, CursorWrapsAndReachesTheButtons) {
  screen_harness h;
  uint32_t value = 0;
  table_popup_desc d = grid(2, 4, &value, 0xFF, 99, 0xFF);
  popup_rec* p = popup_init(nullptr, 0, &d, POPUP_TABLE, -1);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->button_count, 3);
  table_rec* t = p->table;
  EXPECT_EQ(p->own_table, 1);
  // Columns wrap both ways: LEFT from column 0 goes to 3, and RIGHT from 3 goes back to 0.
  keys_osg_popup(p, {&kLeftOsgPopup});
  EXPECT_EQ(t->cur_col, 3);
  keys_osg_popup(p, {&kRight});
  EXPECT_EQ(t->cur_col, 0);
  keys_osg_popup(p, {&kRight, &kDownOsgPopup});
  EXPECT_EQ(t->cur_row, 1);
  EXPECT_EQ(t->cur_col, 1);
  keys_osg_popup(p, {&kDownOsgPopup});  // past the last row: the first button
  // focus_i 1 means the focus is on the buttons; 0 means it is on the grid.
  EXPECT_EQ(p->focus_i, 1);
  EXPECT_EQ(p->result, 0);
  keys_osg_popup(p, {&kLeftOsgPopup});  // wraps to the last button
  EXPECT_EQ(p->result, 2);
  keys_osg_popup(p, {&kRight});
  EXPECT_EQ(p->result, 0);
  // Leaving the buttons resets the answer to the last button, 2, and the cursor comes back to the
  // cell it left.
  keys_osg_popup(p, {&kUpOsgPopup});  // the table's last row, same column
  EXPECT_EQ(p->focus_i, 0);
  EXPECT_EQ(t->cur_row, 1);
  EXPECT_EQ(t->cur_col, 1);
  EXPECT_EQ(p->result, 2);
  keys_osg_popup(p, {&kUpOsgPopup, &kUpOsgPopup});  // from row 0 up: the buttons; DOWN from them: row 0
  EXPECT_EQ(p->focus_i, 1);
  keys_osg_popup(p, {&kDownOsgPopup});
  EXPECT_EQ(t->cur_row, 0);
  // MENU ends it: nothing stored, the answer is "Cancel" even with the
  // focus having been on "OK".
  keys_osg_popup(p, {&kUpOsgPopup, &kRight}, 0);
  EXPECT_EQ(p->result, 1);
  // MENU ends the popup with answer 1, yet close reports 2, the last button, whatever was focused.
  keys_osg_popup(p, {&kMenuOsgPopup}, 1);
  EXPECT_EQ(popup_close(p), 2);
  EXPECT_EQ(osg_save_depth(), 0);

  // The caller's own table record is laid out and used.
  table_rec mine{};
  // The popup keeps this pointer, so q is closed while mine is still in scope. own_table 0 marks
  // the record as the caller's.
  d.table = &mine;
  popup_rec* q = popup_init(nullptr, 0, &d, POPUP_TABLE, -1);
  EXPECT_EQ(q->table, &mine);
  EXPECT_EQ(q->own_table, 0);
  EXPECT_EQ(mine.row_count, 2);
  keys_osg_popup(q, {&kRight});
  EXPECT_EQ(mine.cur_col, 1);
  popup_close(q);
}

TEST(popup_table, RequireOneRefusesAnEmptyChoice) {
  screen_harness h;
  uint32_t value = 0;
  table_popup_desc d = grid(2, 4, &value, 0xFF, 99, 0xFF);
  d.require_one = 1;
  popup_rec* p = popup_init(nullptr, 0, &d, POPUP_TABLE, -1);
  ASSERT_NE(p, nullptr);
  // UP, RIGHT, ENTER is OK with no bits set, which opens the box rather than ending the popup.
  keys_osg_popup(p, {&kUpOsgPopup, &kRight, &kEnterOsgPopup});  // OK with nothing checked
  ASSERT_NE(p->sub_popup, nullptr);
  EXPECT_EQ(p->sub_popup->kind, POPUP_INFO);
  // The box sits on top of the table popup's save entry, which gives a depth of 2.
  EXPECT_EQ(p->sub_popup->frame_colour, POPUP_TABLE_FILL);
  EXPECT_EQ(osg_save_depth(), 2);
  keys_osg_popup(p, {&kLeftOsgPopup, &kUpOsgPopup, &kDownOsgPopup});  // the box takes no other key
  EXPECT_EQ(p->result, 1);
  // The first ENTER only removes the box and its save entry; the table stays on OK.
  keys_osg_popup(p, {&kEnterOsgPopup});  // closes the box; the focus stays on OK
  EXPECT_EQ(p->sub_popup, nullptr);
  EXPECT_EQ(osg_save_depth(), 1);
  EXPECT_EQ(p->focus_i, 1);
  EXPECT_EQ(p->result, 1);
  keys_osg_popup(p, {&kEnterOsgPopup, &kMenuOsgPopup});  // again, and MENU closes the box too
  EXPECT_EQ(p->sub_popup, nullptr);
  EXPECT_EQ(osg_save_depth(), 1);
  // The all button checks everything: OK is taken.
  keys_osg_popup(p, {&kLeftOsgPopup, &kEnterOsgPopup});
  EXPECT_EQ(p->bits, 0xFFu);
  keys_osg_popup(p, {&kRight, &kEnterOsgPopup}, 1);
  EXPECT_EQ(popup_close(p), 1);
  // Eight check cells under mask 0xFF pack straight through as 0xFF.
  EXPECT_EQ(value, 0xFFu);
  EXPECT_EQ(osg_save_depth(), 0);

  // Closed by its screen while the box is open: both come off the stack.
  value = 0;
  popup_rec* q = popup_init(nullptr, 0, &d, POPUP_TABLE, -1);
  keys_osg_popup(q, {&kUpOsgPopup, &kRight, &kEnterOsgPopup});
  EXPECT_EQ(osg_save_depth(), 2);
  // Closing the table popup also removes its open box, and value is not written.
  popup_close(q);
  EXPECT_EQ(osg_save_depth(), 0);
  EXPECT_EQ(value, 0u);
}

TEST(popup_table, AllControlSetsExactlyTheAllMaskThenClears) {
  screen_harness h;
  // The all cell inside the grid (cell 0): two buttons.
  uint32_t value = 0b100;  // the third check cell (cell 3)
  table_popup_desc d = grid(1, 4, &value, 0b1110, 0, 0b0110);
  popup_rec* p = popup_init(nullptr, 0, &d, POPUP_TABLE, -1);
  ASSERT_NE(p, nullptr);
  // With the all control inside the grid, only two buttons remain.
  EXPECT_EQ(p->button_count, 2);
  EXPECT_EQ(p->bits, 0b1000u);
  keys_osg_popup(p, {&kEnterOsgPopup});
  // The cursor starts on cell 0, the all cell. Its ENTER sets exactly all_mask and drops any bit
  // outside it, here cell 3.
  EXPECT_EQ(p->bits, 0b0110u);  // exactly the all mask: cell 3 cleared
  keys_osg_popup(p, {&kEnterOsgPopup});
  EXPECT_EQ(p->bits, 0u);
  keys_osg_popup(p, {&kRight, &kEnterOsgPopup, &kRight, &kEnterOsgPopup});  // cells 1 and 2 by hand
  EXPECT_EQ(p->bits, 0b0110u);
  // Once every bit of all_mask is set, whether by the all cell or by hand, the all cell clears
  // them.
  keys_osg_popup(p, {&kLeftOsgPopup, &kLeftOsgPopup, &kEnterOsgPopup});  // all set: the all cell clears
  EXPECT_EQ(p->bits, 0u);
  keys_osg_popup(p, {&kDownOsgPopup, &kEnterOsgPopup}, 1);  // OK (first of two)
  // In the two-button form OK is button 0, so close reports 0 while the ENTER answered 1.
  EXPECT_EQ(popup_close(p), 0);
  EXPECT_EQ(value, 0u);

  // The all control as the first of three buttons.
  value = 0;
  // all_index 4 equals rows × columns, which puts the all control first among three buttons.
  table_popup_desc e = grid(2, 2, &value, 0b1111, 4, 0b1011);
  popup_rec* q = popup_init(nullptr, 0, &e, POPUP_TABLE, -1);
  keys_osg_popup(q, {&kUpOsgPopup, &kEnterOsgPopup});
  EXPECT_EQ(q->bits, 0b1011u);
  keys_osg_popup(q, {&kEnterOsgPopup});
  EXPECT_EQ(q->bits, 0u);
  keys_osg_popup(q, {&kEnterOsgPopup, &kRight, &kEnterOsgPopup}, 1);
  popup_close(q);
  // With mask 0b1111 each cell is its own bit, so the bits are stored unchanged.
  EXPECT_EQ(value, 0b1011u);
  EXPECT_EQ(osg_save_depth(), 0);
}

TEST(popup_table, ValueCellsAndCancelOrMenuLeaveTheCallersData) {
  screen_harness h;
  // Row 0 check cells, row 1 value cells (cells 4-7 use values 2 and 3).
  uint32_t value = 0b0101;
  // Sixteen slots, the POPUP_TABLE_VALUES size. The 9s mark slots that must stay untouched.
  uint32_t values[POPUP_TABLE_VALUES] = {9, 9, 1, 2, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  const uint32_t values_before[POPUP_TABLE_VALUES] = {9, 9, 1, 2, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  // Value cells have no label here; their text comes from value_texts. The array is static so the
  // pointers stay valid throughout.
  static const char16_t* const texts[8] = {u"A", u"B", u"C", u"D", nullptr, nullptr, nullptr, nullptr};
  table_popup_desc d = grid(2, 4, &value, 0x0F, 99, 0x0F);
  d.texts = texts;
  d.numeric_mask = 0xF0;
  d.values = values;
  d.value_texts = kValueTexts;
  d.value_text_count = 4;

  for (const dvr_message* leave : {&kMenuOsgPopup, &kEnterOsgPopup}) {
    popup_rec* p = popup_init(nullptr, 0, &d, POPUP_TABLE, -1);
    ASSERT_NE(p, nullptr);
    // The value column is measured by its widest text, "Always" in kValueTexts.
    EXPECT_EQ(p->value_text_width, text_width(u"Always"));
    keys_osg_popup(
        p, {&kEnterOsgPopup, &kDownOsgPopup, &kEnterOsgPopup});  // cell 0 off; the spin box on cell 4 (value 2 = 1)
    ASSERT_NE(p->spin_box, nullptr);
    EXPECT_EQ(p->spin_box->value, 1);
    // The spin value goes from 1 to 3 and ENTER stores it in the popup's own values, not yet in
    // the caller's array.
    keys_osg_popup(p, {&kUpOsgPopup, &kUpOsgPopup, &kEnterOsgPopup});  // stored: 3
    EXPECT_EQ(p->spin_box, nullptr);
    EXPECT_EQ(p->values[2], 3u);
    keys_osg_popup(
        p, {&kRight, &kRight, &kEnterOsgPopup, &kDownOsgPopup, &kMenuOsgPopup});  // cell 6 (value 3 = 2): DOWN, dropped
    EXPECT_EQ(p->spin_box, nullptr);
    EXPECT_EQ(p->values[3], 2u);
    if (leave == &kMenuOsgPopup) {
      keys_osg_popup(p, {&kMenuOsgPopup}, 1);
    } else {
      // DOWN reaches the first button and LEFT wraps to the last, Cancel, where ENTER ends the
      // popup.
      keys_osg_popup(p, {&kDownOsgPopup, &kLeftOsgPopup, &kEnterOsgPopup}, 1);  // Cancel
    }
    EXPECT_EQ(popup_close(p), 2);
    EXPECT_EQ(value, 0b0101u);
    // Whether left by MENU or by Cancel, neither the bits nor any of the 16 values reach the
    // caller.
    EXPECT_EQ(std::memcmp(values, values_before, sizeof values), 0);
    EXPECT_EQ(osg_save_depth(), 0);
  }
  // OK stores both.
  popup_rec* p = popup_init(nullptr, 0, &d, POPUP_TABLE, -1);
  // Clears cell 0, spins cell 4 from 1 down to 0 and stores it, then DOWN to the buttons, RIGHT to
  // OK and ENTER.
  keys_osg_popup(p,
                 {&kEnterOsgPopup, &kDownOsgPopup, &kEnterOsgPopup, &kDownOsgPopup, &kEnterOsgPopup, &kDownOsgPopup,
                  &kRight, &kEnterOsgPopup},
                 1);
  EXPECT_EQ(popup_close(p), 1);
  EXPECT_EQ(value, 0b0100u);
  // OK writes back the popup's copies: value loses bit 0, values[2] becomes 0 and values[3] keeps
  // 2.
  EXPECT_EQ(values[2], 0u);
  EXPECT_EQ(values[3], 2u);
}

TEST(popup_table, DescriptionsTheRecordsCannotHoldMakeNoPopup) {
  screen_harness h;
  uint32_t value = 0;
  // 4 × 8 = 32 cells without labels is accepted, while 33 cells (3 × 11) are refused.
  table_popup_desc ok = grid(4, 8, &value, 0, 99, 0);
  ok.texts = nullptr;
  table_popup_desc too_many = grid(3, 11, &value, 0, 99, 0);
  // Seventeen columns in one row are refused even though 17 cells are fewer than 32.
  table_popup_desc too_wide = grid(1, 17, &value, 0, 99, 0);
  table_popup_desc empty = grid(0, 4, &value, 0, 99, 0);
  table_popup_desc no_texts = grid(1, 2, &value, 0, 99, 0);
  // A value cell is asked for while the description has no value texts, so it is refused.
  no_texts.numeric_mask = 1;
  for (table_popup_desc* d : {&too_many, &too_wide, &empty, &no_texts}) {
    EXPECT_EQ(popup_init(nullptr, 0, d, POPUP_TABLE, -1), nullptr) << d->rows << " x " << d->columns;
  }
  EXPECT_EQ(popup_init(nullptr, 0, nullptr, POPUP_TABLE, -1), nullptr);
  // None of the refused descriptions left anything on the save stack.
  EXPECT_EQ(osg_save_depth(), 0);
  popup_rec* p = popup_init(nullptr, 0, &ok, POPUP_TABLE, -1);
  ASSERT_NE(p, nullptr);
  popup_close(p);
  // A narrow table is widened for its buttons.
  int bw = 0;
  // The button width here comes from the default button faces, not the 80-pixel ones of the first
  // test.
  menu_button_size(&bw, nullptr);
  table_popup_desc narrow = grid(1, 2, &value, 0b11, 99, 0b11);
  narrow.widths[0] = narrow.widths[1] = 40;
  popup_rec* q = popup_init(nullptr, 0, &narrow, POPUP_TABLE, -1);
  // Two 40-pixel columns are narrower than the buttons, so the box takes three buttons of bw + 20
  // each plus the 4-pixel frame.
  EXPECT_EQ(q->saved.width, 3 * (bw + 20) + 4);
  popup_close(q);
}

// ---- pictures -----------------------------------------------------------------------

test_json lines_json(const char16_t* const* lines, int count) {
  // Serialises the popup's lines as an array of wide strings for the screen checker.
  test_json j = test_json::array();
  for (int i = 0; i < count; ++i) j.push(test_json::wide(lines[i]));
  return j;
}

// Serialises a table description for the checker. A missing label array becomes null texts and
// missing values become sixteen zeros. The value is passed in separately so it can be given as it
// was before any key changed it.
test_json table_json(const table_popup_desc& d, uint32_t value) {
  test_json widths = test_json::array(), texts = test_json::array(), values = test_json::array(),
            vtexts = test_json::array();
  for (int c = 0; c < d.columns; ++c) widths.push(d.widths[c]);
  for (int i = 0; i < d.rows * d.columns; ++i) texts.push(test_json::wide(d.texts ? d.texts[i] : nullptr));
  for (int i = 0; i < POPUP_TABLE_VALUES; ++i) values.push(d.values ? static_cast<long long>(d.values[i]) : 0LL);
  for (int i = 0; i < d.value_text_count; ++i) vtexts.push(test_json::wide(d.value_texts[i]));
  return test_json::object()
      .set("rows", d.rows)
      .set("columns", d.columns)
      .set("widths", widths)
      .set("value", value)
      .set("check_mask", d.check_mask)
      .set("numeric_mask", d.numeric_mask)
      .set("all_mask", d.all_mask)
      .set("all_index", d.all_index)
      .set("centre", d.centre != 0)
      .set("require_one", d.require_one != 0)
      .set("texts", texts)
      .set("values", values)
      .set("value_texts", vtexts);
}

test_json key_names(std::initializer_list<const char*> names) {
  test_json j = test_json::array();
  for (const char* n : names) j.push(n);
  return j;
}

// Maps a key name to its message. Any name not listed, such as "menu", gives MENU.
const dvr_message* key_of(const std::string& name) {
  if (name == "left") return &kLeftOsgPopup;
  if (name == "right") return &kRight;
  if (name == "up") return &kUpOsgPopup;
  if (name == "down") return &kDownOsgPopup;
  if (name == "enter") return &kEnterOsgPopup;
  return &kMenuOsgPopup;
}

// One display mode: width, height and the standard flag handed to the harness.
struct mode_row_osg_popup {
  int width, height, standard;
};

class popup_pictures : public ::testing::TestWithParam<mode_row_osg_popup> {};

TEST_P(popup_pictures, EveryKindOverAPageAndBackAgain) {
  // The screen checker runs under python3; without it the test is skipped rather than failed.
  if (!screen_harness::checker_available()) GTEST_SKIP() << "python3 is needed for the screen checker";
  const mode_row_osg_popup m = GetParam();
  const std::string mode = std::to_string(m.width) + "x" + std::to_string(m.height);
  screen_harness h({m.width, m.height, m.standard});
  static menu_desc page;
  page = make_menu().page_bitmap(0).title_icon(23).title(u"Popups").bottom_bitmap(1);
  h.open(&page);
  // The bare page's shot is the base picture every element is checked over, and its pixels are
  // kept for an exact comparison after each close.
  const std::string under = h.shot(mode + "_page");
  const std::vector<uint8_t> page_pixels = h.pixels();
  const test_json base = test_json::object().set("picture", under);
  int shots = 0;
  // Draws a popup, pictures it, checks it against `element`, then closes it
  // and expects the page back, pixel for pixel.
  auto check = [&](popup_rec* p, const test_json& element, const std::string& what) {
    ASSERT_NE(p, nullptr) << what;
    // The running count keeps each picture's file name unique and in order.
    const std::string png = h.shot(mode + "_" + std::to_string(++shots) + "_" + what);
    h.expect(png, test_json::object().set("base", base).set("elements", test_json::array().push(element)));
    popup_close(p);
    EXPECT_EQ(osg_save_depth(), 0) << what;
    EXPECT_TRUE(h.pixels() == page_pixels) << what << ": the page is not back after the close";
  };
  // The kinds go to the checker as plain numbers, the same ones the matching POPUP_ constants are
  // used with in popup_init.
  auto popup_element = [](int kind, const char16_t* const* lines, int count) {
    return test_json::object().set("kind", kind).set("lines", lines_json(lines, count));
  };

  const char16_t* const two[] = {u"Now formatting the disk.", u"Please wait."};
  const char16_t* const one[] = {u"No HDD found."};
  const char16_t* const three[] = {u"HDD failure:", u"HDD1 HDD3 ", u"Please check the HDD."};
  const char16_t* const wide[] = {u"The backup device is full: insert another medium", u"and press OK."};

  check(popup_init(two, 2, nullptr, POPUP_MESSAGE, -1), test_json::object().set("popup", popup_element(0, two, 2)),
        "message");
  {
    popup_rec* p = popup_init(wide, 2, nullptr, POPUP_QUESTION, -1);
    // LEFT moves the question's focus before the picture, and the same key is listed for the
    // checker to replay.
    popup_key(p, &kLeftOsgPopup);
    check(p, test_json::object().set("popup", popup_element(1, wide, 2).set("keys", key_names({"left"}))), "question");
  }
  {
    int stop = POPUP_BUTTONS_STOP_EXIT;
    check(popup_init(two, 2, &stop, POPUP_QUESTION, -1),
          test_json::object().set("popup", popup_element(1, two, 2).set("stop_exit", true)), "question_stop");
  }
  check(popup_init(one, 1, nullptr, POPUP_INFO, -1), test_json::object().set("popup", popup_element(2, one, 1)),
        "info");
  check(popup_init(three, 3, nullptr, POPUP_WARNING, -1), test_json::object().set("popup", popup_element(3, three, 3)),
        "warning");
  check(popup_init(two, 2, nullptr, POPUP_WARNING2, -1), test_json::object().set("popup", popup_element(4, two, 2)),
        "warning2");
  {
    int percent = 37;
    popup_rec* p = popup_init(two, 2, &percent, POPUP_PROGRESS, -1);
    const dvr_message m37 = progress(37), m64 = progress(64);
    // The checker is given the percentage and the same message and key sequence, so it can work
    // out the lit cells and the focused button itself.
    popup_key(p, &m37);
    popup_key(p, &m64);
    popup_key(p, &kRight);
    test_json k = test_json::array()
                      .push(test_json::object().set("progress", 37))
                      .push(test_json::object().set("progress", 64))
                      .push("right");
    check(p, test_json::object().set("popup", popup_element(6, two, 2).set("percent", 37).set("keys", k)), "progress");
  }
  {
    popup_rec* p = popup_init(one, 1, nullptr, POPUP_PROGRESS_PLAIN, -1);
    const dvr_message m = progress(100);
    // Three full-bar messages on kind 7 light cells by count, as checked in the progress test.
    for (int i = 0; i < 3; ++i) popup_key(p, &m);
    test_json k = test_json::array();
    for (int i = 0; i < 3; ++i) k.push(test_json::object().set("progress", 100));
    check(p, test_json::object().set("popup", popup_element(7, one, 1).set("keys", k)), "progress_plain");
  }

  // 2 x 4 table popups: check cells centred with the all cell in the grid;
  // then check and value cells with the three-button form, keys through a
  // spin box; then the "Select at least one." box over one.
  static const char16_t* const all_texts[8] = {u"All", u"CH1", u"CH2", u"CH3", u"CH4", u"CH5", u"CH6", u"CH7"};
  // Under mask 0xFE the check cells are 1-7, so bits 0, 2 and 6 are cells 1, 3 and 7; cell 0 is
  // the all cell.
  uint32_t value_a = 0b1000101;
  table_popup_desc a = grid(2, 4, &value_a, 0xFE, 0, 0xFE);
  a.texts = all_texts;
  a.centre = 1;
  {
    const test_json j = table_json(a, value_a);
    popup_rec* p = popup_init(nullptr, 0, &a, POPUP_TABLE, -1);
    check(p, test_json::object().set("table_popup", j), "table_centred");
  }
  {
    const std::initializer_list<const char*> names = {"right", "enter", "down", "enter", "left", "enter", "up"};
    test_json j = table_json(a, value_a).set("keys", key_names(names));
    popup_rec* p = popup_init(nullptr, 0, &a, POPUP_TABLE, -1);
    // The keys sent to the popup and the names given to the checker come from one list, so the two
    // cannot differ.
    for (const char* n : names) popup_key(p, key_of(n));
    check(p, test_json::object().set("table_popup", j), "table_centred_keys");
  }
  static const char16_t* const mixed_texts[8] = {u"Alarm 1", u"Alarm 2", u"Beep", u"Mail",
                                                 nullptr,    nullptr,    nullptr, nullptr};
  uint32_t value_b = 0b0110;
  uint32_t values_b[POPUP_TABLE_VALUES] = {0, 0, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  table_popup_desc b = grid(2, 4, &value_b, 0x0F, 99, 0x0F);
  b.widths[0] = 110;
  b.widths[1] = 110;
  b.texts = mixed_texts;
  b.numeric_mask = 0xF0;
  b.values = values_b;
  b.value_texts = kValueTexts;
  b.value_text_count = 4;
  {
    const std::initializer_list<const char*> spin = {"enter", "down", "right", "enter", "up"};
    test_json j = table_json(b, value_b).set("keys", key_names(spin));
    popup_rec* p = popup_init(nullptr, 0, &b, POPUP_TABLE, -1);
    for (const char* n : spin) popup_key(p, key_of(n));
    // The picture must catch the spin box still open.
    ASSERT_NE(p->spin_box, nullptr);
    check(p, test_json::object().set("table_popup", j), "table_spin");
  }
  {
    const std::initializer_list<const char*> names = {"enter", "down",  "right", "enter", "up",   "enter",
                                                      "right", "enter", "down",  "menu",  "down", "right"};
    test_json j = table_json(b, value_b).set("keys", key_names(names));
    popup_rec* p = popup_init(nullptr, 0, &b, POPUP_TABLE, -1);
    for (const char* n : names) popup_key(p, key_of(n));
    check(p, test_json::object().set("table_popup", j), "table_values");
  }
  {
    uint32_t none = 0;
    // A copy of b with its own zero value and require_one set, so OK finds nothing checked and
    // opens the box.
    table_popup_desc c = b;
    c.value = &none;
    c.require_one = 1;
    const std::initializer_list<const char*> names = {"up", "right", "enter"};
    test_json j = table_json(c, 0).set("keys", key_names(names));
    popup_rec* p = popup_init(nullptr, 0, &c, POPUP_TABLE, -1);
    for (const char* n : names) popup_key(p, key_of(n));
    // The box is open, so both the table and the box hold save entries.
    EXPECT_EQ(osg_save_depth(), 2);
    const std::string with_box = h.shot(mode + "_need_one");
    h.expect(with_box, test_json::object()
                           .set("base", base)
                           .set("elements", test_json::array().push(test_json::object().set("table_popup", j))));
    popup_key(p, &kEnterOsgPopup);
    // The checker is given the extra ENTER that closed the box, so it expects the table alone with
    // focus on OK.
    test_json after = table_json(c, 0).set("keys", key_names({"up", "right", "enter", "enter"}));
    h.expect(h.shot(mode + "_need_one_closed"),
             test_json::object()
                 .set("base", base)
                 .set("elements", test_json::array().push(test_json::object().set("table_popup", after))));
    popup_close(p);
    EXPECT_EQ(osg_save_depth(), 0);
    // After the close, a fresh shot must match the bare page picture.
    EXPECT_EQ(h.compare(under, h.shot(mode + "_need_one_gone")), "same");
  }
  // The harness's overall check must pass once every picture has been taken.
  EXPECT_TRUE(h.check());
}

// Runs the pictures at 640 × 480 and at 800 × 600 with the standard flag set, naming each run by
// its mode.
INSTANTIATE_TEST_SUITE_P(modes, popup_pictures,
                         ::testing::Values(mode_row_osg_popup{640, 480, 0}, mode_row_osg_popup{800, 600, 1}),
                         [](const ::testing::TestParamInfo<mode_row_osg_popup>& i) {
                           return std::to_string(i.param.width) + "x" + std::to_string(i.param.height);
                         });

}  // namespace
