"""End-to-end tests of Quorvex as a player meets it: the real binary under Xvfb, driven by xdotool."""
import os
import random
import re
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(__file__))
import quorvex  # noqa: E402
from quorvex import Game  # noqa: E402

TURN = 1.4  # a 90-tick turn lasts 0.9 s; leave room for a slow machine


def cell_centre(col, row, cw=102, ch=76, left=2, top=4):
    return left + cw * col + cw // 2, top + ch * row + ch // 2


def face_at(shot, col, row, **grid):
    x, y = cell_centre(col, row, **grid)
    return quorvex.nearest_texture(quorvex.mean_colour(shot, x - 15, y - 10, 30, 20))


def test_default_board_clicks_and_escape():
    g = Game()
    try:
        out = g.output()
        for line in ("Welcome to the latest VALTORINQUE production!", "X dimension : 10", "Y dimension : 10",
                     "Mines       : 20", "BTW: Quorvex.exe xDim yDim nMines", "Generate minefield..."):
            assert line in out, line
        shots = g.work
        rest = g.screenshot(os.path.join(shots, "rest.png"))
        for col, row in ((0, 0), (5, 5), (9, 9), (3, 7)):
            assert face_at(rest, col, row) == "Base", (col, row)
        # On a grid line: no cell, nothing logged.
        g.click(512, 384)
        time.sleep(0.5)
        assert ".step:" not in g.output()
        # Right clicks: flag, question mark, covered again.
        expected = ["Flag", "Question", "Base"]
        for i, face in enumerate(expected, start=1):
            g.click(513, 385, button=3)
            out = g.wait_for(f"{i:5d}.step:")
            assert re.search(rf"^ {{4}}{i}\.step: \d\d:\d\d:\d\d:\d{{4}} RIGHT Mouse button at \(6,6\)$", out, re.M), out
            time.sleep(TURN)
            shot = g.screenshot(os.path.join(shots, f"right{i}.png"))
            assert face_at(shot, 5, 5) == face, (i, face_at(shot, 5, 5))
        g.click(513, 385)
        out = g.wait_for("    4.step:")
        assert re.search(r"^    4\.step: 00:00:\d\d:\d{4} LEFT Mouse button at \(6,6\)$", out, re.M), out
        time.sleep(TURN)
        g.key("Escape")
        assert g.wait_exit() == 0
        assert "Thank you for the playing. See U next time!" in g.output()
    finally:
        g.kill()


def topten_lines(work):
    with open(os.path.join(work, "datas", "topten_2x2_0.txt"), "rb") as f:
        return f.read().decode().split("\n")


def test_won_games_fill_the_topten_table():
    g = Game(args=(2, 2, 0), stdin_text="Alice\n")
    work = g.work
    try:
        g.click(300, 200)  # the top-left cell floods the whole board
        g.wait_for("Game Over - You have detected all mines!")
        time.sleep(0.3)
        shot = g.screenshot(os.path.join(work, "won.png"))
        g.key("Escape")
        assert g.wait_exit() == 0
        out = g.output()
        assert "WoW! You may be managed to climb up to the hiscore table..." in out
        assert "What is your name? " in out and "Have a good day dear Alice!" in out
        lines = topten_lines(work)
        assert len(lines) == 21 and lines[20] == "", lines
        # One click won the game: the table stores one step.
        assert lines[0] == "Alice" and re.fullmatch(r"00:00:0\d:\d{4}, 00001", lines[1]), lines[:2]
        assert lines[2:20:2] == ["NoName"] * 9
        assert os.path.exists(shot)
    finally:
        g.kill()
    # A slower win (three right clicks before the flood) lands below Alice.
    g = Game(args=(2, 2, 0), stdin_text="Bob-the-slow\n", work=work)
    try:
        for i in range(3):
            g.click(300, 200, button=3)
            g.wait_for(f"{i + 1:5d}.step:")
            time.sleep(TURN)
        g.click(300, 200)
        g.wait_for("Game Over - You have detected all mines!")
        g.key("Escape")
        assert g.wait_exit() == 0
        lines = topten_lines(work)
        assert lines[0] == "Alice" and lines[2] == "Bob", lines[:4]  # the name stops at the hyphen
        assert lines[3].endswith(", 00004"), lines[3]
        assert "TopTen (2x2-0)" in g.output()
    finally:
        g.kill()


