#!/usr/bin/python3
"""Draws the seven pictograms of the interface and writes assets/nabri-icons.ttf.

Run with Debian's /usr/bin/python3 (it has python3-fonttools):

    /usr/bin/python3 tools/make_icon_font.py [--out-dir DIR]

The font is a plain TrueType (glyf) font on a 1000-unit em. Every pictogram
is drawn in the same 800-unit box, from y = -50 to y = 750, so its middle sits
at y = 350, the middle of the line box (ascender 850, descender -150); an icon
therefore sits centred on a line of text of the same size. The shapes are solid,
cut by gaps of one common width, so the set reads as one family at 16 px.

The program embeds the font at a fixed size of 7492 bytes. The generator
measures the compiled font and fills the difference with a private table of
zero bytes ('NPAD'), which every font loader skips. All timestamps are fixed,
so the output is byte-for-byte reproducible.
"""

import argparse
import io
import math
import pathlib
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.misc.timeTools import timestampFromString
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont, newTable

FONT_SIZE = 7492
FAMILY = "nabri-icons"
STYLE = "Regular"
VERSION = "Version 1.000"
TIMESTAMP = timestampFromString("Sat Jun  1 00:00:00 2024")
PAD_TAG = "NPAD"

UPM = 1000
ASCENDER = 850
DESCENDER = -150
BOTTOM = -50          # lowest point of every pictogram
TOP = 750             # highest point of every pictogram
MIDDLE = (BOTTOM + TOP) / 2
SIDE_BEARING = 70     # free space left and right of each pictogram
GAP = 60              # width of every cut between the parts of a pictogram

# Code point, glyph name, drawing function name.
GLYPHS = [
    (0x002B, "plus", "draw_plus"),
    (0x2191, "up-big", "draw_up_big"),
    (0x2193, "down-big", "draw_down_big"),
    (0x2699, "cog", "draw_cog"),
    (0x270E, "pencil", "draw_pencil"),
    (0xF164, "thumbs-up-alt", "draw_thumbs_up"),
    (0xF1F8, "trash", "draw_trash"),
]


# ---------------------------------------------------------------------------
# Geometry: contours are lists of corners (x, y, radius). Each corner is
# rounded by a quadratic arc with the corner as its control point, which is
# how TrueType itself draws round corners.

def signed_area(points):
    total = 0.0
    for i, (x0, y0, *_rest) in enumerate(points):
        x1, y1 = points[(i + 1) % len(points)][:2]
        total += x0 * y1 - x1 * y0
    return total / 2


def oriented(corners, hole=False):
    """TrueType fills clockwise contours and cuts counter-clockwise ones."""
    clockwise = signed_area(corners) < 0
    if clockwise == hole:
        return list(reversed(corners))
    return list(corners)


def rounded_contour(corners):
    """Turns corners into a list of segments: ("line", p) or ("quad", c, p)."""
    count = len(corners)
    segments = []
    for i, (x, y, radius) in enumerate(corners):
        px, py = corners[i - 1][:2]
        nx, ny = corners[(i + 1) % count][:2]
        if radius <= 0:
            segments.append(("line", (x, y)))
            continue
        ux, uy = px - x, py - y
        vx, vy = nx - x, ny - y
        lu, lv = math.hypot(ux, uy), math.hypot(vx, vy)
        ux, uy, vx, vy = ux / lu, uy / lu, vx / lv, vy / lv
        angle = math.acos(max(-1.0, min(1.0, ux * vx + uy * vy)))
        reach = radius / math.tan(angle / 2)
        # Never reach past the middle of an edge: neighbours share it.
        reach = min(reach, lu / 2, lv / 2)
        start = (x + ux * reach, y + uy * reach)
        end = (x + vx * reach, y + vy * reach)
        segments.append(("line", start))
        segments.append(("quad", (x, y), end))
    return segments


def circle(cx, cy, radius, hole=False):
    """A circle of eight 45-degree quadratic arcs, as a list of segments."""
    reach = radius / math.cos(math.pi / 8)
    step = math.pi / 4 if hole else -math.pi / 4
    return [("quad",
             (cx + reach * math.cos((k + 0.5) * step), cy + reach * math.sin((k + 0.5) * step)),
             (cx + radius * math.cos((k + 1) * step), cy + radius * math.sin((k + 1) * step)))
            for k in range(8)]


def shape(*corners, hole=False):
    return rounded_contour(oriented(list(corners), hole))


def rounded_rect(x0, y0, x1, y1, radius, hole=False):
    return shape((x0, y0, radius), (x0, y1, radius), (x1, y1, radius), (x1, y0, radius),
                 hole=hole)


# ---------------------------------------------------------------------------
# The pictograms, drawn around x = 0.

