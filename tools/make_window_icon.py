#!/usr/bin/python3
"""Draws the program's icon and writes assets/nabri-icon.png and assets/nabri.ico.

Standard library only:

    /usr/bin/python3 tools/make_window_icon.py [--out-dir DIR]

The mark is a rounded tile with a bold white check mark beside three list
lines. It is described as shapes with signed distances, so every size is
drawn from the outline itself (anti-aliased by the distance to the edge)
instead of being scaled down from a large bitmap; that keeps 16 px sharp.

nabri-icon.png, the window icon the program embeds, must be exactly 9556
bytes: 200 x 200, 8-bit RGBA, not interlaced. The encoder compresses the
image data as small as it can (the best of the PNG row filters, zlib level 9),
adds a tEXt chunk describing the image, and fills the rest with one private
ancillary chunk of zero bytes ('npAd'), which decoders skip, sized so the file
comes out at exactly that length.

nabri.ico, the executable's icon, holds the same 200 x 200 PNG (stored as
200 in the icon directory) and, for the Windows shell's small views (lists,
the taskbar, the title bar), 16, 32 and 48 px images drawn at their own size
as classic 32-bit BMP entries; without them the shell shrinks the 200 px
image itself, which blurs the thin white strokes at 16 px.

hicolor/<size>x<size>/apps/com.morrowfen.Nabri.png are the icons that Linux
desktops take from the icon theme for menus, docks and software centres, each
drawn at its own size like the small ICO entries.
"""

import argparse
import math
import pathlib
import struct
import sys
import zlib

PNG_SIZE = 9556
CANVAS = 200                 # the design is laid out on a 200-unit square
SMALL_SIZES = (16, 32, 48)
# The sizes desktops ask the hicolor theme for; the name is the desktop entry's.
HICOLOR_SIZES = (16, 24, 32, 48, 64, 128, 256)
DESKTOP_ICON_NAME = "com.morrowfen.Nabri"

# Tile and colours: a calm blue, lighter at the top.
TILE_INSET = 8
TILE_RADIUS = 44
TOP_COLOUR = (0x4C, 0x8D, 0xF6)
BOTTOM_COLOUR = (0x2B, 0x63, 0xD9)
WHITE = (0xFF, 0xFF, 0xFF)

# Marks, in design units: a check mark on the left, three lines on the right.
CHECK = ((35, 103), (59, 127), (97, 81))
CHECK_WIDTH = 24
LINES = (((129, 76), (170, 76)), ((129, 103), (170, 103)), ((129, 130), (170, 130)))
LINE_WIDTH = 14

DESCRIPTION_KEY = b"Description"
DESCRIPTION = (b"Nabri window icon: a white check mark beside three list lines "
               b"on a rounded blue tile.")
# Private, ancillary, safe to copy: every decoder skips it.
PAD_CHUNK = b"npAd"


# ---------------------------------------------------------------------------
# Shapes as signed distance functions (negative inside), in design units.