def test_flood_shows_the_empty_face():
    g = Game(args=(2, 2, 0), stdin_text="")
    try:
        g.click(300, 200)
        g.wait_for("Game Over - You have detected all mines!")
        g.close_window()  # the close button ends the game like Escape
        assert g.wait_exit() == 0
    finally:
        g.kill()
    # Phase 2 spins the board, so look right after the flood instead, before the win.
    g = Game(args=(3, 2, 0), stdin_text="")
    try:
        g.click(200, 200)
        time.sleep(0.6)
        g.wait_for("    1.step:")
        time.sleep(0.35)  # turns end at 0.9 s; the win is declared on that tick
        shot = g.screenshot(os.path.join(g.work, "flood.png"))
        # A 3 x 2 board: cells 341 x 384 px, grid from (0, 0).
        assert quorvex.nearest_texture(quorvex.mean_colour(shot, 150, 180, 40, 30)) == "Empty"
        g.key("Escape")
        assert g.wait_exit() == 0
    finally:
        g.kill()


def test_lost_game_animates_and_escape_ends_cleanly():
    g = Game(args=(2, 2, 3), stdin_text="")
    try:
        cells = [(300, 200), (700, 200), (300, 600), (700, 600)]
        for n, (x, y) in enumerate(cells, start=1):
            g.click(x, y)
            g.wait_for(f"{n:5d}.step:")
            time.sleep(2.2)
            if "Game Over - You have stepped on a mine!" in g.output():
                break
        g.wait_for("Game Over - You have stepped on a mine!")
        time.sleep(3.0)  # remaining cells turn, the camera pulls back, the board spins
        a = g.screenshot(os.path.join(g.work, "spin_a.png"))
        time.sleep(0.5)
        b = g.screenshot(os.path.join(g.work, "spin_b.png"))
        assert quorvex.mean_colour(a, 0, 0, 1024, 768) != quorvex.mean_colour(b, 0, 0, 1024, 768) or \
            open(a, "rb").read() != open(b, "rb").read()
        g.key("Escape")
        assert g.wait_exit() == 0
        out = g.output()
        assert "Thank you for the playing." in out and "WoW!" not in out
        assert not os.path.exists(os.path.join(g.work, "datas", "topten_2x2_3.txt"))
    finally:
        g.kill()


def test_escape_in_the_middle_of_a_turn():
    g = Game(args=(10, 10, 20), stdin_text="")
    try:
        g.click(513, 385, button=3)
        g.wait_for("    1.step:")
        g.key("Escape")
        assert g.wait_exit() == 0
        assert "Thank you for the playing." in g.output()
    finally:
        g.kill()


def test_sigterm_ends_through_the_normal_shutdown():
    g = Game(args=(10, 10, 20), stdin_text="")
    try:
        g.proc.terminate()
        assert g.wait_exit() == 0
        assert "Thank you for the playing." in g.output()
    finally:
        g.kill()


def decoded_music(work):
    """The game's music decoded once by vtq, as raw interleaved 16-bit PCM."""
    import wave
    out = os.path.join(work, "music.wav")
    subprocess.run([quorvex.VTQ, "decode", os.path.join(work, "datas", "ShadowOfTheBeast.mp3"), out], check=True,
                   capture_output=True)
    with wave.open(out, "rb") as w:
        assert (w.getnchannels(), w.getsampwidth(), w.getframerate()) == (2, 2, 44100)
        return w.readframes(w.getnframes())


