"""The character-ROM glyph tables read from their source file, and checks of drawn glyphs against them."""
import os
import re

SRC = os.environ.get("VTQ_SOURCE_DIR", ".")

# set -> (table name, glyph width, glyph height, blank code)
SETS = {0: ("CHARSET_ROM_CPLUS4", 8, 8, 32), 1: ("CHARSET_ROM_CBM", 8, 8, 32), 2: ("CHARSET_ROM_PC8", 8, 8, 32),
        3: ("CHARSET_ROM_PC16", 8, 16, 32), 4: ("CHARSET_ROM_COMPUTER", 8, 8, 32),
        5: ("CHARSET_ROM_CIRILL", 8, 8, 203), 14: ("CHARSET_ROM_BLITTER", 16, 16, 64)}
for _s in range(6, 14):
    SETS[_s] = ("CHARSET_ROM_LANGUAGE", 8, 8, 203)

_tables = None


def tables():
    global _tables
    if _tables is None:
        with open(os.path.join(SRC, "graphics", "CharSet_fonts.cpp")) as f:
            text = f.read()
        _tables = {m.group(1): bytes(int(v, 16) for v in re.findall(r"0x([0-9A-Fa-f]{2})", m.group(3)))
                   for m in re.finditer(r"const uint8_t (\w+)\[(\d+)\] = \{(.*?)\};", text, re.S)}
    return _tables


def glyph_bit(font_set, code, k, r):
    """Bit of column k (0 = left), row r (0 = top) of a glyph, as the tables lay them out."""
    name, w, h, _ = SETS[font_set]
    t = tables()[name]
    if w == 16:
        at = (code * 16 + r) * 2
        row = t[at] << 8 | t[at + 1]
    else:
        row = t[code * h + r]
    return (row >> (w - 1 - k)) & 1


def read_ppm(path):
    """(width, height, rows of (r, g, b) tuples) of a binary PPM."""
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    assert fields[0] == b"P6" and fields[3] == b"255", fields
    w, h = int(fields[1]), int(fields[2])
    px = data[pos:pos + w * h * 3]
    return w, h, [[tuple(px[(y * w + x) * 3:(y * w + x) * 3 + 3]) for x in range(w)] for y in range(h)]


def glyph_mismatches(lit, x, y, font_set, code, sx, sy):
    """Pixels of the block where glyph `code` is drawn at (x, y) whose lit state (lit(px, py) -> bool)
    differs from the glyph's bit, scaled by sx x sy."""
    _, w, h, _ = SETS[font_set]
    bad = 0
    for r in range(h * sy):
        for k in range(w * sx):
            if bool(lit(x + k, y + r)) != bool(glyph_bit(font_set, code, k // sx, r // sy)):
                bad += 1
    return bad