def rounded_square_distance(x, y, inset, radius):
    half = (CANVAS - 2 * inset) / 2
    centre = CANVAS / 2
    qx = abs(x - centre) - (half - radius)
    qy = abs(y - centre) - (half - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def segment_distance(x, y, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)
    t = max(0.0, min(1.0, t))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


def stroke_distance(x, y, points, width):
    """A polyline with round caps and joins."""
    nearest = min(segment_distance(x, y, points[i], points[i + 1])
                  for i in range(len(points) - 1))
    return nearest - width / 2


def coverage(distance, pixel):
    """Share of a pixel inside a shape, from the distance of its centre to the edge."""
    return max(0.0, min(1.0, 0.5 - distance / pixel))


def mix(a, b, t):
    return tuple(p + (q - p) * t for p, q in zip(a, b))


def fitted_to_pixels(size):
    """The tile's edge and the list lines moved onto whole pixels at this size.

    At 16 px a line 1.1 px thick that straddles two pixel rows shows as a grey
    smear; snapped to one row it stays a crisp white line.
    """
    pixel = CANVAS / size
    inset = max(1, round(TILE_INSET / pixel)) * pixel
    thickness = max(1, round(LINE_WIDTH / pixel))
    lines = []
    for (x0, y), (x1, _) in LINES:
        top = round(y / pixel - thickness / 2)
        centre = (top + thickness / 2) * pixel
        lines.append(((x0, centre), (x1, centre)))
    return inset, lines, thickness * pixel


def render(size):
    """The icon at size x size pixels, as rows of RGBA bytes."""
    pixel = CANVAS / size
    inset, lines, line_width = fitted_to_pixels(size)
    rows = []
    for j in range(size):
        row = bytearray()
        y = (j + 0.5) * pixel
        tile_colour = mix(TOP_COLOUR, BOTTOM_COLOUR, (y - inset) / (CANVAS - 2 * inset))
        for i in range(size):
            x = (i + 0.5) * pixel
            alpha = coverage(rounded_square_distance(x, y, inset, TILE_RADIUS), pixel)
            if alpha == 0.0:
                row += b"\0\0\0\0"
                continue
            mark = min([stroke_distance(x, y, CHECK, CHECK_WIDTH)]
                       + [stroke_distance(x, y, line, line_width) for line in lines])
            colour = mix(tile_colour, WHITE, coverage(mark, pixel))
            row += bytes(round(c) for c in colour) + bytes([round(alpha * 255)])
        rows.append(bytes(row))
    return rows


# ---------------------------------------------------------------------------
# PNG

def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filtered_row(row, previous, kind):
    out = bytearray([kind])
    for i, value in enumerate(row):
        left = row[i - 4] if i >= 4 else 0
        up = previous[i]
        upper_left = previous[i - 4] if i >= 4 else 0
        predictor = (0, left, up, (left + up) // 2, paeth(left, up, upper_left))[kind]
        out.append((value - predictor) & 0xFF)
    return bytes(out)


def residues(filtered):
    return sum(v if v < 128 else 256 - v for v in filtered[1:])


def image_data(rows):
    """The smallest of one filter for all rows (each of the five) and the per-row
    choice of the filter that leaves the smallest residues (the usual heuristic)."""
    previous = [bytes(len(rows[0]))] + rows[:-1]
    filtered = [[filtered_row(r, p, kind) for kind in range(5)] for r, p in zip(rows, previous)]
    layouts = [b"".join(row[kind] for row in filtered) for kind in range(5)]
    layouts.append(b"".join(min(row, key=residues) for row in filtered))
    return min((zlib.compress(layout, 9) for layout in layouts), key=len)


def png(rows, exact_size=None):
    size = len(rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    head = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"tEXt", DESCRIPTION_KEY + b"\0" + DESCRIPTION))
    tail = chunk(b"IDAT", image_data(rows)) + chunk(b"IEND", b"")
    padding = b""
    if exact_size is not None:
        room = exact_size - len(head) - len(tail)
        if room < len(chunk(PAD_CHUNK, b"")):
            sys.exit(f"the image leaves {room} bytes, too few for the padding chunk")
        padding = chunk(PAD_CHUNK, bytes(room - len(chunk(PAD_CHUNK, b""))))
    data = head + padding + tail
    assert exact_size is None or len(data) == exact_size
    return data


# ---------------------------------------------------------------------------
# ICO

def bmp_entry(rows):
    """A 32-bit icon image: header, BGRA rows bottom-up, then the 1-bit AND mask."""
    size = len(rows)
    mask_stride = (size + 31) // 32 * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0,
                         size * size * 4 + size * mask_stride, 0, 0, 0, 0)
    pixels = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for i in range(size):
            r, g, b, a = row[4 * i:4 * i + 4]
            pixels += bytes((b, g, r, a))
            if a == 0:
                bits[i // 8] |= 0x80 >> (i % 8)
        mask += bits
    return header + pixels + mask


def ico(entries):
    """entries: (size, image bytes) pairs; a size of 256 would be stored as 0."""
    directory = struct.pack("<HHH", 0, 1, len(entries))
    offset = len(directory) + 16 * len(entries)
    records, images = b"", b""
    for size, image in entries:
        records += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32,
                               len(image), offset)
        offset += len(image)
        images += image
    return directory + records + images


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    default_dir = pathlib.Path(__file__).resolve().parent.parent / "assets"
    parser.add_argument("--out-dir", type=pathlib.Path, default=default_dir)
    args = parser.parse_args()
    args.out_dir.mkdir(parents=True, exist_ok=True)

    window_icon = png(render(CANVAS), PNG_SIZE)
    (args.out_dir / "nabri-icon.png").write_bytes(window_icon)
    entries = [(size, bmp_entry(render(size))) for size in SMALL_SIZES]
    entries.append((CANVAS, window_icon))
    (args.out_dir / "nabri.ico").write_bytes(ico(entries))
    for size in HICOLOR_SIZES:
        folder = args.out_dir / "hicolor" / f"{size}x{size}" / "apps"
        folder.mkdir(parents=True, exist_ok=True)
        (folder / f"{DESKTOP_ICON_NAME}.png").write_bytes(png(render(size)))
    print(f"wrote {args.out_dir / 'nabri-icon.png'} ({len(window_icon)} bytes), "
          f"{args.out_dir / 'nabri.ico'} and {args.out_dir / 'hicolor'}")


if __name__ == "__main__":
    main()