def test_music_reaches_the_sound_device():
    work = quorvex.scratch_dir()
    home = os.path.join(work, "home")
    os.makedirs(home)
    sink = os.path.join(work, "played.raw")
    with open(os.path.join(home, ".asoundrc"), "w") as f:
        f.write('pcm.!default {\n  type file\n  slave.pcm "null"\n  file "%s"\n  format "raw"\n}\n' % sink)
    g = Game(args=(10, 10, 20), stdin_text="", work=work, env={"HOME": home})
    try:
        out = g.output()
        assert "Title: Beneath the Cold Grid" in out and "Artist: Quorvex team" in out, out
        assert re.search(r"^Year: \d{4}$", out, re.M) and "Comment: " in out
        time.sleep(2.0)
        g.key("Escape")
        assert g.wait_exit() == 0
    finally:
        g.kill()
    played = open(sink, "rb").read()
    music = decoded_music(work)
    assert len(played) >= 44100 * 4 // 2, len(played)  # at least half a second reached the device
    assert len(played) % 4 == 0
    # What the device got is the music from its start, looping back to the start at its end.
    whole, rest = divmod(len(played), len(music))
    for k in range(whole):
        assert played[k * len(music):(k + 1) * len(music)] == music, f"pass {k} differs"
    assert played[whole * len(music):] == music[:rest], "the partial pass differs"


def test_missing_or_undecodable_music_is_named_and_the_game_plays_silently():
    cases = (("missing", None, "No such file or directory"),
             ("not music", b"these bytes are no MPEG audio\n" * 500, "not MPEG audio"))
    for label, content, reason in cases:
        work = quorvex.scratch_dir()
        music = os.path.join(work, "datas", "ShadowOfTheBeast.mp3")
        os.remove(music)
        if content is not None:
            with open(music, "wb") as f:
                f.write(content)
        g = Game(args=(10, 10, 20), stdin_text="", work=work, separate_stderr=True)
        try:
            err = g.errors()
            named = [line for line in err.splitlines() if "datas/ShadowOfTheBeast.mp3" in line]
            assert len(named) == 1 and reason in named[0], (label, err)
            assert "Title:" not in g.output(), label  # no tag lines without a tag
            g.click(513, 385, button=3)  # the game goes on
            g.wait_for("    1.step:")
            g.key("Escape")
            assert g.wait_exit() == 0, label
        finally:
            g.kill()


def test_without_its_pictures_the_game_stops_with_status_1():
    # Started from a folder without datas/: every texture is named, with the usual cause.
    work = tempfile.mkdtemp(prefix="quorvex_e2e_")
    quorvex._scratch.append(work)
    status, out, err = quorvex.run_to_exit((), work)
    assert status == 1, (status, err)
    for name in quorvex.TEXTURES:
        assert re.search(rf"datas/{name}\.ham8: No such file or directory", err), (name, err)
    assert "run Quorvex from the folder that holds datas/" in err, err
    assert "OK, let's play." not in out
    # One texture of each kind of damage; the others are fine and not named.
    work = quorvex.scratch_dir()
    datas = os.path.join(work, "datas")
    damage = {
        "Mine": (b"", "empty"),
        "Flag": (b"\x1b[2J plain text, no picture\n" * 40, "not a picture"),
        "Base": (b"HAM8" + bytes(60), "damaged"),  # a HAM8 header of a 0 x 0 picture
        "Question": (None, "Is a directory"),
    }
    for name, (content, _) in damage.items():
        path = os.path.join(datas, name + ".ham8")
        os.remove(path)
        if content is None:
            os.mkdir(path)
        else:
            with open(path, "wb") as f:
                f.write(content)
    status, out, err = quorvex.run_to_exit((10, 10, 20), work)
    assert status == 1, (status, err)
    for name in quorvex.TEXTURES:
        lines = [line for line in err.splitlines() if f"datas/{name}.ham8" in line]
        if name in damage:
            assert len(lines) == 1 and damage[name][1] in lines[0], (name, err)
        else:
            assert not lines, (name, err)
    assert "OK, let's play." not in out


def test_a_refused_command_line_is_reported_on_stderr():
    g = Game(args=("0x10", 10, 5), stdin_text="", separate_stderr=True)
    try:
        err = g.errors()
        assert err.count("\n") == 1 and '"0x10 10 5"' in err and "10 x 10 with 20 mines" in err, err
        out = g.output()
        assert "X dimension : 10\nY dimension : 10\nMines       : 20\n" in out, out
        g.key("Escape")
        assert g.wait_exit() == 0
    finally:
        g.kill()


