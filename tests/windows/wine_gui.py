"""Driving the Windows dialog under wine from outside, as a user would.

Used by the GUI check (tests/windows/gui_check.py) and the Windows end-to-end scenarios. Python's
standard library only; the tools it runs are wine, Xvfb, xdotool and ImageMagick's import.

    wait_until(condition, limit, what)   polls condition() until it returns a true value (which it
                                         returns) or limit seconds pass (raises WaitFailed naming
                                         what). Every wait goes through it: no fixed sleeps.
    wine_prefix(command, prefix, *options)
                                         scripts/lib/wine.sh make|start|end PREFIX [options], and
                                         the environment for PREFIX here (wine_env(prefix))
    Display(log)                         with Display(log) as display: an Xvfb of its own, its
                                         number in display.name and in DISPLAY while it runs
    Probe(exe, log, station=False)       tarnwick-dialog-probe.exe (tests/windows/DialogProbe.cpp)
                                         run under wine: reads the dialog (or the station window)
                                         from another process
    click(x, y), shift_click(x, y), key(name)
                                         a user's click (the pointer moved there first) and keys,
                                         with xdotool
    shown(name), focused(name)           whether the window so named is mapped on the X server,
                                         or has the keyboard's focus
    screenshot(path, rect), pixels(rect) the screen's (x, y, width, height) into a picture, or
                                         as a list of (red, green, blue)
    start(exe, log, *arguments), ended(process, limit)
                                         a Windows program started under wine; whether it ended

Failures raise Failure (WaitFailed for a wait past its limit), whose text says what was missing.
"""
import os
import select
import subprocess
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WINE_SH = os.path.join(ROOT, "scripts", "lib", "wine.sh")
POLL = 0.1  # seconds between two looks at a condition


class Failure(Exception):
    """Something the dialog or the tools around it did not do."""


class WaitFailed(Failure):
    """A condition not met within its limit."""


def wait_until(condition, limit, what, interval=POLL):
    """Polls condition() until it returns a true value, which it returns; raises WaitFailed
    naming what once limit seconds have passed."""
    end = time.monotonic() + limit
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= end:
            raise WaitFailed(f"{what}: not within {limit:g} s")
        time.sleep(interval)


def wine_env(prefix):
    """The environment of wine.sh's wine_env for the programs started from here on: the prefix
    (absolute), 64-bit, no debug output, no Mono or Gecko."""
    os.environ.update(WINEPREFIX=os.path.abspath(prefix), WINEARCH="win64", WINEDEBUG="-all",
                      WINEDLLOVERRIDES="mscoree,mshtml=")


def wine_prefix(command, prefix, *options):
    """Runs scripts/lib/wine.sh COMMAND PREFIX OPTIONS (make, start or end) in a session of its
    own (wine's start-up signals its process group), and sets this process's environment for the
    prefix (wine_env); raises Failure with its message. Its output
    goes to a file, not a pipe: the wine server and services that it leaves running would hold a
    pipe open, and a reader would wait for its end as long as they run."""
    wine_env(prefix)
    with tempfile.TemporaryFile() as output:
        status = subprocess.run([WINE_SH, command, prefix, *options], stdin=subprocess.DEVNULL,
                                stdout=output, stderr=output, start_new_session=True).returncode
        output.seek(0)
        message = output.read().decode(errors="replace").strip()
    if status != 0:
        raise Failure(f"wine.sh {command} {prefix}: {message or status}")


class Display:
    """An Xvfb of its own on the first free display number, for the programs started meanwhile
    (DISPLAY is set while it runs and put back after)."""

    def __init__(self, log, size="1024x768x24", limit=30):
        self.log, self.size, self.limit = log, size, limit
        self.process = None
        self.name = None
        self.previous = None

    def __enter__(self):
        reader, writer = os.pipe()
        with open(self.log, "w") as log:
            self.process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(writer), "-screen", "0", self.size, "-nolisten", "tcp"],
                pass_fds=(writer,), stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        os.close(writer)
        try:
            # Xvfb writes its number once it accepts clients.
            number = b""
            end = time.monotonic() + self.limit
            while not number.endswith(b"\n"):
                ready, _, _ = select.select([reader], [], [], max(0, end - time.monotonic()))
                chunk = os.read(reader, 16) if ready else b""
                if not chunk:
                    self.__exit__()
                    raise Failure(f"Xvfb did not start within {self.limit} s (log: {self.log})")
                number += chunk
        finally:
            os.close(reader)
        self.name = ":" + number.decode().strip()
        self.previous = os.environ.get("DISPLAY")
        os.environ["DISPLAY"] = self.name
        return self

    def __exit__(self, *exception):
        if self.process is not None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
            self.process = None
        if self.name is not None:
            if self.previous is None:
                os.environ.pop("DISPLAY", None)
            else:
                os.environ["DISPLAY"] = self.previous
            self.name = None


def _point(text):
    """'X Y' as a pair of numbers."""
    x, y = text.split()
    return int(x), int(y)


