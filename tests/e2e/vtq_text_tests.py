"""`vtq text` end to end: the written picture holds, block by block, the glyph bits of the font tables."""
import os
import subprocess
import sys
import tempfile

import fonts

VTQ = os.path.join(os.environ.get("VTQ_BINARY_DIR", "build"), "vtq")
MARGIN = 4

# (text as given on the command line, font set, scale x, scale y, colour, expected glyph codes)
CASES = [
    ("HELLO, 42", 2, 1, 1, (255, 255, 255), [72, 69, 76, 76, 79, 44, 32, 52, 50]),
    ("A B", 0, 2, 3, (255, 200, 0), [1, 32, 2]),
    ("zap", 0, 1, 2, (0, 255, 0), [154, 129, 144]),
    ("Árvíztűrő", 3, 2, 1, (10, 20, 30), [143, 114, 118, 161, 122, 116, 139, 114, 147]),
    ("a .", 14, 1, 1, (200, 100, 50), [65, 64, 14]),
    ("r.9", 6, 3, 3, (255, 255, 255), [62, 1, 38]),
    ("Öt", 7, 1, 1, (255, 255, 255), [93, 64]),
    ("AbC", 5, 1, 1, (255, 255, 255), [65, 98, 67]),
]


def main():
    failures = 0
    passed = 0
    work = tempfile.mkdtemp(prefix="vtq_text_")
    for text, font_set, sx, sy, colour, codes in CASES:
        failures_before = failures
        out = os.path.join(work, "text.ppm")
        subprocess.run([VTQ, "text", text, out, "--font", str(font_set), "--scale", str(sx), str(sy),
                        "--colour", ",".join(map(str, colour))], check=True)
        w, h, rows = fonts.read_ppm(out)
        _, cw, ch, blank = fonts.SETS[font_set]
        advance = cw * sx + 2
        want_w = 2 * MARGIN + len(codes) * advance - 2
        want_h = 2 * MARGIN + ch * sy
        label = f"{text!r} in set {font_set} at {sx}x{sy}"
        if (w, h) != (want_w, want_h):
            print(f"FAIL: {label}: picture is {w}x{h}, expected {want_w}x{want_h}")
            failures += 1
            continue
        colours = {p for row in rows for p in row}
        if not colours <= {(0, 0, 0), colour}:
            print(f"FAIL: {label}: colours {sorted(colours)} besides black and {colour}")
            failures += 1

        def lit(x, y):
            return rows[y][x] == colour
        inked = 0
        for i, code in enumerate(codes):
            x = MARGIN + i * advance
            drawn = code != blank
            bad = fonts.glyph_mismatches(lambda px, py: lit(px, py) and drawn, x, MARGIN, font_set, code, sx, sy) \
                if drawn else sum(lit(x + k, MARGIN + r) for r in range(ch * sy) for k in range(cw * sx))
            if bad:
                print(f"FAIL: {label}: character {i} (code {code}) differs from its glyph in {bad} pixels")
                failures += 1
            inked += sum(fonts.glyph_bit(font_set, code, k, r) for r in range(ch) for k in range(cw)) if drawn else 0
        total = sum(lit(x, y) for y in range(h) for x in range(w))
        if total != inked * sx * sy or inked == 0:
            print(f"FAIL: {label}: {total} pixels lit, the glyphs have {inked * sx * sy}")
            failures += 1
        passed += failures == failures_before
    # Bad arguments are refused with a reason.
    for args in (["text", "x"], ["text", "x", os.path.join(work, "a.png")],
                 ["text", "x", os.path.join(work, "a.ppm"), "--font", "15"],
                 ["text", "x", os.path.join(work, "a.ppm"), "--colour", "1,2"],
                 ["text", "x", os.path.join(work, "a.ppm"), "--scale", "0", "1"]):
        p = subprocess.run([VTQ, *args], capture_output=True, text=True)
        if p.returncode == 0 or "vtq:" not in p.stderr:
            print(f"FAIL: vtq {' '.join(args)} was accepted: {p.returncode} {p.stderr!r}")
            failures += 1
        else:
            passed += 1
    print(f"{passed} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