def control_bytes(text):
    """Bytes of the console that a terminal would act on (beyond line ends)."""
    return re.findall(r"[\x00-\x09\x0b\x0c\x0e-\x1f\x7f-\x9f]", text)


def test_a_damaged_topten_table_reads_as_defaults_and_never_reaches_the_console_raw():
    work = quorvex.scratch_dir()
    junk = random.Random(2024)
    lines = [b"\x1b[2J\x1b]0;owned\x07Mallory", b"00:00:00:0000, 00000",  # a name with escapes, a best score
             b"Trudy", b"00:00:00:0000, 00000\x1b[31m"]                      # a score line with escapes
    while len(lines) < 20:
        lines.append(bytes(junk.choice(b"\x1b\x9b\x07\x00[;0123456789:, abcdef") for _ in range(junk.randrange(40))))
    with open(os.path.join(work, "datas", "topten_2x2_0.txt"), "wb") as f:
        f.write(b"\n".join(lines) + b"\n")
    # A lost or abandoned game shows the table: defaults only, nothing raw.
    g = Game(args=(2, 2, 0), stdin_text="", work=work)
    try:
        g.key("Escape")
        assert g.wait_exit() == 0
        out = g.output()
        assert not control_bytes(out), control_bytes(out)
        assert out.count("NoName [59:59:59:1000, 10000 steps]") == 10, out
    finally:
        g.kill()
    # A win ranks first and the table is written back repaired.
    g = Game(args=(2, 2, 0), stdin_text="Alice\n", work=work)
    try:
        g.click(300, 200)
        g.wait_for("Game Over - You have detected all mines!")
        g.key("Escape")
        assert g.wait_exit() == 0
        out = g.output()
        assert not control_bytes(out), control_bytes(out)
        assert re.search(r"^ 1\.: +\?\?\?\?\?\? \[00:00:\d\d:\d{4}, 00001 steps\]$", out, re.M), out
        table = topten_lines(work)
        assert table[0] == "Alice" and table[1].endswith(", 00001"), table[:2]
        assert table[2:20] == ["NoName", "59:59:59:1000, 10000"] * 9, table
    finally:
        g.kill()


def test_a_failing_table_write_is_reported_once():
    work = quorvex.scratch_dir()
    # The table is written through a temporary file next to it; a folder in its place makes
    # every write fail, also for root.
    os.mkdir(os.path.join(work, "datas", "topten_2x2_0.txt.tmp"))
    g = Game(args=(2, 2, 0), stdin_text="Dan\n", work=work, separate_stderr=True)
    try:
        g.click(300, 200)
        g.wait_for("Game Over - You have detected all mines!")
        g.key("Escape")
        assert g.wait_exit() == 0
        err = g.errors()
        assert err.count("cannot write") == 1 and "topten_2x2_0.txt" in err, err
        assert "Have a good day dear Dan!" in g.output()
    finally:
        g.kill()


def frames_presented(err):
    found = re.findall(r"^Valtorinque: (\d+) frames presented in \d+ loop turns$", err, re.M)
    assert len(found) == 1, err
    return int(found[0])


def test_a_resting_game_presents_far_fewer_frames_than_a_busy_one():
    """Frames presented over the same span, counted by the frame loop itself (no clocks compared)."""
    stats = {"VALTORINQUE_FRAME_STATS": "1"}
    span = 4.0
    g = Game(args=(10, 10, 20), stdin_text="", env=stats, separate_stderr=True)
    try:
        time.sleep(span)  # nothing moves: the board waits for a click
        g.key("Escape")
        assert g.wait_exit() == 0
        resting = frames_presented(g.errors())
        assert g.errors().count("\n") == 1, g.errors()  # a valid command line adds nothing
    finally:
        g.kill()
    g = Game(args=(2, 2, 0), stdin_text="", env=stats, separate_stderr=True)
    try:
        g.click(300, 200)  # the flood wins at once; the won board spins until the end
        g.wait_for("Game Over - You have detected all mines!")
        time.sleep(span)
        g.key("Escape")
        assert g.wait_exit() == 0
        busy = frames_presented(g.errors())
    finally:
        g.kill()
    assert busy >= 5 * max(resting, 1), (resting, busy)


