#!/usr/bin/env python3
"""Draws Setup.exe's pictures and writes them to resources/art/.

Every picture is drawn here, as pixel art in the 16 colours of the standard VGA palette, so that
it looks the same on a 16-colour display as on any other. The output is byte-for-byte the same on
every run; the generated files are committed so that a build needs no Python.

Regenerate after changing a drawing:  python3 scripts/make-artwork.py
Previews, scaled up, for looking at:  python3 scripts/make-artwork.py --preview DIR
(the previews need ImageMagick's convert; they are not part of the repository).
"""

import math
import os
import struct
import subprocess
import sys

# The standard 16-colour palette, as (red, green, blue), with the letters the drawings use.
PALETTE = [
    ("k", (0x00, 0x00, 0x00)),  # black
    ("m", (0x80, 0x00, 0x00)),  # maroon
    ("g", (0x00, 0x80, 0x00)),  # green
    ("o", (0x80, 0x80, 0x00)),  # olive
    ("n", (0x00, 0x00, 0x80)),  # navy
    ("p", (0x80, 0x00, 0x80)),  # purple
    ("t", (0x00, 0x80, 0x80)),  # teal
    ("s", (0xC0, 0xC0, 0xC0)),  # silver
    ("d", (0x80, 0x80, 0x80)),  # gray ("dark")
    ("r", (0xFF, 0x00, 0x00)),  # red
    ("l", (0x00, 0xFF, 0x00)),  # lime
    ("y", (0xFF, 0xFF, 0x00)),  # yellow
    ("b", (0x00, 0x00, 0xFF)),  # blue
    ("f", (0xFF, 0x00, 0xFF)),  # fuchsia
    ("a", (0x00, 0xFF, 0xFF)),  # aqua
    ("w", (0xFF, 0xFF, 0xFF)),  # white
]
INDEX = {letter: i for i, (letter, _) in enumerate(PALETTE)}
K, M, G, O, N, P, T, S, D, R, L, Y, B, F, A, W = range(16)

# Marks a pixel of the picture's background in the drawings: the transparent colour of the small
# bitmaps, the pure blue of the disk picture, the mask of the icon.
CLEAR = -1


class Canvas:
    """A picture of palette indices; CLEAR marks the background."""

    def __init__(self, width, height, fill=CLEAR):
        self.width = width
        self.height = height
        self.px = [[fill] * width for _ in range(height)]

    def set(self, x, y, c):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.px[y][x] = c

    def get(self, x, y):
        return self.px[y][x]

    def rect(self, x0, y0, x1, y1, c):
        """Fills the rectangle with corners (x0, y0) and (x1, y1), both included."""
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        self.hline(x0, x1, y0, c)
        self.hline(x0, x1, y1, c)
        self.vline(x0, y0, y1, c)
        self.vline(x1, y0, y1, c)

    def hline(self, x0, x1, y, c):
        for x in range(min(x0, x1), max(x0, x1) + 1):
            self.set(x, y, c)

    def vline(self, x, y0, y1, c):
        for y in range(min(y0, y1), max(y0, y1) + 1):
            self.set(x, y, c)

    def line(self, x0, y0, x1, y1, c):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx = 1 if x0 < x1 else -1
        sy = 1 if y0 < y1 else -1
        err = dx + dy
        while True:
            self.set(x0, y0, c)
            if x0 == x1 and y0 == y1:
                return
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def polygon(self, points, c, outline=None):
        """Fills a polygon: every pixel whose centre lies inside; then draws the outline if given."""
        n = len(points)
        for y in range(self.height):
            cy = y + 0.5
            xs = []
            for i in range(n):
                (ax, ay), (bx, by) = points[i], points[(i + 1) % n]
                ax, ay, bx, by = ax + 0.5, ay + 0.5, bx + 0.5, by + 0.5
                if (ay <= cy < by) or (by <= cy < ay):
                    xs.append(ax + (cy - ay) * (bx - ax) / (by - ay))
            xs.sort()
            for i in range(0, len(xs) - 1, 2):
                for x in range(self.width):
                    if xs[i] <= x + 0.5 <= xs[i + 1]:
                        self.set(x, y, c)
        if outline is not None:
            for i in range(n):
                (ax, ay), (bx, by) = points[i], points[(i + 1) % n]
                self.line(ax, ay, bx, by, outline)

    def inside_ellipse(self, x, y, cx, cy, rx, ry):
        return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0

    def ellipse(self, cx, cy, rx, ry, c):
        """Fills the ellipse with centre (cx, cy) and radii rx, ry (pixel centres inside)."""
        for y in range(self.height):
            for x in range(self.width):
                if self.inside_ellipse(x, y, cx, cy, rx, ry):
                    self.set(x, y, c)

    def ellipse_ring(self, cx, cy, rx, ry, c):
        """Draws the one-pixel border of the filled ellipse (pixels inside with a neighbour outside)."""
        for y in range(self.height):
            for x in range(self.width):
                if not self.inside_ellipse(x, y, cx, cy, rx, ry):
                    continue
                for nx, ny in ((x - 1, y), (x + 1, y), (x, y - 1), (x, y + 1)):
                    if not self.inside_ellipse(nx, ny, cx, cy, rx, ry):
                        self.set(x, y, c)
                        break

    def dither(self, x0, y0, x1, y1, c1, c2, where=None):
        """A checkerboard of two colours over the rectangle, limited to where(x, y) when given."""
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                if where is None or where(x, y):
                    self.set(x, y, c1 if (x + y) % 2 == 0 else c2)

    def blit(self, x0, y0, rows):
        """Copies a drawing given as rows of palette letters; '.' leaves the pixel as it is."""
        for dy, row in enumerate(rows):
            for dx, ch in enumerate(row):
                if ch != ".":
                    self.set(x0 + dx, y0 + dy, INDEX[ch])


