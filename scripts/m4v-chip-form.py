#!/usr/bin/env python3
"""Rewrites an MPEG-4 Part 2 elementary stream made by ffmpeg into the form
the recorder's codec chip delivers, in place of its headers only:

    m4v-chip-form.py IN OUT

ffmpeg puts a visual object sequence (00 00 01 B0) and a visual object
(00 00 01 B5) in front of every video object, and writes its video object
layer with an object layer identifier (version 5) and VOL control
parameters.  The chip begins an I-frame with the video object start code
(00 00 01 00) and a layer header without either (version 1), which is what
the recorder's readers expect at fixed bit positions (the picture size at
bits 37-49 and 51-63 after the layer start code).  So:

  - the B0 and B5 headers are dropped;
  - the layer header is written again: is_object_layer_identifier 0,
    vol_control_parameters 0, and the fields only version 2 and later
    carry (the second sprite bit, quarter_sample, newpred, reduced
    resolution; all 0 in ffmpeg's streams) left out; the object type
    becomes Core (3), which allows the B-pictures the clips hold (a decoder
    takes a Simple or Advanced Simple layer without control parameters as
    low-delay and shows the first group out of order); every other field
    is copied as it stands, then the stuffing to the next byte.

Pictures (VOPs) are not touched: the stream decodes to the same frames.
"""
import sys


class BitReader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def get(self, n):
        v = 0
        for _ in range(n):
            byte = self.data[self.pos >> 3]
            v = (v << 1) | ((byte >> (7 - (self.pos & 7))) & 1)
            self.pos += 1
        return v


class BitWriter:
    def __init__(self):
        self.bits = []

    def put(self, n, v):
        for i in range(n - 1, -1, -1):
            self.bits.append((v >> i) & 1)

    def stuff(self):
        # next_start_code(): a 0 bit, then 1 bits to the byte boundary.
        self.put(1, 0)
        while len(self.bits) % 8:
            self.put(1, 1)

    def data(self):
        out = bytearray()
        for i in range(0, len(self.bits), 8):
            v = 0
            for b in self.bits[i:i + 8]:
                v = (v << 1) | b
            out.append(v)
        return bytes(out)


CORE_OBJECT_TYPE = 3


class Unsupported(Exception):
    pass


def rewrite_vol(body):
    """The layer header after its start code, in the chip's form."""
    r = BitReader(body)
    w = BitWriter()

    def copy(n):
        v = r.get(n)
        w.put(n, v)
        return v

    def need(cond, what):
        if not cond:
            raise Unsupported(what)

    copy(1)  # random_accessible_vol
    r.get(8)
    w.put(8, CORE_OBJECT_TYPE)  # video_object_type_indication
    verid = 1
    if r.get(1):  # is_object_layer_identifier
        verid = r.get(4)
        r.get(3)  # priority
    w.put(1, 0)
    if copy(4) == 15:  # aspect_ratio_info: extended PAR
        copy(16)
    if r.get(1):  # vol_control_parameters
        r.get(2)  # chroma_format
        r.get(1)  # low_delay
        need(r.get(1) == 0, "vbv parameters")
    w.put(1, 0)
    need(copy(2) == 0, "a shape other than rectangular")
    copy(1)  # marker
    resolution = copy(16)
    copy(1)  # marker
    if copy(1):  # fixed_vop_rate
        copy(max(1, (resolution - 1).bit_length()))
    copy(1)   # marker
    copy(13)  # width
    copy(1)   # marker
    copy(13)  # height
    copy(1)   # marker
    copy(1)   # interlaced
    copy(1)   # obmc_disable
    need(r.get(1 if verid == 1 else 2) == 0, "sprites")
    w.put(1, 0)
    if copy(1):  # not_8_bit
        copy(4)
        copy(4)
    need(copy(1) == 0, "MPEG quantisation matrices")  # quant_type
    if verid != 1:
        need(r.get(1) == 0, "quarter-sample motion")
    need(copy(1) == 1, "complexity estimation")
    copy(1)  # resync_marker_disable
    if copy(1):  # data_partitioned
        copy(1)  # reversible_vlc
    if verid != 1:
        need(r.get(1) == 0, "newpred")
        need(r.get(1) == 0, "reduced resolution")
    need(copy(1) == 0, "scalability")
    w.stuff()
    return w.data()


def start_codes(data):
    at = []
    i = data.find(b"\x00\x00\x01")
    while i >= 0:
        at.append(i)
        i = data.find(b"\x00\x00\x01", i + 3)
    return at


def chip_form(data):
    at = start_codes(data)
    out = bytearray(data[:at[0]] if at else data)
    for a, b in zip(at, at[1:] + [len(data)]):
        code = data[a + 3] if a + 3 < len(data) else -1
        unit = data[a:b]
        if code in (0xB0, 0xB5):
            continue
        if 0x20 <= code <= 0x2F:
            unit = unit[:4] + rewrite_vol(unit[4:])
        out += unit
    return bytes(out)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], "rb") as f:
        data = f.read()
    try:
        out = chip_form(data)
    except Unsupported as e:
        sys.stderr.write("m4v-chip-form: %s: %s not supported\n" % (argv[1], e))
        return 1
    with open(argv[2], "wb") as f:
        f.write(out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
