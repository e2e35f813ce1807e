#!/usr/bin/python3
# Makes the crafted fonts for the tests (which use the committed files); needs
# fontTools (python3-fonttools):
# overlapping-contours.ttf: capitals A to Z, each a cross of two bars drawn as
#   two contours that overlap in the middle (as variable fonts draw many
#   glyphs); filled by the nonzero rule the font means, the middle is inside,
#   filled even-odd it would be a hole.
# flat-capital.ttf: capitals A to Z, each a square, but Q is a contour of
#   three points on one line, which encloses nothing.
# two-faces.ttc: a collection of two faces, "Velmora Crossed" (as above) and
#   "Velmora Squares", whose capitals are squares.
# symbol-map.ttf: "Velmora Symbol Map", squares named A to Z, reached only
#   through a symbol character map (3,0) at U+F041 to U+F05A, as symbol and
#   dingbat fonts are.
# variable-bars.ttf: "Velmora Bars", a variable font whose capitals are a
#   square that the weight axis (100 to 900) widens from 100 to 700 units,
#   with the named instances Thin (100) and Black (900).
# tiny-capitals.ttf: capitals A to Z, each a square of 1 by 1 unit, but Q is
#   a bar 300 units tall: at the capitals' scale Q stands 30,000 letter
#   units tall.
# huge-q.ttf: capitals A to Z, each a square of 700 units, but Q is a cross
#   of two overlapping bars spanning -16,000 to 16,000 units both ways (so
#   that it is taken from its rendering).
# refused-q.ttf: capitals A to Z, each a square of 700 units, but Q is 6,400
#   squares (80 by 80), more contours than FreeType takes in a glyph.
# weight-250-thin.ttf: "Velmora Thin Weight", squares, its style named Thin
#   but its OS/2 weight class 250 (as Roboto Thin's), which fontconfig makes
#   weight 45, between extra light and light.
# many-points-8000.ttf, many-points-20000.ttf: capitals A to Z, each a wavy
#   ring (an outer contour and a hole) of 8,000 and 20,000 points in all.
# many-holes.ttf: capitals A to Z, each a square with 900 square holes.
# many-pieces.ttf: capitals A to Z, each 1,600 small squares apart.
#   These four draw their capitals as one shared glyph (a composite), on
#   16,384 units an em, so that the files stay small.
#
# partial-capitals.ttf, beside it, is DejaVu Sans cut down to A-M, P-W and Y:
#   python3 -m fontTools.subset DejaVuSans.ttf --unicodes=U+41-4D,U+50-57,U+59 --no-hinting --name-IDs='*'
#   (all its names kept, the licence among them)
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTCollection
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable
from fontTools.ttLib.tables.TupleVariation import TupleVariation
import math

names = [".notdef"] + [chr(c) for c in range(65, 91)]


def rect(pen, x0, y0, x1, y1):
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()


def cross(pen):
    rect(pen, 250, 0, 450, 700)
    rect(pen, 0, 250, 700, 450)


def flat(pen):
    pen.moveTo((0, 0))
    pen.lineTo((350, 350))
    pen.lineTo((700, 700))
    pen.closePath()


def hugecross(pen):
    rect(pen, -2000, -16000, 2000, 16000)
    rect(pen, -16000, -2000, 16000, 2000)