def from_rows(rows):
    """A canvas from rows of palette letters, '.' being the background."""
    height, width = len(rows), len(rows[0])
    for row in rows:
        assert len(row) == width, row
    canvas = Canvas(width, height)
    canvas.blit(0, 0, rows)
    return canvas


# ---------------------------------------------------------------------------------------------
# File formats


def pack_4bit(canvas, background):
    """The pixel rows, bottom row first, two pixels a byte, each row padded to 4 bytes."""
    stride = ((canvas.width * 4 + 31) // 32) * 4
    out = bytearray()
    for y in range(canvas.height - 1, -1, -1):
        row = bytearray(stride)
        for x in range(canvas.width):
            c = canvas.get(x, y)
            if c == CLEAR:
                c = background
            if x % 2 == 0:
                row[x // 2] |= c << 4
            else:
                row[x // 2] |= c
        out += row
    return bytes(out)


def pack_mask(canvas):
    """The 1-bit mask of an icon: 1 where the background shows through."""
    stride = ((canvas.width + 31) // 32) * 4
    out = bytearray()
    for y in range(canvas.height - 1, -1, -1):
        row = bytearray(stride)
        for x in range(canvas.width):
            if canvas.get(x, y) == CLEAR:
                row[x // 8] |= 0x80 >> (x % 8)
        out += row
    return bytes(out)


def palette_bytes():
    return b"".join(struct.pack("<BBBB", b, g, r, 0) for _, (r, g, b) in PALETTE)


def info_header(width, height, image_size):
    # Size, width, height, planes, bits per pixel, no compression, image size, resolution
    # (unset), colours used, colours important.
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, image_size, 0, 0, 16, 0)


def bmp_bytes(canvas, background):
    bits = pack_4bit(canvas, background)
    offset = 14 + 40 + 64
    header = struct.pack("<2sIHHI", b"BM", offset + len(bits), 0, 0, offset)
    return header + info_header(canvas.width, canvas.height, len(bits)) + palette_bytes() + bits


def ico_bytes(canvases):
    images = []
    for canvas in canvases:
        bits = pack_4bit(canvas, K)
        mask = pack_mask(canvas)
        # An icon image's header counts the colour rows and the mask rows together.
        header = info_header(canvas.width, canvas.height * 2, len(bits) + len(mask))
        images.append(header + palette_bytes() + bits + mask)
    out = struct.pack("<HHH", 0, 1, len(canvases))
    offset = 6 + 16 * len(canvases)
    for canvas, image in zip(canvases, images):
        out += struct.pack("<BBBBHHII", canvas.width, canvas.height, 16, 0, 1, 4, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


# ---------------------------------------------------------------------------------------------
# The drawings

# Drive and folder pictures. '.' is the transparent colour; these pictures never use fuchsia, so
# fuchsia stands for it in the files, and the bottom-left pixel is always background.

SMALL = {}

SMALL["NFC_CLOSEDFOLDER"] = [
    "................",
    "................",
    "..kkkkk.........",
    ".kyyyyyk........",
    ".kyyyyyykkkkkkk.",
    ".kyyyyyyyyyyyyk.",
    ".kooooooooooook.",
    ".kyyyyyyyyyyyyk.",
    ".kyyyyyyyyyyyyk.",
    ".kyyyyyyyyyyyyk.",
    ".kyyyyyyyyyyyyk.",
    ".kyyyyyyyyyyyyk.",
    ".kkkkkkkkkkkkkk.",
    "................",
    "................",
]

SMALL["NFC_OPENFOLDER"] = [
    "................",
    "................",
    "..kkkkk.........",
    ".kyyyyyk........",
    ".kyyyyyykkkkkk..",
    ".koooooooooook..",
    ".kokkkkkkkkkkkkk",
    ".kokyyyyyyyyyyyk",
    ".kkyyyyyyyyyyyk.",
    ".kkyyyyyyyyyyyk.",
    ".kyyyyyyyyyyyk..",
    ".kyyyyyyyyyyyk..",
    ".kkkkkkkkkkkkk..",
    "................",
    "................",
]

SMALL["NFC_CURRENTFOLDER"] = [
    "................",
    "......kkkkkk....",
    "..kkkkwwwwwwk...",
    ".kyyykwkkkkwk...",
    ".kyyykwwwwwwkk..",
    ".kooookwkkkwkk..",
    ".kokkkkkkkkkkkkk",
    ".kokyyyyyyyyyyyk",
    ".kkyyyyyyyyyyyk.",
    ".kkyyyyyyyyyyyk.",
    ".kyyyyyyyyyyyk..",
    ".kyyyyyyyyyyyk..",
    ".kkkkkkkkkkkkk..",
    "................",
    "................",
]

SMALL["NFC_CLOSEDFOLDER95"] = [
    "................",
    "..ddddd.........",
    ".dwyyyyd........",
    ".dyyyyyyddddddd.",
    ".dwwwwwwwwwwwwyk",
    ".dwyyyyyyyyyyyok",
    ".dwyyyyyyyyyyyok",
    ".dwyyyyyyyyyyyok",
    ".dwyyyyyyyyyyyok",
    ".dwyyyyyyyyyyyok",
    ".dwyyyyyyyyyyyok",
    ".dyooooooooooook",
    ".dkkkkkkkkkkkkkk",
    "................",
]

SMALL["NFC_OPENFOLDER95"] = [
    "................",
    "..ddddd.........",
    ".dwyyyyd........",
    ".dyyyyyyddddddd.",
    ".dyyyyyyyyyyyyok",
    ".dyyyddddddddddd",
    ".dyydwwwwwwwwwyk",
    ".dyydwyyyyyyyyok",
    ".dydwyyyyyyyyok.",
    ".dydwyyyyyyyyok.",
    ".ddwyyyyyyyyok..",
    ".ddyoooooooook..",
    ".dkkkkkkkkkkkk..",
    "................",
]

SMALL["NFC_CURRENTFOLDER95"] = [
    "......kkkkkkk...",
    "..dddkwwwwwwwk..",
    ".dwyykwnnnnnwk..",
    ".dyyykwwwwwwwkd.",
    ".dyyykwnnnnwwkok",
    ".dyyydddddddddddd"[:16],
    ".dyydwwwwwwwwwyk",
    ".dyydwyyyyyyyyok",
    ".dydwyyyyyyyyok.",
    ".dydwyyyyyyyyok.",
    ".ddwyyyyyyyyok..",
    ".ddyoooooooook..",
    ".dkkkkkkkkkkkk..",
    "................",
]

# Drives, classic look: 11 rows.
SMALL["NFC_FLOPPY"] = [
    "................",
    "................",
    "...kkkkkkkkkk...",
    "..kwwwwwwwwwk...",
    ".kkkkkkkkkkkkk..",
    ".kssssssssssskk.",
    ".ksskkkkkkksskk.",
    ".ksssssssdssskk.",
    ".kssssssssssskk.",
    ".kkkkkkkkkkkkkk.",
    "................",
]

SMALL["NFC_HARD"] = [
    "................",
    "................",
    "...kkkkkkkkkk...",
    "..kwwwwwwwwwk...",
    ".kkkkkkkkkkkkk..",
    ".kssssssssssskk.",
    ".kssssssssssskk.",
    ".ksssssssssglkk.",
    ".kssssssssssskk.",
    ".kkkkkkkkkkkkkk.",
    "................",
]

SMALL["NFC_NETWORK"] = [
    "...kkkkkkkkkk...",
    "..kwwwwwwwwwk...",
    ".kkkkkkkkkkkkk..",
    ".kssssssssssskk.",
    ".ksssssssssglkk.",
    ".kssssssssssskk.",
    ".kkkkkkkkkkkkkk.",
    ".......kk.......",
    ".......kk.......",
    "kkkkkkkkkkkkkkkk",
    "................",
]

SMALL["NFC_CDROM"] = [
    "................",
    "................",
    "...kkkkkkkkkk...",
    "..kwwwwwwwwwk...",
    ".kkkkkkkkkkkkk..",
    ".kssssssssssskk.",
    ".kkkkkkkkkkkskk.",
    ".ksssssssssyskk.",
    ".kssssssssssskk.",
    ".kkkkkkkkkkkkkk.",
    "................",
]

SMALL["NFC_RAM"] = [
    "................",
    "................",
    ".kkkkkkkkkkkkkk.",
    ".kggggggggggggk.",
    ".kgkkkgkkkgkkkk.",
    ".kgkkkgkkkgkkkk.",
    ".kggggggggggggk.",
    ".kkkkkkkkkkkkkk.",
    "..y.y.y.y.y.y...",
    "..y.y.y.y.y.y...",
    "................",
]

# Drives, new look.
SMALL["NFC_FLOPPY95"] = [
    "................",
    "................",
    "................",
    "................",
    "................",
    "...ddddddddddd..",
    "..dwwwwwwwwwwwdk",
    ".dwwwwwwwwwwwdsk",
    ".dddddddddddddsk",
    ".dsssssssssssdsk",
    ".dssskkkkkkksddk",
    ".dsssssswwwwsdk.",
    ".dkkkkkkkkkkkkk.",
    "................",
]

SMALL["NFC_HARD95"] = [
    "................",
    "................",
    "................",
    "................",
    "................",
    "...ddddddddddd..",
    "..dwwwwwwwwwwwdk",
    ".dwwwwwwwwwwwdsk",
    ".dddddddddddddsk",
    ".dsssssssssssdsk",
    ".dsssssssssglddk",
    ".dsssssssssssdk.",
    ".dkkkkkkkkkkkkk.",
    "................",
]

SMALL["NFC_NETWORK95"] = [
    "................",
    "................",
    "...ddddddddddd..",
    "..dwwwwwwwwwwwdk",
    ".dwwwwwwwwwwwdsk",
    ".dddddddddddddsk",
    ".dsssssssssssdsk",
    ".dsssssssssglddk",
    ".dsssssssssssdk.",
    ".dkkkkkkkkkkkkk.",
    "......dkk.......",
    "......dkk.......",
    "dddddddkkddddddd",
    "kkkkkkkkkkkkkkkk",
    "................",
]

SMALL["NFC_CDROM95"] = [
    "................",
    "................",
    "................",
    "................",
    "................",
    "................",
    "...ddddddddddd..",
    "..dwwwwwwwwwwwdk",
    ".dwwwwwwwwwwwdsk",
    ".dddddddddddddsk",
    ".dsssssssssssdsk",
    ".dssssddddddyddk",
    ".dsssssssssssdk.",
    ".dkkkkkkkkkkkkk.",
    "................",
]

SMALL["NFC_RAM95"] = [
    "................",
    "................",
    "................",
    "................",
    ".ggggggggggggggk",
    ".gllllllllllllgk",
    ".glkkklkkklkkkgk",
    ".glkdklkdklkdkgk",
    ".glkkklkkklkkkgk",
    ".gllllllllllllgk",
    ".gyoyoyoyoyoyogk",
    ".gyoyoyoyoyoyogk",
    ".kkkkkkkkkkkkkkk",
    "................",
]

# What sits in front of a drive: a compact disc and a diskette.
DISC8 = [
    "..kkkk..",
    ".kwwssk.",
    "kwwsssak",
    "kwskkssk",
    "ksskksak",
    "kssssaak",
    ".ksssak.",
    "..kkkk..",
]

DISKETTE8 = [
    "kkkkkkk.",
    "knssdsnk",
    "knssdsnk",
    "knnnnnnk",
    "knwwwwnk",
    "knwwwwnk",
    "knwwwwnk",
    "kkkkkkkk",
]


def overlay(rows, x, y, patch):
    """The rows with the patch's letters put over them at (x, y)."""
    rows = list(rows)
    for dy, line in enumerate(patch):
        row = list(rows[y + dy])
        for dx, ch in enumerate(line):
            if ch != ".":
                row[x + dx] = ch
        rows[y + dy] = "".join(row)
    return rows


SMALL["NFC_CDROM"] = overlay(SMALL["NFC_CDROM"], 1, 2, DISC8)
SMALL["NFC_CDROM95"] = overlay(SMALL["NFC_CDROM95"], 1, 4, DISC8)
SMALL["NFC_FLOPPY95"] = overlay(SMALL["NFC_FLOPPY95"], 1, 3, DISKETTE8)

SMALL_HEIGHTS = {
    "NFC_FLOPPY": (11, 14),
    "NFC_HARD": (11, 14),
    "NFC_NETWORK": (11, 15),
    "NFC_CDROM": (11, 15),
    "NFC_RAM": (11, 14),
    "NFC_CLOSEDFOLDER": (15, 14),
    "NFC_OPENFOLDER": (15, 14),
    "NFC_CURRENTFOLDER": (15, 14),
}


def draw_disc(c, cx, cy, r, hole, rim=D):
    """A compact disc seen from the front: silver, with light arcs and a clear centre."""
    r += 0.5  # so that the flat sides of a small circle are several pixels long, not one
    c.ellipse(cx, cy, r, r, S)
    for y in range(c.height):
        for x in range(c.width):
            dx, dy = x - cx, y - cy
            d = math.hypot(dx, dy)
            if not (0.5 * r <= d <= r - 1.5):
                continue
            angle = math.degrees(math.atan2(-dy, dx)) % 360
            if 115 <= angle <= 160:
                c.set(x, y, W)
            elif 295 <= angle <= 315:
                c.set(x, y, A)
            elif 315 < angle <= 335:
                c.set(x, y, W)
    c.ellipse_ring(cx, cy, r, r, rim)
    c.ellipse(cx, cy, r * 0.33 + 0.5, r * 0.33 + 0.5, D)
    c.ellipse(cx, cy, hole, hole, CLEAR)


def wizard_image():
    """The wizard's picture: a boxed product whose disc goes down into a computer."""
    c = Canvas(90, 160, T)

    # The product box, seen from the front, the right side and the top.
    fx0, fx1, fy0, fy1 = 12, 51, 18, 66  # front face
    depth_x, depth_y = 13, 9
    c.polygon([(fx0, fy0), (fx0 + depth_x, fy0 - depth_y), (fx1 + depth_x, fy0 - depth_y), (fx1, fy0)], A, K)
    c.polygon([(fx1, fy0), (fx1 + depth_x, fy0 - depth_y), (fx1 + depth_x, fy1 - depth_y), (fx1, fy1)], N, K)
    c.rect(fx0, fy0, fx1, fy1, B)
    c.frame(fx0, fy0, fx1, fy1, K)
    # Its shadow on the ground.
    c.dither(fx0 + 2, fy1 + 2, fx1 + depth_x - 2, fy1 + 3, K, T)
    # Front decoration: a light band along the top, a title and a subtitle, then a disc emblem.
    c.rect(fx0 + 1, fy0 + 1, fx1 - 1, fy0 + 2, A)
    c.rect(fx0 + 4, fy0 + 5, fx1 - 4, fy0 + 6, W)
    c.hline(fx0 + 4, fx1 - 4, fy0 + 7, N)
    c.hline(fx0 + 4, fx0 + 22, fy0 + 8, W)
    # A swoosh: a yellow band rising from the lower left, dark blue below it.
    for x in range(fx0 + 1, fx1):
        t = (x - fx0) / (fx1 - fx0)
        y = int(round(fy1 - 3 - 12 * math.sin(t * math.pi / 2)))
        c.vline(x, y, y + 1, Y)
        c.set(x, y + 2, O)
        c.vline(x, y + 3, fy1, N)
    draw_disc(c, fx0 + 20, fy0 + 21, 9, 1.6)
    c.frame(fx0, fy0, fx1, fy1, K)

    # The down arrow.
    ax = 45
    arrow = [(ax - 6, 74), (ax + 6, 74), (ax + 6, 88), (ax + 14, 88), (ax, 102), (ax - 14, 88), (ax - 6, 88)]
    c.polygon(arrow, Y, K)
    # Shade along its right edges.
    for y in range(75, 102):
        for x in range(ax + 1, ax + 14):
            if c.get(x, y) == Y and c.get(x + 1, y) == K:
                c.set(x, y, O)

    # The computer: a monitor on a desktop case.
    mx0, mx1, my0, my1 = 16, 73, 106, 140
    c.rect(mx0, my0, mx1, my1, S)
    c.hline(mx0, mx1, my0, W)
    c.vline(mx0, my0, my1, W)
    c.hline(mx0 + 1, mx1, my1, D)
    c.vline(mx1, my0 + 1, my1, D)
    c.frame(mx0 - 1, my0 - 1, mx1 + 1, my1 + 1, K)
    sx0, sx1, sy0, sy1 = mx0 + 5, mx1 - 5, my0 + 4, my1 - 6
    c.rect(sx0, sy0, sx1, sy1, N)
    c.hline(sx0 - 1, sx1 + 1, sy0 - 1, D)
    c.vline(sx0 - 1, sy0 - 1, sy1 + 1, D)
    c.hline(sx0, sx1 + 1, sy1 + 1, W)
    c.vline(sx1 + 1, sy0, sy1 + 1, W)
    # A little window with a progress bar on the screen.
    wx0, wx1, wy0, wy1 = sx0 + 4, sx1 - 4, sy0 + 4, sy1 - 4
    c.rect(wx0, wy0, wx1, wy1, S)
    c.rect(wx0, wy0, wx1, wy0 + 2, N)
    c.hline(wx0 + 1, wx0 + 12, wy0 + 1, W)
    c.hline(wx0, wx1, wy0, B)
    c.rect(wx0 + 1, wy0 + 1, wx1 - 1, wy0 + 2, B)
    c.hline(wx0 + 2, wx0 + 13, wy0 + 1, W)
    bx0, bx1, by0, by1 = wx0 + 3, wx1 - 3, wy0 + 8, wy1 - 3
    c.rect(bx0, by0, bx1, by1, W)
    c.hline(bx0, bx1, by0, D)
    c.vline(bx0, by0, by1, D)
    for x in range(bx0 + 2, bx0 + 2 + (bx1 - bx0) * 3 // 5):
        if (x - bx0 - 2) % 4 != 3:
            c.vline(x, by0 + 2, by1 - 1, N)
    c.hline(wx0 + 3, wx0 + 20, wy0 + 5, K)
    # A power light.
    c.set(mx1 - 4, my1 - 3, L)
    c.set(mx1 - 5, my1 - 3, G)
    # The stand.
    c.polygon([(36, 141), (53, 141), (57, 145), (32, 145)], D, K)
    # The case, with a disk slot and a light.
    cx0, cx1, cy0, cy1 = 8, 81, 146, 155
    c.rect(cx0, cy0, cx1, cy1, S)
    c.hline(cx0, cx1, cy0, W)
    c.vline(cx0, cy0, cy1, W)
    c.hline(cx0, cx1, cy1, D)
    c.vline(cx1, cy0, cy1, D)
    c.frame(cx0 - 1, cy0 - 1, cx1 + 1, cy1 + 1, K)
    c.rect(cx1 - 26, cy0 + 3, cx1 - 6, cy0 + 5, D)
    c.hline(cx1 - 25, cx1 - 7, cy0 + 4, K)
    c.hline(cx1 - 26, cx1 - 6, cy0 + 6, W)
    c.set(cx0 + 5, cy0 + 4, L)
    c.set(cx0 + 8, cy0 + 4, Y)
    # A shadow on the ground.
    c.dither(cx0 + 2, cy1 + 2, cx1 + 3, cy1 + 3, K, T)
    return c


def disk_image():
    """A 3.5-inch floppy disk on pure blue, which is drawn transparent."""
    c = Canvas(48, 48)
    x0, y0, x1, y1 = 5, 4, 42, 43
    # A soft shadow, down and to the right.
    body = [(x0, y0), (x1 - 4, y0), (x1, y0 + 4), (x1, y1), (x0, y1)]
    c.polygon([(x + 2, y + 2) for x, y in body], D)
    c.polygon(body, N, K)
    # A lighter rim on the top and left edge.
    c.hline(x0 + 1, x1 - 5, y0 + 1, D)
    c.vline(x0 + 1, y0 + 1, y1 - 1, D)
    # The metal shutter, with its window.
    c.rect(x0 + 9, y0, x0 + 28, y0 + 14, S)
    c.frame(x0 + 9, y0, x0 + 28, y0 + 14, K)
    c.vline(x0 + 10, y0 + 1, y0 + 13, W)
    c.hline(x0 + 10, x0 + 27, y0 + 1, W)
    c.vline(x0 + 27, y0 + 2, y0 + 13, D)
    c.hline(x0 + 11, x0 + 27, y0 + 13, D)
    c.rect(x0 + 20, y0 + 3, x0 + 24, y0 + 11, K)
    c.vline(x0 + 20, y0 + 3, y0 + 11, D)
    c.hline(x0 + 20, x0 + 24, y0 + 3, D)
    # The label, with a coloured top strip and ruled lines.
    lx0, ly0, lx1 = x0 + 5, y0 + 19, x1 - 5
    c.rect(lx0, ly0, lx1, y1, W)
    c.frame(lx0, ly0, lx1, y1, K)
    c.rect(lx0 + 1, ly0 + 1, lx1 - 1, ly0 + 3, R)
    for y in range(ly0 + 7, y1 - 1, 4):
        c.hline(lx0 + 3, lx1 - 3, y, S)
    c.vline(lx1 - 1, ly0 + 1, y1 - 1, S)
    # The write-protect window and the hub hole.
    c.rect(x0 + 2, y1 - 5, x0 + 3, y1 - 3, K)
    c.rect(x1 - 3, y1 - 5, x1 - 2, y1 - 3, K)
    return c


def draw_box(c, x0, y0, x1, y1, dx, dy):
    """A product box: blue front with a yellow band, dark side, light top."""
    c.polygon([(x0, y0), (x0 + dx, y0 - dy), (x1 + dx, y0 - dy), (x1, y0)], A, K)
    c.polygon([(x1, y0), (x1 + dx, y0 - dy), (x1 + dx, y1 - dy), (x1, y1)], N, K)
    c.rect(x0, y0, x1, y1, B)
    for x in range(x0 + 1, x1):
        t = (x - x0) / (x1 - x0)
        y = int(round(y1 - 2 - (y1 - y0) * 0.3 * math.sin(t * math.pi / 2)))
        c.set(x, y, Y)
        c.vline(x, y + 1, y1, N)
    c.frame(x0, y0, x1, y1, K)


def draw_monitor(c, x0, y0, x1, y1, inset):
    """A monitor with a silver bezel and a dark blue screen; returns the screen's rectangle."""
    c.rect(x0, y0, x1, y1, S)
    c.hline(x0 + 1, x1 - 1, y0 + 1, W)
    c.vline(x0 + 1, y0 + 1, y1 - 1, W)
    c.hline(x0 + 2, x1 - 1, y1 - 1, D)
    c.vline(x1 - 1, y0 + 2, y1 - 1, D)
    c.frame(x0, y0, x1, y1, K)
    sx0, sy0, sx1, sy1 = x0 + inset + 1, y0 + inset + 1, x1 - inset - 1, y1 - inset - 2
    c.rect(sx0, sy0, sx1, sy1, N)
    c.hline(sx0 - 1, sx1, sy0 - 1, D)
    c.vline(sx0 - 1, sy0 - 1, sy1, D)
    c.hline(sx0 - 1, sx1 + 1, sy1 + 1, W)
    c.vline(sx1 + 1, sy0 - 1, sy1 + 1, W)
    return sx0, sy0, sx1, sy1


def icon_32():
    """The application icon: a boxed product in front of a computer, an arrow going in."""
    c = Canvas(32, 32)
    sx0, sy0, sx1, sy1 = draw_monitor(c, 8, 8, 31, 27, 2)
    c.rect(sx0 + 7, sy1 - 4, sx1 - 2, sy1 - 2, W)
    c.rect(sx0 + 8, sy1 - 3, sx1 - 5, sy1 - 3, N)
    c.set(29, 25, L)
    c.polygon([(15, 28), (25, 28), (27, 31), (13, 31)], D, K)
    draw_box(c, 1, 17, 12, 31, 4, 3)
    c.polygon([(17, 0), (23, 0), (23, 6), (27, 6), (20, 13), (13, 6), (17, 6)], Y, K)
    return c


def icon_16():
    c = Canvas(16, 16)
    draw_monitor(c, 1, 5, 14, 14, 1)
    c.hline(3, 12, 15, K)
    c.polygon([(6, 0), (9, 0), (9, 3), (11, 3), (7, 7), (4, 3), (6, 3)], Y, K)
    return c


# ---------------------------------------------------------------------------------------------


def outputs():
    """(file name, bytes, canvas for the preview, background colour index for the preview)."""
    result = [
        ("wizard.bmp", wizard_image(), T),
        ("disk.bmp", disk_image(), B),
    ]
    files = [(name, bmp_bytes(canvas, bg), canvas, bg) for name, canvas, bg in result]
    for name, (classic, new_look) in SMALL_HEIGHTS.items():
        for suffix, height in (("", classic), ("95", new_look)):
            canvas = from_rows(SMALL[name + suffix])
            assert canvas.width == 16 and canvas.height == height, (name + suffix, canvas.height)
            assert canvas.get(0, height - 1) == CLEAR, name + suffix
            assert all(p != F for row in canvas.px for p in row), name + suffix
            file_name = name[4:].lower() + suffix + ".bmp"
            files.append((file_name, bmp_bytes(canvas, F), canvas, F))
    icons = [icon_32(), icon_16()]
    files.append(("setup.ico", ico_bytes(icons), icons[0], None))
    files.append(("setup16.preview", None, icons[1], None))
    return files


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out_dir = os.path.join(root, "resources", "art")
    os.makedirs(out_dir, exist_ok=True)
    files = outputs()
    for name, data, _, _ in files:
        if data is not None:
            with open(os.path.join(out_dir, name), "wb") as f:
                f.write(data)
    if len(sys.argv) == 3 and sys.argv[1] == "--preview":
        preview(files, sys.argv[2])


def preview(files, directory):
    """Writes each picture as a PNG scaled 8 times, its background in the colour it is shown on."""
    os.makedirs(directory, exist_ok=True)
    for name, _, canvas, bg in files:
        # The small pictures sit on a white list, the disk and the icon on a grey dialog.
        clear = (0x00, 0x80, 0x80) if bg == T else (0xFF, 0xFF, 0xFF) if bg == F else (0xC0, 0xC0, 0xC0)
        pixels = bytearray()
        for row in canvas.px:
            for p in row:
                pixels += bytes(clear if p == CLEAR else PALETTE[p][1])
        tmp = os.path.join(directory, "tmp.ppm")
        with open(tmp, "wb") as f:
            f.write(b"P6 %d %d 255\n" % (canvas.width, canvas.height) + bytes(pixels))
        base = os.path.splitext(name)[0]
        subprocess.run(["convert", tmp, "-scale", "800%", os.path.join(directory, base + ".png")], check=True)
        os.remove(tmp)


if __name__ == "__main__":
    main()
