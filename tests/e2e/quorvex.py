"""Drives the real Quorvex binary under X: start, click, press keys, read the log, take screenshots."""
import atexit
import os
import shutil
import subprocess
import tempfile
import time

BIN = os.path.join(os.environ.get("VTQ_BINARY_DIR", "build"), "Quorvex")
VTQ = os.path.join(os.environ.get("VTQ_BINARY_DIR", "build"), "vtq")
SRC = os.environ.get("VTQ_SOURCE_DIR", ".")


def xdotool(*args):
    return subprocess.run(["xdotool", *map(str, args)], check=True, capture_output=True, text=True).stdout


_scratch = []
atexit.register(lambda: [shutil.rmtree(d, ignore_errors=True) for d in _scratch])


def scratch_dir():
    """A working directory with a copy of the game's data, so tests never touch the real tables."""
    work = tempfile.mkdtemp(prefix="quorvex_e2e_")
    _scratch.append(work)
    shutil.copytree(os.path.join(SRC, "datas"), os.path.join(work, "datas"),
                    ignore=shutil.ignore_patterns("topten_*"))
    return work


class Game:
    def __init__(self, args=(), stdin_text=None, work=None, env=None, separate_stderr=False):
        self.work = work or scratch_dir()
        self.log_path = os.path.join(self.work, "console.log")
        self.log = open(self.log_path, "wb")
        self.err_path = os.path.join(self.work, "errors.log") if separate_stderr else None
        self.err = open(self.err_path, "wb") if separate_stderr else None
        full_env = dict(os.environ)
        full_env.update(env or {})
        self.proc = subprocess.Popen([BIN, *map(str, args)], cwd=self.work, stdout=self.log,
                                     stderr=self.err if separate_stderr else subprocess.STDOUT,
                                     stdin=subprocess.PIPE if stdin_text is not None else subprocess.DEVNULL,
                                     env=full_env)
        if stdin_text is not None:
            self.proc.stdin.write(stdin_text.encode())
            self.proc.stdin.close()
        self.wait_for("OK, let's play.", timeout=120)
        self.window = self._find_window()
        self._wait_first_frames()

    def _wait_first_frames(self, timeout=30):
        """Waits until the board is on screen (the window no longer shows only its dark clear colour)."""
        shot = os.path.join(self.work, "first.png")
        end = time.time() + timeout
        while time.time() < end:
            try:
                self.screenshot(shot)
                if sum(mean_colour(shot, 0, 0, 1024, 768)) > 200:
                    time.sleep(0.2)
                    return
            except subprocess.CalledProcessError:
                pass
            time.sleep(0.2)
        raise AssertionError("the board never appeared on screen")

    def _find_window(self, timeout=30):
        end = time.time() + timeout
        while time.time() < end:
            out = subprocess.run(["xdotool", "search", "--name", "^Quorvex$"], capture_output=True, text=True).stdout
            ids = out.split()
            if ids:
                return ids[-1]
            time.sleep(0.1)
        raise AssertionError("no Quorvex window appeared")

    def output(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("latin-1")

    def errors(self):
        """Standard error, when the game was started with separate_stderr."""
        with open(self.err_path, "rb") as f:
            return f.read().decode("latin-1")

    def wait_for(self, text, timeout=20):
        end = time.time() + timeout
        while time.time() < end:
            if text in self.output():
                return self.output()
            if self.proc.poll() is not None and text not in self.output():
                break
            time.sleep(0.05)
        raise AssertionError(f"{text!r} not in output:\n{self.output()}")

    def click(self, x, y, button=1):
        xdotool("mousemove", "--window", self.window, x, y)
        time.sleep(0.1)
        xdotool("click", "--window", self.window, button)

    def key(self, name):
        xdotool("key", "--window", self.window, name)

    def close_window(self):
        """Asks the window to close the way a window manager's close button does."""
        from Xlib import X, display, protocol
        d = display.Display()
        w = d.create_resource_object("window", int(self.window))
        protocols = d.intern_atom("WM_PROTOCOLS")
        delete = d.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=w, client_type=protocols,
                                             data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        w.send_event(event, event_mask=X.NoEventMask)
        d.sync()
        d.close()

    def screenshot(self, path):
        subprocess.run(["import", "-window", self.window, path], check=True, capture_output=True)
        return path

    def wait_exit(self, timeout=60):
        try:
            code = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"Quorvex did not exit; its output:\n{self.output()}") from None
        finally:
            self.log.close()
            if self.err:
                self.err.close()
        return code

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def run_to_exit(args, work, timeout=120):
    """Runs the game without a player until it ends by itself: (status, stdout, stderr)."""
    p = subprocess.run([BIN, *map(str, args)], cwd=work, stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=timeout)
    return p.returncode, p.stdout.decode("latin-1"), p.stderr.decode("latin-1")


def mean_colour(image, x, y, w, h):
    """Mean RGB (0-255) of a rectangle of an image file."""
    out = subprocess.run(["convert", image, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-resize", "1x1!",
                          "-format", "%[fx:255*r] %[fx:255*g] %[fx:255*b]", "info:"],
                         check=True, capture_output=True, text=True).stdout
    return tuple(float(v) for v in out.split())


_texture_means = {}


def texture_mean(name):
    """Mean colour of the centre of a game texture, decoded with our own vtq."""
    if name not in _texture_means:
        folder = tempfile.mkdtemp(prefix="quorvex_tex_")
        _scratch.append(folder)
        pam = os.path.join(folder, name + ".pam")
        subprocess.run([VTQ, "decode", os.path.join(SRC, "datas", name + ".ham8"), pam], check=True,
                       capture_output=True)
        size = subprocess.run(["identify", "-format", "%w %h", pam], check=True, capture_output=True,
                              text=True).stdout.split()
        w, h = int(size[0]), int(size[1])
        _texture_means[name] = mean_colour(pam, w // 4, h // 4, w // 2, h // 2)
    return _texture_means[name]


TEXTURES = ["Base", "Mine", "Empty", "Question", "Flag", "One", "Two", "Three", "Four", "Five", "Six", "Seven",
            "Eight"]


def nearest_texture(colour, candidates=TEXTURES):
    def dist(a, b):
        return sum((p - q) ** 2 for p, q in zip(a, b))
    return min(candidates, key=lambda n: dist(colour, texture_mean(n)))
