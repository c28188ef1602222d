#!/usr/bin/env python3
"""The screen checker: checks screenshots of menu pages, widgets and other
screens against its own model of what each screen must show (written from
the screens' description, never from the firmware's code).

  menu_screen_check.py FIXTURE.json...   checks each fixture's picture
  menu_screen_check.py --diff A B        "same", or "x0 y0 x1 y1" around every differing pixel

Prints "ok <picture>" per fixture that passed, else one line per fault
("<picture>: <element>: ..."), and exits with 1 when a fault was found.

A FIXTURE (JSON) describes what the screen shows, in drawing order:

  picture      the screenshot (PNG, or any picture python3-pil reads)
  width, height  the screen mode (640x480, 720x480, 720x576, 800x600)
  bmp_dir      the folder of the screen's pictures (the sandbox's /root/bmp)
  base         what the screen held before the elements: "background" (the
               cleared screen, 0xEEEEEE; the default), "unknown" (nothing is
               checked until an element draws it) or {"picture": path} (an
               earlier screenshot, e.g. the page under a dropdown)
  elements     the drawing, in order (below)
  ignore       rectangles [x, y, w, h] left unchecked (e.g. a clock)
  ink          texts looked for in the picture itself, after the elements:
               [{"text": s, "at": [x, y], "font": 1, "colour": c, "slack": n}...];
               the text is rendered as below and matched column by column
               (the rows holding the colour in each column of the line from
               y) against the picture at x, or up to `slack` (default 0)
               pixels left or right of it; nothing else is assumed of the
               pixels around it

Every pixel an element draws, and every pixel of the base, must equal the
model exactly; pixels of "unknown" are not checked.  Colours are "rrggbb"
strings or 0xRRGGBB numbers.

Geometry (the display's set-up): L = (width - 720) / 2 on screens wider
than 720, else 0; T = 30 on 600-line screens, else 0; W = min(width, 720),
"narrow" when W < 720; H = height.

Plain elements:
  {"fill": [x, y, w, h], "colour": c}        an engine fill (clipped to the screen)
  {"line": [x, y, dx, dy], "colour": c}      an engine line to (x+dx-1, y+dy-1), dx or dy <= 0 keeping it
  {"cached": n, "at": [x, y]}                cached bitmap n of the bitmap table: its file copied as it is,
                                             magenta included; a bitmap wider than W keeps its middle W columns
  {"bitmap": "name.bmp", "at": [x, y]}       a picture drawn from its file: magenta pixels leave the screen
  {"text": s, "at": [x, y], "font": 1, "colour": c, "background": c}
                                             glyphs from (x, y), ink only, or each glyph's cell on the
                                             background colour when one is given
  {"text": s, "rect": [x, y, w, h], "font": 1, "colour": c, "align": 0, "margin": 0}
                                             aligned text (modes 0-4 of the text drawing)

Elements of the menu toolkit (each expands into plain ones by its rules):
  {"page": {"page_bitmap", "title_icon", "title", "items": [ITEM...], "item_focus",
            "table": TABLE, "bottom_bitmap", "help": [{"x", "text"}...], "buttons": [BUTTON...]}}
        the page frame, buttons (unfocused; y 0 placed at H - 72), item rows, the
        focused row's sub-item panel, the table's cells, the bottom bar, the help texts
        ITEM: {"bitmaps": [normal, focused, entered], "text", "sub_texts": [...] or null,
               "panel_x", "panel_y", "sub_selected"}
  {"item_row": {"item": ITEM, "index": i, "focused": bool}}
  {"sub_item": {"text", "dx", "y0", "row", "state": 1|0|-1, "no_fill": bool}}
  {"sub_items": {"texts": [...], "dx", "y0", "focused": i}}
  {"clear_sub_items": {"y", "rows"}}
  {"table": TABLE}  TABLE: {"x", "y", "cur_row", "cur_col", "rows": [[CELL...]...]},
        CELL: {"margin", "width", "state"}; every row's cell fills, the current cell
        focused (never cell 0)
  {"cell": {"x", "y", "row", "margin", "width", "state", "text", "text_state": -1,
            "flags": 3, "focused": bool, "row_height": 30}}
  {"cell_bar": {"x", "y", "row", "width", "state", "flags", "focused"}}
  {"cell_text": {"text", "state", "rect": [x, y, w, h]}}
  {"edit_text": {"x", "y", "shown", "text", "focused", "bright"}}
  {"button": {"x", "y", "text", "focused"}}
  {"trimbox": {"x", "y", "min", "max", "value", "step", "digits", "hex": bool,
               "texts": [value texts] or null, "keys": ["up"|"down"...], "close": bool}}
        opened at (x, y), then the keys, then closed when asked: every drawing in order
  {"dropdown": {"x", "y", "width", "texts": [...], "selected", "keys": ["up"|"down"...]}}
        opened, then the keys: every drawing in order

Table objects (the per-channel grids; TOBJ describes one):
  TOBJ: {"x", "y", "column_x": [...], "header": [texts], "marks": mask, "option": flag,
         "rows": [[CELL + "text"...]...], "cur_row", "cur_col", "page": null|0|1}
        rows[0] is the header row (its texts come from "header"), rows 1.. the
        channel rows as they are now (their records and the cell texts);
        "option" is the table option flag (0: the header takes marks); "page"
        makes it the Camera Configuration variant (column 2 pale on page 1 and
        on rows 5-8 of page 0; a column redraw of column 2 on page 0 stops at row 4)
  {"table_object": TOBJ}      the grid as its screen shows it: every row's fills from x
                              (focus cell focused, never cell 0), then every cell's text
  {"table_cell": TOBJ + {"row", "column", "flags", "focused"}}   one cell
  {"table_column": TOBJ + {"column"}}       one column: fills of the channel rows, then texts
  {"table_redraw_rows": TOBJ}               texts of columns 2.. of the channel rows
  {"table_dropdown": TOBJ + {"row", "column", "options": [...], "value", "keys": [...],
                             "close": "enter"|"menu"|null}}
        ENTER on a cell: its fill plain, the list beside it, the keys; a close
        restores what the list covered, redraws the cell focused (flags 3) and,
        in column 1 of a channel row, the row's columns 2.. (flags 3); TOBJ
        then holds the texts and records after the close
  {"motion_area": {"area": "80 bytes hex", "monitor_out": 0|1, "marks": [[row, col]...],
                   "menu_item": i or null}}
        the motion area editor over a cleared screen: 20 rows of 26 cells (row r is
        the 32-bit little-endian word of bytes 4r..4r+3; column c is bit c + 3 for
        c < 13, else bit c + 4), watched cells 000066, others eeeeee; cells of w x h:
        27 x 25 from (54, 56) on an 800-wide screen with monitor_out 1 (filled
        (w - 6) x (h - 6) one pixel in), 24 x 20 from (50, 41) on 480 lines and
        24 x 24 from (55, 53) otherwise ((w - 2) x (h - 3) one pixel in); a mark
        (715b1a) on each listed cell: wide (54 + w c + w/4, 56 + h r + h/4,
        w - 2(w/4) - 4, h - 2(h/4) - 4), 480 lines (50 + w c + w/4, 41 + h r + h/4,
        w - 2(w/4), h - 2(h/4)), other (53 + w c + w/4, 52 + h r + h/4, w - 7, h - 9);
        with a menu item, the menu at (L + 222, H/2 - 140): a black box
        (x - 1, y - 1, 212, 223), then six items (x, y + 37 i, 210, 36), the
        focused one f1dea5, the others 999999, texts "Select All", "Select One",
        "Select Quarter", "Clear All", "Save & Exit", "Exit" at (+10, +8) in 142869

Texts are drawn with the fonts of docs/simulated-board.md: DejaVu Sans
Bold without anti-aliasing, at the largest size whose ascent and descent
fit the line height (15, 17, 19 for fonts 0, 1, 2), centred in it, each
character as wide as its rounded advance (at most 32); ASCII only here.

Popups (drawn over whatever the base holds; "keys" replay what the popup
was handed, each key's drawing in order):
  {"popup": {"kind": 0-4|6|7, "lines": [...], "stop_exit": bool, "percent": p,
             "keys": ["left"|"right"|{"progress": p}...]}}
        kinds 0, 1, 6, 7: the box centred 20 lines above the design frame's
        middle, (lines + 1) x 20 + 10 (kind 0) or + 60 high, as wide as the
        widest line + 20 when that reaches 2 bw + 40, else 2 bw + 60 (bw the
        button face's width), filled bdbdbd in a 2-pixel 001542 frame, white
        lines centred 20 apart from 8 below its top; two buttons ("OK",
        "Cancel", or "Stop", "Exit" for stop_exit and kind 6) the second
        focused, or kind 7's one "Exit" (focused) at (x + bw - 20,
        y + height - 42); the progress cells (kind 6 with the percentage
        text, 0 unless given; kind 7 without).  Kinds 2-4: the icon file
        ("util_info.bmp", "util_warning.bmp", "util_warning2.bmp") at
        (x + 10, y + 10) without its magenta, the box widest + 20 + icon
        width wide and (lines - 1) x 20 + 100 high, each line centred in its
        20-line band right of the icon, one focused "OK" centred 8 lines
        above the bottom.
  {"table_popup": {"rows", "columns", "widths": [...], "value", "check_mask",
                   "numeric_mask", "all_mask", "all_index", "centre": bool,
                   "require_one": bool, "texts": [per cell, null for none],
                   "values": [16], "value_texts": [...],
                   "keys": ["left"|"right"|"up"|"down"|"enter"|"menu"...]}}
        the table popup: box (afafaf) table width + 40 wide (at least the
        buttons' count x (bw + gap)), rows x 31 + button height + 50 high;
        the cells from (x + (box width - table width) / 2, y + 20) as table
        cells {10, width, text state 1}, a 2-pixel 001542 frame around their
        fills; "OK", "Cancel" 40 apart, or " All" (its check box 10 pixels
        into the face, centred on it), "OK", "Cancel" 20 apart when the all
        index lies outside the grid, centred as a group with their top
        button height + 10 above the bottom; check boxes (cached 81/80) on
        line (30 - their height) / 2 of the row, 10 from the column's left
        with the text from check width + 20, or (centre) text and check box
        5 apart as one block centred in the column; a value cell without
        text shows its value's text centred; cell (0, 0) focused.  The keys
        follow the table popup's key rules: ENTER on a value cell opens the
        spin box of its value texts at (the cell's x + (its width - the
        widest value text) / 2, the row's top), which UP, DOWN change and
        ENTER (stored; the other cell of its pair, which shares the value,
        redrawn too) or MENU (dropped) close, the cell redrawn; "OK" with
        require_one and nothing checked opens the "Select at least one."
        box (kind 2) over it, which ENTER or MENU takes off again.
  {"virt_kbd": {"text", "max", "mode": 0|1, "hidden": bool, "keys": ["up"|"down"|"left"|"right"|"enter"|"menu"...]}}
        the virtual keyboard opened on `text` (its first `max` characters), then
        the keys by its rules.  Opening: the screen cleared; frame afafaf
        (L + m, T + 90, W - 2m, 351) and dfdfdf (L + m + 5, T + 93, W - 2m - 10,
        301), m 32 narrow else 72; the pad (cached 8) at (L + (W - 544) / 2,
        T + 100); key (r, c) cached 14, or 15 focused, at (L + m + (W - 2m - 546)
        / 2 + 46c - 1, T + 150 + 46r) with its character centred in 40 x 36,
        white, black focused (page 0 "ABC...<>?", page 1 "abc.../\\", 12 a
        row); buttons "CapsLock", "Delete", "<< Back", "Space" at (L + m +
        (W - 2m - 456) / 2 + 120k, T + 351), "OK" and "Cancel" at (L + m +
        (W - 2m - 232) / 2, H - 72) and 136 further; the text (white, font 1)
        from x = L + (W - 544) / 2 + 10 on line T + 105 ("*" per character
        when hidden); the cursor bar (T + 125, 5 lines, as wide as the
        character at the cursor, 8 at the end) yellow ffff00 on the text
        line, else white.  Keys: UP/DOWN move through rows 0 (text line), 1-4
        (keys), 5 (buttons), 6 (OK/Cancel) with wrap-around, the old focus
        drawn plain and the new focused, the column kept between key rows
        and to the text line, else 0; LEFT/RIGHT move the cursor on the text
        line (bar redrawn, the old one cleared 999999 when it moved or
        changed width) or the column with wrap-around; ENTER types a key at
        the cursor (not past "max"; mode 1 only A-Z, 0-9, a-z) or presses
        CapsLock (page switched, every key redrawn), Delete, Back, Space
        (mode 0); a change redraws the text from its first changed
        character (the old text from there cleared 999999, 17 lines) and
        the bar.  A full text: the key drawn plain, then the warning box
        (kind 3) "Max string size .<max>", which ENTER or MENU take off (the
        focused element drawn focused again).  MENU, OK or Cancel leave.
  {"restore": [x, y, w, h]}   what was under a closed popup: the region of an
                              earlier "save" element put back
  {"save": [x, y, w, h]}      remembers the model's region (for "restore")

The password popup (PASSWD describes it as it is now):
  PASSWD: {"title": s, "bitmap": bool, "rows": [[label, value]...], "focus": row | "ok" | "cancel"}
        one to three rows; "bitmap" is the title bitmap (cached 13, key.bmp),
        with which the labels are not drawn; a value is the Setup choice, the
        user's name or one "*" per typed digit
  {"password_popup": PASSWD + {"page": bool}}
        as opened: with "page" (the default) the screen cleared and both
        buttons drawn unfocused first, as a screen without a page bitmap is;
        then the title bar (x, y - 30, 270, 30) 00154e with the title in
        white at (x + 10, y - 23), the body (x, y, 270, height) bdbdbd, the
        bitmap at (x + 15, y + 25), every row, and both buttons ("OK" at
        (x + 29, y + height - 47), "Cancel" 116 further right), the focused
        one highlighted.  x = (width - 270) / 2; height rows x 30 +
        (rows - 1) x 15 + 87, or 137 with the bitmap; y = (height of the
        screen - 30 - height) / 2.  Rows are 45 apart from y + 15 with the
        value column 130 wide at x + 125, or from y + 30, 170 wide at x + 66
        with the bitmap.  A row: its label in 142869 at (x + 10, row + 7),
        the value box (value x, row, value width, 30) f1dea5 when focused,
        else 878d9f, the value in 142869 at (value x + 10, row + 7)
  {"password_row": {"popup": PASSWD, "row": i, "focused": bool}}     one row redrawn
  {"password_button": {"popup": PASSWD, "button": 0|1, "focused": bool}}
  {"password_list": {"popup": PASSWD, "row": i, "texts": [...], "selected": n, "keys": [...]}}
        the dropdown of a row, opened under its value box (the value's x and
        width, the line below the box), then the keys


System popups (screens of their own):
  {"fan_popup": {"lang": n}}
        the fan popup in language slot n: width 455 for languages 1, 2, 3, 4,
        6, 230 for 5, 340 for 8, else 320, height 110, at x = (W - width) / 2,
        y = (H - 140) / 2 + 30 (W the usable width, H the screen height; no
        margins added); a 30-line title bar 00154e above the box at
        (x, y - 30) with "Fan Information" white (font 1) at (x + 10, y - 23);
        the box bdbdbd; "util_warning.bmp" without its magenta at
        (x + 20, y + 10); "Fan problem occurred." and "Please refer to
        manual." white (font 1) at (x + 80, y + 10) and (x + 80, y + 35);
        "OK" focused at (x + (width - 96) / 2, y + 68).  The texts are
        language slot 0's (no slot has its own yet).
  {"reboot_popup": {"reason": r}}
        the reboot popup's box: a plain message popup (kind 0) of "Now
        processing shutdown.." (reason 0), "Now uploading files...", "It can
        take max two minutes.", "And system will be rebooted." (reason 9), or
        "Now rebooting ..." (any other reason)
"""
import json
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFont

