#!/usr/bin/env python3
"""The Windows dialog and station window in other languages under wine: their texts translated,
each fitting its control.

    tests/windows/language_check.py [--prefix PREFIX] [--name NAME] [BUILD]
    tests/windows/language_check.py --make-locales [BUILD]

BUILD is a built `windows` preset (build/windows). Wine takes the user's interface language from
LANG only when that locale exists, so the locales are made privately with localedef into
BUILD/locales and named by LOCPATH (--make-locales makes them alone, so that the Windows check can
make them beside its build; the system is never changed). One wine server serves every language:
the demo of each language runs at once under its own LANG, on an Xvfb of this check's, at 96, 144
and 192 dpi (HKCU\\Control Panel\\Desktop\\LogPixels, read by a new wine server each time).
tarnwick-dialog-probe.exe, run under the same LANG, finds each dialog by its translated caption and
reads, in UTF-8, the texts of the dialog and of its About box (opened from the system menu's
command), with the size each takes in the dialog's font and the room its control gives it
(`texts` in tests/windows/DialogProbe.cpp), and the entries of its system menu (`sysmenu`). The
station window (tarnwick-updater.exe --station --demo) runs beside it under the same LANG; once its
list shows the demo's first results, the probe measures each of its texts (`--station fit`).

For each language and scale:
- every text is its catalog's translation (BUILD/src/catalogs/LL.mo): the caption, each label,
  group box and the button of the template's English text, the accessory's name in the Device
  field, the About box's caption, text and button;
- the probe's font has the dialog's base units (from the client area and the template's size), so
  that the texts are measured in the font the dialog draws them in;
- the system menu's About entry is its translation;
- the station window's labels, mode, check box, button, status, column headers and Result words
  are their translations;
- every text fits its control, the station's headers and cells their columns. (Not the caption: the system draws it, and cuts it short where the
  caption bar is too narrow, as Windows 10's wide caption buttons do to the English one.)
Where a translation does not fit, shorten it in po/LL.po: the templates' geometry never changes.

The wine prefix is PREFIX, made by scripts/lib/wine.sh with --unmanaged (its server is ended and
started again on this check's display), or without --prefix a fresh one in BUILD/wine-languages.
Prints "NAME: TEXT" for each pass, "NAME: FAILED: TEXT" for each failure (NAME: language-check
unless given) and ends with "language-check: N passed, M failed"; exits 1 when any failed.
"""
import argparse
import concurrent.futures
import fcntl
import gettext
import importlib.util
import os
import shutil
import signal
import struct
import subprocess
import sys
import time

import wine_gui as gui
from gui_check import Check, cache_value, find_exe
from wine_gui import Failure

HERE = os.path.dirname(os.path.abspath(__file__))

# The languages, as a Windows user's LANG under wine: the locale, the catalog's name, and the ANSI
# code page. Wine keeps one set of font substitutes in the registry ("MS Shell Dlg" among them)
# and writes that of its code page when a process starts with another: only languages of one
# code page run at once, or a dialog may get another code page's font than its probe measures in.
LANGUAGES = [("de_DE", "de", "German", 1252), ("fr_FR", "fr", "French", 1252),
             ("es_ES", "es", "Spanish", 1252), ("ja_JP", "ja", "Japanese", 932),
             ("zh_CN", "zh_CN", "Simplified Chinese", 936)]
SCALES = (96, 144, 192)
MAIN_DIALOG, ABOUT_BOX = 102, 100
DEVICE = 1014  # the Device field, which shows the accessory's name
ABOUT_COMMAND = 16  # the system menu's "About." entry
BS_TYPEMASK = 0xF
PUSH_BUTTONS = (0, 1)  # BS_PUSHBUTTON, BS_DEFPUSHBUTTON

# The station window (tarnwick-updater.exe --station --demo): its controls' English texts by ID
# (res/windows/resource.h), its list's (1123) headers, and the words its Result column shows.
STATION_TEXTS = {1100: "Mode", 1101: "Update", 1102: "Verify only",
                 1103: "Reinstall or downgrade", 1104: "Export\u2026", 1110: "Updated",
                 1112: "Already current", 1114: "Failed", 1116: "Accessories per hour",
                 1118: "Time since start",
                 1121: "Watching for accessories: plug them in, one after another or several at "
                       "once.",
                 1122: "Accessories", 1124: "Records"}