class Probe:
    """tarnwick-dialog-probe.exe under wine, reading the program's dialog, or with station its
    station window. Its error output goes to the file log; limits are in seconds."""

    def __init__(self, exe, log, station=False):
        self.exe, self.log = exe, log
        self.window = ["--station"] if station else []

    def run(self, *arguments, limit=60):
        """The probe's exit status and output (without CRs)."""
        with open(self.log, "a") as log:
            try:
                done = subprocess.run(["wine", self.exe, *self.window, *arguments],
                                      stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, stderr=log, timeout=limit)
            except subprocess.TimeoutExpired:
                return 124, ""
        return done.returncode, done.stdout.decode(errors="replace").replace("\r", "")

    def _answer(self, *arguments):
        status, out = self.run(*arguments)
        if status != 0:
            raise Failure(f"probe {' '.join(arguments)}: status {status} {out.strip()}")
        return out

    def state(self):
        """The dialog's fields: device, deviceVersion, fileVersion, update (enabled or disabled)
        and progress."""
        return dict(line.split("=", 1) for line in self._answer("state").splitlines()
                    if "=" in line)

    def _waited(self, what, limit, *command):
        """Runs a probe command that waits itself (its limit in ms last) until it succeeds, within
        limit seconds in all (the dialog may not be there yet: the probe gives up on it after
        10 s). Returns the output of the run that succeeded."""
        end = time.monotonic() + limit
        last = [""]

        def answered():
            left = max(0, int((end - time.monotonic()) * 1000))
            status, out = self.run(*command, str(left), limit=left / 1000 + 30)
            last[0] = out
            return status == 0

        try:
            wait_until(answered, limit, what)
            return last[0]
        except WaitFailed as failed:
            detail = " ".join(last[0].split())
            raise WaitFailed(f"{failed}{': ' + detail if detail else ''}") from None

    def wait(self, key, value, limit):
        """Waits until the dialog shows key=value; returns its state then."""
        self._waited(f"{key}={value} in the dialog", limit, "wait", f"{key}={value}")
        return self.state()

    def centre(self, control):
        """The screen point in the middle of the control."""
        return _point(self._answer("centre", str(control)))

    def rect(self, control=None):
        """The dialog's window (or the control's) on the screen: (x, y, width, height)."""
        arguments = ["rect"] if control is None else ["rect", str(control)]
        return tuple(int(n) for n in self._answer(*arguments).split())

    def owned(self, caption, limit):
        """Waits for the box with that caption owned by the dialog: {"texts": its static texts
        (newlines as \\n), "ok": its OK button's centre or None}."""
        out = self._waited(f'a box "{caption}"', limit, "owned", caption)
        texts = [line[5:] for line in out.splitlines() if line.startswith("text=")]
        ok = [_point(line[3:]) for line in out.splitlines() if line.startswith("ok=")]
        return {"texts": texts, "ok": ok[0] if ok else None}

    def no_owned(self, limit):
        """Waits until the dialog owns no visible window."""
        self._waited("the dialog's boxes closed", limit, "no-owned")

    def menu(self, limit):
        """Waits until a pop-up menu (the system menu) is shown."""
        self._waited("a pop-up menu", limit, "menu")

    def syscommand(self, number):
        """Posts WM_SYSCOMMAND number to the dialog."""
        self._answer("syscommand", str(number))

    def closebox(self):
        """The screen point in the middle of the dialog's close box."""
        return _point(self._answer("closebox"))

    def layout(self, caption=None):
        """The probe's layout lines of the dialog, or of its box with that caption."""
        return self._answer(*(["layout"] if caption is None else ["layout", caption]))

    def gone(self, limit):
        """Waits until the dialog has no window any more."""
        self._waited("the dialog gone", limit, "gone")

    def station(self):
        """The station window: {"counters": {label: (number, accessible name, accessible
        value)}, "columns": [header...], "rows": [[cell...]...], "mode", "force", "status",
        "records", "list" (the list's accessible name)}."""
        state = {"counters": {}, "rows": [], "columns": []}
        for line in self._answer("station").splitlines():
            key, _, value = line.partition("=")
            if key == "counter":
                label, number, name, told = value.split("=", 3)
                state["counters"][label] = (number, name, told)
            elif key == "row":
                state["rows"].append(value.split("\t"))
            elif key == "columns":
                state["columns"] = value.split("\t")
            elif key:
                state[key] = value
        return state

    def close_watch(self, version, status, close, limit):
        """Waits for a row of the station that has just begun to update an accessory from
        version, then calls close() at once (a click on the close box); then waits until the
        status begins with status, and until the window is gone. Returns {"updating": the row's
        path, "status": the status seen, "gone": ms from the status to the window's end}; raises
        Failure when the window went first, or any of it did not come within limit seconds."""
        command = ["wine", self.exe, *self.window, "close-watch", version, status,
                   str(int(limit * 1000))]
        with open(self.log, "a") as log:
            watcher = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=log)
        try:
            first = b""
            end = time.monotonic() + limit + 30
            while not first.endswith(b"\n"):
                ready, _, _ = select.select([watcher.stdout], [], [],
                                            max(0, end - time.monotonic()))
                chunk = os.read(watcher.stdout.fileno(), 1) if ready else b""
                if not chunk:
                    break
                first += chunk
            text = first.decode(errors="replace").strip()
            if not text.startswith("updating="):
                raise Failure(f"probe close-watch: {text or 'no row began to update'}")
            close()
            out, _ = watcher.communicate(timeout=2 * limit + 30)
        except subprocess.TimeoutExpired:
            raise Failure("probe close-watch: no answer") from None
        finally:
            if watcher.poll() is None:
                watcher.kill()
                watcher.wait()
        lines = dict(line.split("=", 1) for line in
                     out.decode(errors="replace").replace("\r", "").splitlines() if "=" in line)
        if watcher.returncode != 0 or not lines.get("gone", "").isdigit():
            raise Failure(f"after the close: {lines or watcher.returncode}")
        return {"updating": text[len("updating="):], "status": lines.get("status", ""),
                "gone": int(lines["gone"])}

    def fit(self):
        """The texts of the station window that do not fit their controls (the probe's unfit
        lines), the number of texts measured, and the font measured with."""
        out = self._answer("fit")
        unfit = [line[6:] for line in out.splitlines() if line.startswith("unfit=")]
        measured = [int(line[9:]) for line in out.splitlines() if line.startswith("measured=")]
        font = [line[5:] for line in out.splitlines() if line.startswith("font=")]
        return unfit, measured[0] if measured else 0, font[0] if font else "?"