def draw_plus():
    arm, half = 330, 72
    m = MIDDLE
    r, inner = 18, 10
    return [shape(
        (-arm, m - half, r), (-arm, m + half, r), (-half, m + half, inner),
        (-half, m + arm, r), (half, m + arm, r), (half, m + half, inner),
        (arm, m + half, r), (arm, m - half, r), (half, m - half, inner),
        (half, m - arm, r), (-half, m - arm, r), (-half, m - half, inner))]


def up_arrow_corners():
    head, shaft, neck = 330, 130, 385
    return [(-shaft, BOTTOM, 40), (-shaft, neck, 12), (-head, neck, 40), (0, TOP, 64),
            (head, neck, 40), (shaft, neck, 12), (shaft, BOTTOM, 40)]


def draw_up_big():
    return [shape(*up_arrow_corners())]


def draw_down_big():
    return [shape(*[(x, BOTTOM + TOP - y, r) for x, y, r in up_arrow_corners()])]


def draw_cog():
    teeth, outer, root, hole = 8, 400, 296, 122
    tip_half, root_half = 58, 74
    corners = []
    for k in range(teeth):
        a = math.pi / 2 - k * 2 * math.pi / teeth
        ra = math.asin(root_half / root)
        ta = math.asin(tip_half / outer)
        gap_mid = a - math.pi / teeth
        for angle, radius, rounding in ((a + ra, root, 14), (a + ta, outer, 22),
                                        (a - ta, outer, 22), (a - ra, root, 14),
                                        (gap_mid, root, 0)):
            corners.append((radius * math.cos(angle), MIDDLE + radius * math.sin(angle), rounding))
    return [shape(*corners), circle(0, MIDDLE, hole, hole=True)]


def draw_pencil():
    # Laid out along its own axis (t from the point, s across), then turned
    # to point down and to the left.
    half, point, cap, length = 118, 236, 150, 1013
    body_end = length - cap - GAP

    def place(t, s):
        x = (t - s) / math.sqrt(2)
        y = (t + s) / math.sqrt(2)
        return x, y

    def corners(points):
        return [(*place(t, s), r) for t, s, r in points]

    body = corners([(0, 0, 14), (point, -half, 8), (body_end, -half, 6),
                    (body_end, half, 6), (point, half, 8)])
    eraser = corners([(body_end + GAP, -half, 6), (length, -half, 56),
                      (length, half, 56), (body_end + GAP, half, 6)])
    # Centre the pencil's box on the common box.
    xs = [c[0] for c in body + eraser]
    ys = [c[1] for c in body + eraser]
    dx = -(min(xs) + max(xs)) / 2
    dy = MIDDLE - (min(ys) + max(ys)) / 2
    return [shape(*[(x + dx, y + dy, r) for x, y, r in part]) for part in (body, eraser)]


def draw_thumbs_up():
    left, cuff_right, top_of_cuff = -400, -222, 430
    hand_left = cuff_right + GAP
    cuff = rounded_rect(left, BOTTOM, cuff_right, top_of_cuff, 30)
    hand = shape(
        (hand_left, BOTTOM, 40),
        (hand_left, 430, 30),
        (-50, 650, 40),
        (-16, TOP, 64),
        (136, TOP, 64),
        (124, 480, 20),
        (370, 480, 80),
        (400, 390, 50),
        (300, BOTTOM, 64))
    return [cuff, hand]


def draw_trash():
    lid_half, lid_low, lid_high = 350, 596, 680
    handle_half = 118
    lid = shape((-lid_half, lid_low, 22), (-lid_half, lid_high, 22), (-handle_half, lid_high, 0),
                (-handle_half, TOP, 30), (handle_half, TOP, 30), (handle_half, lid_high, 0),
                (lid_half, lid_high, 22), (lid_half, lid_low, 22))
    body_top = lid_low - GAP
    body = shape((-300, body_top, 12), (300, body_top, 12), (258, BOTTOM, 62), (-258, BOTTOM, 62))
    slot_half, slot_low, slot_high = 30, 50, body_top - 100
    slots = [rounded_rect(x - slot_half, slot_low, x + slot_half, slot_high, slot_half, hole=True)
             for x in (-142, 0, 142)]
    return [lid, body, *slots]


def draw_notdef():
    half, low, high, stroke = 250, BOTTOM, 700, 60
    return [rounded_rect(-half, low, half, high, 0),
            rounded_rect(-half + stroke, low + stroke, half - stroke, high - stroke, 0, hole=True)]


# ---------------------------------------------------------------------------
# Font assembly

def outline_bounds(contours):
    xs = [p[0] for c in contours for seg in c for p in seg[1:]]
    return min(xs), max(xs)


