#!/usr/bin/env python3
"""The Windows dialog in other languages under wine: its texts translated, each fitting its control.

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
(`texts` in tests/windows/DialogProbe.cpp).

For each language and scale:
- every text is its catalog's translation (BUILD/src/catalogs/LL.mo): the caption, each label,
  group box and the button of the template's English text, the accessory's name in the Device
  field, the About box's caption, text and button;
- the probe's font has the dialog's base units (from the client area and the template's size), so
  that the texts are measured in the font the dialog draws them in;
- every text fits its control. (Not the caption: the system draws it, and cuts it short where the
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

DIALOG_LIMIT = 30  # a demo started until it shows the accessory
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
    """The demo and the probe under one language's LANG."""

    def __init__(self, locale, catalog_name, name, codepage, locales, mo):
        self.locale, self.name, self.codepage = locale, name, codepage
        self.code = catalog_name
        with open(mo, "rb") as f:
            self.catalog = gettext.GNUTranslations(f)
        self.locales = locales
        self.process = None

    @property
    def env(self):
        """This process's environment (the display, the prefix) with the language's LANG."""
        env = dict(os.environ, LANG=f"{self.locale}.UTF-8", LOCPATH=self.locales)
        for variable in ("LANGUAGE", "LC_ALL", "LC_MESSAGES"):
            env.pop(variable, None)
        return env

    def tr(self, text, context=None):
        return self.catalog.pgettext(context, text) if context else self.catalog.gettext(text)

    def start(self, exe, log):
        with open(log, "a") as out:
            self.process = subprocess.Popen(["wine", exe], stdin=subprocess.DEVNULL, stdout=out,
                                            stderr=subprocess.STDOUT, env=self.env)

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.process = None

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
        self.probe_exe = os.path.join(build, "tests", "windows", "tarnwick-dialog-probe.exe")

    def log(self, name):
        return os.path.join(self.out, name)

    def run(self):
        check = self.check
        shutil.rmtree(self.out, ignore_errors=True)
        os.makedirs(self.out)
        if not self.demo or not os.path.isfile(self.probe_exe):
            check.fail(f"language check: tarnwick-updater-demo.exe or tarnwick-dialog-probe.exe "
                       f"not built in {self.build}")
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
        """The languages' demos at dpi, those of one code page at once, each read by its own
        probe."""
        for codepage in dict.fromkeys(language.codepage for language in languages):
            group = [language for language in languages if language.codepage == codepage]
            try:
                for language in group:
                    language.start(self.demo, self.log(f"demo-{language.code}-{dpi}.log"))
                with concurrent.futures.ThreadPoolExecutor(len(group)) as pool:
                    results = list(pool.map(lambda language: self.read(language, dpi), group))
            finally:
                for language in group:
                    language.stop()
            for language, (dialog, about) in zip(group, results):
                self.judge(language, dpi, dialog, about)

    def read(self, language, dpi):
        """The dialog's and the About box's texts, or the Failure that kept them from being
        read."""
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
            return dialog, about
        except Failure as failure:
            return failure, None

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
        over, tightest = [], None
        for box, found in (("dialog", dialog), ("About box", about)):
            for item_id, item_class, w, h, room_w, room_h, text in found["texts"]:
                what = f'{box} {item_class} {item_id} "{text}"'
                if w > room_w or h > room_h:
                    over.append(f"{what}: {w} x {h} px in {room_w} x {room_h}")
                elif tightest is None or room_w - w < tightest[0]:
                    tightest = (room_w - w, what)
        if over:
            check.fail(f"{where}: texts that do not fit (shorten them in po/{language.code}.po): "
                       + "; ".join(over))
        else:
            check.ok(f"{where}: every text fits its control (closest: "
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
