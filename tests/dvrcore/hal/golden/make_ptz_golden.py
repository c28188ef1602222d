#!/usr/bin/env python3
"""Builds the golden bytes of the twelve PTZ protocol builders
(ptz_protocols.txt) straight from the protocols' description: the command
tables, frame layouts, checks and the state the stateful builders keep.
It shares no code with the recorder, so the test compares two independent
readings of the same description.  Run it from this folder to regenerate.

Format: one call a line, in the order the test makes them (builder state
carries from line to line):
    reset                                    every builder back to its start state
    <protocol> <cmd> <param> <address> : <hex bytes>   ("-" when nothing is sent)
"""


def b(x):
    return x & 0xFF


def norm(cmd):
    return cmd if 0 <= cmd <= 49 else 0


PAN = set(range(3, 9))            # left, right and the diagonals carry a pan speed
TILT = {1, 2, 5, 6, 7, 8}         # up, down and the diagonals carry a tilt speed


class Builders:
    def __init__(self):
        self.reset()

    def reset(self):
        self.ad_last = 0
        self.ad_toggle = 0
        self.pana_last = 0
        self.vc_a = self.vc_b = self.vc_lens = 0
        self.ka_a = self.ka_b = 0

    # 1
    def torvale(self, cmd, param, addr):
        s = b((param * 62 + 37) // 99)
        d = [0, 0, 0, 0, 0]
        moves = {0: (0, 0), 1: (0, 4), 2: (0, 8), 3: (0, 1), 4: (0, 2), 5: (0, 9), 6: (0, 0x0A),
                 7: (0, 5), 8: (0, 6), 9: (0x20, 0), 10: (0x40, 0), 36: (0x04, 0)}
        menu = {19: (3, 3, 0xFF), 20: (3, 9, 0xFF), 21: (3, 5, 0xFF), 22: (3, 7, 0xFF),
                23: (3, 0x18, 0xFF), 24: (3, 0x40, 0xFF), 25: (3, 0x17, 1), 26: (3, 0x17, 0),
                27: (3, 0x1A, 1), 28: (3, 0x1A, 0), 29: (3, 0x13, 1), 30: (3, 0x13, 0),
                35: (0x50, 0xFF, 0xFF)}
        if cmd in moves:
            d[0] = 1
            d[1], d[2] = moves[cmd]
            if 3 <= cmd <= 8:
                d[3] = s
            if cmd in (1, 2) or 5 <= cmd <= 8:
                d[4] = s
        elif cmd in (15, 16, 17):
            d = [3, {15: 0x50, 16: 0x51, 17: 0x19}[cmd], b(param), 0xFF, 0xFF]
        elif cmd in menu:
            d = list(menu[cmd]) + [0xFF, 0xFF]
        elif cmd in (31, 32):
            d = [3, 0x1B, 1, 1 if cmd == 31 else 0, 0xFF]
        f = [0xA0, 0x00, b(addr)] + d
        f.append(b(0xFF - sum(f[1:8])))
        return f

    # 2
    def vicon(self, cmd, param, addr):
        table = {1: [0x10, 0, 0, 0], 2: [0x08, 0, 0, 0], 3: [0x40, 0, 0, 0], 4: [0x20, 0, 0, 0],
                 5: [0x48, 0, 0, 0], 6: [0x28, 0, 0, 0], 7: [0x50, 0, 0, 0], 8: [0x30, 0, 0, 0],
                 9: [0, 0x20, 0, 0], 10: [0, 0x40, 0, 0], 11: [0, 0x08, 0, 0], 12: [0, 0x10, 0, 0],
                 13: [0, 0x04, 0, 0], 14: [0, 0x02, 0, 0], 15: [0, 0, 0, 0x40], 17: [0, 0, 0, 0x20]}
        f = table.get(cmd, [0, 0, 0, 0]) + ([4, 0, 4, 0] if 1 <= cmd <= 10 else [0, 0, 0, 0])
        if cmd in (15, 17):
            f[4] = 0x11 if cmd == 15 else 0x10
            f[5] = b(param)
            if param < 11:
                f[3] |= b(param)
        return f

    # 3
    def panasonic(self, cmd, param, addr):
        c = {1: 'A', 2: 'E', 3: '8', 4: 'C', 5: 'F', 6: 'D', 7: '9', 8: 'B', 9: '8', 10: 'C',
             11: 'E', 12: 'A', 19: '2', 20: '4', 21: '5', 22: '3', 23: 'A', 25: '0', 26: '1',
             27: '0', 28: '1', 29: '7', 30: '1', 31: '8', 32: '1'}
        if 1 <= cmd <= 8:
            body = "7:202132" + c[cmd]
        elif 9 <= cmd <= 12:
            body = "7:202122" + c[cmd]
        elif 19 <= cmd <= 23 or cmd in (25, 26):
            body = "7:002194" + c[cmd]
        elif cmd in (27, 28):
            body = "7:202130" + c[cmd]
        elif 29 <= cmd <= 32:
            body = "7:202143" + c[cmd]
        elif cmd == 15:
            body = "F:00219F0:0022" + "%02X" % b(param + 99) + "0"
        elif cmd == 17:
            body = "F:2021400:2022" + "%02X" % b(param - 1) + "0"
        else:
            body = "7:2021224" if 9 <= self.pana_last <= 12 else "7:2021324"
            text = "\x02AD%02X;GC%s\x03" % (b(addr), body)
            return list(text.encode("latin-1"))
        self.pana_last = cmd
        text = "\x02AD%02X;GC%s\x03" % (b(addr), body)
        return list(text.encode("latin-1"))

    # 4
    def ad(self, cmd, param, addr):
        codes = {1: 0x84, 2: 0x85, 3: 0x81, 4: 0x82, 9: 0x8A, 10: 0x8B, 11: 0x87, 12: 0x88,
                 13: 0x90, 14: 0x91}
        diag = {5: (0x85, 0x81), 6: (0x85, 0x82), 7: (0x84, 0x81), 8: (0x84, 0x82)}
        sets = [0xA8, 0xA9, 0xAA, 0xAB, 0xB9, 0xBA, 0xBB]
        gos = [0xB4, 0xB5, 0xB6, 0xB7, 0xBC, 0xBD, 0xBE]
        if cmd in codes:
            code = codes[cmd]
            self.ad_last = cmd
        elif cmd in diag:
            code = diag[cmd][self.ad_toggle]
            self.ad_toggle ^= 1
            self.ad_last = cmd
        elif cmd == 15:
            code = sets[param - 1] if 1 <= param <= 7 else 0
        elif cmd == 17:
            code = gos[param - 1] if 1 <= param <= 7 else 0
        else:
            if 1 <= self.ad_last <= 8:
                code = 0x86 if self.ad_toggle else 0x83
                self.ad_toggle ^= 1
            elif self.ad_last in (9, 10):
                code = 0x8C
            elif self.ad_last in (11, 12):
                code = 0x89
            else:
                code = 0
        a = b(addr)
        return [a, code, (-a - code) % 256]

    # 5
    def philips(self, cmd, param, addr):
        a = (addr - 1) & 0xFFFF
        t = {1: (8, 0), 2: (0, 8), 3: (0x10, 0), 4: (0, 0x10), 5: (0x10, 8), 6: (0, 0x18),
             7: (0x18, 0), 8: (8, 0x10), 9: (0, 4), 10: (4, 0), 0: (0, 0)}
        if cmd in t:
            d = [2, t[cmd][0], t[cmd][1]]
        elif cmd in (15, 16, 17):
            d = [7, {15: 4, 16: 8, 17: 5}[cmd], param & 0x7F]
        else:
            d = [0, 0, 0]
        f = [0x86, a >> 8, a & 0xFF] + d
        return f + [sum(f) & 0x7F]

    # 6
    def erna(self, cmd, param, addr):
        a = b(addr - 1)

        def msg(*five):
            return list(five) + [sum(five) & 0xFF]
        codes = [0, 4, 8, 2, 1, 0x0A, 9, 6, 5, 0x20, 0x10]
        if cmd <= 10:
            speed = b((param * 62 + 37) // 30 + 30) if 1 <= cmd <= 8 else 0
            return (msg(2, a, 1, codes[cmd], 0) +
                    msg(2, a, 0x0E, speed if cmd in PAN else 0, speed if cmd in TILT else 0))
        if cmd in (15, 16, 17):
            return msg(2, a, 5, 7 if cmd == 15 else 2, b(param))
        return [2, a]

    # 7 and 8: (command 1, command 2) of Pelco-D; presets and menu presets
    def pelco(self, cmd, param, lens_p):
        pairs = {1: (0, 8), 2: (0, 0x10), 3: (0, 4), 4: (0, 2), 5: (0, 0x14), 6: (0, 0x12),
                 7: (0, 0x0C), 8: (0, 0x0A), 9: (0, 0x20), 10: (0, 0x40), 11: (1, 0), 12: (0, 0x80),
                 13: (2, 0), 14: (4, 0), 23: (4, 0), 24: (0, 0x0F), 31: (0, 0x23), 32: (0, 0x21)}
        if lens_p:
            pairs.update({11: (2, 0), 12: (1, 0), 13: (4, 0), 14: (8, 0)})
        presets = {15: (3, param), 16: (5, param), 17: (7, param), 25: (3, 95), 26: (7, 0),
                   27: (7, 99), 28: (7, 96), 30: (7, 96), 29: (7, 98)}
        d1 = d2 = 0
        if cmd in presets:
            c1, c2 = 0, presets[cmd][0]
            d2 = b(presets[cmd][1])
        else:
            c1, c2 = pairs.get(cmd, (0, 0))
        if 3 <= cmd <= 8:
            d1 = 0x32
        if cmd in (1, 2) or 5 <= cmd <= 8:
            d2 = 0x32
        return [c1, c2, d1, d2]

    def pelcod(self, cmd, param, addr):
        f = [0xFF, b(addr)] + self.pelco(cmd, param, False)
        return f + [sum(f[1:6]) & 0xFF]

    def pelcop(self, cmd, param, addr):
        f = [0xA0, b(addr - 1)] + self.pelco(cmd, param, True) + [0xAF]
        x = 0
        for v in f:
            x ^= v
        return f + [x]

    # 9
    def vcltp(self, cmd, param, addr):
        a = b((addr - 1) | 0x80)
        single = {1: 'U', 2: 'N', 3: 'L', 4: 'R'}
        lens = {9: ':', 10: ';', 11: '<', 12: '=', 13: '>', 14: '?'}
        preset = {15: ord('G'), 16: 0, 17: ord('B')}
        diag = {5: 'NL', 6: 'NR', 7: 'UL', 8: 'UR'}
        if cmd in single:
            self.vc_a = ord(single[cmd])
            return [a, ord(single[cmd]), 0x40]
        if cmd in diag:
            x, y = (ord(ch) for ch in diag[cmd])
            self.vc_a, self.vc_b = x, y
            return [a, x, 0x40, a, y, 0x40]
        if cmd in preset:
            return [a, preset[cmd], b(param)]
        if cmd in lens:
            self.vc_lens = ord(lens[cmd])
            return [a, ord(lens[cmd])]
        if cmd == 23:
            return []
        if self.vc_lens in (ord(':'), ord(';')):
            out = [a, self.vc_lens - 0x10]
            self.vc_lens = 0
            return out
        out = [a, b(self.vc_a + 0x20), a, b(self.vc_b + 0x20)]
        self.vc_a = self.vc_b = 0
        return out

    # 10
    def diamond(self, cmd, param, addr):
        t = [(0x80, 0x80, 0x80), (0x80, 0x40, 0x80), (0x80, 0xC0, 0x80), (0x40, 0x80, 0x80),
             (0xC0, 0x80, 0x80), (0x40, 0xC0, 0x80), (0xC0, 0xC0, 0x80), (0x40, 0x40, 0x80),
             (0xC0, 0x40, 0x80), (0x80, 0x80, 0xC0), (0x80, 0x80, 0x40), (0x80, 0x80, 0x80),
             (0x80, 0x80, 0x80), (0x80, 0x80, 0x80), (0x80, 0x80, 0x80)]
        if cmd == 23:
            return []
        if cmd <= 14:
            f = [0, b(addr - 1)] + list(t[cmd])
        elif cmd in (15, 16, 17):
            f = [0xB0, b(addr - 1), {15: 0x5B, 16: 0, 17: 0x50}[cmd], b(param), 0]
        else:
            f = [0, b(addr - 1), 0, 0, 0]
        bits = 0
        for i, v in enumerate(f):
            bits |= v << (8 * i)
        p = [0, 0, 0]
        for n in range(40):
            p[n % 3] ^= (bits >> n) & 1
        return f + [p[0] << 5 | p[1] << 6 | p[2] << 7]

    # 11
    def kalatel(self, cmd, param, addr):
        d = "%03d" % (addr % 1000)
        one = {1: 'U', 2: 'D', 3: 'L', 4: 'R', 9: 'I', 10: 'O', 11: 'N', 12: 'F', 13: 'P', 14: 'C'}
        preset = {15: 'Q', 16: '\0', 17: 'E'}
        diag = {5: 'DL', 6: 'DR', 7: 'UL', 8: 'UR'}
        if cmd in one:
            self.ka_a = ord(one[cmd])
            s = "15" + one[cmd] + d + "~"
        elif cmd in diag:
            x, y = diag[cmd]
            self.ka_a, self.ka_b = ord(x), ord(y)
            s = "15" + x + d + "~" + "15" + y + d + "~"
        elif cmd in preset:
            s = "%02d" % (param % 100) + preset[cmd] + d + "~"
        else:
            s = ("00" + chr(b(self.ka_a + 0x20)) + d + "~" + "00" + chr(b(self.ka_b + 0x20)) + d + "~")
            self.ka_a = self.ka_b = 0
        return list(s.encode("latin-1"))

    # 12
    def protocol12(self, cmd, param, addr):
        t = {0: (1, 0, 0), 1: (1, 0, 8), 2: (1, 0, 0x10), 3: (1, 0, 4), 4: (1, 0, 2), 5: (1, 0, 0x14),
             6: (1, 0, 0x12), 7: (1, 0, 0x0C), 8: (1, 0, 0x0A), 9: (1, 0, 0x20), 10: (1, 0, 0x40),
             11: (1, 2, 0), 12: (1, 1, 0), 15: (3, 0, 3), 16: (3, 0, 5), 17: (3, 0, 7),
             19: (3, 0, 8), 20: (3, 0, 0x10), 21: (3, 0, 4), 22: (3, 0, 2), 23: (3, 1, 0),
             24: (3, 0, 0x0F), 25: (3, 0, 0xB1), 26: (3, 0, 0xB1), 27: (0, 0x1A, 1),
             28: (0, 0x1A, 0), 29: (0, 0x13, 1), 30: (0, 0x13, 0), 31: (0, 0x1B, 1),
             32: (0, 0x1B, 0), 35: (0, 0xFF, 0xFF), 36: (1, 0, 0x45)}
        kind, c1, c2 = t.get(cmd, (0, 0, 0))
        g1 = g2 = g3 = e = 0
        if kind == 1:
            p = b(param * 64 // 100)
            l = b(param * 8 // 100)
            if cmd in PAN:
                g1 = p
            if cmd in TILT:
                g2 = p
            if cmd in (9, 10):
                g3 = l & 0x0F
            if cmd in (11, 12):
                g3 = (l & 0x0F) << 4
            e = 0xFF
        elif kind == 3:
            if cmd in (21, 22):
                g1 = 0x40
            if cmd in (19, 20):
                g2 = 0x40
            e = 0xFF
            if cmd in (15, 16, 17):
                g1, g2, g3, e = b(param - 1), 0xFF, 0xFF, 0xFF
            if cmd in (25, 26):
                g1, g2, g3, e = (0 if cmd == 25 else 1), 0xFF, 0xFF, 0xFF
        f = [0xA0, b(addr), 0, c1, c2, g1, g2, g3, e, 0xAF]
        return f + [b(0xFF - sum(f[1:9]))]


NAMES = [None, "torvale", "vicon", "panasonic", "ad", "philips", "erna", "pelcod", "pelcop",
         "vcltp", "diamond", "kalatel", "protocol12"]


def calls(proto):
    """The calls made for one protocol, in order: every command code (and two
    outside the range) on two addresses, the presets over their numbers,
    speeds, edge addresses, then runs that exercise the remembered state."""
    out = []
    for addr in (1, 37):
        for cmd in range(-1, 51):
            out.append((cmd, 50, addr))
    for cmd in (15, 16, 17):
        for preset in (0, 1, 5, 7, 8, 10, 11, 20, 99, 127, 128):
            out.append((cmd, preset, 1))
    for cmd in (1, 3, 5, 9, 11):
        for speed in (0, 1, 99, 100):
            out.append((cmd, speed, 5))
    for addr in (0, 255, 256, 999, 1000):
        out.append((1, 50, addr))
        out.append((17, 3, addr))
    runs = [
        [3, 0, 0, 9, 0, 0, 10, 0, 11, 0, 13, 0],
        [5, 5, 0, 0, 6, 0, 7, 8, 0, 0],
        [9, 1, 0, 0, 10, 3, 0, 12, 0, 15, 0, 23, 0, 17, 0],
        [1, 9, 0, 0, 5, 10, 0, 0, 16, 0, 24, 0],
    ]
    for run in runs:
        out.append(None)
        for cmd in run:
            out.append((cmd, 50 if cmd not in (15, 16, 17) else 3, 9))
    return out


def main():
    builders = Builders()
    lines = ["# Golden bytes of the PTZ protocol builders; made by make_ptz_golden.py."]
    for proto in range(1, 13):
        build = getattr(builders, NAMES[proto])
        lines.append("# protocol %d (%s)" % (proto, NAMES[proto]))
        lines.append("reset")
        builders.reset()
        for call in calls(proto):
            if call is None:
                lines.append("reset")
                builders.reset()
                continue
            cmd, param, addr = call
            data = build(norm(cmd), param, addr)
            hexs = " ".join("%02x" % v for v in data) if data else "-"
            lines.append("%d %d %d %d : %s" % (proto, cmd, param, addr, hexs))
    with open("ptz_protocols.txt", "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
