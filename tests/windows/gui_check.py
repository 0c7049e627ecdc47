#!/usr/bin/env python3
"""GUI check of the Windows program under wine on Xvfb, driven from outside as a user would.

    tests/windows/gui_check.py [--docs] [--prefix PREFIX] [--name NAME] [BUILD]

BUILD is a built `windows` preset (build/windows). xdotool moves the mouse, clicks and types;
tarnwick-dialog-probe.exe reads the dialog's controls and the boxes it opens from another process
(tests/windows/wine_gui.py). Every wait is on a condition with a limit.

First the resources of both .exe files (tests/windows/pe-resources.py). Then the demo: the
accessory is shown and Update is enabled, a screenshot; a click on Update moves the progress bar
on the screen and ends with the success box; a second click is refused; Shift+click installs
again; the system menu's "About." opens the About box, which closes; the close box ends the
process. The program with no accessory (under wine it finds none): empty fields, Update disabled,
Esc ends it. Then the demo at 96, 144 and 192 dpi: the dialog's and the About box's layout at each
scale (tests/windows/dialog-layout.py), an update, and a screenshot of each. At 96 and 144 dpi
also the station window over the demo's simulated hub (tarnwick-updater.exe --station --demo): it
shows its counters (each named by its label for a screen reader, its number as the value) and its
list; rows arrive and the counters count them; every text fits its control (the probe measures
each one); the force flag asks before it is ticked (96 dpi), "Verify only" renames the counters
(144 dpi); and a close as an update begins waits for it, says so, and then ends the program with
every result in the records file. At 96 dpi also the station whose --records names a folder: the
first result shows the problem at once, naming the file; no accessory is taken up while it lasts;
with the folder gone the records are written and accessories are taken up again.

Pictures go to BUILD/pictures (windows-dialog.png, windows-dialog-NNNdpi.png,
windows-station-NNNdpi.png; with --docs also to docs/windows-dialog.png and
docs/windows-station.png, the README's pictures), logs to BUILD/gui-check. The wine prefix is
PREFIX, made by scripts/lib/wine.sh with --unmanaged (its server is ended and started again on the
check's display), or without --prefix a fresh one in BUILD/wine-gui. Prints "NAME: TEXT" for each
pass, "NAME: FAILED: TEXT" for each failure (NAME: gui-check unless given) and ends with
"gui-check: N passed, M failed"; exits 1 when any failed.
"""
import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

import wine_gui as gui
from wine_gui import Failure, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = gui.ROOT

UPDATE = 1000  # the Update button
PROGRESS = 1017  # the progress bar
MODE_UPDATE, MODE_VERIFY = 1101, 1102  # the station's mode
FORCE = 1103  # the station's check box "Reinstall or downgrade"
SC_CLOSE = 0xF060
ABOUT_COMMAND = 16  # the system menu's "About." entry
SUCCESS = "Update and Verify OK!\\nCheckSum:0x"  # the probe writes newlines as \n
REFUSAL = "Device version is equal to File version\\nCan't be Updated!"

# Limits, in seconds.
DIALOG_LIMIT = 30  # a program started until its dialog shows what it should
BOX_LIMIT = 20  # a click until its box shows, or the box closes; the keyboard's focus on a window
UPDATE_LIMIT = 60  # a click on Update until the success box
CLOSE_LIMIT = 5  # Esc or the close box until the process has ended
STATION_LIMIT = 60  # the station's demo until it shows what it should

# The station window: its counters (labels, in order), its list's columns, and the words of its
# Result column that each counter counts.
STATION_COUNTERS = ["Updated", "Already current", "Failed", "Accessories per hour",
                    "Time since start"]
VERIFY_COUNTERS = ["Verified", "Other version"] + STATION_COUNTERS[2:]
VERIFYING = "Accessories are verified, never written."
STATION_COLUMNS = ["Accessory", "Result", "From", "To", "Progress", "Message"]
COUNTED = {"Updated": {"updated"}, "Already current": {"already current"},
           "Failed": {"failed", "no access"}}
WAITING = "Closing: waiting for the accessories under way to finish"
WATCHING = "Watching for accessories: plug them in, one after another or several at once."
STOPPED = "No accessory is taken up until the records can be written again"
NOT_RECORDED = "(not recorded yet)"
DEMO_GAP = 4  # the demo hub's longest gap between two arrivals, in seconds