FONT_FILE = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
LINE_HEIGHTS = (15, 17, 19)
MAX_GLYPH = 32

BACKGROUND = 0xEEEEEE
PAGE = 0x142869
FOCUS = 0xF1DEA5
SEPARATOR = 0xB0BCE6
ITEM = 0x6A82D0
CELL_FILL = (0x6A82D0, 0x606EA1, 0x465073)
CELL_TEXT = (0xBFC9EA, 0xFFFFFF, 0xCDCDCD)
WHITE = 0xFFFFFF
BLACK = 0x000000
DISABLED = 0xCDCDCD
MAGENTA = (0xFF, 0x00, 0xFF)
LIST_ROW = 0x999999
LIST_TRACK = 0xAFAFAF

# The cached bitmaps by number (the bitmap table of the display's pictures).
BMP_TABLE = [
    "top_bar.bmp", "bottom_bar_menu.bmp", "bottom_bar_search.bmp", "bottom_ch_menu.bmp",
    "bottom_ch_search.bmp", "calendar_timebar.bmp", "fan_fail.bmp", "rec_lock.bmp", "keyboard_pad.bmp",
    "live_autoseq.bmp", "live_freeze.bmp", "live_keylock.bmp", "logo_torvale.bmp", "key.bmp",
    "keyboard_button_n.bmp", "keyboard_button_s.bmp", "t_backup.bmp", "t_camera.bmp", "t_event record.bmp",
    "t_monitor.bmp", "t_network.bmp", "t_record schedule.bmp", "t_record.bmp", "t_system.bmp",
    "util_info.bmp", "util_warning.bmp", "util_warning2.bmp", "m_backup_g.bmp", "m_backup_n.bmp",
    "m_backup_s.bmp", "button_n.bmp", "button_s.bmp", "m_camera_g.bmp", "m_camera_n.bmp", "m_camera_s.bmp",
    "m_event record_g.bmp", "m_event record_n.bmp", "m_event record_s.bmp", "m_monitoring_g.bmp",
    "m_monitoring_n.bmp", "m_monitoring_s.bmp", "m_network_g.bmp", "m_network_n.bmp", "m_network_s.bmp",
    "m_record mode_g.bmp", "m_record mode_n.bmp", "m_record mode_s.bmp", "m_record schedule_g.bmp",
    "m_record schedule_n.bmp", "m_record schedule_s.bmp", "m_system_g.bmp", "m_system_n.bmp",
    "m_system_s.bmp", "live_cannotplay.bmp", "live_zoom.bmp", "live_cannotptz.bmp", "FULL_01.bmp",
    "FULL_02.bmp", "NEED_01.bmp", "NEED_02.bmp", "hdd_not.bmp", "bk_search.bmp", "calendar_left_n.bmp",
    "calendar_left_s.bmp", "calendar_right_n.bmp", "calendar_right_s.bmp", "live_pb_backplay.bmp",
    "live_pb_backward.bmp", "live_pb_forward.bmp", "live_pb_pause.bmp", "live_pb_play.bmp",
    "live_pb_stop.bmp", "ptz_n.bmp", "ptz_s.bmp", "button_sched_sel.bmp", "all_down.bmp", "all_right.bmp",
    "all_whole.bmp", "calendar_up_n.bmp", "calendar_up_s.bmp", "check_no.bmp", "check_yes.bmp",
    "live_audio_n.bmp", "live_audio_s.bmp", "live_audio_s2.bmp", "live_ptz_n.bmp", "live_ptz_s.bmp",
    "live_ptz_s2.bmp", "live_rec_e_8.bmp", "live_rec_n_8.bmp", "live_rec_p_8.bmp", "live_rec_s_8.bmp",
    "live_vs_l_8.bmp", "live_vs_n_8.bmp", "live_vs_c_8.bmp", "live_event_alarm.bmp", "live_event_motion.bmp",
    "m_arrow_n.bmp", "m_arrow_s.bmp", "scroll_down.bmp", "scroll_up.bmp",
]
assert len(BMP_TABLE) == 101


