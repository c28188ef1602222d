#!/usr/bin/env python3
"""Makes the pictures of the on-screen display: stand-ins of our own making for
every picture the firmware reads from /root/bmp (the menu bitmaps it packs
into its bitmap cache, the live-view icons, the pictures drawn from their
files and the splash pictures of the disk preparation).

  make-osd-assets.py OUTDIR          writes every picture into OUTDIR
  make-osd-assets.py --sizes         prints "name<TAB>width<TAB>height<TAB>bits" per picture

Each picture is a flat colour with a one-pixel darker frame, its number
written on it and, where the picture has room for them, magenta (transparent)
corners.  Most are 24-bit BMP files; some are 8-, 4- and 1-bit palette files
(written here with struct: Pillow writes no 4-bit BMP).  Every file has the
plain 40-byte information header, the palette right after it and the pixel
data right after the palette.

The sizes fit where the screens draw the pictures, and the 101 menu bitmaps
(the first 101 rows, in the firmware's table order) pack into 480 lines of
the bitmap cache at usable widths 640 and 720 (checked here).
Files are written under a temporary name and renamed.
"""
import os
import struct
import sys

from PIL import Image, ImageDraw, ImageFont

# name, width, height, bits per pixel.  The first 101 rows are the bitmap
# cache table in its order; the rest are read from their files only.
PICTURES = [
    ("top_bar.bmp", 720, 40, 24),
    ("bottom_bar_menu.bmp", 720, 40, 24),
    ("bottom_bar_search.bmp", 720, 40, 24),
    ("bottom_ch_menu.bmp", 360, 30, 24),
    ("bottom_ch_search.bmp", 360, 30, 8),
    ("calendar_timebar.bmp", 600, 20, 24),
    ("fan_fail.bmp", 32, 32, 24),
    ("rec_lock.bmp", 32, 32, 24),
    ("keyboard_pad.bmp", 544, 40, 8),
    ("live_autoseq.bmp", 32, 32, 24),
    ("live_freeze.bmp", 32, 32, 24),
    ("live_keylock.bmp", 32, 32, 4),
    ("logo_torvale.bmp", 160, 60, 24),
    ("key.bmp", 40, 40, 24),
    ("keyboard_button_n.bmp", 40, 36, 8),
    ("keyboard_button_s.bmp", 40, 36, 8),
    ("t_backup.bmp", 32, 32, 24),
    ("t_camera.bmp", 32, 32, 24),
    ("t_event record.bmp", 32, 32, 24),
    ("t_monitor.bmp", 32, 32, 24),
    ("t_network.bmp", 32, 32, 24),
    ("t_record schedule.bmp", 32, 32, 24),
    ("t_record.bmp", 32, 32, 24),
    ("t_system.bmp", 32, 32, 24),
    ("util_info.bmp", 48, 48, 24),
    ("util_warning.bmp", 48, 48, 24),
    ("util_warning2.bmp", 48, 48, 4),
    ("m_backup_g.bmp", 30, 28, 24),
    ("m_backup_n.bmp", 30, 28, 24),
    ("m_backup_s.bmp", 30, 28, 24),
    ("button_n.bmp", 96, 26, 24),
    ("button_s.bmp", 96, 26, 24),
    ("m_camera_g.bmp", 30, 28, 24),
    ("m_camera_n.bmp", 30, 28, 24),
    ("m_camera_s.bmp", 30, 28, 24),
    ("m_event record_g.bmp", 30, 28, 24),
    ("m_event record_n.bmp", 30, 28, 24),
    ("m_event record_s.bmp", 30, 28, 24),
    ("m_monitoring_g.bmp", 30, 28, 24),
    ("m_monitoring_n.bmp", 30, 28, 24),
    ("m_monitoring_s.bmp", 30, 28, 24),
    ("m_network_g.bmp", 30, 28, 24),
    ("m_network_n.bmp", 30, 28, 24),
    ("m_network_s.bmp", 30, 28, 24),
    ("m_record mode_g.bmp", 30, 28, 24),
    ("m_record mode_n.bmp", 30, 28, 24),
    ("m_record mode_s.bmp", 30, 28, 24),
    ("m_record schedule_g.bmp", 30, 28, 24),
    ("m_record schedule_n.bmp", 30, 28, 24),
    ("m_record schedule_s.bmp", 30, 28, 24),
    ("m_system_g.bmp", 30, 28, 24),
    ("m_system_n.bmp", 30, 28, 24),
    ("m_system_s.bmp", 30, 28, 24),
    ("live_cannotplay.bmp", 100, 24, 24),
    ("live_zoom.bmp", 100, 24, 24),
    ("live_cannotptz.bmp", 100, 24, 24),
    ("FULL_01.bmp", 100, 24, 24),
    ("FULL_02.bmp", 100, 24, 24),
    ("NEED_01.bmp", 100, 24, 24),
    ("NEED_02.bmp", 100, 24, 24),
    ("hdd_not.bmp", 32, 32, 24),
    ("bk_search.bmp", 64, 20, 24),
    ("calendar_left_n.bmp", 20, 20, 8),
    ("calendar_left_s.bmp", 20, 20, 8),
    ("calendar_right_n.bmp", 20, 20, 8),
    ("calendar_right_s.bmp", 20, 20, 8),
    ("live_pb_backplay.bmp", 24, 24, 24),
    ("live_pb_backward.bmp", 24, 24, 24),
    ("live_pb_forward.bmp", 24, 24, 24),
    ("live_pb_pause.bmp", 24, 24, 24),
    ("live_pb_play.bmp", 24, 24, 24),
    ("live_pb_stop.bmp", 24, 24, 24),
    ("ptz_n.bmp", 40, 24, 24),
    ("ptz_s.bmp", 40, 24, 24),
    ("button_sched_sel.bmp", 40, 20, 24),
    ("all_down.bmp", 13, 12, 4),
    ("all_right.bmp", 13, 12, 4),
    ("all_whole.bmp", 13, 12, 4),
    ("calendar_up_n.bmp", 20, 20, 8),
    ("calendar_up_s.bmp", 20, 20, 8),
    ("check_no.bmp", 16, 16, 1),
    ("check_yes.bmp", 16, 16, 1),
    ("live_audio_n.bmp", 16, 16, 24),
    ("live_audio_s.bmp", 16, 16, 24),
    ("live_audio_s2.bmp", 16, 16, 24),
    ("live_ptz_n.bmp", 16, 16, 24),
    ("live_ptz_s.bmp", 16, 16, 24),
    ("live_ptz_s2.bmp", 16, 16, 24),
    ("live_rec_e_8.bmp", 16, 16, 24),
    ("live_rec_n_8.bmp", 16, 16, 24),
    ("live_rec_p_8.bmp", 16, 16, 24),
    ("live_rec_s_8.bmp", 16, 16, 24),
    ("live_vs_l_8.bmp", 17, 16, 24),
    ("live_vs_n_8.bmp", 17, 16, 24),
    ("live_vs_c_8.bmp", 17, 16, 24),
    ("live_event_alarm.bmp", 16, 16, 24),
    ("live_event_motion.bmp", 16, 16, 24),
    ("m_arrow_n.bmp", 11, 16, 4),
    ("m_arrow_s.bmp", 11, 16, 4),
    ("scroll_down.bmp", 17, 16, 8),
    ("scroll_up.bmp", 17, 16, 8),
    # Read from their files only: the splash pictures of the disk preparation.
    ("k_frm.bmp", 320, 120, 24),
    ("k_all.bmp", 320, 120, 24),
    ("k_hddcheck.bmp", 320, 120, 24),
]
CACHED = 101
CACHE_LINES = 480
MAGENTA = (255, 0, 255)