class Check:
    """Counts and prints passes and failures as scripts/lib/check.sh does."""

    def __init__(self, name):
        self.name = name
        self.passed = 0
        self.failed = 0

    def ok(self, text):
        print(f"{self.name}: {text}", flush=True)
        self.passed += 1

    def fail(self, text):
        print(f"{self.name}: FAILED: {text}", flush=True)
        self.failed += 1

    def step(self, failure_text, run):
        """Runs a step that returns its pass text or raises Failure; prints either."""
        try:
            self.ok(run())
        except Failure as failure:
            self.fail(f"{failure_text}: {failure}")

    def must(self, failure_text, run):
        """Runs a step that passes silently; prints a failure only."""
        try:
            run()
        except Failure as failure:
            self.fail(f"{failure_text}: {failure}")


def cache_value(build, key):
    """KEY's value in BUILD/CMakeCache.txt."""
    with open(os.path.join(build, "CMakeCache.txt")) as cache:
        for line in cache:
            name, _, value = line.rstrip("\n").partition("=")
            if name.split(":")[0] == key:
                return value
    return ""


def find_exe(build, name):
    """The built NAME.exe, or None: not CPack's staged copy, nor one in a wine prefix (whose
    drive Z: is a link to /, which os.walk does not follow)."""
    for folder, subfolders, files in os.walk(build):
        subfolders[:] = sorted(f for f in subfolders
                               if f != "_CPack_Packages" and not f.startswith("wine"))
        if name in files:
            return os.path.join(folder, name)
    return None


def tool(*command):
    """Runs one of this folder's Python tools: (exit status, output)."""
    done = subprocess.run([sys.executable, *command], capture_output=True, text=True)
    return done.returncode, done.stdout


def has_text(box, start):
    return any(text.startswith(start) for text in box["texts"])


def box_with(probe, caption, start, limit=BOX_LIMIT):
    """The box with that caption, one of whose texts begins with start; raises Failure."""
    box = probe.owned(caption, limit)
    if not has_text(box, start):
        raise Failure(f'"{caption}" box says {box["texts"]}')
    return box


def on_screen(caption):
    """Waits until the window with that caption is mapped on the X server (wine shows it to the
    probe first): a click before falls on the window beneath."""
    wait_until(lambda: gui.shown(caption), BOX_LIMIT, f'the "{caption}" window on the screen')


def close_box(probe, box, caption):
    """OK clicked in the box, once it is on the screen; waits until the dialog owns no box."""
    on_screen(caption)
    gui.click(*box["ok"])
    probe.no_owned(BOX_LIMIT)


def key_to(name, window):
    """A key for the window with that caption, once it is on the screen. Wine passes a key to the
    window that it has made the foreground one, whichever of its X windows has the X focus."""
    on_screen(window)
    gui.key(name)