def rgb(c):
    if isinstance(c, str):
        c = int(c, 16)
    return ((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF)


def hexc(p):
    return "%02x%02x%02x" % tuple(p[:3])


def cdiv(a, b):
    """Integer division as C does it (towards zero)."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


class Fonts:
    """The three fonts: glyphs (width, ink mask) per character."""

    def __init__(self):
        self.faces = []
        for h in LINE_HEIGHTS:
            for size in range(h, 4, -1):
                f = ImageFont.truetype(FONT_FILE, size)
                ascent, descent = f.getmetrics()
                if ascent + descent <= h:
                    self.faces.append((f, (h - ascent - descent) // 2, h))
                    break
        self.cache = {}

    def glyph(self, font, ch):
        key = (font, ch)
        if key not in self.cache:
            f, top, h = self.faces[font]
            if not 0x20 <= ord(ch) <= 0x7E:
                raise ValueError("only ASCII texts are modelled: %r" % ch)
            w = min(max(int(round(f.getlength(ch))), 1), MAX_GLYPH)
            img = Image.new("L", (w, h), 0)
            d = ImageDraw.Draw(img)
            d.fontmode = "1"
            d.text((0, top), ch, font=f, fill=255, anchor="la")
            self.cache[key] = (w, img.point(lambda v: 255 if v >= 128 else 0))
        return self.cache[key]

    def width(self, font, text):
        return sum(self.glyph(font, ch)[0] for ch in text)

    def height(self, font, text):
        return LINE_HEIGHTS[font] if text else 0


class Screen:
    """The model: the expected picture, which pixels are known, and which
    element drew each pixel last."""

    def __init__(self, fx, fonts):
        self.w, self.h = fx["width"], fx["height"]
        self.L = (self.w - 720) // 2 if self.w > 720 else 0
        self.T = 30 if self.h == 600 else 0
        self.W = min(self.w, 720)
        self.narrow = self.W < 720
        self.H = self.h
        self.bmp_dir = fx.get("bmp_dir", ".")
        self.fonts = fonts
        self.expected = Image.new("RGB", (self.w, self.h), rgb(BACKGROUND))
        self.known = Image.new("L", (self.w, self.h), 255)
        self.owner = Image.new("I", (self.w, self.h), 0)
        self.labels = ["base"]
        self.label_id = 0
        self.pictures = {}

    # ---- bookkeeping ----
    def begin(self, label):
        self.labels.append(label)
        self.label_id = len(self.labels) - 1

    def mark(self, box, mask=None):
        self.known.paste(255, box, mask)
        self.owner.paste(self.label_id, box, mask)

    def clip(self, x, y, w, h):
        x0, y0, x1, y1 = max(x, 0), max(y, 0), min(x + w, self.w), min(y + h, self.h)
        return None if x0 >= x1 or y0 >= y1 else (x0, y0, x1, y1)

    def picture(self, name):
        if name not in self.pictures:
            self.pictures[name] = Image.open("%s/%s" % (self.bmp_dir, name)).convert("RGB")
        return self.pictures[name]

    # ---- regions saved under popups ----
    def save(self, rect):
        box = self.clip(*rect)
        self.saved_regions = getattr(self, "saved_regions", {})
        self.saved_regions[tuple(rect)] = (box, self.expected.crop(box), self.known.crop(box), self.owner.crop(box))

    def restore(self, rect):
        box, expected, known, owner = self.saved_regions.pop(tuple(rect))
        self.expected.paste(expected, box[:2])
        self.known.paste(known, box[:2])
        self.owner.paste(owner, box[:2])

    # ---- plain drawing ----
    def fill(self, x, y, w, h, colour):
        box = self.clip(x, y, w, h)
        if box:
            self.expected.paste(rgb(colour), box)
            self.mark(box)

    def line(self, x, y, dx, dy, colour):
        x1 = x + dx - 1 if dx > 0 else x
        y1 = y + dy - 1 if dy > 0 else y
        self.fill(min(x, x1), min(y, y1), abs(x1 - x) + 1, abs(y1 - y) + 1, colour)

    def paste_picture(self, img, x, y, transparent):
        mask = None
        if transparent:
            mask = Image.new("L", img.size, 0)
            mask.putdata([0 if p == MAGENTA else 255 for p in img.getdata()])
        # Clip by pasting onto the full-size images (PIL clips).
        self.expected.paste(img, (x, y), mask)
        region = Image.new("L", img.size, 255) if mask is None else mask
        self.known.paste(255, (x, y, x + img.size[0], y + img.size[1]), region)
        self.owner.paste(self.label_id, (x, y, x + img.size[0], y + img.size[1]), region)

    def cached(self, n, x, y):
        img = self.picture(BMP_TABLE[n])
        if img.size[0] > self.W:
            left = (img.size[0] - self.W) // 2
            img = img.crop((left, 0, left + self.W, img.size[1]))
        self.paste_picture(img, x, y, False)

    def bitmap(self, name, x, y):
        self.paste_picture(self.picture(name), x, y, True)

    def text(self, s, x, y, font, colour, background=None):
        for ch in s:
            w, ink = self.fonts.glyph(font, ch)
            if background is not None:
                cell = Image.new("RGB", ink.size, rgb(background))
                cell.paste(rgb(colour), (0, 0), ink)
                self.paste_picture(cell, x, y, False)
            else:
                self.expected.paste(rgb(colour), (x, y, x + w, y + ink.size[1]), ink)
                self.known.paste(255, (x, y, x + w, y + ink.size[1]), ink)
                self.owner.paste(self.label_id, (x, y, x + w, y + ink.size[1]), ink)
            x += w

    def aligned(self, s, rect, font, colour, mode=0, margin=0):
        x, y, w, h = rect
        tw, th = self.fonts.width(font, s), self.fonts.height(font, s)
        tx = x + w - tw - margin
        ty = y + cdiv(h - th, 2)
        if mode == 0:
            tx = x + cdiv(w - tw, 2)
        elif mode == 1:
            tx = x + margin
        elif mode == 3:
            ty = y + h
        elif mode == 4:
            ty = y + h - th
        elif mode > 4:
            return
        self.text(s, tx, ty, font, colour)


# ---- the menu toolkit ------------------------------------------------------------


def nw(s, narrow_value, wide_value):
    return narrow_value if s.narrow else wide_value


def draw_page(s, p):
    L, T, W, H = s.L, s.T, s.W, s.H
    body = H - T - 120 - (40 if p.get("bottom_bitmap", -1) >= 0 else 0)
    s.begin("page frame")
    if p.get("page_bitmap", -1) < 0:
        s.fill(0, 0, s.w, s.h, BACKGROUND)
    else:
        s.fill(L, T + 80, W, body, PAGE)
        s.begin("top bar (cached %d)" % p["page_bitmap"])
        s.cached(p["page_bitmap"], L, T + 40)
    icon = p.get("title_icon", -1)
    if icon >= 0:
        s.begin("title icon (cached %d)" % icon)
        s.cached(icon, L + nw(s, 32, 72), T + 40)
    if p.get("title"):
        s.begin("title %r" % p["title"])
        x = L + (nw(s, 92, 132) if icon >= 0 else nw(s, 32, 72))
        s.text(p["title"], x, T + 50, 2, WHITE)
    for i, b in enumerate(p.get("buttons", [])):
        b = dict(b)
        if b.get("y", 0) == 0:
            b["y"] = H - 72
        draw_button(s, b, False, "button %d" % i)
    draw_items(s, p)
    if p.get("bottom_bitmap", -1) >= 0:
        s.begin("bottom bar (cached %d)" % p["bottom_bitmap"])
        s.cached(p["bottom_bitmap"], L, H - 80)
    for i, t in enumerate(p.get("help", [])):
        s.begin("help text %d %r" % (i, t["text"]))
        s.text(t["text"], t["x"] - (40 if s.w == 640 else 0), H - 70, 1, WHITE)


def draw_items(s, p):
    items = p.get("items", [])
    focus = p.get("item_focus", 0)
    for i, item in enumerate(items):
        draw_item_row(s, item, i, i == focus)
    if 0 <= focus < len(items):
        item = items[focus]
        subs = item.get("sub_texts")
        if subs:
            sel = item.get("sub_selected", 0)
            dx, y0 = item.get("panel_x", 0), item.get("panel_y", 0)
            if sel > 0:
                draw_sub_item(s, "", dx, y0, sel - 1, 1, False)
                for j, t in enumerate(subs):
                    draw_sub_item(s, t, dx, y0, j, 1 if j == sel - 1 else 0, True)
            else:
                for j, t in enumerate(subs):
                    draw_sub_item(s, t, dx, y0, j, 0, False)
    if p.get("table"):
        draw_table(s, p["table"])


def draw_item_row(s, item, i, focused):
    L = s.L
    r = s.T + 79 + 39 * i
    w = nw(s, 255, 285)
    entered = focused and item.get("sub_selected", 0) != 0
    state = 2 if entered else 1 if focused else 0
    s.begin("item row %d" % i)
    if entered:
        s.fill(L, r, w, 38, PAGE)
    else:
        colour = FOCUS if focused else ITEM
        if i == 0:
            s.fill(L, r + 1, w, 37, colour)
        else:
            t = 1 if focused else 2
            s.begin("item row %d separator" % i)
            s.fill(L, r, w, t, SEPARATOR)
            s.begin("item row %d" % i)
            s.fill(L, r + t, w, 37 if focused else 36, colour)
    bitmaps = item.get("bitmaps", [-1, -1, -1])
    if bitmaps[state] >= 0:
        s.begin("item row %d bitmap (cached %d)" % (i, bitmaps[state]))
        s.cached(bitmaps[state], L + nw(s, 32, 72), r + 5)
    if item.get("text"):
        s.begin("item row %d text %r" % (i, item["text"]))
        x = L + (nw(s, 77, 117) if bitmaps[state] >= 0 else nw(s, 32, 72))
        s.text(item["text"], x, r + 10, 1, WHITE if entered else PAGE)
    if item.get("sub_texts") is not None:
        name = "m_arrow_s.bmp" if focused and not entered else "m_arrow_n.bmp"
        s.begin("item row %d arrow %s" % (i, name))
        s.bitmap(name, L + nw(s, 235, 265), r + 10)


def draw_sub_item(s, text, dx, y0, row, state, no_fill):
    x0 = s.L + nw(s, 260, 290)
    pw = s.W - 260 if s.narrow else 370
    y = y0 + 30 * row
    s.begin("sub-item %d" % row)
    if not no_fill:
        s.fill(x0, y, pw, 30, FOCUS if state == 1 else PAGE)
    if text:
        s.begin("sub-item %d text %r" % (row, text))
        s.text(text, x0 + dx, y + 5, 1, PAGE if state == 1 else WHITE if state == 0 else DISABLED)


def draw_table(s, t):
    for r, row in enumerate(t["rows"]):
        x = t["x"]
        for c, cell in enumerate(row):
            focused = r == t.get("cur_row", 0) and c == t.get("cur_col", 0) and c != 0
            draw_cell(s, dict(cell, x=x, y=t["y"], row=r, flags=1, focused=focused), "table r%d c%d" % (r, c))
            x += cell["width"]


def draw_cell(s, c, label=None):
    label = label or "cell r%d at x %d" % (c["row"], c["x"])
    h = c.get("row_height", 30)
    top = c["y"] + (h + 1) * c["row"]
    w = c["width"] - 1
    state = c.get("state", 0)
    focused = c.get("focused", False)
    flags = c.get("flags", 3)
    if flags & 1:
        colour = FOCUS if focused else CELL_FILL[state & 0xF] if (state & 0xF) < 3 else CELL_FILL[0]
        if c["row"] == 0:
            s.begin(label + " fill")
            s.fill(c["x"], top, w, h, colour)
        else:
            t = 1 if focused else 2
            s.begin(label + " separator")
            s.fill(c["x"], top, w, t, SEPARATOR)
            s.begin(label + " fill")
            s.fill(c["x"], top + t, w, h - t, colour)
    text = c.get("text")
    if flags & 2 and text is not None:
        tw = s.fonts.width(1, text)
        off = c.get("margin", 0)
        if off + tw >= c["width"] - 1:
            off = cdiv(c["width"] - tw, 2)
        ts = c.get("text_state", -1)
        ts = state if ts < 0 else ts
        index = (ts >> 4) & 0xF
        colour = PAGE if focused else CELL_TEXT[index] if index < 3 else CELL_TEXT[0]
        s.begin(label + " text %r" % text)
        s.text(text, c["x"] + off, top + 7, 1, colour)


def draw_cell_bar(s, c):
    if c["row"] != 2 or not c.get("flags", 1) & 1:
        return
    state = c.get("state", 0)
    colour = FOCUS if c.get("focused") else CELL_FILL[state & 0xF] if (state & 0xF) < 3 else CELL_FILL[0]
    s.begin("cell bar at x %d" % c["x"])
    s.fill(c["x"], c["y"] + 61, c["width"] - 1, 90, colour)


def draw_cell_text(s, c):
    index = (c.get("state", 0) >> 4) & 0xF
    s.begin("cell text %r" % c["text"])
    s.aligned(c["text"], c["rect"], 1, CELL_TEXT[index] if index < 3 else CELL_TEXT[0])


def draw_edit_text(s, e):
    focused, bright = e.get("focused", False), e.get("bright", False)
    ink = PAGE if focused else WHITE if bright else CELL_TEXT[0]
    back = FOCUS if focused else ITEM
    shown = e.get("shown") or ""
    x = e["x"] + 10
    s.begin("edit text %r" % e["text"])
    for i, ch in enumerate(e["text"]):
        w = s.fonts.glyph(1, ch)[0]
        if not (i < len(shown) and shown[i] == ch):
            s.text(ch, x, e["y"] + 7, 1, ink, back)
        x += w


def draw_button(s, b, focused, label=None):
    label = label or "button at %d,%d" % (b["x"], b["y"])
    name = "button_s.bmp" if focused else "button_n.bmp"
    s.begin(label + " face " + name)
    s.bitmap(name, b["x"], b["y"])
    if b.get("text"):
        fw, fh = s.picture(name).size
        s.begin(label + " text %r" % b["text"])
        s.aligned(b["text"], (b["x"], b["y"], fw, fh), 1, PAGE if focused else WHITE)


# ---- spin box --------------------------------------------------------------------


def run_trimbox(s, t):
    hexa = t.get("hex", False)
    line = t["y"] + (2 if hexa else 1)
    lo, hi = t["min"], t["max"]
    step = 1 if hexa else t.get("step", 1)
    value = max(lo, min(t["value"], hi))
    texts = t.get("texts")
    digits = t.get("digits", 1)
    if texts:
        widest = 0
        v = lo
        while v <= hi:
            widest = max(widest, s.fonts.width(1, texts[v]))
            v += step if step > 0 else 1

    def draw(is_open):
        shown = texts[value] if texts else ("%0*X" if hexa else "%0*d") % (digits, value)
        width = widest if texts else s.fonts.width(1, shown)
        s.begin("spin box %s" % shown)
        s.fill(t["x"], line + 1, width, 27, FOCUS if is_open else ITEM)
        s.text(shown, t["x"], line + 7, 1, PAGE if is_open else WHITE)

    draw(True)
    for k in t.get("keys", []):
        if k == "up":
            value = lo if value >= hi or value + step > hi else value + step
        elif k == "down":
            value = hi if value <= lo or value - step < lo else value - step
        draw(True)
    if t.get("close"):
        draw(False)


# ---- dropdown --------------------------------------------------------------------


def run_dropdown(s, d):
    count = len(d["texts"])
    texts = d["texts"]
    if count <= 0:
        return
    sel = max(0, min(d.get("selected", 0), count - 1))
    x = d["x"] + 5
    y = d["y"]
    width = -d["width"] - 5 if d["width"] < 0 else min(d["width"] - 5, 190)
    scrolling = count > 8
    last_top = count - 8
    visible = 8 if scrolling else count
    top, cursor = sel // 8 * 8, sel % 8
    if scrolling and top > last_top:
        cursor += top - last_top
        top = last_top
    height = visible * 31 - 1

    def row(i):
        w = width - 1 - (16 if scrolling else 0)
        fw = w - 2 if scrolling else w - 3
        ly = y + 31 * i
        s.begin("list row %d" % i)
        s.fill(x + 2, ly, fw, 30, FOCUS if i == cursor else LIST_ROW)
        s.begin("list row %d line" % i)
        if i == 0:
            s.line(x + 2, ly, fw, 0, PAGE)
        s.line(x + 2, ly + (29 if i == visible - 1 else 30), fw, 0, PAGE)
        s.begin("list row %d text %r" % (i, texts[top + i]))
        s.text(texts[top + i], x + 10, ly + 7, 1, PAGE)

    def thumb():
        tx = x + width - 16
        above = top * 215 // count
        th = 1720 // count
        ty = y + 16 + above
        s.begin("scroll track")
        s.fill(tx, y + 16, 15, above, LIST_TRACK)
        s.begin("scroll thumb")
        s.fill(tx, ty, 15, th, LIST_ROW)
        s.fill(tx, ty, 15, 1, WHITE)
        s.fill(tx, ty, 1, th, WHITE)
        s.fill(tx, ty + th - 1, 15, 1, BLACK)
        if top != last_top:
            s.begin("scroll track")
            s.fill(tx, ty + th, 15, y + 231 - (ty + th), LIST_TRACK)

    def all_rows():
        for i in range(visible):
            row(i)
        if scrolling:
            thumb()

    if scrolling:
        s.begin("scroll up (cached 100)")
        s.cached(100, x + width - 17, y)
        s.begin("scroll bar line")
        s.line(x + width - 17, y, 0, 247, PAGE)
        s.begin("scroll down (cached 99)")
        s.cached(99, x + width - 17, y + 231)
    s.begin("list border")
    s.fill(x, y, 2, height, PAGE)
    if not scrolling:
        s.fill(x + width - 2, y, 2, height, PAGE)
    all_rows()
    for k in d.get("keys", []):
        before, old_top = cursor, top
        if k == "up":
            if cursor > 0:
                cursor -= 1
            elif not scrolling:
                cursor = visible - 1
            elif top > 0:
                top -= 1
            else:
                top, cursor = last_top, visible - 1
        elif k == "down":
            if cursor < visible - 1:
                cursor += 1
            elif not scrolling:
                cursor = 0
            elif top < last_top:
                top += 1
            else:
                top, cursor = 0, 0
        if top != old_top:
            all_rows()
        else:
            row(before)
            row(cursor)


# ---- popups --------------------------------------------------------------------------

POPUP_FILL = 0xBDBDBD
POPUP_TABLE_FILL = 0xAFAFAF
POPUP_BORDER = 0x001542
POPUP_ICONS = {2: "util_info.bmp", 3: "util_warning.bmp", 4: "util_warning2.bmp"}


def popup_frame(s, x, y, w, h, t, colour):
    s.fill(x, y, w, t, colour)
    s.fill(x, y + h - t, w, t, colour)
    s.fill(x, y, t, h, colour)
    s.fill(x + w - t, y, t, h, colour)


def popup_box(s, width, height, fill, label):
    """The centred box and its 2-pixel frame; its top-left corner."""
    x = s.L + cdiv(s.W - width, 2)
    y = s.T + cdiv(s.H - height, 2) - 20
    s.begin(label + " box")
    s.fill(x, y, width, height, fill)
    s.begin(label + " border")
    popup_frame(s, x - 2, y - 2, width + 4, height + 4, 2, POPUP_BORDER)
    return x, y


def face_size(s):
    return s.picture("button_n.bmp").size


def popup_box_rect(s, width, height):
    return (s.L + cdiv(s.W - width, 2) - 2, s.T + cdiv(s.H - height, 2) - 20 - 2, width + 4, height + 4)


def run_message_box(s, p, label):
    kind, lines = p["kind"], p.get("lines", [])
    icon = POPUP_ICONS[kind]
    iw, ih = s.picture(icon).size
    bw, bh = face_size(s)
    widest = max([s.fonts.width(1, t) for t in lines if t] + [0])
    width, height = widest + 20 + iw, (len(lines) - 1) * 20 + 100
    x, y = popup_box(s, width, height, POPUP_FILL, label)
    s.begin(label + " icon " + icon)
    s.bitmap(icon, x + 10, y + 10)
    for i, t in enumerate(lines):
        if not t:
            continue
        band = (x + iw + 10, y + cdiv(ih - s.fonts.height(1, t), 2) + 10 + 20 * i, widest, 20)
        s.begin(label + " line %d %r" % (i, t))
        s.aligned(t, band, 1, WHITE, 0)
    draw_button(s, {"x": x + cdiv(width - bw, 2), "y": y + height - 8 - bh, "text": "OK"}, True, label + " OK")
    return (x - 2, y - 2, width + 4, height + 4)


def run_popup(s, p, label="popup"):
    """Draws a popup of kinds 0-4, 6, 7 and replays its keys; the saved
    rectangle (the box with its frame)."""
    kind, lines = p["kind"], p.get("lines", [])
    if kind in POPUP_ICONS:
        return run_message_box(s, p, label)
    bw, bh = face_size(s)
    text = max([s.fonts.width(1, t) for t in lines if t] + [0])
    width = text + 20 if text >= 2 * bw + 40 else 2 * bw + 60
    height = (len(lines) + 1) * 20 + (10 if kind == 0 else 60)
    x, y = popup_box(s, width, height, POPUP_FILL, label)
    for i, t in enumerate(lines):
        if t:
            s.begin(label + " line %d %r" % (i, t))
            s.text(t, x + cdiv(width - s.fonts.width(1, t), 2), y + 8 + 20 * i, 1, WHITE)
    if kind == 0:
        return (x - 2, y - 2, width + 4, height + 4)
    if kind == 7:
        buttons = [{"x": x + bw - 20, "y": y + height - 42, "text": "Exit"}]
    else:
        texts = ("Stop", "Exit") if kind == 6 or p.get("stop_exit") else ("OK", "Cancel")
        bx = x + cdiv(width - 40 - 2 * bw, 2)
        buttons = [{"x": bx, "y": y + height - 50, "text": texts[0]},
                   {"x": bx + 40 + bw, "y": y + height - 50, "text": texts[1]}]
    focus = 0 if kind == 7 else 1

    def draw_buttons():
        for i, b in enumerate(buttons):
            draw_button(s, b, i == focus, "%s button %d" % (label, i))

    draw_buttons()
    saved = (x - 2, y - 2, width + 4, height + 4)
    state = {"step": 0}

    def bar(percent, reset):
        state["step"] = 0 if reset else (state["step"] + 1) % 16
        x0 = saved[0] + cdiv(saved[2] - 145, 2) - (20 if percent >= 0 else 0)
        top = buttons[0]["y"] - 18
        for i in range(15):
            s.begin("%s progress cell %d" % (label, i))
            s.fill(x0 + 10 * i, top, 5, 12, FOCUS if percent > 99 or i < state["step"] else PAGE)
        if percent >= 0:
            s.begin("%s percentage" % label)
            s.text("%3d %%  " % min(percent, 100), x0 + 150, top - 3, 1, PAGE, POPUP_FILL)

    if kind in (6, 7):
        bar(max(0, p.get("percent", 0)) if kind == 6 else -1, True)
    for k in p.get("keys", []):
        if isinstance(k, dict) and "progress" in k and kind in (6, 7):
            bar(max(0, k["progress"]) if kind == 6 else -1, False)
        elif k in ("left", "right") and kind in (1, 6):
            focus = 1 - focus
            draw_buttons()
    return saved


class TablePopup:
    """The table popup's model: layout, cells, and its key rules."""

    def __init__(self, s, d):
        self.s, self.d = s, d
        self.rows, self.cols = d["rows"], d["columns"]
        self.n = self.rows * self.cols
        self.widths = d["widths"][:self.cols]
        self.texts = d.get("texts") or [None] * self.n
        self.check = d.get("check_mask", 0)
        self.numeric = d.get("numeric_mask", 0)
        self.all_mask = d.get("all_mask", 0)
        self.all_index = d.get("all_index", -1)
        self.all_in_grid = 0 <= self.all_index < self.n
        self.centre = d.get("centre", False)
        self.values = list(d.get("values") or [0] * 16)
        self.value_texts = d.get("value_texts") or []
        # The caller's packed bits spread over the check cells in cell order.
        org, k, self.bits = d.get("value", 0), 0, 0
        for i in range(self.n):
            if self.check >> i & 1:
                if org >> k & 1:
                    self.bits |= 1 << i
                k += 1
        self.cw, self.ch = s.picture(BMP_TABLE[80]).size
        self.bw, self.bh = face_size(s)
        self.vw = max([s.fonts.width(1, t) for t in self.value_texts] + [0])
        three = not self.all_in_grid
        self.gap = 20 if three else 40
        self.btexts = [" All", "OK", "Cancel"] if three else ["OK", "Cancel"]
        nb = len(self.btexts)
        self.col_x = [sum(self.widths[:c]) for c in range(self.cols + 1)]
        tw = self.col_x[-1]
        width = max(tw + 40, nb * (self.bw + self.gap))
        height = self.rows * 31 + self.bh + 50
        self.box = (width, height)
        x, y = popup_box(s, width, height, POPUP_TABLE_FILL, "table popup")
        self.saved = (x - 2, y - 2, width + 4, height + 4)
        self.tx, self.ty = x + cdiv(width - tw, 2), y + 20
        group = nb * self.bw + (nb - 1) * self.gap
        bx, by = x + cdiv(width - group, 2), y + height - (self.bh + 10)
        self.buttons = [{"x": bx + i * (self.bw + self.gap), "y": by, "text": t} for i, t in enumerate(self.btexts)]
        self.row, self.col, self.on_buttons, self.result = 0, 0, False, nb - 1
        self.spin = None
        self.sub = None
        s.begin("table popup table frame")
        popup_frame(s, self.tx - 2, self.ty - 2, tw + 3, self.rows * 31 + 3, 2, POPUP_BORDER)
        self.draw_buttons(-1)
        for r in range(self.rows):
            for c in range(self.cols):
                self.cell(r, c, (r, c) == (0, 0))

    def all_checked(self):
        return self.bits & self.all_mask == self.all_mask

    def draw_buttons(self, focus):
        for i, b in enumerate(self.buttons):
            draw_button(self.s, b, i == focus, "table popup button %d" % i)
        if len(self.buttons) == 3:
            self.all_button_check()

    def all_button_check(self):
        b = self.buttons[0]
        self.s.begin("table popup ' All' check")
        self.s.cached(81 if self.all_checked() else 80, b["x"] + 10, b["y"] + cdiv(self.bh - self.ch, 2))

    def cell(self, r, c, focused):
        s, i = self.s, r * self.cols + c
        x, top, w = self.tx + self.col_x[c], self.ty + 31 * r, self.widths[c]
        label = "table popup cell r%d c%d" % (r, c)
        draw_cell(s, {"x": x, "y": self.ty, "row": r, "width": w, "state": 0x10, "flags": 1, "focused": focused},
                  label)
        ink = PAGE if focused else WHITE
        text = self.texts[i] or None
        is_all = self.all_in_grid and i == self.all_index
        if is_all or self.check >> i & 1:
            checked = self.all_checked() if is_all else bool(self.bits >> i & 1)
            tw = s.fonts.width(1, text) if text else 0
            if self.centre:
                block = (tw + 5 if text else 0) + self.cw
                tx = x + cdiv(w - block, 2)
                cx = tx + (tw + 5 if text else 0)
            else:
                cx, tx = x + 10, x + self.cw + 20
            if text:
                s.begin(label + " text %r" % text)
                s.text(text, tx, top + 7, 1, ink)
            s.begin(label + " check")
            s.cached(81 if checked else 80, cx, top + cdiv(30 - self.ch, 2))
        elif text:
            tw = s.fonts.width(1, text)
            off = 10 if 10 + tw < w - 1 else cdiv(w - tw, 2)
            s.begin(label + " text %r" % text)
            s.text(text, x + off, top + 7, 1, ink)
        elif self.numeric >> i & 1:
            v = self.values[i // 2]
            if 0 <= v < len(self.value_texts):
                t = self.value_texts[v]
                s.begin(label + " value %r" % t)
                s.text(t, x + cdiv(w - s.fonts.width(1, t), 2), top + 7, 1, ink)

    def redraw_checks(self):
        for i in range(self.n):
            if (self.all_in_grid and i == self.all_index) or self.check >> i & 1:
                r, c = divmod(i, self.cols)
                self.cell(r, c, not self.on_buttons and (r, c) == (self.row, self.col))
        if len(self.buttons) == 3:
            self.all_button_check()

    def toggle_all(self):
        self.bits = 0 if self.all_checked() else self.all_mask
        self.redraw_checks()

    def spin_draw(self, is_open):
        sp = self.spin
        t = self.value_texts[sp["value"]]
        s = self.s
        s.begin("table popup spin box %r" % t)
        s.fill(sp["x"], sp["y"] + 2, self.vw, 27, FOCUS if is_open else ITEM)
        s.text(t, sp["x"], sp["y"] + 8, 1, PAGE if is_open else WHITE)

    def key(self, k):
        s = self.s
        if self.sub is not None:
            if k in ("enter", "menu"):
                s.restore(self.sub)
                self.sub = None
            return
        if self.spin is not None:
            hi = len(self.value_texts) - 1
            v = self.spin["value"]
            if k == "up":
                self.spin["value"] = 0 if v >= hi else v + 1
                self.spin_draw(True)
            elif k == "down":
                self.spin["value"] = hi if v <= 0 else v - 1
                self.spin_draw(True)
            elif k in ("enter", "menu"):
                self.spin_draw(False)
                i = self.spin["cell"]
                if k == "enter":
                    self.values[i // 2] = self.spin["value"]
                self.spin = None
                self.cell(self.row, self.col, True)
                # Value cells come in pairs sharing a value: the other one
                # shows the stored value too.
                if k == "enter" and (i ^ 1) < self.n and self.numeric >> (i ^ 1) & 1:
                    self.cell(*divmod(i ^ 1, self.cols), False)
            return
        if k == "menu":
            return
        nb = len(self.buttons)
        if self.on_buttons:
            if k in ("left", "right"):
                self.result = (self.result + (nb - 1 if k == "left" else 1)) % nb
                self.draw_buttons(self.result)
            elif k in ("up", "down"):
                self.on_buttons, self.result = False, nb - 1
                self.row = self.rows - 1 if k == "up" else 0
                self.draw_buttons(-1)
                self.cell(self.row, self.col, True)
            elif k == "enter":
                if nb == 3 and self.result == 0:
                    self.toggle_all()
                elif self.result == nb - 2 and self.d.get("require_one") and not self.bits & self.check:
                    rect = popup_box_rect(s, *self.message_box_size())
                    s.save(rect)
                    run_popup(s, {"kind": 2, "lines": ["Select at least one."]}, "sub-popup")
                    self.sub = rect
            return
        if k in ("left", "right"):
            col = (self.col + (self.cols - 1 if k == "left" else 1)) % self.cols
            self.cell(self.row, self.col, False)
            self.col = col
            self.cell(self.row, self.col, True)
        elif k in ("up", "down"):
            edge = self.row == 0 if k == "up" else self.row == self.rows - 1
            self.cell(self.row, self.col, False)
            if edge:
                self.on_buttons, self.result = True, 0
                self.draw_buttons(0)
            else:
                self.row += -1 if k == "up" else 1
                self.cell(self.row, self.col, True)
        elif k == "enter":
            i = self.row * self.cols + self.col
            if self.all_in_grid and i == self.all_index:
                self.toggle_all()
            elif self.check >> i & 1:
                was = self.all_checked()
                self.bits ^= 1 << i
                self.cell(self.row, self.col, True)
                if self.all_checked() != was:
                    if self.all_in_grid:
                        self.cell(*divmod(self.all_index, self.cols), False)
                    elif len(self.buttons) == 3:
                        self.all_button_check()
            elif self.numeric >> i & 1:
                x = self.tx + self.col_x[self.col] + cdiv(self.widths[self.col] - self.vw, 2)
                v = max(0, min(self.values[i // 2], len(self.value_texts) - 1))
                self.spin = {"x": x, "y": self.ty + 31 * self.row, "value": v, "cell": i}
                self.spin_draw(True)

    def message_box_size(self):
        iw, ih = self.s.picture(POPUP_ICONS[2]).size
        return self.s.fonts.width(1, "Select at least one.") + 20 + iw, 100


def run_table_popup(s, d):
    t = TablePopup(s, d)
    for k in d.get("keys", []):
        t.key(k)
    return t.saved


# ---- password popup ---------------------------------------------------------------

PASSWD_WIDTH = 270
PASSWD_TITLE_FILL = 0x00154E
PASSWD_BODY = 0xBDBDBD
PASSWD_VALUE = 0x878D9F
PASSWD_KEY_BITMAP = 13


class PasswordPopup:
    """The password popup's layout as its description gives it."""

    def __init__(self, s, p):
        self.s, self.p = s, p
        rows = len(p["rows"])
        self.bitmap = p.get("bitmap", False)
        self.x = (s.w - PASSWD_WIDTH) // 2
        self.height = 137 if self.bitmap else rows * 30 + (rows - 1) * 15 + 15 + 72
        # Halved as an unsigned value.
        self.y = ((s.h - 30 - self.height) & 0xFFFFFFFF) // 2
        if self.bitmap:
            self.vx, self.vw, self.first = self.x + (PASSWD_WIDTH - 170) * 2 // 3, 170, self.y + 30
        else:
            self.vx, self.vw, self.first = self.x + 125, 130, self.y + 15
        by = self.y + self.height - 47
        self.buttons = [{"x": self.x + 29, "y": by, "text": "OK"}, {"x": self.x + 145, "y": by, "text": "Cancel"}]

    def row_top(self, i):
        return self.first + 45 * i

    def row(self, i, focused):
        s = self.s
        label, value = self.p["rows"][i]
        top = self.row_top(i)
        if not self.bitmap and label:
            s.begin("password row %d label %r" % (i, label))
            s.text(label, self.x + 10, top + 7, 1, PAGE)
        s.begin("password row %d value box" % i)
        s.fill(self.vx, top, self.vw, 30, FOCUS if focused else PASSWD_VALUE)
        if value:
            s.begin("password row %d value %r" % (i, value))
            s.text(value, self.vx + 10, top + 7, 1, PAGE)

    def button(self, i, focused):
        draw_button(self.s, self.buttons[i], focused, "password button %d" % i)

    def draw(self):
        s, p = self.s, self.p
        focus = p.get("focus", 0)
        if p.get("page", True):
            s.begin("screen cleared")
            s.fill(0, 0, s.w, s.h, BACKGROUND)
            for i in range(2):
                self.button(i, False)
        s.begin("password title bar")
        s.fill(self.x, self.y - 30, PASSWD_WIDTH, 30, PASSWD_TITLE_FILL)
        if p.get("title"):
            s.begin("password title %r" % p["title"])
            s.text(p["title"], self.x + 10, self.y - 23, 1, WHITE)
        s.begin("password body")
        s.fill(self.x, self.y, PASSWD_WIDTH, self.height, PASSWD_BODY)
        if self.bitmap:
            s.begin("password bitmap (cached %d)" % PASSWD_KEY_BITMAP)
            s.cached(PASSWD_KEY_BITMAP, self.x + 15, self.y + 25)
        for i in range(len(p["rows"])):
            self.row(i, focus == i)
        self.button(0, focus == "ok")
        self.button(1, focus == "cancel")

    def list(self, d):
        run_dropdown(self.s, {"x": self.vx, "y": self.row_top(d["row"]) + 30, "width": self.vw, "texts": d["texts"],
                              "selected": d.get("selected", 0), "keys": d.get("keys", [])})


def draw_password_element(s, e):
    """The password popup's elements; False for any other element."""
    if "password_popup" in e:
        PasswordPopup(s, e["password_popup"]).draw()
    elif "password_row" in e:
        r = e["password_row"]
        PasswordPopup(s, r["popup"]).row(r["row"], r.get("focused", False))
    elif "password_button" in e:
        b = e["password_button"]
        PasswordPopup(s, b["popup"]).button(b["button"], b.get("focused", False))
    elif "password_list" in e:
        d = e["password_list"]
        PasswordPopup(s, d["popup"]).list(d)
    else:
        return False
    return True


FAN_TITLE_BAR = 0x00154E


def fan_popup_width(lang):
    if lang in (1, 2, 3, 4, 6):
        return 455
    return {5: 230, 8: 340}.get(lang, 320)


def draw_fan_popup(s, f):
    width, height = fan_popup_width(f.get("lang", 0)), 110
    x = cdiv(s.W - width, 2)
    y = cdiv(s.H - height - 30, 2) + 30
    s.begin("fan popup title bar")
    s.fill(x, y - 30, width, 30, FAN_TITLE_BAR)
    s.begin("fan popup title")
    s.text("Fan Information", x + 10, y - 23, 1, WHITE)
    s.begin("fan popup box")
    s.fill(x, y, width, height, POPUP_FILL)
    s.begin("fan popup picture util_warning.bmp")
    s.bitmap("util_warning.bmp", x + 20, y + 10)
    for i, (t, dy) in enumerate((("Fan problem occurred.", 10), ("Please refer to manual.", 35))):
        s.begin("fan popup line %d" % i)
        s.text(t, x + 80, y + dy, 1, WHITE)
    draw_button(s, {"x": x + cdiv(width - 96, 2), "y": y + 68, "text": "OK"}, True, "fan popup OK")


REBOOT_LINES = {0: ["Now processing shutdown.."],
                9: ["Now uploading files...", "It can take max two minutes.", "And system will be rebooted."]}


def draw_popup_element(s, e):
    """The popup elements; False for any other element."""
    if "fan_popup" in e:
        draw_fan_popup(s, e["fan_popup"])
    elif "reboot_popup" in e:
        reason = e["reboot_popup"].get("reason", 1)
        run_popup(s, {"kind": 0, "lines": REBOOT_LINES.get(reason, ["Now rebooting ..."])}, "reboot popup")
    elif "popup" in e:
        run_popup(s, e["popup"])
    elif "table_popup" in e:
        run_table_popup(s, e["table_popup"])
    elif "save" in e:
        s.save(tuple(e["save"]))
    elif "restore" in e:
        s.restore(tuple(e["restore"]))
    else:
        return False
    return True


# ---- virtual keyboard --------------------------------------------------------------

KBD_PAGES = ("ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890_={}:\"~<>?",
             "abcdefghijklmnopqrstuvwxyz!@#$%^&*()-+[];'`,./\\")
KBD_ALNUM = (36, 26)        # mode 1 types only keys below these (A-Z 0-9; a-z)
KBD_FRAME = 0xAFAFAF
KBD_INSIDE = 0xDFDFDF
KBD_BAND = 0x999999         # what the text line and the cursor bar are cleared with
KBD_BAR_FOCUSED = 0xFFFF00
KBD_FUNCTIONS = ("CapsLock", "Delete", "<< Back", "Space")
KBD_MAX_TEXT = "Max string size ."


class VirtKbd:
    """The virtual keyboard's model: its drawing at opening and its key rules."""

    def __init__(self, s, d):
        self.s = s
        self.max = d["max"]
        self.text = (d.get("text") or "")[:self.max]
        self.mode = d.get("mode", 0)
        self.hidden = d.get("hidden", False)
        self.cursor = len(self.text)
        self.row, self.col, self.page = 0, 0, 0
        self.drawn = ""
        self.bar = None
        self.popup = None
        self.left = False
        L, T, W, H = s.L, s.T, s.W, s.H
        m = 32 if W < 720 else 72
        self.m = m
        self.pad_x = L + cdiv(W - 544, 2)
        self.text_x = self.pad_x + 10
        fx = L + m + cdiv(W - 2 * m - 456, 2)
        self.functions = [{"x": fx + 120 * k, "y": T + 351, "text": t} for k, t in enumerate(KBD_FUNCTIONS)]
        ox = L + m + cdiv(W - 2 * m - 232, 2)
        self.oks = [{"x": ox, "y": H - 72, "text": "OK"}, {"x": ox + 136, "y": H - 72, "text": "Cancel"}]
        self.draw()

    # ---- drawing ----
    def shown(self):
        return "*" * len(self.text) if self.hidden else self.text

    def key_at(self, r, c):
        s = self.s
        return (s.L + self.m + cdiv(s.W - 2 * self.m - 546, 2) + 46 * c - 1, s.T + 150 + 46 * r)

    def key(self, r, c, focused):
        s = self.s
        x, y = self.key_at(r, c)
        s.begin("key r%d c%d (cached %d)" % (r, c, 15 if focused else 14))
        s.cached(15 if focused else 14, x, y)
        i = r * 12 + c
        chars = KBD_PAGES[self.page]
        if i < len(chars):
            s.begin("key r%d c%d character %r" % (r, c, chars[i]))
            s.aligned(chars[i], (x, y, 40, 36), 1, BLACK if focused else WHITE)

    def redraw_text(self):
        s, now, old = self.s, self.shown(), self.drawn
        first = 0
        while first < len(now) and first < len(old) and now[first] == old[first]:
            first += 1
        if now == old:
            return
        x = self.text_x + s.fonts.width(1, now[:first])
        old_w = s.fonts.width(1, old[first:])
        if old_w > 0:
            s.begin("text line cleared from character %d" % first)
            s.fill(x, s.T + 105, old_w, 17, KBD_BAND)
        if now[first:]:
            s.begin("text line %r from character %d" % (now, first))
            s.text(now[first:], x, s.T + 105, 1, WHITE)
        self.drawn = now

    def cursor_bar(self, focused):
        s, now = self.s, self.shown()
        x = self.text_x + s.fonts.width(1, now[:self.cursor])
        w = s.fonts.width(1, now[self.cursor]) if self.cursor < len(now) else 8
        if self.bar is not None and self.bar != (x, w):
            s.begin("old cursor bar cleared")
            s.fill(self.bar[0], s.T + 125, self.bar[1], 5, KBD_BAND)
        s.begin("cursor bar at character %d (%s)" % (self.cursor, "yellow" if focused else "white"))
        s.fill(x, s.T + 125, w, 5, KBD_BAR_FOCUSED if focused else WHITE)
        self.bar = (x, w)

    def element(self, row, col, focused):
        if row == 0:
            self.cursor_bar(focused)
        elif row <= 4:
            self.key(row - 1, col, focused)
        elif row == 5:
            draw_button(self.s, self.functions[col], focused, "function button %d" % col)
        else:
            draw_button(self.s, self.oks[col], focused, "OK/Cancel button %d" % col)

    def all_keys(self):
        for r in range(4):
            for c in range(12):
                self.key(r, c, self.row == r + 1 and self.col == c)

    def draw(self):
        s, L, T, W, m = self.s, self.s.L, self.s.T, self.s.W, self.m
        s.begin("screen cleared")
        s.fill(0, 0, s.w, s.h, BACKGROUND)
        s.begin("keyboard frame")
        s.fill(L + m, T + 90, W - 2 * m, 351, KBD_FRAME)
        s.begin("keyboard inside")
        s.fill(L + m + 5, T + 93, W - 2 * m - 10, 301, KBD_INSIDE)
        s.begin("keyboard pad (cached 8)")
        s.cached(8, self.pad_x, T + 100)
        self.all_keys()
        for k, b in enumerate(self.functions):
            draw_button(s, b, self.row == 5 and self.col == k, "function button %d" % k)
        for k, b in enumerate(self.oks):
            draw_button(s, b, self.row == 6 and self.col == k, "OK/Cancel button %d" % k)
        self.drawn, self.bar = "", None
        self.redraw_text()
        self.cursor_bar(self.row == 0)

    # ---- editing ----
    def edited(self):
        self.redraw_text()
        self.cursor_bar(self.row == 0)

    def insert(self, ch):
        if len(self.text) >= self.max:
            return False
        self.text = self.text[:self.cursor] + ch + self.text[self.cursor:]
        self.cursor += 1
        self.edited()
        return True

    def full_box(self):
        s = self.s
        line = KBD_MAX_TEXT + "%d" % self.max
        iw = s.picture(POPUP_ICONS[3]).size[0]
        rect = popup_box_rect(s, s.fonts.width(1, line) + 20 + iw, 100)
        s.save(rect)
        run_popup(s, {"kind": 3, "lines": [line]}, "max size box")
        self.popup = rect

    # ---- keys ----
    def key_press(self, k):
        if self.left:
            return
        if self.popup is not None:
            if k in ("enter", "menu"):
                self.s.restore(self.popup)
                self.popup = None
                self.element(self.row, self.col, True)
            return
        if k == "menu":
            self.left = True
            return
        old_row, old_col = self.row, self.col
        if k == "up":
            self.row = (self.row + 6) % 7
        elif k == "down":
            self.row = (self.row + 1) % 7
        elif self.row == 0:
            if k == "left" and self.cursor > 0:
                self.cursor -= 1
                self.cursor_bar(True)
            elif k == "right" and self.cursor < len(self.text):
                self.cursor += 1
                self.cursor_bar(True)
        elif k in ("left", "right"):
            count = 12 if self.row <= 4 else 4 if self.row == 5 else 2
            self.element(self.row, self.col, False)
            self.col = (self.col + (count - 1 if k == "left" else 1)) % count
            self.element(self.row, self.col, True)
        elif k == "enter":
            self.enter()
        if self.row != old_row:
            self.element(old_row, old_col, False)
            if not (1 <= old_row <= 4 and 1 <= self.row <= 4) and self.row != 0:
                self.col = 0
            self.element(self.row, self.col, True)

    def enter(self):
        if self.row <= 4:
            i = (self.row - 1) * 12 + self.col
            chars = KBD_PAGES[self.page]
            if i >= len(chars) or (self.mode == 1 and i >= KBD_ALNUM[self.page]):
                return
            if not self.insert(chars[i]):
                self.key(self.row - 1, self.col, False)
                self.full_box()
        elif self.row == 5:
            if self.col == 0:
                self.page ^= 1
                self.all_keys()
            elif self.col == 1:
                if self.cursor < len(self.text):
                    self.text = self.text[:self.cursor] + self.text[self.cursor + 1:]
                    self.edited()
            elif self.col == 2:
                if self.cursor > 0:
                    self.cursor -= 1
                    self.text = self.text[:self.cursor] + self.text[self.cursor + 1:]
                    self.edited()
            elif self.mode == 0:
                if not self.insert(" "):
                    self.full_box()
        else:
            self.left = True


def run_virt_kbd(s, d):
    kbd = VirtKbd(s, d)
    for k in d.get("keys", []):
        kbd.key_press(k)


# ---- table objects -----------------------------------------------------------------

MARK = "all_down.bmp"


def tobj_pale(t, row, column):
    page = t.get("page")
    if page is None or column != 2 or row < 1:
        return False
    return page != 0 or row > 4


def tobj_cell(s, t, row, column, flags, focused):
    rows = t["rows"]
    if row >= len(rows) or column >= len(t["column_x"]) or column >= len(rows[row]):
        return
    cell = rows[row][column]
    x, y = t["column_x"][column], t["y"]
    label = "table r%d c%d" % (row, column)
    if row == 0:
        text = t["header"][column]
        tw = s.fonts.width(1, text)
        marked = t.get("option", 0) == 0 and (t.get("marks", 0) >> column) & 1
        mw, mh = s.picture(MARK).size if marked else (0, 0)
        whole = tw + (5 + mw if marked else 0)
        off = cdiv(cell["width"] - whole, 2)
        draw_cell(s, dict(cell, x=x, y=y, row=0, margin=off, text=text, text_state=-1, flags=flags,
                          focused=focused), label)
        if marked and flags & 2:
            s.begin(label + " mark " + MARK)
            s.bitmap(MARK, x + off + tw + 5, y + cdiv(30 - mh, 2) + 1)
        return
    draw_cell(s, dict(cell, x=x, y=y, row=row, text=cell.get("text"), text_state=0 if tobj_pale(t, row, column) else -1,
                      flags=flags, focused=focused), label)


def tobj_focus(t, row, column):
    return row == t.get("cur_row", 0) and column == t.get("cur_col", 0)


def draw_table_object(s, t):
    draw_table(s, {"x": t["x"], "y": t["y"], "cur_row": t.get("cur_row", 0), "cur_col": t.get("cur_col", 0),
                   "rows": t["rows"]})
    for r in range(len(t["rows"])):
        for c in range(len(t["column_x"])):
            tobj_cell(s, t, r, c, 2, tobj_focus(t, r, c))


def draw_table_column(s, t, column):
    last = len(t["rows"]) - 1
    if t.get("page") == 0 and column == 2:
        last = min(last, 4)
    for flags in (1, 2):
        for r in range(1, last + 1):
            tobj_cell(s, t, r, column, flags, tobj_focus(t, r, column))


def draw_table_redraw_rows(s, t):
    for r in range(1, len(t["rows"])):
        for c in range(2, len(t["column_x"])):
            tobj_cell(s, t, r, c, 2, tobj_focus(t, r, c))


def scroll_top(row, count):
    if row + count <= 10:
        return row
    return max(1, row + 1 - count)


def run_table_dropdown(s, d):
    row, column = d["row"], d["column"]
    options = d["options"]
    width = d["rows"][row][column]["width"]
    tobj_cell(s, d, row, column, 1, False)
    x, y = d["column_x"][column], d["y"] + 31 * scroll_top(row, len(options))
    # What the list covers, to put back when it closes.
    lx, lw = x + 5, (-width - 5 if width < 0 else min(width - 5, 190))
    box = s.clip(lx, y, lw, min(len(options), 8) * 31 - 1)
    saved = [img.crop(box) for img in (s.expected, s.known, s.owner)] if box else None
    run_dropdown(s, {"x": x, "y": y, "width": width, "texts": options, "selected": d.get("value", 0),
                     "keys": d.get("keys", [])})
    if not d.get("close"):
        return
    if saved:
        for img, part in zip((s.expected, s.known, s.owner), saved):
            img.paste(part, box[:2])
    tobj_cell(s, d, row, column, 3, True)
    if column == 1 and row >= 1:
        for c in range(2, len(d["column_x"])):
            tobj_cell(s, d, row, c, 3, False)


# ---- running a fixture -------------------------------------------------------------


MD_ITEMS = ["Select All", "Select One", "Select Quarter", "Clear All", "Save & Exit", "Exit"]


def draw_motion_area(s, m):
    area = bytes.fromhex(m["area"])
    if s.w == 800 and m.get("monitor_out", 0) == 1:
        w, h, x0, y0 = 27, 25, 54, 56
    elif s.h == 480:
        w, h, x0, y0 = 24, 20, 50, 41
    else:
        w, h, x0, y0 = 24, 24, 55, 53
    for r in range(20):
        word = int.from_bytes(area[4 * r:4 * r + 4], "little")
        for c in range(26):
            bit = c + 3 if c < 13 else c + 4
            s.begin("motion cell %d,%d" % (r, c))
            colour = 0x000066 if word >> bit & 1 else 0xEEEEEE
            if w == 27:
                s.fill(x0 + w * c + 1, y0 + h * r + 1, w - 6, h - 6, colour)
            else:
                s.fill(x0 + w * c + 1, y0 + h * r + 1, w - 2, h - 3, colour)
    for r, c in m.get("marks", []):
        s.begin("motion mark %d,%d" % (r, c))
        if w == 27:
            s.fill(54 + w * c + w // 4, 56 + h * r + h // 4, w - 2 * (w // 4) - 4, h - 2 * (h // 4) - 4, 0x715B1A)
        elif h == 20:
            s.fill(50 + w * c + w // 4, 41 + h * r + h // 4, w - 2 * (w // 4), h - 2 * (h // 4), 0x715B1A)
        else:
            s.fill(53 + w * c + w // 4, 52 + h * r + h // 4, w - 7, h - 9, 0x715B1A)
    item = m.get("menu_item")
    if item is None:
        return
    x, y = s.L + 222, s.H // 2 - 140
    s.begin("motion menu box")
    s.fill(x - 1, y - 1, 212, 6 * 37 + 1, 0x000000)
    for i, t in enumerate(MD_ITEMS):
        s.begin("motion menu item %d" % i)
        s.fill(x, y + 37 * i, 210, 36, 0xF1DEA5 if i == item else 0x999999)
        s.text(t, x + 10, y + 37 * i + 8, 1, 0x142869)


def colour_of(e, key, default=None):
    return e[key] if key in e else default


def draw_element(s, e):
    if draw_popup_element(s, e) or draw_password_element(s, e):
        return
    if "virt_kbd" in e:
        run_virt_kbd(s, e["virt_kbd"])
        return
    if "fill" in e:
        s.begin("fill %s" % e["fill"])
        s.fill(*e["fill"], e["colour"])
    elif "line" in e:
        s.begin("line %s" % e["line"])
        s.line(*e["line"], e["colour"])
    elif "cached" in e:
        s.begin("cached %d" % e["cached"])
        s.cached(e["cached"], *e["at"])
    elif "bitmap" in e:
        s.begin("bitmap %s" % e["bitmap"])
        s.bitmap(e["bitmap"], *e["at"])
    elif "text" in e and "rect" in e:
        s.begin("text %r" % e["text"])
        s.aligned(e["text"], e["rect"], e.get("font", 1), e["colour"], e.get("align", 0), e.get("margin", 0))
    elif "text" in e:
        s.begin("text %r" % e["text"])
        s.text(e["text"], e["at"][0], e["at"][1], e.get("font", 1), e["colour"], e.get("background"))
    elif "page" in e:
        draw_page(s, e["page"])
    elif "item_row" in e:
        r = e["item_row"]
        draw_item_row(s, r["item"], r["index"], r.get("focused", False))
    elif "sub_item" in e:
        r = e["sub_item"]
        draw_sub_item(s, r.get("text"), r.get("dx", 0), r["y0"], r["row"], r.get("state", 0), r.get("no_fill", False))
    elif "sub_items" in e:
        r = e["sub_items"]
        for j, t in enumerate(r["texts"]):
            draw_sub_item(s, t, r.get("dx", 0), r["y0"], j, 1 if j == r.get("focused", -1) else 0, False)
    elif "clear_sub_items" in e:
        r = e["clear_sub_items"]
        s.begin("sub-item panel cleared")
        s.fill(s.L + nw(s, 260, 290), r["y"], s.W - 260 if s.narrow else 370, 30 * r["rows"], PAGE)
    elif "table" in e:
        draw_table(s, e["table"])
    elif "cell" in e:
        draw_cell(s, e["cell"])
    elif "cell_bar" in e:
        draw_cell_bar(s, e["cell_bar"])
    elif "cell_text" in e:
        draw_cell_text(s, e["cell_text"])
    elif "edit_text" in e:
        draw_edit_text(s, e["edit_text"])
    elif "button" in e:
        draw_button(s, e["button"], e["button"].get("focused", False))
    elif "trimbox" in e:
        run_trimbox(s, e["trimbox"])
    elif "dropdown" in e:
        run_dropdown(s, e["dropdown"])
    elif "table_object" in e:
        draw_table_object(s, e["table_object"])
    elif "table_cell" in e:
        t = e["table_cell"]
        tobj_cell(s, t, t["row"], t["column"], t.get("flags", 3), t.get("focused", False))
    elif "table_column" in e:
        draw_table_column(s, e["table_column"], e["table_column"]["column"])
    elif "table_redraw_rows" in e:
        draw_table_redraw_rows(s, e["table_redraw_rows"])
    elif "table_dropdown" in e:
        run_table_dropdown(s, e["table_dropdown"])
    elif "motion_area" in e:
        draw_motion_area(s, e["motion_area"])
    else:
        raise ValueError("unknown element %s" % sorted(e))


def check(path, fonts):
    with open(path) as f:
        fx = json.load(f)
    pic = fx["picture"]
    faults = []
    try:
        actual = Image.open(pic).convert("RGB")
    except OSError as err:
        return ["%s: cannot read: %s" % (pic, err)]
    s = Screen(fx, fonts)
    if actual.size != (s.w, s.h):
        return ["%s: size %dx%d, expected %dx%d" % (pic, actual.size[0], actual.size[1], s.w, s.h)]
    base = fx.get("base", "background")
    if base == "unknown":
        s.known.paste(0, (0, 0, s.w, s.h))
    elif isinstance(base, dict):
        s.expected.paste(Image.open(base["picture"]).convert("RGB"), (0, 0))
    for e in fx.get("elements", []):
        draw_element(s, e)
    for x, y, w, h in fx.get("ignore", []):
        box = s.clip(x, y, w, h)
        if box:
            s.known.paste(0, box)
    for probe in fx.get("ink", []):
        fault = check_ink(s, actual, probe)
        if fault:
            faults.append("%s: %s" % (pic, fault))
    diff = ImageChops.difference(s.expected, actual)
    r, g, b = diff.split()
    differs = ImageChops.lighter(ImageChops.lighter(r, g), b).point(lambda v: 255 if v else 0)
    differs = ImageChops.multiply(differs, s.known)
    box = differs.getbbox()
    if box is None:
        return faults
    # Attribute the differing pixels to the element that drew them last.
    per = {}
    dmap = differs.load()
    omap = s.owner.load()
    emap = s.expected.load()
    amap = actual.load()
    for yy in range(box[1], box[3]):
        for xx in range(box[0], box[2]):
            if dmap[xx, yy]:
                o = omap[xx, yy]
                rec = per.setdefault(o, [0, xx, yy, xx, yy, (xx, yy)])
                rec[0] += 1
                rec[1], rec[2] = min(rec[1], xx), min(rec[2], yy)
                rec[3], rec[4] = max(rec[3], xx), max(rec[4], yy)
    for o, (n, x0, y0, x1, y1, first) in sorted(per.items(), key=lambda kv: kv[1][5][::-1]):
        faults.append("%s: %s: %d pixels differ in %d,%d-%d,%d; first (%d,%d) is %s, expected %s" %
                      (pic, s.labels[o], n, x0, y0, x1, y1, first[0], first[1], hexc(amap[first]),
                       hexc(emap[first])))
    return faults[:40]


def ink_columns(mask_of, width, height):
    """Per column, the tuple of rows that hold ink."""
    return [tuple(y for y in range(height) if mask_of(x, y)) for x in range(width)]


def check_ink(s, actual, probe):
    """An ink probe: None when the text's columns are found, else the fault."""
    text, (x, y) = probe["text"], probe["at"]
    font, colour, slack = probe.get("font", 1), rgb(probe["colour"]), probe.get("slack", 0)
    h = LINE_HEIGHTS[font]
    want = []
    for ch in text:
        w, ink = s.fonts.glyph(font, ch)
        px = ink.load()
        want += ink_columns(lambda cx, cy: px[cx, cy], w, h)
    amap = actual.load()

    def has_ink(cx, cy):
        return 0 <= cx < s.w and 0 <= cy < s.h and amap[cx, cy] == colour

    for dx in sorted(range(-slack, slack + 1), key=abs):
        x0 = x + dx
        got = ink_columns(lambda cx, cy: has_ink(x0 + cx, y + cy), len(want), h)
        if got == want:
            return None
    return "ink %r: not found at (%d, %d) within %d pixels" % (text, x, y, slack)


def diff_pictures(a, b):
    ia, ib = Image.open(a).convert("RGB"), Image.open(b).convert("RGB")
    if ia.size != ib.size:
        return "size %dx%d against %dx%d" % (ia.size + ib.size)
    box = ImageChops.difference(ia, ib).getbbox()
    return "same" if box is None else "%d %d %d %d" % (box[0], box[1], box[2] - 1, box[3] - 1)


def main(argv):
    if len(argv) == 3 and argv[0] == "--diff":
        print(diff_pictures(argv[1], argv[2]))
        return 0
    if not argv or argv[0].startswith("-"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    fonts = Fonts()
    bad = False
    for path in argv:
        try:
            faults = check(path, fonts)
        except (KeyError, ValueError, OSError) as err:
            faults = ["%s: fixture fault: %s: %s" % (path, type(err).__name__, err)]
        if faults:
            bad = True
            for f in faults:
                print(f)
        else:
            with open(path) as f:
                print("ok %s" % json.load(f)["picture"])
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
