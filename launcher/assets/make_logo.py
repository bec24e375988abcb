#!/usr/bin/env python3
"""Draws the window's logo: an animated GIF89a of 210 x 90 pixels, 11 frames of
100 ms each, looping without end. Needs only Python; run it again after a change:

    python3 launcher/assets/make_logo.py launcher/assets/logo.gif
"""
import struct
import sys

WIDTH, HEIGHT, FRAMES, DELAY_CS = 210, 90, 11, 10

# Palette index: colour.
PALETTE = [
    (0xFF, 0xFF, 0xFF),  # 0 background
    (0x1F, 0x3A, 0x68),  # 1 letters
    (0x3E, 0x6F, 0xB0),  # 2 highlight edge
    (0x8C, 0xB8, 0xF0),  # 3 highlight centre
    (0xC8, 0x4B, 0x31),  # 4 book cover
    (0xF4, 0xE9, 0xD0),  # 5 pages
    (0x9A, 0x8C, 0x70),  # 6 page lines
    (0xD9, 0xD9, 0xD9),  # 7 track
    (0xE8, 0x9A, 0x2C),  # 8 dot
] + [(0, 0, 0)] * 7

# 5 x 7 capitals, one string per row.
GLYPHS = {
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "V": ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "X": ["#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"],
}
WORD, SCALE, LETTER_X0, LETTER_Y0, GAP = "TARVEX", 4, 68, 16, 3


def draw_frame(n):
    px = [[0] * WIDTH for _ in range(HEIGHT)]

    def rect(x0, y0, x1, y1, c):
        for y in range(max(0, y0), min(HEIGHT, y1)):
            for x in range(max(0, x0), min(WIDTH, x1)):
                px[y][x] = c

    # An open book on the left; its right page turns a little each frame.
    rect(8, 22, 62, 70, 4)
    rect(11, 25, 34, 66, 5)
    turn = 23 - (n * 23) // (FRAMES - 1) if n < FRAMES // 2 + 1 else (n * 23) // (FRAMES - 1)
    rect(36, 25, 36 + max(3, turn), 66, 5)
    for y in range(30, 64, 6):
        rect(14, y, 31, y + 1, 6)
        rect(38, y, 36 + max(3, turn) - 2, y + 1, 6)

    # The name, lit by a band that sweeps from left to right.
    band = LETTER_X0 - 20 + n * (len(WORD) * (5 * SCALE + GAP) + 40) // (FRAMES - 1)
    for i, letter in enumerate(WORD):
        lx = LETTER_X0 + i * (5 * SCALE + GAP)
        for row, bits in enumerate(GLYPHS[letter]):
            for col, bit in enumerate(bits):
                if bit != "#":
                    continue
                x0, y0 = lx + col * SCALE, LETTER_Y0 + row * SCALE
                for y in range(y0, y0 + SCALE):
                    for x in range(x0, x0 + SCALE):
                        d = abs(x - band)
                        px[y][x] = 3 if d < 5 else 2 if d < 12 else 1

    # A progress track with a dot running along it.
    rect(LETTER_X0, 56, 200, 58, 7)
    dot = LETTER_X0 + 4 + n * (200 - LETTER_X0 - 8) // (FRAMES - 1)
    for y in range(51, 63):
        for x in range(dot - 6, dot + 7):
            if (x - dot) ** 2 + (y - 57) ** 2 <= 30:
                px[y][x] = 8
    # "e-book" underline marks below, three short dashes.
    for k in range(3):
        rect(LETTER_X0 + k * 16, 70, LETTER_X0 + k * 16 + 10, 72, 2 if (n + k) % 3 == 0 else 7)
    return [c for row in px for c in row]


def lzw(indices, min_code_size):
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    out, bit_buffer, bit_count = bytearray(), 0, 0

    def emit(code, size):
        nonlocal bit_buffer, bit_count
        bit_buffer |= code << bit_count
        bit_count += size
        while bit_count >= 8:
            out.append(bit_buffer & 0xFF)
            bit_buffer >>= 8
            bit_count -= 8

    def reset():
        return {(i,): i for i in range(clear)}, end + 1, min_code_size + 1

    table, next_code, size = reset()
    emit(clear, size)
    current = (indices[0],)
    for value in indices[1:]:
        candidate = current + (value,)
        if candidate in table:
            current = candidate
            continue
        emit(table[current], size)
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << size) and size < 12:
                size += 1
        else:
            emit(clear, size)
            table, next_code, size = reset()
        current = (value,)
    emit(table[current], size)
    emit(end, size)
    if bit_count:
        out.append(bit_buffer & 0xFF)
    return bytes(out)


def sub_blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out += bytes([len(chunk)]) + chunk
    return bytes(out + b"\x00")


def main(path):
    gif = bytearray(b"GIF89a")
    gif += struct.pack("<HHBBB", WIDTH, HEIGHT, 0xF3, 0, 0)  # global table of 16 colours
    for r, g, b in PALETTE:
        gif += bytes([r, g, b])
    gif += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop without end
    for n in range(FRAMES):
        gif += b"\x21\xF9\x04" + struct.pack("<BHBB", 0x04, DELAY_CS, 0, 0)  # keep, 100 ms
        gif += b"\x2C" + struct.pack("<HHHHB", 0, 0, WIDTH, HEIGHT, 0)
        gif += bytes([4]) + sub_blocks(lzw(draw_frame(n), 4))
    gif += b"\x3B"
    with open(path, "wb") as f:
        f.write(gif)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "logo.gif")
