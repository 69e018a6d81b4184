#!/usr/bin/python3
"""Builds KestruneFont, the program's own icon font, from the outlines below.

Usage: make_kestrune_font.py OUTPUT.ttf

Each glyph is a list of closed polygons in font units (1000 per em, y up); outer contours
run clockwise, holes counter-clockwise. Code points lie in the private use planes, so the
character map carries a format 12 table.
"""
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

UNITS_PER_EM = 1000
ASCENT = 800
DESCENT = -200
ADVANCE = 1000

# code point -> (glyph name, contours)
GLYPHS = {
    # Focus: an aperture ring with ticks and a centre dot.
    0xF000B: ("focus", [
        [(880, 300), (873, 226), (851, 155), (816, 89), (769, 31), (711, -16), (645, -51), (574, -73), (500, -80), (426, -73), (355, -51), (289, -16), (231, 31), (184, 89), (149, 155), (127, 226), (120, 300), (127, 374), (149, 445), (184, 511), (231, 569), (289, 616), (355, 651), (426, 673), (500, 680), (574, 673), (645, 651), (711, 616), (769, 569), (816, 511), (851, 445), (873, 374)],
        [(810, 300), (804, 360), (786, 419), (758, 472), (719, 519), (672, 558), (619, 586), (560, 604), (500, 610), (440, 604), (381, 586), (328, 558), (281, 519), (242, 472), (214, 419), (196, 360), (190, 300), (196, 240), (214, 181), (242, 128), (281, 81), (328, 42), (381, 14), (440, -4), (500, -10), (560, -4), (619, 14), (672, 42), (719, 81), (758, 128), (786, 181), (804, 240)],
        [(465, 240), (465, 360), (535, 360), (535, 240)],
        [(470, -130), (470, 0), (530, 0), (530, -130)],
        [(470, 600), (470, 730), (530, 730), (530, 600)],
        [(70, 270), (70, 330), (200, 330), (200, 270)],
        [(800, 270), (800, 330), (930, 330), (930, 270)],
    ]),
    # Copy: a front sheet with a sheet behind it, up and to the right.
    0xF000C: ("copy", [
        [(100, -100), (100, 450), (650, 450), (650, -100)],
        [(170, -30), (580, -30), (580, 380), (170, 380)],
        [(350, 520), (350, 700), (900, 700), (900, 150), (720, 150), (720, 220), (830, 220), (830, 630),
         (420, 630), (420, 520)],
    ]),
    # Content: an app tile holding a smaller tile.
    0xF0018: ("content", [
        [(100, -100), (100, 700), (900, 700), (900, -100)],
        [(170, -30), (830, -30), (830, 630), (170, 630)],
        [(330, 130), (330, 470), (670, 470), (670, 130)],
    ]),
    # Picture: a framed picture of a hill under a sun.
    0xF0019: ("picture", [
        [(80, -50), (80, 650), (920, 650), (920, -50)],
        [(150, 20), (850, 20), (850, 580), (150, 580)],
        [(200, 70), (420, 380), (560, 200), (650, 300), (800, 70)],
        [(600, 420), (600, 520), (700, 520), (700, 420)],
    ]),
    # Device: a phone with a home bar.
    0xF003A: ("device", [
        [(250, -150), (250, 750), (750, 750), (750, -150)],
        [(320, -80), (680, -80), (680, 680), (320, 680)],
        [(420, -30), (420, 20), (580, 20), (580, -30)],
    ]),
    # Icon lane: an app tile holding a diamond.
    0xF0074: ("icon_lane", [
        [(100, -100), (100, 700), (900, 700), (900, -100)],
        [(170, -30), (830, -30), (830, 630), (170, 630)],
        [(500, 100), (300, 300), (500, 500), (700, 300)],
    ]),
    # Scene: a framed landscape with a mountain.
    0xF006A: ("scene", [
        [(50, -50), (50, 650), (950, 650), (950, -50)],
        [(120, 20), (880, 20), (880, 580), (120, 580)],
        [(180, 80), (420, 420), (580, 200), (680, 330), (820, 80)],
    ]),
    # Blur region: a sharp dot inside a soft ring.
    0xF000A: ("blur_region", [
        [(100, 0), (100, 600), (900, 600), (900, 0)],
        [(170, 70), (830, 70), (830, 530), (170, 530)],
        [(420, 220), (420, 380), (580, 380), (580, 220)],
    ]),
    # Device pose: a tilted phone.
    0xF002E: ("pose", [
        [(180, 20), (520, 760), (820, 620), (480, -120)],
        [(270, 50), (500, -40), (730, 590), (510, 680)],
    ]),
    # Objects: a cube beside a ball.
    0xF0038: ("objects", [
        [(80, -50), (80, 350), (480, 350), (480, -50)],
        [(150, 20), (410, 20), (410, 280), (150, 280)],
        [(560, 150), (640, 330), (820, 330), (900, 150), (820, -30), (640, -30)],
    ]),
    # Fold snap: a hinge with both leaves closed to a line.
    0xF0050: ("fold_snap", [
        [(100, 280), (100, 360), (900, 360), (900, 280)],
        [(450, 100), (450, 540), (550, 540), (550, 100)],
    ]),
    # Spot light: a cone of light from a lamp head.
    0xF0056: ("spot_light", [
        [(380, 500), (380, 700), (620, 700), (620, 500)],
        [(400, 480), (600, 480), (820, -100), (180, -100)],
    ]),
}


def draw(contours):
    pen = TTGlyphPen(None)
    for contour in contours:
        pen.moveTo(contour[0])
        for point in contour[1:]:
            pen.lineTo(point)
        pen.closePath()
    return pen.glyph()


def build(path):
    order = [".notdef"] + [name for _, (name, _) in sorted(GLYPHS.items())]
    fb = FontBuilder(UNITS_PER_EM, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({cp: name for cp, (name, _) in GLYPHS.items()})
    outlines = {".notdef": [[(100, 0), (100, 700), (600, 700), (600, 0)],
                            [(150, 50), (550, 50), (550, 650), (150, 650)]]}
    for _, (name, contours) in GLYPHS.items():
        outlines[name] = contours
    fb.setupGlyf({name: draw(contours) for name, contours in outlines.items()})
    # Left side bearing = the leftmost point of the outline.
    metrics = {name: (ADVANCE, min(x for contour in outlines[name] for x, _ in contour)) for name in order}
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=ASCENT, descent=DESCENT)
    fb.setupNameTable({"familyName": "KestruneFont", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=ASCENT, sTypoDescender=DESCENT, usWinAscent=ASCENT, usWinDescent=-DESCENT)
    fb.setupPost()
    fb.save(path)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make_kestrune_font.py OUTPUT.ttf")
    build(sys.argv[1])