def finish(fb, glyphs, family, scale=1):
    # The glyphs, and metrics for capitals 700 units tall, times `scale`.
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({n: (750 * scale, 0) for n in glyphs})
    fb.setupHorizontalHeader(ascent=800 * scale, descent=-200 * scale)
    fb.setupNameTable({"familyName": family, "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=800 * scale, usWinAscent=800 * scale, usWinDescent=200 * scale)
    fb.setupPost()


def builder(family, draw, charmap=None):
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap(charmap or {c: chr(c) for c in range(65, 91)})
    glyphs = {}
    for n in names:
        pen = TTGlyphPen(None)
        if n != ".notdef":
            draw(n, pen)
        glyphs[n] = pen.glyph()
    finish(fb, glyphs, family)
    return fb


def make(path, family, draw):
    builder(family, draw).save(path)


make("overlapping-contours.ttf", "Velmora Crossed", lambda n, pen: cross(pen))
make("flat-capital.ttf", "Velmora Flat Q",
     lambda n, pen: flat(pen) if n == "Q" else rect(pen, 0, 0, 700, 700))


def square(n, pen):
    rect(pen, 0, 0, 700, 700)


crossed = builder("Velmora Crossed", lambda n, pen: cross(pen)).font
squares = builder("Velmora Squares", square).font
collection = TTCollection()
collection.fonts = [crossed, squares]
collection.save("two-faces.ttc")

symbols = builder("Velmora Symbol Map", square)
symbolmap = CmapSubtable.newSubtable(4)
symbolmap.platformID, symbolmap.platEncID, symbolmap.language = 3, 0, 0
symbolmap.cmap = {0xF041 + k: chr(65 + k) for k in range(26)}
symbols.font["cmap"].tables = [symbolmap]
symbols.save("symbol-map.ttf")

bars = builder("Velmora Bars", lambda n, pen: rect(pen, 300, 0, 400, 700))
bars.setupFvar([("wght", 100, 100, 900, "Weight")],
               [{"stylename": "Thin", "location": {"wght": 100}},
                {"stylename": "Black", "location": {"wght": 900}}])
# The right edge (points 2 and 3 of the square) moves 300 units right, the
# left (0 and 1) 300 left, at the heaviest; the four phantom points stay.
wider = [(-300, 0), (-300, 0), (300, 0), (300, 0), (0, 0), (0, 0), (0, 0), (0, 0)]
bars.setupGvar({n: [TupleVariation({"wght": (0, 1.0, 1.0)}, wider)] for n in names if n != ".notdef"})
bars.save("variable-bars.ttf")

make("tiny-capitals.ttf", "Velmora Tiny",
     lambda n, pen: rect(pen, 0, 0, 10, 300) if n == "Q" else rect(pen, 0, 0, 1, 1))
make("huge-q.ttf", "Velmora Huge Q",
     lambda n, pen: hugecross(pen) if n == "Q" else rect(pen, 0, 0, 700, 700))


def grid(pen):
    for row in range(80):
        for column in range(80):
            rect(pen, column * 9, row * 9, column * 9 + 6, row * 9 + 6)


make("refused-q.ttf", "Velmora Refused Q", lambda n, pen: grid(pen) if n == "Q" else square(n, pen))

thin = builder("Velmora Thin Weight", square)
thin.setupNameTable({"familyName": "Velmora Thin Weight", "styleName": "Thin"})
thin.font["OS/2"].usWeightClass = 250
thin.save("weight-250-thin.ttf")


def ring(pen, points, radius, middle=7000):
    # A contour about a circle, waving 24 times round and jagged from point
    # to point, clockwise (ink) or, for a hole, counterclockwise.
    step = -1 if radius > 0 else 1
    radius = abs(radius)
    for i in range(points):
        angle = step * 2 * math.pi * i / points
        r = radius + 200 * math.sin(24 * angle) + 30 * (i % 2)
        p = (round(middle + r * math.cos(angle)), round(middle + r * math.sin(angle)))
        pen.moveTo(p) if i == 0 else pen.lineTo(p)
    pen.closePath()


def manypoints(pen, points):
    ring(pen, points * 5 // 8, 7000)
    ring(pen, points * 3 // 8, -4000)


def manyholes(pen):
    rect(pen, 0, 0, 14000, 14000)
    for row in range(30):
        for column in range(30):
            x, y = 200 + column * 460, 200 + row * 460
            # Counterclockwise: a hole.
            pen.moveTo((x, y))
            pen.lineTo((x + 300, y))
            pen.lineTo((x + 300, y + 300))
            pen.lineTo((x, y + 300))
            pen.closePath()


def manypieces(pen):
    for row in range(40):
        for column in range(40):
            x, y = column * 350, row * 350
            rect(pen, x, y, x + 250, y + 250)


def composite(path, family, draw):
    # Every capital one shared glyph, "base".
    order = names + ["base"]
    fb = FontBuilder(16384, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({c: chr(c) for c in range(65, 91)})
    pen = TTGlyphPen(None)
    draw(pen)
    glyphs = {".notdef": TTGlyphPen(None).glyph(), "base": pen.glyph()}
    for n in names[1:]:
        pen = TTGlyphPen(glyphs)
        pen.addComponent("base", (1, 0, 0, 1, 0, 0))
        glyphs[n] = pen.glyph()
    finish(fb, glyphs, family, 20)
    fb.save(path)


composite("many-points-8000.ttf", "Velmora 8000 Points", lambda pen: manypoints(pen, 8000))
composite("many-points-20000.ttf", "Velmora 20000 Points", lambda pen: manypoints(pen, 20000))
composite("many-holes.ttf", "Velmora Many Holes", manyholes)
composite("many-pieces.ttf", "Velmora Many Pieces", manypieces)
