#!/usr/bin/env python3
"""Makes the binary files of the sample book once; they are kept in the repository.
Uses Python, ImageMagick's convert (JPEG), sox and lame (MP3):

    python3 launcher/assets/make_book_media.py sample-book
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_logo  # noqa: E402  (its GIF encoder)


def png(path, width, height, pixel):
    rows = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(rows, 9)))
        f.write(chunk(b"IEND", b""))


def cover(x, y):
    # A book cover: a dark band, a light title block and a gradient.
    if 20 <= x < 140 and 30 <= y < 70:
        return (0xF4, 0xE9, 0xD0)
    if x < 12:
        return (0x7A, 0x24, 0x16)
    return (0xC8 - y // 4, 0x4B + x // 8, 0x31 + y // 6)


def gif(path, width, height, frames):
    data = bytearray(b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF1, 0, 0))
    data += bytes([0xFF, 0xFF, 0xFF, 0x1F, 0x3A, 0x68, 0xE8, 0x9A, 0x2C, 0xC8, 0x4B, 0x31])
    data += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    for n in range(frames):
        pixels = []
        for y in range(height):
            for x in range(width):
                dx, dy = x - width // 2, y - height // 2
                ring = 100 <= dx * dx + dy * dy <= 196
                sector = (n * 4) % 16
                lit = ring and ((dx > 0) == (sector < 8)) and ((dy > 0) == (4 <= sector < 12))
                pixels.append(2 if lit else 1 if ring else 0)
        data += b"\x21\xF9\x04" + struct.pack("<BHBB", 0x04, 12, 0, 0)
        data += b"\x2C" + struct.pack("<HHHHB", 0, 0, width, height, 0)
        data += bytes([2]) + make_logo.sub_blocks(make_logo.lzw(pixels, 2))
    data += b"\x3B"
    with open(path, "wb") as f:
        f.write(data)


def pdf(path, lines):
    text = "BT /F1 18 Tf 72 720 Td 24 TL " + " ".join("(%s) '" % line for line in lines) + " ET"
    objects = [
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
        " /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length %d >>\nstream\n%s\nendstream" % (len(text), text),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += ("%d 0 obj\n%s\nendobj\n" % (number, body)).encode("latin-1")
    xref = len(out)
    out += ("xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)).encode()
    for offset in offsets:
        out += ("%010d 00000 n \n" % offset).encode()
    out += ("trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)).encode()
    with open(path, "wb") as f:
        f.write(out)


def main(book):
    png(os.path.join(book, "images", "cover.png"), 160, 100, cover)
    with tempfile.TemporaryDirectory() as tmp:
        ppm = os.path.join(tmp, "photo.ppm")
        with open(ppm, "wb") as f:
            f.write(b"P6 240 160 255\n")
            for y in range(160):
                for x in range(240):
                    sky = y < 90
                    f.write(bytes((0x6A + y // 2, 0xA8 + y // 4, 0xE0) if sky else (0x3C + x // 8, 0x8A - (y - 90) // 2, 0x3C)))
        subprocess.run(["convert", ppm, "-quality", "80", os.path.join(book, "images", "photo.jpg")], check=True)
        wav = os.path.join(tmp, "chime.wav")
        # Four seconds of a soft three-note chime, so a player can seek to a later second.
        subprocess.run(["sox", "-n", "-r", "22050", "-c", "1", wav, "synth", "4", "pluck", "C5", "pluck", "E5",
                        "fade", "0", "4", "1", "vol", "0.5"], check=True)
        subprocess.run(["lame", "--quiet", "-m", "m", "-b", "32", "--resample", "22.05", wav,
                        os.path.join(book, "audio", "chime.mp3")], check=True)
    gif(os.path.join(book, "images", "spinner.gif"), 32, 32, 4)
    pdf(os.path.join(book, "docs", "guide.pdf"),
        ["Tarvex sample book", "Reader's guide", "", "Open ecatalog5.html to start reading."])


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "sample-book")