def to_glyph(contours):
    """Centres the outline on an advance of its width plus two side bearings."""
    low, high = outline_bounds(contours)
    advance = round(high - low) + 2 * SIDE_BEARING
    shift = advance / 2 - (low + high) / 2
    pen = TTGlyphPen(None)
    for segments in contours:
        def point(p):
            return (round(p[0] + shift), round(p[1]))
        points = []
        for kind, *pts in segments:
            points.append((kind, [point(p) for p in pts]))
        # Drop points that rounding made equal to their predecessor.
        cleaned = []
        for kind, pts in points:
            if cleaned and pts[-1] == cleaned[-1][1][-1] and kind == "line":
                continue
            cleaned.append((kind, pts))
        # The contour starts at the last segment's end: a first line to that
        # same point would draw nothing.
        if cleaned[0][0] == "line" and cleaned[0][1][-1] == cleaned[-1][1][-1]:
            cleaned.pop(0)
        start = cleaned[-1][1][-1]
        pen.moveTo(start)
        for kind, pts in cleaned:
            if kind == "line":
                pen.lineTo(pts[0])
            else:
                pen.qCurveTo(*pts)
        pen.closePath()
    return pen.glyph(), advance


def build_font():
    names = [".notdef"] + [name for _, name, _ in GLYPHS]
    drawings = [draw_notdef()] + [globals()[fn]() for _, _, fn in GLYPHS]
    glyphs, metrics = {}, {}
    for name, contours in zip(names, drawings):
        glyph, advance = to_glyph(contours)
        glyph.recalcBounds(None)
        glyphs[name] = glyph
        metrics[name] = (advance, glyph.xMin)

    fb = FontBuilder(UPM, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({cp: name for cp, name, _ in GLYPHS})
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=ASCENDER, descent=DESCENDER, lineGap=0)
    fb.setupNameTable({
        "copyright": "Copyright (c) 2024 the Nabri developers",
        "familyName": FAMILY,
        "styleName": STYLE,
        "uniqueFontIdentifier": f"{FAMILY} {STYLE} {VERSION}",
        "fullName": FAMILY,
        "version": VERSION,
        "psName": FAMILY,
        "description": "Pictograms of the Nabri to-do list: plus, up and down "
                       "arrows, cog, pencil, thumbs-up and waste bin.",
    }, mac=False)
    fb.setupOS2(
        version=4,
        usWeightClass=400,
        usWidthClass=5,
        fsType=0,
        achVendID="NONE",
        fsSelection=(1 << 6) | (1 << 7),  # regular, use the typographic metrics
        sTypoAscender=ASCENDER,
        sTypoDescender=DESCENDER,
        sTypoLineGap=0,
        usWinAscent=ASCENDER,
        usWinDescent=-DESCENDER,
        sxHeight=500,
        sCapHeight=TOP,
        usDefaultChar=0,
        usBreakChar=0x2B,
        usMaxContext=0,
        ulCodePageRange1=1,  # Latin 1, so Windows lists the family
        ulCodePageRange2=0,
    )
    fb.setupPost(keepGlyphNames=True, underlinePosition=-100, underlineThickness=50)
    gasp = newTable("gasp")
    gasp.version = 1
    gasp.gaspRange = {0xFFFF: 0x000A}  # smooth at every size; there is no hinting
    fb.font["gasp"] = gasp

    font = fb.font
    font["OS/2"].recalcUnicodeRanges(font)
    font["head"].created = TIMESTAMP
    font["head"].modified = TIMESTAMP
    font["head"].fontRevision = 1.0
    font.recalcTimestamp = False
    return font


def compiled(font):
    buffer = io.BytesIO()
    font.save(buffer, reorderTables=True)
    return buffer.getvalue()


def build_sized_font():
    font = build_font()
    shortfall = FONT_SIZE - len(compiled(font))
    # A new table costs a 16-byte directory entry plus its data (a multiple of 4).
    if shortfall < 16 or shortfall % 4:
        sys.exit(f"the drawn font leaves {shortfall} bytes, which no padding table can fill")
    pad = newTable(PAD_TAG)
    pad.data = bytes(shortfall - 16)
    font[PAD_TAG] = pad
    data = compiled(font)
    assert len(data) == FONT_SIZE, len(data)
    TTFont(io.BytesIO(data))  # must read back
    return data


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    default_dir = pathlib.Path(__file__).resolve().parent.parent / "assets"
    parser.add_argument("--out-dir", type=pathlib.Path, default=default_dir)
    args = parser.parse_args()
    args.out_dir.mkdir(parents=True, exist_ok=True)
    target = args.out_dir / "nabri-icons.ttf"
    target.write_bytes(build_sized_font())
    print(f"wrote {target} ({FONT_SIZE} bytes)")


if __name__ == "__main__":
    main()