STATION_LIST = 1123
STATION_COLUMNS = ["Accessory", "Result", "From", "To", "Progress", "Message"]
RESULT_WORDS = ["updating", "updated", "already current", "failed", "no access"]
# The words that the station must have shown before it is measured: the demo's first results.
STATION_SHOWN = ["updated", "already current"]

DIALOG_LIMIT = 30  # a demo started until it shows the accessory
STATION_LIMIT = 60  # a station started until it shows its first results
PROBE_LIMIT = 60


def load_tool(name):
    """One of this folder's Python tools (a name with a hyphen) as a module."""
    spec = importlib.util.spec_from_file_location(name.replace("-", "_"),
                                                  os.path.join(HERE, f"{name}.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


LAYOUT = load_tool("dialog-layout")
PE = load_tool("pe-resources")


def template_texts(data):
    """(cx, cy, {id: (class, style, text)}) of a DLGTEMPLATEEX's controls that have a text."""
    _, _, style, count, _, _, cx, cy = struct.unpack_from("<IIIHhhhh", data, 4)
    offset = 26
    for _ in range(3):  # menu, class, title
        _, offset = LAYOUT.sz_or_ord(data, offset)
    if style & LAYOUT.DS_SETFONT:
        _, offset = LAYOUT.sz_or_ord(data, offset + 6)
    texts = {}
    for _ in range(count):
        offset = (offset + 3) & ~3
        _, _, item_style, _, _, _, _, item_id = struct.unpack_from("<IIIhhhhi", data, offset)
        item_class, offset = LAYOUT.sz_or_ord(data, offset + 24)
        text, offset = LAYOUT.sz_or_ord(data, offset)
        offset += 2 + struct.unpack_from("<H", data, offset)[0]
        if isinstance(text, str) and text:
            texts.setdefault(item_id, []).append(
                (LAYOUT.CLASS_ORDINALS.get(item_class, item_class), item_style, text))
    return cx, cy, texts


# --- The locales, made privately ---

def locale_stamp():
    """What the compiled locales depend on: glibc's version."""
    done = subprocess.run(["localedef", "--version"], capture_output=True, text=True)
    return done.stdout.splitlines()[0] if done.returncode == 0 and done.stdout else "?"


def make_locales(build):
    """The languages' UTF-8 locales in BUILD/locales (for LOCPATH), made by localedef where
    missing or made by another glibc, two at a time; one process makes them, others wait for it
    (a lock). Returns the folder; raises Failure."""
    folder = os.path.join(build, "locales")
    os.makedirs(folder, exist_ok=True)
    stamp_file = os.path.join(folder, ".stamp")
    with open(os.path.join(build, "locales.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        stamp = locale_stamp()
        made = open(stamp_file).read() if os.path.exists(stamp_file) else None
        if made != stamp:
            for name in os.listdir(folder):
                shutil.rmtree(os.path.join(folder, name), ignore_errors=True)
        missing = [name for name, _, _, _ in LANGUAGES
                   if not os.path.isfile(os.path.join(folder, f"{name}.UTF-8", "LC_MESSAGES",
                                                      "SYS_LC_MESSAGES"))]

        def make(name):
            target = os.path.join(folder, f"{name}.UTF-8")
            return name, subprocess.run(["localedef", "-c", "-i", name, "-f", "UTF-8", target],
                                        capture_output=True, text=True)
        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            for name, done in pool.map(make, missing):
                # -c: warnings (status 1) still write the locale.
                if done.returncode not in (0, 1):
                    raise Failure(f"localedef {name}.UTF-8: {done.stderr.strip()}")
        with open(stamp_file, "w") as f:
            f.write(stamp)
    return folder


# --- One language's demo and probe ---

class Language:
    """The demo, the station window and the probe under one language's LANG."""

    def __init__(self, locale, catalog_name, name, codepage, locales, mo):
        self.locale, self.name, self.codepage = locale, name, codepage
        self.code = catalog_name
        with open(mo, "rb") as f:
            self.catalog = gettext.GNUTranslations(f)
        self.locales = locales
        self.processes = []

    @property
    def env(self):
        """This process's environment (the display, the prefix) with the language's LANG."""
        env = dict(os.environ, LANG=f"{self.locale}.UTF-8", LOCPATH=self.locales)
        for variable in ("LANGUAGE", "LC_ALL", "LC_MESSAGES"):
            env.pop(variable, None)
        return env

    def tr(self, text, context=None):
        return self.catalog.pgettext(context, text) if context else self.catalog.gettext(text)

    def start(self, exe, log, *arguments):
        with open(log, "a") as out:
            self.processes.append(subprocess.Popen(["wine", exe, *arguments],
                                                   stdin=subprocess.DEVNULL, stdout=out,
                                                   stderr=subprocess.STDOUT, env=self.env))

    def stop(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait()
        self.processes = []

    def probe(self, probe_exe, log, caption, *arguments):
        """The probe's output under this language, the dialog found by its caption; raises
        Failure."""
        with open(log, "a") as errors:
            try:
                done = subprocess.run(["wine", probe_exe, "--caption", caption, *arguments],
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=errors, timeout=PROBE_LIMIT, env=self.env)
            except subprocess.TimeoutExpired:
                raise Failure(f"probe {' '.join(arguments)}: not within {PROBE_LIMIT} s") from None
        out = done.stdout.decode("utf-8", errors="replace").replace("\r", "")
        if done.returncode != 0:
            raise Failure(f"probe {' '.join(arguments)}: status {done.returncode} {out.strip()}")
        return out


def fit(entries):
    """Of (WHERE, probe text entry) pairs: the texts that overflow their control's room, and the
    (pixels to spare, text) of the tightest of the others."""
    over, tightest = [], None
    for where, (item_id, _, w, h, room_w, room_h, text) in entries:
        what = f'{where} {item_id} "{text}"'
        if w > room_w or h > room_h:
            over.append(f"{what}: {w} x {h} px in {room_w} x {room_h}")
        elif tightest is None or room_w - w < tightest[0]:
            tightest = (room_w - w, what)
    return over, tightest


def parse_texts(out):
    """The probe's texts lines: {"caption", "dpi", "client", "font", "texts": [...]}, each
    text as (id, class, width, height, room width, room height, text)."""
    found = {"texts": []}
    for line in out.splitlines():
        key, _, value = line.partition("=")
        if key == "text":
            fields = value.split(" ", 6)
            found["texts"].append((int(fields[0]), fields[1], *map(int, fields[2:6]),
                                   fields[6] if len(fields) > 6 else ""))
        elif key in ("caption", "dpi", "client", "font"):
            found[key] = value
    return found


class LanguageCheck:
    def __init__(self, check, build, prefix):
        self.check, self.build, self.prefix = check, build, prefix
        self.out = os.path.join(build, "language-check")
        self.release = cache_value(build, "TARNWICK_FIRMWARE_VERSION_TEXT")
        self.demo = find_exe(build, "tarnwick-updater-demo.exe")
        self.program = find_exe(build, "tarnwick-updater.exe")
        self.probe_exe = os.path.join(build, "tests", "windows", "tarnwick-dialog-probe.exe")

    def log(self, name):
        return os.path.join(self.out, name)

    def run(self):
        check = self.check
        shutil.rmtree(self.out, ignore_errors=True)
        os.makedirs(self.out)
        if not self.demo or not self.program or not os.path.isfile(self.probe_exe):
            check.fail(f"language check: tarnwick-updater-demo.exe, tarnwick-updater.exe or "
                       f"tarnwick-dialog-probe.exe not built in {self.build}")
            return
        with open(self.demo, "rb") as f:
            resources = PE.resources(f.read())
        self.templates = {dialog: template_texts(resources[(5, dialog)])
                          for dialog in (MAIN_DIALOG, ABOUT_BOX)}
        started = time.monotonic()
        try:
            with concurrent.futures.ThreadPoolExecutor(1) as pool:
                locales = pool.submit(make_locales, self.build)
                if self.prefix is None:
                    self.prefix = os.path.join(self.build, "wine-languages")
                    gui.wine_prefix("make", self.prefix, "--unmanaged")
                else:
                    gui.wine_prefix("end", self.prefix)
                locales = locales.result()
            languages = []
            for locale, code, name, codepage in LANGUAGES:
                mo = os.path.join(self.build, "src", "catalogs", f"{code}.mo")
                if not os.path.isfile(mo):
                    check.fail(f"language check: no catalog {mo}")
                    continue
                languages.append(Language(locale, code, name, codepage, locales, mo))
            with gui.Display(self.log("xvfb.log")):
                gui.wine_prefix("start", self.prefix)
                print(f"{check.name}: [language check: locales and wine ready in "
                      f"{time.monotonic() - started:.1f} s]", flush=True)
                for dpi in SCALES:
                    scale_started = time.monotonic()
                    try:
                        self.set_dpi(dpi)
                        self.scale_run(dpi, languages)
                    except Failure as failure:
                        check.fail(f"language check at {dpi} dpi: {failure}")
                    print(f"{check.name}: [language check at {dpi} dpi: "
                          f"{time.monotonic() - scale_started:.1f} s]", flush=True)
                self.set_dpi(96, restart=False)
                gui.wine_prefix("end", self.prefix)
        except Failure as failure:
            check.fail(f"language check: {failure}")

    def set_dpi(self, dpi, restart=True):
        """LogPixels, read by a new wine server at its start: the server started again."""
        done = subprocess.run(["wine", "reg", "add", "HKCU\\Control Panel\\Desktop", "/v",
                               "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f"],
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        if done.returncode != 0:
            raise Failure(f"cannot set LogPixels {dpi}")
        if restart:
            gui.wine_prefix("end", self.prefix)
            gui.wine_prefix("start", self.prefix)

    def scale_run(self, dpi, languages):
        """The languages' demos and station windows at dpi, those of one code page at once, each
        read by its own probe."""
        for codepage in dict.fromkeys(language.codepage for language in languages):
            group = [language for language in languages if language.codepage == codepage]
            try:
                for language in group:
                    language.start(self.demo, self.log(f"demo-{language.code}-{dpi}.log"))
                    records = self.log(f"station-{language.code}-{dpi}.jsonl")
                    language.start(self.program, self.log(f"station-{language.code}-{dpi}.log"),
                                   "--station", "--demo", "--records",
                                   "Z:" + records.replace("/", "\\"))
                # Each dialog and each station window read at once.
                with concurrent.futures.ThreadPoolExecutor(2 * len(group)) as pool:
                    dialogs = [pool.submit(self.read_dialog, language, dpi) for language in group]
                    stations = [pool.submit(self.read_station, language, dpi)
                                for language in group]
                    results = [(*dialog.result(), station.result())
                               for dialog, station in zip(dialogs, stations)]
            finally:
                for language in group:
                    language.stop()
            for language, (dialog, about, menu, station) in zip(group, results):
                self.judge(language, dpi, dialog, about)
                if dialog is not None and not isinstance(dialog, Failure):
                    self.judge_menu(language, dpi, menu)
                self.judge_station(language, dpi, station)

    def read_dialog(self, language, dpi):
        """The dialog's and the About box's texts and the dialog's system menu, or the Failure
        that kept them from being read."""
        caption = self.caption(language)
        log = self.log(f"probe-{language.code}-{dpi}.log")
        try:
            deadline = time.monotonic() + DIALOG_LIMIT
            name = language.tr("Velmor Tarnwick for Zandrel")

            last = [None]

            def shown():
                # The probe waits 10 s for the dialog, which may take longer to come up beside
                # the others.
                try:
                    found = parse_texts(language.probe(self.probe_exe, log, caption, "texts"))
                except Failure as failure:
                    last[0] = failure
                    return None
                last[0] = found
                return found if any(t[0] == DEVICE and t[6] == name for t in found["texts"]) \
                    else None
            try:
                dialog = gui.wait_until(shown, max(1, deadline - time.monotonic()),
                                        f'the dialog "{caption}" showing the accessory "{name}"')
            except gui.WaitFailed as failed:
                raise Failure(f"{failed}; last seen: {last[0]}") from None
            try:
                menu = [line[5:].split(" ", 1) for line in language.probe(
                    self.probe_exe, log, caption, "sysmenu").splitlines()
                    if line.startswith("menu=")]
            except Failure as failure:
                menu = failure
            language.probe(self.probe_exe, log, caption, "syscommand", str(ABOUT_COMMAND))

            def about_shown():
                # The probe waits 10 s for the box, which a loaded machine may take longer to
                # show.
                try:
                    last[0] = parse_texts(language.probe(self.probe_exe, log, caption, "texts",
                                                         language.tr("About")))
                except Failure as failure:
                    last[0] = failure
                    return None
                return last[0]
            try:
                about = gui.wait_until(about_shown, DIALOG_LIMIT,
                                       f'the About box of "{caption}"')
            except gui.WaitFailed as failed:
                raise Failure(f"{failed}; last seen: {last[0]}") from None
            return dialog, about, menu
        except Failure as failure:
            return failure, None, None

    def station_caption(self, language):
        return self.caption(language) + language.tr(" - Station")

    def read_station(self, language, dpi):
        """The station window's texts, measured against their controls (the probe's fit), once
        its list shows the demo's first results; or the Failure that kept them from being
        read."""
        caption = self.station_caption(language)
        log = self.log(f"probe-station-{language.code}-{dpi}.log")
        wanted = [language.tr(word) for word in STATION_SHOWN]
        last = [None]

        def shown():
            try:
                found = parse_texts(language.probe(self.probe_exe, log, caption, "--station",
                                                   "fit"))
            except Failure as failure:
                last[0] = failure
                return None
            last[0] = [t[6] for t in found["texts"] if t[1] == "cell"]
            return found if all(word in last[0] for word in wanted) else None
        try:
            return gui.wait_until(shown, STATION_LIMIT,
                                  f'the station "{caption}" showing {", ".join(wanted)}')
        except gui.WaitFailed as failed:
            return Failure(f"{failed}; last seen: {last[0]}")

    def caption(self, language):
        return language.tr("Velmor Tarnwick Updater for Zandrel %s") % self.release

    def expected(self, language, dialog):
        """{id: [texts]} of a dialog's template, translated as the program translates them."""
        _, _, texts = self.templates[dialog]
        wanted = {}
        for item_id, items in texts.items():
            for item_class, style, text in items:
                push = item_class == "Button" and (style & BS_TYPEMASK) in PUSH_BUTTONS
                wanted.setdefault(item_id, []).append(language.tr(text, "button" if push else None))
        return wanted

    def judge(self, language, dpi, dialog, about):
        check = self.check
        where = f"{language.name} ({language.locale}) at {dpi} dpi"
        if isinstance(dialog, Failure):
            check.fail(f"{where}: {dialog}")
            return
        problems = []
        # The texts: the dialog's, then the About box's (whose text the program writes).
        about_text = (self.caption(language) + "\\n" +
                      language.tr("Copyright (C) 2026 Velmor. Released under the MIT licence."))
        for found, box, caption, extra in (
                (dialog, MAIN_DIALOG, self.caption(language),
                 {DEVICE: [language.tr("Velmor Tarnwick for Zandrel")]}),
                (about, ABOUT_BOX, language.tr("About"),
                 {-1: [about_text]})):  # the program writes the About box's text
            if found.get("caption") != caption:
                problems.append(f'caption "{found.get("caption")}", not "{caption}"')
            wanted = self.expected(language, box)
            wanted.update(extra)
            shown = {}
            for entry in found["texts"]:
                shown.setdefault(entry[0], []).append(entry[6])
            for item_id, texts in wanted.items():
                for text in texts:
                    shown_text = text.replace("&", "") if "&" in text else text
                    if shown_text not in shown.get(item_id, []):
                        problems.append(f'"{shown_text}" (control {item_id}) not shown: '
                                        f'{shown.get(item_id, [])}')
            # The probe's font is the dialog's when it has the dialog's base units.
            cx, cy, _ = self.templates[box]
            width, height = map(int, found.get("client", "0 0").split())
            units = (LAYOUT.base_unit(cx, width, 4), LAYOUT.base_unit(cy, height, 8))
            font = tuple(map(int, found.get("font", "0 0").split()))
            if units != font:
                problems.append(f"the probe's font has base units {font}, the dialog {units} "
                                f"(client {width} x {height} px for {cx} x {cy} du)")
        if problems:
            check.fail(f"{where}: " + "; ".join(problems))
        else:
            check.ok(f"{where}: the caption, labels, button, Device field and About box in "
                     f"{language.name}, read in UTF-8 (caption \"{dialog['caption']}\", button "
                     f"\"{language.tr('Update', 'button')}\")")
        # The fit, each text against its control's room.
        over, tightest = fit([(f"dialog {entry[1]}", entry) for entry in dialog["texts"]] +
                             [(f"About box {entry[1]}", entry) for entry in about["texts"]])
        if over:
            check.fail(f"{where}: texts that do not fit (shorten them in po/{language.code}.po): "
                       + "; ".join(over))
        else:
            check.ok(f"{where}: every text fits its control (closest: "
                     f"{tightest[1]}, {tightest[0]} px to spare)")

    def judge_menu(self, language, dpi, menu):
        """The dialog's system menu carries the About entry in the language."""
        where = f"{language.name} ({language.locale}) at {dpi} dpi"
        if isinstance(menu, Failure):
            self.check.fail(f"{where}: the system menu not read: {menu}")
            return
        about = language.tr("&About.")
        entries = {int(entry[0]): entry[1] if len(entry) > 1 else "" for entry in menu}
        if entries.get(ABOUT_COMMAND) != about:
            self.check.fail(f'{where}: the system menu\'s About entry is '
                            f'"{entries.get(ABOUT_COMMAND)}", not "{about}" (menu: {entries})')
        else:
            self.check.ok(f'{where}: the system menu\'s About entry reads "{about}"')

    def judge_station(self, language, dpi, station):
        """The station window's texts are the catalog's translations, and each fits its control
        (the list's headers and cells their columns)."""
        check = self.check
        where = f"{language.name} ({language.locale}) station at {dpi} dpi"
        if isinstance(station, Failure):
            check.fail(f"{where}: {station}")
            return
        problems = []
        shown = {}
        for entry in station["texts"]:
            shown.setdefault((entry[0], entry[1]), []).append(entry[6])
        labels = {item_id: texts for (item_id, kind), texts in shown.items()
                  if item_id != STATION_LIST}
        for item_id, english in STATION_TEXTS.items():
            text = language.tr(english)
            if text not in labels.get(item_id, []):
                problems.append(f'"{text}" (control {item_id}) not shown: '
                                f'{labels.get(item_id, [])}')
        headers = shown.get((STATION_LIST, "header"), [])
        columns = [language.tr(column) for column in STATION_COLUMNS]
        if headers != columns:
            problems.append(f"the list's headers are {headers}, not {columns}")
        words = [language.tr(word) for word in RESULT_WORDS]
        cells = shown.get((STATION_LIST, "cell"), [])
        results = cells[len(cells) // len(columns):2 * len(cells) // len(columns)] \
            if len(columns) else []
        strange = sorted(set(results) - set(words))
        if strange:
            problems.append(f"Result cells {strange} are none of {words}")
        if problems:
            check.fail(f"{where}: " + "; ".join(problems))
        else:
            check.ok(f"{where}: {len(STATION_TEXTS)} labels, {len(columns)} column headers and the "
                     f"words {sorted(set(results))} in {language.name}, read in UTF-8")
        over, tightest = fit([(entry[1], entry) for entry in station["texts"]])
        if over:
            check.fail(f"{where}: texts that do not fit (shorten them in po/{language.code}.po, or "
                       f"widen the layout where the English is tight too): " + "; ".join(over))
        else:
            check.ok(f"{where}: each of {len(station['texts'])} texts fits its control (closest: "
                     f"{tightest[1]}, {tightest[0]} px to spare)")


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--prefix", help="a wine prefix made with wine.sh make --unmanaged")
    parser.add_argument("--name", default="language-check", help="the name before each line")
    parser.add_argument("--make-locales", action="store_true",
                        help="only make the locales in BUILD/locales")
    parser.add_argument("build", nargs="?", default=os.path.join(gui.ROOT, "build", "windows"))
    arguments = parser.parse_args()
    build = os.path.abspath(arguments.build)
    if arguments.make_locales:
        try:
            make_locales(build)
        except Failure as failure:
            print(f"language-check: {failure}", file=sys.stderr)
            return 1
        return 0
    check = Check(arguments.name)
    started = time.monotonic()
    if not os.path.isfile(os.path.join(build, "CMakeCache.txt")):
        check.fail(f"no build folder {build}")
    else:
        prefix = os.path.abspath(arguments.prefix) if arguments.prefix else None
        LanguageCheck(check, build, prefix).run()
    if check.name == "language-check":
        print(f"{check.name}: [total: {time.monotonic() - started:.0f} s]")
    print(f"language-check: {check.passed} passed, {check.failed} failed", flush=True)
    return 1 if check.failed else 0


if __name__ == "__main__":
    sys.exit(main())