def _xdotool(*arguments):
    subprocess.run(["xdotool", *arguments], check=True, stdin=subprocess.DEVNULL)


def _move(x, y):
    """xdotool's words that move the pointer to (x, y) and wait until the server has seen it; none
    when it is there already (a move there would wait for a motion that never comes)."""
    done = subprocess.run(["xdotool", "getmouselocation"], capture_output=True, text=True,
                          stdin=subprocess.DEVNULL)
    if f"x:{x} y:{y} " in done.stdout:
        return []
    return ["mousemove", "--sync", str(x), str(y)]


def click(x, y):
    """A user's click: the pointer moved there (and the move seen by the server), then pressed and
    released."""
    _xdotool(*_move(x, y), "click", "1")


def shift_click(x, y):
    """A click with Shift held."""
    _xdotool(*_move(x, y), "keydown", "shift", "click", "1", "keyup", "shift")


def key(name):
    """A key pressed and released (xdotool's names: Return, Escape, Up...)."""
    _xdotool("key", name)


def shown(name):
    """Whether a window so named is mapped on the X server. Wine shows a window to its programs
    (IsWindowVisible) before the X server has mapped it: a click meanwhile falls on the window
    beneath, and the keyboard's focus cannot go to it yet."""
    done = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"],
                          capture_output=True, stdin=subprocess.DEVNULL)
    return done.returncode == 0


def focused(name):
    """Whether the X window with the keyboard focus is named name (wine names a top-level
    window's X window after its caption): where the keys of key() go."""
    done = subprocess.run(["xdotool", "getwindowfocus", "getwindowname"], capture_output=True,
                          text=True, stdin=subprocess.DEVNULL)
    return done.returncode == 0 and done.stdout.strip() == name


def pixels(rect):
    """The screen's rectangle (x, y, width, height) as a list of (red, green, blue)."""
    x, y, width, height = rect
    done = subprocess.run(["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}",
                           "+repage", "-depth", "8", "rgb:-"], capture_output=True)
    if done.returncode != 0:
        raise Failure(f"no picture of the screen: {done.stderr.decode(errors='replace')}")
    data = done.stdout
    return [tuple(data[i:i + 3]) for i in range(0, len(data) - 2, 3)]


def screenshot(path, rect):
    """The screen's rectangle (x, y, width, height) into the picture path; raises Failure."""
    x, y, width, height = rect
    done = subprocess.run(["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}",
                           "+repage", "-strip", path], capture_output=True, text=True)
    if done.returncode != 0:
        raise Failure(f"no screenshot {path}: {done.stderr.strip()}")


def start(exe, log, *arguments):
    """The Windows program exe started under wine with arguments (stdin empty, output into the
    file log)."""
    with open(log, "a") as out:
        return subprocess.Popen(["wine", exe, *arguments], stdin=subprocess.DEVNULL, stdout=out,
                                stderr=subprocess.STDOUT)


def ended(process, limit):
    """Waits up to limit seconds for the process to end; its run time from the call in ms, or
    raises WaitFailed (the process is then ended)."""
    started = time.monotonic()
    try:
        process.wait(limit)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        raise WaitFailed(f"the process still ran {limit:g} s later") from None
    return int((time.monotonic() - started) * 1000)