def bar_fill(rect):
    """Percentage of the progress bar's inside, along its middle row, in the bar's blue."""
    x, y, width, height = rect
    row = gui.pixels((x + 3, y + height // 2, width - 6, 1))
    blue = sum(1 for red, _, b in row if b > 200 and red < 120)
    return 100 * blue // max(1, len(row))


def bar_seen_moving(bar):
    """Pictures of the progress bar until one shows it part-filled (it moves step by step as the
    update goes); fails when it is seen full before that (it jumped). Returns the fills seen."""
    fills = []

    def part_filled():
        fill = bar_fill(bar)
        fills.append(fill)
        if fill >= 95:
            raise Failure(f"the bar was full before it was seen part-filled (filled: {fills} %)")
        return 5 < fill < 95

    try:
        wait_until(part_filled, UPDATE_LIMIT, "the progress bar part-filled", interval=0.05)
    except gui.WaitFailed as failed:
        raise Failure(f"{failed} (filled: {fills} %)") from None
    return fills


class GuiCheck:
    def __init__(self, check, build, prefix):
        self.check = check
        self.build = build
        self.prefix = prefix
        self.out = os.path.join(build, "gui-check")
        self.pictures = os.path.join(build, "pictures")
        self.release = cache_value(build, "TARNWICK_FIRMWARE_VERSION_TEXT")
        self.version = cache_value(build, "TARNWICK_RELEASE_VERSION")
        self.demo = find_exe(build, "tarnwick-updater-demo.exe")
        self.program = find_exe(build, "tarnwick-updater.exe")
        probe = os.path.join(build, "tests", "windows", "tarnwick-dialog-probe.exe")
        self.probe = gui.Probe(probe, os.path.join(self.out, "probe.log"))
        self.station_probe = gui.Probe(probe, os.path.join(self.out, "probe.log"), station=True)
        self.caption = f"Velmor Tarnwick Updater for Zandrel {self.release}"

    def log(self, name):
        return os.path.join(self.out, name)

    def run(self, docs):
        check = self.check
        shutil.rmtree(self.out, ignore_errors=True)
        os.makedirs(self.out)
        os.makedirs(self.pictures, exist_ok=True)
        if not self.demo or not self.program:
            check.fail(f"GUI check: tarnwick-updater.exe or tarnwick-updater-demo.exe not built in "
                       f"{self.build}")
            return
        for command in ("Xvfb", "xdotool", "import", "wine"):
            if shutil.which(command) is None:
                check.fail(f"GUI check: {command} is missing (packages xvfb, xdotool, "
                           f"imagemagick, wine)")
                return
        self.resources()
        if not self.build_probe():
            return
        started = time.monotonic()
        try:
            if self.prefix is None:
                self.prefix = os.path.join(self.build, "wine-gui")
                gui.wine_prefix("make", self.prefix, "--unmanaged")
            else:
                gui.wine_prefix("end", self.prefix)
            # Large enough for the station window at 144 dpi.
            with gui.Display(self.log("xvfb.log"), size="1280x1024x24"):
                # The server started on this display: the desktop process that its boot brings
                # up takes this DISPLAY. Started before the display (as it once was), a program
                # could meet a desktop without one, get no graphics driver and end at once.
                gui.wine_prefix("start", self.prefix)
                print(f"{check.name}: [GUI check: wine ready on the display in "
                      f"{time.monotonic() - started:.1f} s]", flush=True)
                parts = [("the demo", lambda: self.demo_run(
                             os.path.join(self.pictures, "windows-dialog.png"))),
                         ("the program", self.program_run)]
                for dpi in (96, 144, 192):
                    parts.append((f"the demo at {dpi} dpi", lambda dpi=dpi: self.dpi_run(dpi)))
                    if dpi in (96, 144):
                        parts.append((f"the station at {dpi} dpi",
                                      lambda dpi=dpi: self.station_run(dpi)))
                    if dpi == 96:
                        parts.append(("the station's records not writable",
                                      self.station_records_run))
                for part, run in parts:
                    try:
                        run()
                    except Failure as failure:
                        check.fail(f"GUI check: {part}: {failure}")
                self.set_dpi(96)
                gui.wine_prefix("end", self.prefix)
        except Failure as failure:
            check.fail(f"GUI check: {failure}")
        for picture, doc in (("windows-dialog.png", "windows-dialog.png"),
                             ("windows-station-96dpi.png", "windows-station.png")):
            picture = os.path.join(self.pictures, picture)
            if docs and os.path.exists(picture):
                shutil.copy(picture, os.path.join(ROOT, "docs", doc))
                print(f"{check.name}: docs/{doc} written", flush=True)

    def resources(self):
        """The resources, read from each .exe's PE resource tree."""
        for exe in (self.program, self.demo):
            status, found = tool(os.path.join(HERE, "pe-resources.py"), exe, self.release,
                                 self.version)
            name = os.path.basename(exe)
            icon = re.findall(r"^ok: (icon 128 in \d+ sizes)", found, re.MULTILINE)
            if status == 0:
                self.check.ok(f"{name} carries dialogs 102, 100 and 103, string 101, "
                              f"{icon[0] if icon else 'icon 128'}, version record "
                              f"{self.version}.0 and its manifest (asInvoker, common controls 6)")
            else:
                missing = " ".join(line for line in found.splitlines() if "MISSING" in line)
                self.check.fail(f"resources of {name}: {missing}")

    def build_probe(self):
        """The probe, a target of the build (built already when the whole preset is)."""
        with open(self.log("probe-build.log"), "w") as log:
            done = subprocess.run(["cmake", "--build", self.build, "--target",
                                   "tarnwick-dialog-probe"], stdout=log, stderr=log)
        if done.returncode != 0:
            self.check.fail(f"GUI check: building tarnwick-dialog-probe.exe (log: "
                            f"{self.log('probe-build.log')})")
        return done.returncode == 0

    def demo_run(self, picture):
        process = gui.start(self.demo, self.log("demo.log"))
        try:
            self.demo_steps(picture)
            self.check.step("GUI demo: still running after the close box",
                            lambda: "GUI demo: the close box ends the process (in "
                                    f"{gui.ended(process, CLOSE_LIMIT)} ms)")
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()

    def demo_steps(self, picture):
        check, probe, release = self.check, self.probe, self.release

        def shown():
            state = probe.wait("update", "enabled", DIALOG_LIMIT)
            wanted = {"device": "Velmor Tarnwick for Zandrel", "deviceVersion": "V0.95",
                      "fileVersion": release, "progress": "0"}
            wrong = {k: state.get(k) for k, v in wanted.items() if state.get(k) != v}
            if wrong:
                raise Failure(f"it shows {state}")
            return (f"GUI demo: the accessory is shown (V0.95, file {release}) and Update is "
                    f"enabled")
        check.step("GUI demo: accessory not shown", shown)

        def screenshot():
            rect = probe.rect()
            gui.screenshot(picture, rect)
            return f"GUI demo: screenshot of the dialog ({rect[2]}x{rect[3]} px) in {picture}"
        check.step("GUI demo: no screenshot", screenshot)

        # Update: erases, writes and verifies, then the success box. The update holds the dialog's
        # thread, so the probe cannot ask the bar meanwhile: pictures of the screen show that it
        # moves step by step as the update goes, rather than jumping to full at the end.
        bar = probe.rect(PROGRESS)
        gui.click(*probe.centre(UPDATE))
        check.step("GUI demo: the progress bar was never seen part-filled during the update",
                   lambda: "GUI demo: the progress bar moves on the screen while the update runs "
                           f"(filled: {' '.join(map(str, bar_seen_moving(bar)))} %)")
        box = {}

        def success():
            box.update(box_with(probe, "OK", SUCCESS, UPDATE_LIMIT))
            state = probe.state()
            if state.get("progress") != "25" or state.get("deviceVersion") != release:
                raise Failure(f"then the dialog shows {state}")
            return ('GUI demo: Update ends with "Update and Verify OK!" and the checksum; the bar '
                    f"is full, the accessory at {release}")
        check.step("GUI demo: no success box after Update", success)
        if box:
            check.must("GUI demo: the success box did not close on OK",
                       lambda: close_box(probe, box, "OK"))

        # The same version again: refused by the version check. Dismissed with Enter.
        def refused():
            gui.click(*probe.centre(UPDATE))
            box_with(probe, "Error", REFUSAL)
            return 'GUI demo: a second Update is refused with "Device version is equal to File ' \
                   'version"'
        check.step("GUI demo: second Update not refused", refused)

        def enter():
            key_to("Return", "Error")
            probe.no_owned(BOX_LIMIT)
        check.must("GUI demo: the refusal did not close on Enter", enter)

        # With Shift held: installed again.
        box.clear()

        def again():
            gui.shift_click(*probe.centre(UPDATE))
            box.update(box_with(probe, "OK", SUCCESS, UPDATE_LIMIT))
            return "GUI demo: Shift+Update installs the same version again"
        check.step("GUI demo: Shift+Update did not install again", again)
        if box:
            check.must("GUI demo: the second success box did not close on OK",
                       lambda: close_box(probe, box, "OK"))

        # The system menu (the icon at the left of the caption): its last entry is "About.".
        def about():
            x, y, _, _ = probe.rect()
            gui.click(x + 12, y + 12)
            probe.menu(BOX_LIMIT)
            gui.key("Up")
            gui.key("Return")
            about = box_with(probe, "About", f"Velmor Tarnwick Updater for Zandrel {release}"
                             "\\nCopyright (C) 2026 Velmor.")
            close_box(probe, about, "About")
            return "GUI demo: the system menu's last entry opens the About box, and OK closes it"
        check.step("GUI demo: no About box from the system menu, or it did not close on OK",
                   about)

        # The close box ends the program: the monitor stops, the dialog closes, the process ends
        # (demo_run waits for it).
        gui.click(*probe.closebox())

    def program_run(self):
        """The program, with no accessory (under wine it finds none)."""
        check, probe, release = self.check, self.probe, self.release
        process = gui.start(self.program, self.log("program.log"))
        empty = {"device": "", "deviceVersion": "", "fileVersion": release,
                 "update": "disabled", "progress": "0"}

        def no_accessory():
            probe.wait("fileVersion", release, DIALOG_LIMIT)
            # The monitor searches once a second: over three of its searches, every look at the
            # dialog shows it empty.
            looks = []
            end = time.monotonic() + 3

            def still_empty():
                state = probe.state()
                looks.append(state)
                if {k: state.get(k) for k in empty} != empty:
                    raise Failure(f"with no accessory it shows {state}")
                return time.monotonic() >= end
            wait_until(still_empty, 10, "three seconds of looks at the dialog")
            return (f"GUI program: no accessory: Device fields empty, File Version {release}, "
                    f"Update disabled (seen {len(looks)} times over 3 s)")
        try:
            check.step("GUI program", no_accessory)

            # Esc closes it, once the dialog has the keyboard: a click on its empty area first.
            def escape():
                x, y, width, height = probe.rect()
                gui.click(x + width // 2, y + height - 8)
                wait_until(lambda: gui.focused(self.caption), BOX_LIMIT,
                           "the keyboard's focus on the dialog")
                gui.key("Escape")
                ms = gui.ended(process, CLOSE_LIMIT)
                return f"GUI program: Esc ends the process (in {ms} ms)"
            check.step("GUI program: still running after Esc", escape)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()

    def set_dpi(self, dpi):
        """LogPixels, read by a new wine server at its start: the server started again."""
        done = subprocess.run(["wine", "reg", "add", "HKCU\\Control Panel\\Desktop", "/v",
                               "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f"],
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        if done.returncode != 0:
            raise Failure(f"cannot set LogPixels {dpi}")
        gui.wine_prefix("end", self.prefix)
        gui.wine_prefix("start", self.prefix)

    def dpi_run(self, dpi):
        """The demo at dpi: its client area is dpi/96 times 323 x 299 px (the template in "MS Shell
        Dlg" at 96 dpi) within 5 %, every control at its template's place in dialog units
        (tests/windows/dialog-layout.py), the About box too with its icon at the size for the DPI,
        and an update still ends with the success box. Wine treats every program as per-monitor
        aware: this shows that the layout holds at each scale, not whether Windows would stretch a
        blurred bitmap (the manifest decides that; see tests/windows/pe-resources.py)."""
        check, probe = self.check, self.probe
        name = f"GUI at {dpi} dpi"
        scale = f"{dpi / 96:g}"
        out = os.path.join(self.out, "dpi")
        os.makedirs(out, exist_ok=True)
        picture = os.path.join(self.pictures, f"windows-dialog-{dpi}dpi.png")
        self.set_dpi(dpi)
        process = gui.start(self.demo, os.path.join(out, f"demo-{dpi}.log"))
        try:
            try:
                probe.wait("update", "enabled", DIALOG_LIMIT)
            except Failure as failure:
                check.fail(f"{name}: the demo shows no accessory: {failure}")
                return

            def layout(dialog, caption, width, height, file):
                with open(os.path.join(out, file), "w") as log:
                    log.write(probe.layout(caption))
                status, found = tool(os.path.join(HERE, "dialog-layout.py"), self.demo, dialog,
                                     scale, str(width), str(height), os.path.join(out, file))
                if status != 0:
                    wrong = found[found.find("WRONG"):] if "WRONG" in found else found
                    raise Failure(wrong.strip())
                client = re.search(r"^ok: client area (\d+ x \d+ px)", found, re.MULTILINE)
                return client.group(1) if client else "?"

            def main_layout():
                client = layout("102", None, 323, 299, f"layout-{dpi}.log")
                return (f"{name}: client area {client} ({scale} times 323 x 299 within 5 %), "
                        f"every control at its template's place")
            check.step(f"{name}: the main dialog's layout", main_layout)

            def screenshot():
                rect = probe.rect()
                gui.screenshot(picture, rect)
                return f"{name}: screenshot of the dialog ({rect[2]}x{rect[3]} px) in {picture}"
            check.step(f"{name}: no screenshot", screenshot)

            def update():
                gui.click(*probe.centre(UPDATE))
                close_box(probe, box_with(probe, "OK", "Update and Verify OK!", UPDATE_LIMIT), "OK")
                return f'{name}: Update ends with "Update and Verify OK!"'
            check.step(f"{name}: no success box after Update, or it did not close on OK", update)

            # The About box (the system menu's entry), its icon at the size for the DPI.
            def about():
                probe.syscommand(ABOUT_COMMAND)
                client = layout("100", "About", 306, 99, f"about-layout-{dpi}.log")
                close_box(probe, probe.owned("About", BOX_LIMIT), "About")
                return (f"{name}: About box {client}, its controls at their template's places, "
                        f"the icon {32 * dpi / 96:g} px")
            check.step(f"{name}: the About box's layout, or it did not close on OK", about)

            # Closed from its system menu (SC_CLOSE): the process ends.
            probe.syscommand(SC_CLOSE)
            check.must(f"{name}: the demo still runs after its close",
                       lambda: gui.ended(process, 10))
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()

    def station_state(self, condition, limit, what):
        """The station window's state once condition(state) holds, within limit seconds."""
        seen = {}

        def look():
            try:
                seen.clear()
                seen.update(self.station_probe.station())
            except Failure:
                return None
            return dict(seen) if condition(seen) else None
        try:
            return wait_until(look, limit, what)
        except gui.WaitFailed as failed:
            raise Failure(f"{failed}; it shows {seen}") from None

    def station_run(self, dpi):
        """The station window over the demo's hub at dpi (already set): it shows, rows arrive and
        the counters count them, its texts fit, a screenshot; at 96 dpi the force flag's question,
        at 144 the mode;
        then a close during an update waits for it and the program ends by itself, each result
        in the records file."""
        check, probe, release = self.check, self.station_probe, self.release
        name = f"GUI station at {dpi} dpi"
        records = os.path.join(self.out, f"station-{dpi}.jsonl")
        if os.path.exists(records):
            os.remove(records)
        picture = os.path.join(self.pictures, f"windows-station-{dpi}dpi.png")
        started = time.monotonic()
        process = gui.start(self.program, self.log(f"station-{dpi}.log"), "--station", "--demo",
                            "--records", "Z:" + records.replace("/", "\\"))
        try:
            def shows():
                state = self.station_state(lambda state: state["counters"], DIALOG_LIMIT,
                                           "the station window")
                counters = state["counters"]
                wrong = [f"{label}: {told}" for label, told in counters.items()
                         if told[1] != label or told[2] != told[0] or not told[0][:1].isdigit()]
                if list(counters) != STATION_COUNTERS or wrong:
                    raise Failure(f"its counters are {counters}")
                if state["columns"] != STATION_COLUMNS or state["list"] != "Accessories":
                    raise Failure(f"its list \"{state['list']}\" has {state['columns']}")
                if (state["mode"], state["force"]) != ("update", "unchecked,enabled"):
                    raise Failure(f"mode {state['mode']}, force {state['force']}")
                if not state["records"].endswith(f"station-{dpi}.jsonl"):
                    raise Failure(f"its records file is {state['records']}")
                return (f"{name}: the window shows its counters, each named by its label with its "
                        f"number as the value for a screen reader, the list \"Accessories\" with "
                        f"its {len(STATION_COLUMNS)} columns, mode Update, force off")
            check.step(f"{name}: the window", shows)

            def counted(state):
                """Whether the counters count the rows' results, and an update has ended."""
                words = [row[1] for row in state["rows"] if len(row) == len(STATION_COLUMNS)]
                if len(words) != len(state["rows"]):
                    return False
                for label, counts in COUNTED.items():
                    if state["counters"][label][0] != str(sum(w in counts for w in words)):
                        return False
                return "updated" in words

            def rows():
                state = self.station_state(counted, STATION_LIMIT, "an update ended, counted")
                for row in state["rows"]:
                    if row[1] == "updated" and (row[2], row[3], row[4]) != ("V0.95", release,
                                                                             "100 %"):
                        raise Failure(f"an updated row reads {row}")
                counts = ", ".join(f"{label} {state['counters'][label][0]}" for label in COUNTED)
                return (f"{name}: {len(state['rows'])} rows arrive; the counters count their "
                        f"results ({counts}); an updated row reads V0.95 to {release}, 100 %")
            check.step(f"{name}: rows or counters", rows)

            def fits():
                unfit, measured, font = probe.fit()
                if unfit or measured < 40:
                    raise Failure(f"{measured} texts measured ({font}): " + "; ".join(unfit))
                return f"{name}: each of {measured} texts fits its control ({font})"
            check.step(f"{name}: texts cut off", fits)

            def screenshot():
                rect = probe.rect()
                gui.screenshot(picture, rect)
                return f"{name}: screenshot ({rect[2]}x{rect[3]} px) in {picture}"
            check.step(f"{name}: no screenshot", screenshot)

            if dpi == 96:
                check.step(f"{name}: the force flag", self.station_force)
            else:
                check.step(f"{name}: the mode", self.station_mode)

            def closing():
                point = probe.closebox()
                close = probe.close_watch("V0.95", WAITING, lambda: gui.click(*point),
                                          STATION_LIMIT)
                ms = gui.ended(process, CLOSE_LIMIT)
                with open(records) as file:
                    results = [json.loads(line) for line in file]
                paths = [result.get("path") for result in results]
                if close["updating"] not in paths:
                    raise Failure(f"no record of {close['updating']} in {paths}")
                return (f"{name}: a close while {close['updating']} updated waits for it "
                        f"(\"{close['status'][:len(WAITING)]}...\"), the window closes by itself "
                        f"{close['gone']} ms later and the program ends ({ms} ms after); its "
                        f"result and the {len(results) - 1} others are in the records file")
            check.step(f"{name}: closing during an update", closing)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            print(f"{check.name}: [GUI check: the station at {dpi} dpi in "
                  f"{time.monotonic() - started:.1f} s]", flush=True)

    def station_records_run(self):
        """The station window whose records file cannot be written (a folder of its name): the
        first result shows the problem at once, naming the file, and its row "not recorded yet";
        no accessory is taken up while it lasts (the demo brings more meanwhile); once the folder
        is gone, the records are written in order and the station takes accessories again."""
        check, probe = self.check, self.station_probe
        name = "GUI station, records not writable"
        records = os.path.join(self.out, "records-blocked.jsonl")
        os.makedirs(records)
        started = time.monotonic()
        process = gui.start(self.program, self.log("station-blocked.log"), "--station", "--demo",
                            "--records", "Z:" + records.replace("/", "\\"))

        def ended(row):
            return len(row) == len(STATION_COLUMNS) and row[1] not in ("", "updating")

        try:
            def stopped():
                # The first state read with a result in it; the status tells why at once, within
                # 2 s: the window is told of the result and of the failed write in two events,
                # and the probe reads the list and the status one after the other, so a read can
                # fall between the two.
                state = self.station_state(lambda state: any(map(ended, state["rows"])),
                                           STATION_LIMIT, "a result")
                if STOPPED not in state["status"]:
                    state = self.station_state(lambda state: STOPPED in state["status"], 2,
                                               "the status telling why, with the result")
                if STOPPED not in state["status"] or "records-blocked.jsonl" not in state["status"]:
                    raise Failure(f'with a result shown, the status reads "{state["status"]}"')
                unrecorded = [row for row in state["rows"] if ended(row)]
                if not all(row[5].endswith(NOT_RECORDED) for row in unrecorded):
                    raise Failure(f"the ended rows read {unrecorded}")
                return state
            state = stopped()
            check.ok(f'{name}: the first result shows the problem at once ("'
                     f'{state["status"][:state["status"].find(STOPPED) + len(STOPPED)]}"), its row '
                     f'"{NOT_RECORDED}"')

            def no_intake():
                # Those under way end; then no accessory is taken up over the demo's longest gap
                # between two arrivals (a new row fails it at once).
                state = self.station_state(
                    lambda state: all(map(ended, state["rows"])), STATION_LIMIT,
                    "the accessories under way ended")
                taken = len(state["rows"])
                end = time.monotonic() + DEMO_GAP + 1
                while time.monotonic() < end:
                    state = probe.station()
                    if len(state["rows"]) != taken or STOPPED not in state["status"]:
                        raise Failure(f"while the records could not be written: {state}")
                return (f"{name}: those under way end, and over {DEMO_GAP + 1} s no accessory is "
                        f"taken up ({taken} rows)"), taken
            text, taken = no_intake()
            check.ok(text)

            def resumes():
                os.rmdir(records)
                state = self.station_state(
                    lambda state: state["status"] == WATCHING and len(state["rows"]) > taken
                    and not any(row[5].endswith(NOT_RECORDED) for row in state["rows"]),
                    STATION_LIMIT, "the records written and a new accessory taken")
                with open(records) as file:
                    paths = [json.loads(line).get("path") for line in file]
                # In the order they ended, which need not be the rows'.
                shown = sorted(row[0] for row in state["rows"][:taken])
                if sorted(paths[:taken]) != shown:
                    raise Failure(f"the records file holds {paths}, the rows {shown}")
                return (f"{name}: with the folder gone the {taken} results are written, "
                        f"the status reads \"{WATCHING}\" and a new accessory is taken up")
            check.step(f"{name}: intake did not resume", resumes)
            probe.syscommand(SC_CLOSE)
            check.must(f"{name}: still running after its close",
                       lambda: gui.ended(process, STATION_LIMIT))
        except Failure as failure:
            check.fail(f"{name}: {failure}")
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            print(f"{check.name}: [GUI check: the station's records not writable in "
                  f"{time.monotonic() - started:.1f} s]", flush=True)

    def station_mode(self):
        """"Verify only" names the counters after verify's results, says so, and turns the force
        flag off; "Update" puts them back."""
        probe = self.station_probe

        def shown(mode, counters, force):
            def right(state):
                return (state["mode"] == mode and list(state["counters"]) == counters
                        and all(told[1] == label for label, told in state["counters"].items())
                        and state["force"] == force
                        and (VERIFYING in state["status"]) == (mode == "verify"))
            self.station_state(right, BOX_LIMIT, f"mode {mode} with the counters {counters}")
        gui.click(*probe.centre(MODE_VERIFY))
        shown("verify", VERIFY_COUNTERS, "unchecked,disabled")
        gui.click(*probe.centre(MODE_UPDATE))
        shown("update", STATION_COUNTERS, "unchecked,enabled")
        return ('GUI station at 144 dpi: "Verify only" names the counters "Verified" and "Other '
                'version" (for a screen reader too), says it never writes and turns the force flag '
                'off; "Update" puts them back')

    def station_force(self):
        """The check box "Reinstall or downgrade" asks before it is ticked: No leaves it off,
        Yes ticks it; unticked, it asks nothing."""
        probe = self.station_probe
        caption = "Reinstall or downgrade"

        def force(wanted):
            self.station_state(lambda state: state["force"] == wanted, BOX_LIMIT,
                               f"force {wanted}")
        for answer, wanted in (("n", "unchecked,enabled"), ("y", "checked,enabled")):
            gui.click(*probe.centre(FORCE))
            box_with(probe, caption, f"Install release {self.release} on every accessory")
            key_to(answer, caption)
            probe.no_owned(BOX_LIMIT)
            force(wanted)
        gui.click(*probe.centre(FORCE))
        force("unchecked,enabled")
        probe.no_owned(BOX_LIMIT)
        return (f'GUI station at 96 dpi: "{caption}" asks before it is ticked (No: off, Yes: on), '
                f"and goes off without asking")


def main():
    # Ended from outside: the display and the programs go as on any other end.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--docs", action="store_true", help="also write docs/windows-dialog.png")
    parser.add_argument("--prefix", help="a wine prefix made with wine.sh make --unmanaged")
    parser.add_argument("--name", default="gui-check", help="the name before each line")
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build", "windows"))
    arguments = parser.parse_args()
    check = Check(arguments.name)
    started = time.monotonic()
    build = os.path.abspath(arguments.build)
    if not os.path.isfile(os.path.join(build, "CMakeCache.txt")):
        check.fail(f"no build folder {build}")
    else:
        prefix = os.path.abspath(arguments.prefix) if arguments.prefix else None
        GuiCheck(check, build, prefix).run(arguments.docs)
    if check.name == "gui-check":
        print(f"{check.name}: [total: {time.monotonic() - started:.0f} s]")
    print(f"gui-check: {check.passed} passed, {check.failed} failed", flush=True)
    return 1 if check.failed else 0


if __name__ == "__main__":
    sys.exit(main())