def shelf_pack(sizes, usable):
    """The cache's shelf packing: (x, y, w, h) per picture; w is the usable
    width for a picture wider than it."""
    x = y = shelf = 0
    rects = []
    for w, h in sizes:
        wide = w > usable
        if x + w > usable or (wide and x > 0):
            x, y, shelf = 0, y + shelf, 0
        if y + h > CACHE_LINES:
            raise ValueError("the cache overflows at %d lines" % (y + h))
        rw = usable if wide else w
        rects.append((x, y, rw, h))
        x += rw
        shelf = max(shelf, h)
    return rects


def colour_of(number):
    """A distinct, never magenta, never near-black flat colour per number."""
    r = 60 + (number * 67) % 180
    g = 60 + (number * 131) % 180
    b = 60 + (number * 29) % 180
    return (r, g, b)


def picture(number, w, h, bits):
    """The picture as an RGB image and the palette (list of RGB) it needs."""
    fill = colour_of(number)
    ink = (0, 0, 0) if bits == 1 else tuple(c // 3 for c in fill)
    img = Image.new("RGB", (w, h), fill)
    d = ImageDraw.Draw(img)
    d.rectangle((0, 0, w - 1, h - 1), outline=ink)
    font = ImageFont.load_default()
    d.fontmode = "1"
    text = str(number)
    box = d.textbbox((0, 0), text, font=font)
    d.text(((w - (box[2] - box[0])) // 2 - box[0], (h - (box[3] - box[1])) // 2 - box[1]),
           text, fill=ink, font=font)
    if bits != 1 and w >= 8 and h >= 8:
        for cx, cy in ((0, 0), (w - 2, 0), (0, h - 2), (w - 2, h - 2)):
            d.rectangle((cx, cy, cx + 1, cy + 1), fill=MAGENTA)
    palette = [fill, ink] if bits == 1 else [fill, ink, MAGENTA]
    return img, palette


def bmp_bytes(img, bits, palette):
    """A bottom-up BMP with the 40-byte information header."""
    w, h = img.size
    px = img.load()
    row_len = (w * bits + 31) // 32 * 4
    rows = []
    for y in range(h - 1, -1, -1):
        if bits == 24:
            row = bytearray()
            for x in range(w):
                r, g, b = px[x, y]
                row += bytes((b, g, r))
        else:
            row = bytearray()
            acc = nbits = 0
            for x in range(w):
                acc = (acc << bits) | palette.index(px[x, y])
                nbits += bits
                if nbits == 8:
                    row.append(acc)
                    acc = nbits = 0
            if nbits:
                row.append(acc << (8 - nbits))
        row += bytes(row_len - len(row))
        rows.append(bytes(row))
    pal = b""
    if bits != 24:
        entries = list(palette) + [(0, 0, 0)] * ((1 << bits) - len(palette))
        pal = b"".join(bytes((b, g, r, 0)) for r, g, b in entries)
    data = b"".join(rows)
    offset = 14 + 40 + len(pal)
    head = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bits, 0, len(data), 2835, 2835,
                       0 if bits == 24 else 1 << bits, 0)
    return head + info + pal + data


def main(argv):
    if argv == ["--sizes"]:
        for name, w, h, bits in PICTURES:
            print("%s\t%d\t%d\t%d" % (name, w, h, bits))
        return 0
    if len(argv) != 1:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    sizes = [(w, h) for _, w, h, _ in PICTURES[:CACHED]]
    for usable in (640, 720):
        shelf_pack(sizes, usable)
    out = argv[0]
    os.makedirs(out, exist_ok=True)
    for number, (name, w, h, bits) in enumerate(PICTURES):
        img, palette = picture(number, w, h, bits)
        path = os.path.join(out, name)
        tmp = path + ".tmp%d" % os.getpid()
        with open(tmp, "wb") as f:
            f.write(bmp_bytes(img, bits, palette))
        os.replace(tmp, path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
