#!/usr/bin/env python3
"""Writes the small seed songs of the fuzz corpus: a few valid songs that reach the
sequencer's main paths and a few broken ones, one per kind of refusal.
Run from anywhere: python3 tests/fuzz/make_corpus.py"""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


class Bits:
    def __init__(self):
        self.bits = []

    def put(self, value, width):
        self.bits += [(value >> k) & 1 for k in range(width)]
        return self

    def bytes(self):
        out = bytearray((len(self.bits) + 7) // 8)
        for k, bit in enumerate(self.bits):
            out[k // 8] |= bit << (k % 8)
        return bytes(out)


def pattern(last_row, duration, mask, stream):
    return struct.pack("<BHH", last_row, duration, mask) + stream.bytes()


def song(samples, order, patterns, loop=(1, None), message=b"", counts=None, version=4):
    """samples: list of (length, loop_start, [steps]); counts overrides header counts."""
    sample_count, position_count = counts or (len(samples), len(order))
    loop_end = loop[1] if loop[1] is not None else len(order)
    head = b"VYXK" + bytes([version]) + b"Seed".ljust(30, b"\0") + b"Fuzz".ljust(20, b"\0")
    head += struct.pack("<HBBBHHHHH", 1996, 5, 1, sample_count, position_count, loop[0],
                        loop_end, len(patterns), len(message))
    body = message
    body += b"".join(struct.pack("<HHBB", n, ls, 0x40, 0) for n, ls, _ in samples)
    body += bytes(len(steps) for _, _, steps in samples)
    body += b"".join(struct.pack("<BH", s >> 16, s & 0xFFFF) for _, _, steps in samples for s in steps)
    body += b"".join(struct.pack("<H", o) for o in order)
    body += patterns
    body += b"".join(bytes([0x1F, 0xE2] * ((n + 1) // 2 // 2 + 1))[: (n + 1) // 2] for n, _, _ in samples)
    return head + body


def setup(bits, width, palette=None, volumes=(15,), repeat=0, volume_only=0):
    bits.put(1 if palette else 0, 1)
    if palette:
        bits.put(len(palette) - 1, width)
        for s in palette:
            bits.put(s, width)
    bits.put(len(volumes) - 1, 4)
    for v in volumes:
        bits.put(v, 4)
    bits.put(repeat, 1).put(volume_only, 1)


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def main():
    os.makedirs(HERE, exist_ok=True)
    one = [(8, 0xFFFF, [0x010000])]
    write("one_row.vyx", song(one, [0], bytes([0x00, 0x56, 0x0A, 0x01, 0x00, 0xE0, 0x31]),
                              message=b"\x01\x05Hello"))

    # Two patterns over three positions, loop 2 to 3.
    a = Bits()
    setup(a, 1)
    a.put(0, 1)
    for note in (1, 0, 1, 1):
        a.put(note, 1)
        if note:
            a.put(1, 1)
    pa = pattern(3, 400, 0x0001, a)
    b = Bits()
    setup(b, 1, volumes=(3, 9))
    setup(b, 1)
    b.put(1, 1)
    for _ in range(3):
        b.put(1, 1).put(1, 1).put(1, 1).put(1, 1).put(0, 1)
    pb = pattern(2, 0, 0x0081, b)
    write("two_patterns_loop.vyx", song(one, [0, len(pa), 0], pa + pb, loop=(2, 3)))

    # Three samples, palettes, repeat and volume-only switches, empty rows.
    three = [(5, 2, [0x010000, 0x018000]), (0, 0, [0x020000]), (9, 0xFFFF, [0x008000])]
    c = Bits()
    setup(c, 2, palette=[1, 3, 0], volumes=(4, 8, 12), repeat=1, volume_only=1)
    setup(c, 2, repeat=1)
    c.put(1, 1)
    rows = [[1, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1], [0], [1, 1, 0, 1, 1, 0, 1]]
    for r in rows:
        for bit in r:
            c.put(bit, 1)
    write("palettes_and_flags.vyx", song(three, [0, 0], pattern(7, 2646, 0x4002, c)))

    # A pattern that declares 256 rows and holds only its header.
    write("rows_beyond_data.vyx", song(one, [0], pattern(255, 50, 0xFFFF, Bits())))

    broken = song(one, [0], bytes([0x00, 0x56, 0x0A, 0x01, 0x00, 0xE0, 0x31]))
    write("truncated_pattern.vyx", broken[:-6])
    write("offset_past_data.vyx", song(one, [0, 3], bytes([0x00, 0x56, 0x0A, 0x01, 0x00, 0xE0, 0x31])))
    many = [(2, 0xFFFF, [0x010000])] * 20
    p = Bits()
    p.put(1, 1).put(16, 5)
    for k in range(17):
        p.put(k + 1, 5)
    p.put(0, 4).put(15, 4).put(0, 2).put(0, 1).put(0, 8)
    write("palette_17.vyx", song(many, [0], pattern(0, 100, 0x0001, p)))
    write("samples_64.vyx", song(one, [0], pattern(0, 100, 0, Bits()), counts=(64, 1)))
    write("no_positions.vyx", song(one, [], pattern(0, 100, 0, Bits()), counts=(1, 0)))
    write("short_header.vyx", broken[:69])


if __name__ == "__main__":
    main()