# The corner display: its plate at the window's top-left corner, the text 2 pixels in, in the
# 8 x 16 font on boards whose cell rows are tall enough and the 8 x 8 font on large boards.
OVERLAY_INK = (255, 236, 120)
OVERLAY_CHARS = " 0123456789:-TimeMns"


def read_overlay(g, name, font_set):
    """The text of the corner display, read glyph by glyph from a screenshot of the window."""
    import fonts
    shot = g.screenshot(os.path.join(g.work, name + ".png"))
    _, cw, ch, _ = fonts.SETS[font_set]
    advance = cw + 2
    width, height = 2 + 32 * advance, 2 + ch
    crop = os.path.join(g.work, name + ".ppm")
    subprocess.run(["convert", shot, "-crop", f"{width}x{height}+0+0", "+repage", crop], check=True)
    _, _, rows = fonts.read_ppm(crop)

    def lit(x, y):
        return all(abs(a - b) <= 8 for a, b in zip(rows[y][x], OVERLAY_INK))
    text = ""
    for i in range(32):
        x = 2 + i * advance
        found = [c for c in OVERLAY_CHARS if fonts.glyph_mismatches(lit, x, 2, font_set, ord(c), 1, 1) == 0]
        text += found[0] if len(found) == 1 else "?"
    return text.rstrip()


def overlay_values(text):
    m = re.fullmatch(r"Time (\d+):(\d\d)  Mines (-?\d+)", text)
    assert m, repr(text)
    return int(m.group(1)) * 60 + int(m.group(2)), int(m.group(3))


def test_corner_display_shows_the_running_clock_and_the_mines_left():
    g = Game()
    try:
        assert read_overlay(g, "start", 3) == "Time 0:00  Mines 20"
        # A click on the display's plate reaches the cell beneath it, as it would without it.
        g.click(60, 10, button=3)
        out = g.wait_for("    1.step:")
        assert "RIGHT Mouse button at (1,1)" in out, out
        time.sleep(TURN)
        seconds, mines = overlay_values(read_overlay(g, "flag", 3))
        assert mines == 19 and seconds <= 2, (seconds, mines)
        time.sleep(2.5)
        later, mines = overlay_values(read_overlay(g, "later", 3))
        assert mines == 19 and later >= seconds + 2, (seconds, later)
        g.click(60, 10, button=3)  # the flag becomes a question mark: one mine more left
        g.wait_for("    2.step:")
        time.sleep(TURN)
        assert overlay_values(read_overlay(g, "question", 3))[1] == 20
        g.key("Escape")
        assert g.wait_exit() == 0
    finally:
        g.kill()


def test_corner_display_on_the_largest_board_uses_the_small_font():
    g = Game(args=(64, 64, 255))
    try:
        assert read_overlay(g, "start", 2) == "Time 0:00  Mines 255"
        g.click(520, 390, button=3)
        g.wait_for("    1.step:")
        time.sleep(TURN)
        assert overlay_values(read_overlay(g, "flag", 2))[1] == 254
        g.key("Escape")
        assert g.wait_exit() == 0
    finally:
        g.kill()


def main():
    selected = sys.argv[1:]
    tests = [(n, f) for n, f in sorted(globals().items()) if n.startswith("test_") and callable(f)]
    if selected:
        tests = [(n, f) for n, f in tests if any(s in n for s in selected)]
    passed = failed = 0
    for name, fn in tests:
        start = time.time()
        try:
            fn()
            passed += 1
            print(f"PASS {name} ({time.time() - start:.1f} s)", flush=True)
        except Exception:
            failed += 1
            print(f"FAIL {name}", flush=True)
            traceback.print_exc()
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
