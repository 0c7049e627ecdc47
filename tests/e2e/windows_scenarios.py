#!/usr/bin/env python3
"""The Windows boot's runner of the end-to-end scenarios (tests/e2e/scenarios.json).

Runs inside the test machine's Windows boot (tests/e2e/init-windows), on an overlay of the host's
root: the real tarnwick-updater-cli.exe (face windows-cli) and tarnwick-updater.exe (face
windows-dialog) of the windows preset, under wine, against the virtual accessory (sim/virtual), a
USB device on dummy_hcd that wine's HID bus sees through usbhid, hidraw and udev. Starts systemd-udevd, a virtual display and wine in
the prefix that scripts/checks/e2e made on the host (with winebus' udev bus on), then runs each
scenario named (windows-NAME, windows-dialog-NAME) and the benchmark when asked. Every wait is on a
condition, with a limit. Prints a line per check, "E2E-PHYS <run> <device> <HID_PHYS>" for each
device plugged in, then "E2E-RESULT <run> PASS|FAIL".

Usage: windows_scenarios.py REPOSITORY RUN,... ROUNDS
"""

import glob
import json
import os
import re
import signal
import subprocess
import sys
import time

REPOSITORY = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else ""
sys.path.insert(0, os.path.join(REPOSITORY, "tests", "windows"))
import wine_gui  # noqa: E402  (tests/windows: waits, the display, the dialog probe, clicks)

BUILD = os.path.join(REPOSITORY, "build", "windows")
E2E = os.path.join(REPOSITORY, "build", "e2e")
ACCESSORY_PROGRAM = os.path.join(REPOSITORY, "build", "default", "sim", "virtual",
                                 "tarnwick-virtual-accessory")
CLI_EXE = os.path.join(BUILD, "src", "cli", "tarnwick-updater-cli.exe")
GUI_EXE = os.path.join(BUILD, "src", "win32", "tarnwick-updater.exe")
BENCH_EXE = os.path.join(BUILD, "bench", "e2e", "tarnwick-e2e-bench.exe")
PROBE_EXE = os.path.join(BUILD, "tests", "windows", "tarnwick-dialog-probe.exe")
PREFIX = os.path.join(E2E, "wine")
WINE_SH = os.path.join(REPOSITORY, "scripts", "lib", "wine.sh")
WORK = "/tmp/e2e"

# How each update's result ends the command line: its exit code, its message, and whether the
# message comes after the accessory's path ("PATH: message", for a device never identified).
OUTCOMES = {
    "Ok": (0, "Update and Verify OK!\nCheckSum:0x", False),
    "VersionEqual": (2, "Device version is equal to File version\nCan't be Updated!", False),
    "DataFailed": (1, "Device Rom Update error!", False),
    "ChecksumReadFailed": (1, "Device Checksum Read error!", False),
    "NotAccessory": (3, "No Zandrel Device !", True),
}
# The exit code of list and update when no accessory is there.
NO_ACCESSORY_EXIT = 3

# The accessory's command codes (src/device/Protocol.h); a command report's first four bytes as the
# accessory's log shows them: A5, the code, 5A, the code's complement.
CMD_READ_VERSION = 0xE1
CMD_ERASE_BLOCK = 0xE3
CMD_PROGRAM_BLOCK = 0xE4
CMD_READ_CHECKSUM = 0xE5
# The image's layout: 24 blocks of 1 KiB; an update leaves block 22 erased.
BLOCK_SIZE = 1024
BLOCK_COUNT = 24
SKIPPED_BLOCK = 22
# A path of the accessory's HID interface, as Windows names it.
ACCESSORY_PATH = re.compile(r"^\\\\\?\\hid#vid_0483&pid_df66", re.IGNORECASE)


def say(line):
    print(line, flush=True)


def within(condition, limit, what, interval=wine_gui.POLL):
    """Waits until condition() holds, at most limit seconds; its last value (falsy when it never
    held)."""
    try:
        return wine_gui.wait_until(condition, limit, what, interval)
    except Exception as error:  # the wait's own report of what it waited for
        say(f"  (waited {limit} s: {error})")
        return None


def cache_value(build, key):
    try:
        with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as cache:
            for line in cache:
                name, _, value = line.rstrip("\n").partition("=")
                if name.split(":")[0] == key:
                    return value
    except OSError:
        pass
    return ""


def shown(text):
    return text.replace("\n", "\\n")


def command_header(code):
    return f"a5{code:02x}5a{code ^ 0xFF:02x}"


class Checks:
    def __init__(self):
        self.failed = False

    def that(self, ok, what, detail=""):
        if ok:
            say(f"  ok: {what}")
        else:
            say(f"  FAILED: {what}{': ' + detail if detail else ''}")
            self.failed = True
        return bool(ok)


class Accessory:
    """The virtual accessory as a child process: its log, flash and output in WORK/NAME.*."""

    def __init__(self, name, options, release_number):
        self.name = name
        self.base = os.path.join(WORK, name)
        for suffix in (".log", ".flash", ".out"):
            if os.path.exists(self.base + suffix):
                os.remove(self.base + suffix)
        options = [release_number if option == "RELEASE" else option for option in options]
        with open(self.base + ".out", "wb") as out:
            self.process = subprocess.Popen(
                [ACCESSORY_PROGRAM, "--log", self.base + ".log", "--flash", self.base + ".flash",
                 *options], stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)

    def output(self):
        return read_text(self.base + ".out")

    def places(self):
        """Where the kernel put each of its devices: (device, HID_PHYS), in the order plugged."""
        found = []
        for line in self.output().splitlines():
            fields = line.split()
            if len(fields) >= 4 and fields[2] == "created" and fields[3].startswith("HID_PHYS="):
                found.append((fields[1], fields[3][len("HID_PHYS="):]))
        return found

    def plugged(self):
        """Its devices plugged in and not unplugged since, by name."""
        lines = [line.split() for line in self.output().splitlines()]
        unplugged = {fields[1] for fields in lines if len(fields) >= 3 and fields[2] == "unplugged"}
        return [fields[1] for fields in lines
                if len(fields) >= 3 and fields[2] == "created" and fields[1] not in unplugged]

    def stop(self):
        """Unplugs its devices one at a time (SIGUSR1: the accessory, then each decoy), each once
        wine's bus has let go of the one before (see held_unplugged), then ends it (SIGTERM writes
        its flash and log); whether it ended cleanly."""
        if self.process is None:
            return False
        for _ in self.plugged():
            left = len(self.plugged())
            if self.process.poll() is not None or not left:
                break
            self.process.send_signal(signal.SIGUSR1)
            within(lambda: len(self.plugged()) < left or self.process.poll() is not None, 10,
                   "a device of the virtual accessory unplugged")
            within(lambda: not held_unplugged(), 30, "wine's bus letting go of it")
        self.process.send_signal(signal.SIGTERM)
        try:
            status = self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            status = self.process.wait()
        self.process = None
        return status == 0

    def events(self):
        """The log's lines as (time, device, what, bytes in hex)."""
        events = []
        for line in read_text(self.base + ".log").splitlines():
            fields = line.split()
            if len(fields) >= 3:
                events.append((float(fields[0]), fields[1], fields[2],
                               fields[3] if len(fields) > 3 else ""))
        return events

    def commands(self, code):
        """The times of the command reports with that code that reached the accessory."""
        header = command_header(code)
        return [time for time, device, what, data in self.events()
                if device == "accessory" and what == "out" and data.startswith(header)]

    def time_of(self, what):
        times = [time for time, device, event, _ in self.events()
                 if device == "accessory" and event == what]
        return times[0] if times else None

    def flash(self):
        try:
            with open(self.base + ".flash", "rb") as flash:
                return flash.read()
        except OSError:
            return b""


def held_unplugged():
    """The unplugged hidraw nodes that a process still holds open. wine's bus holds each node
    until it has removed the device, and wine 8.0's bus unlinks a removed device from its list
    twice (on udev's remove, again when Plug and Play removes it): when another device comes or
    goes in between, the second unlink puts an unplugged device back on the list or takes a new
    one off it. So devices are unplugged one at a time, each once this is empty."""
    held = []
    for fds in glob.glob("/proc/[0-9]*/fd"):
        try:
            names = os.listdir(fds)
        except OSError:
            continue
        for name in names:
            try:
                target = os.readlink(os.path.join(fds, name))
            except OSError:
                continue
            if target.startswith("/dev/hidraw") and target.endswith(" (deleted)"):
                held.append(target)
    return held


def read_text(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as file:
            return file.read().replace("\r", "")
    except OSError:
        return ""


class Program:
    """A Windows program under wine, its output in WORK/NAME.out and .err."""

    def __init__(self, name, exe, arguments):
        self.base = os.path.join(WORK, name)
        self.exe = exe
        with open(self.base + ".out", "wb") as out, open(self.base + ".err", "wb") as err:
            self.process = subprocess.Popen(["wine", exe, *arguments], stdin=subprocess.DEVNULL,
                                            stdout=out, stderr=err)
        self.status = None
        self.end = None
        self.ticks = None

    def running(self):
        return self.process.poll() is None

    def wait(self, limit):
        """Waits at most limit seconds for its end (then kills it); its exit code, or None."""
        try:
            self.status = self.process.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            self.status = None
        self.end = time.monotonic()
        return self.status

    def waiting(self):
        """Whether the program waits as it does for an accessory: its process runs, wine has
        loaded it and its HID library (both mapped), and it has used no processor time since the
        last look (it sleeps between two searches)."""
        try:
            with open(f"/proc/{self.process.pid}/maps", encoding="utf-8", errors="replace") as maps:
                text = maps.read().lower()
            with open(f"/proc/{self.process.pid}/stat", encoding="utf-8") as stat:
                fields = stat.read().rpartition(")")[2].split()
        except OSError:
            return False
        if not self.running() or os.path.basename(self.exe).lower() not in text or \
                "hid.dll" not in text:
            return False
        ticks = int(fields[11]) + int(fields[12])  # utime and stime
        idle = ticks == self.ticks
        self.ticks = ticks
        return idle

    def out(self):
        return read_text(self.base + ".out")

    def err(self):
        return read_text(self.base + ".err")


class Runner:
    def __init__(self, scenarios, release, release_number, image):
        self.scenarios = scenarios
        self.release = release
        self.release_number = release_number
        self.image = image
        self.checks = Checks()
        self.accessories = []
        self.serials = 0  # the serial numbers given in this boot

    # --- the accessory ---
    def plug_in(self, name, options):
        """Plugs in the virtual accessory with the options and a serial number of its own in this
        boot (VA0001, VA0002, ...), as two real ones have: one wine serves every scenario, and
        each accessory it has seen has a device path of its own."""
        self.serials += 1
        accessory = Accessory(name, options + ["--serial", f"VA{self.serials:04d}"],
                              self.release_number)
        self.accessories.append(accessory)
        return accessory

    def plugged(self, accessory):
        """Waits until the kernel has made the accessory's hidraw node and udev has announced it
        (wine's bus follows udev)."""
        if not within(lambda: "accessory open" in accessory.output() or
                      accessory.process.poll() is not None, 10, "the accessory's hidraw node"):
            return False
        return subprocess.run(["udevadm", "settle", "--timeout=10"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, check=False).returncode == 0

    def unplug(self, accessory, what="the virtual accessory ends cleanly"):
        return self.checks.that(accessory.stop(), what, accessory.output())

    def check_flash(self, accessory, flash):
        if flash == "image":
            expected = (self.image[:SKIPPED_BLOCK * BLOCK_SIZE] + b"\xff" * BLOCK_SIZE +
                        self.image[(SKIPPED_BLOCK + 1) * BLOCK_SIZE:])
            what = "the accessory's flash holds the image, block 22 untouched"
        elif flash == "untouched":
            expected = b"\xff" * (BLOCK_SIZE * BLOCK_COUNT)
            what = "the accessory's flash is untouched"
        else:
            return
        held = accessory.flash()
        wrong = [str(i) for i in range(BLOCK_COUNT)
                 if held[i * BLOCK_SIZE:(i + 1) * BLOCK_SIZE] !=
                 expected[i * BLOCK_SIZE:(i + 1) * BLOCK_SIZE]]
        self.checks.that(len(held) == len(expected) and not wrong, what,
                         f"{len(held)} bytes, blocks that differ: {' '.join(wrong)}")

    # --- the command line ---
    def cli(self, arguments, limit):
        program = Program("cli", CLI_EXE, arguments)
        program.wait(limit)
        return program

    def list_until(self, accessory, wanted, limit=40):
        """Lists until a line holds wanted (wine's bus adds a new hidraw device within a second or
        two); the last list."""
        self.plugged(accessory)
        last = []

        def listed():
            last[:] = [self.cli(["list"], 60)]
            return wanted in last[0].out() + last[0].err()

        within(listed, limit, f"a list showing {shown(wanted)!r}")
        return last[0] if last else self.cli(["list"], 60)

    def until_answering(self, accessory):
        """wine's bus can list a just-plugged device a few seconds before its reports flow (the
        first reply is then lost): the scenarios that are not about plugging in wait until list has
        read the version."""
        return self.list_until(accessory, "\tV")

    def gone(self, limit):
        last = []

        def unlisted():
            last[:] = [self.cli(["list"], 60)]
            return last[0].status == NO_ACCESSORY_EXIT

        return within(unlisted, limit, "a list without the unplugged accessory"), last

    def expect(self, program, outcome, path=None):
        """That the command line ended with the outcome's exit code and message."""
        code, text, prefixed = OUTCOMES[outcome]
        out, err = program.out(), program.err()
        status = f"status {program.status}: {shown(out + err)}"
        if outcome == "Ok":
            self.checks.that(program.status == code, f"update exits {code}", status)
            self.checks.that(text in out, "with the success message and the checksum total",
                             shown(out))
            self.checks.that(f"Release {self.release}" in out, f"and Release {self.release}",
                             shown(out))
            return
        self.checks.that(program.status == code, f"update exits {code}", status)
        lines = err.splitlines()
        want = text.split("\n")
        found = False
        for i in range(len(lines) - len(want) + 1):
            first = lines[i]
            if prefixed:
                head, separator, rest = first.rpartition(": ")
                first_ok = bool(separator) and rest == want[0] and ACCESSORY_PATH.match(head) \
                    and (path is None or head == path)
            else:
                first_ok = first == want[0]
            if first_ok and lines[i + 1:i + len(want)] == want[1:]:
                found = True
        self.checks.that(found, f"with \"{shown(text)}\"" + (" after the accessory's path"
                                                           if prefixed else ""), shown(err))
        self.checks.that("OK!" not in out, "and no success", shown(out))

    def check_timing(self, timing, accessory, end):
        """The bounds of the scenario's timing for the command line, from the process's end."""
        if "end_after_unplug" in timing:
            unplugged = accessory.time_of("unplugged")
            if self.checks.that(unplugged is not None, "the accessory was unplugged mid-update"):
                after = end - unplugged
                limit = timing["end_after_unplug"]
                self.checks.that(after < limit, f"the program ends within {limit:g} s of the unplug",
                                 f"after {after:.2f} s")
        if "end_after_checksum_request" in timing:
            low, high = timing["end_after_checksum_request"]
            requests = accessory.commands(CMD_READ_CHECKSUM)
            if self.checks.that(requests, "the accessory got the checksum request"):
                # The program gives up 3 s after the request; its process then ends under wine.
                waited = end - requests[-1]
                self.checks.that(low <= waited < high,
                                 f"it ends {low:g} to {high:g} s after the unanswered checksum "
                                 "request, not later", f"{waited:.2f} s")

    # --- the scenarios: steps for each face, by scenario ---
    def cli_update(self, row):
        """An update of the one accessory by the command line, ending as the row says."""
        accessory = self.plug_in(row["name"], row["accessory"])
        outcome = row["outcomes"][0]
        path = None
        if outcome == "NotAccessory":
            text = OUTCOMES[outcome][1]
            listed = self.list_until(accessory, text)
            line = listed.out().rstrip("\n")
            path, _, shows = line.partition("\t")
            self.checks.that(listed.status == 0 and ACCESSORY_PATH.match(path) and shows == text,
                             f"list shows the accessory's path with \"{text}\"",
                             f"status {listed.status}: {shown(listed.out() + listed.err())}")
        else:
            self.until_answering(accessory)
        start = time.monotonic()
        # One that is not the accessory is named at once: no waiting for one.
        program = self.cli(["update"] if outcome == "NotAccessory" else ["update", "--wait=40"],
                           180)
        self.expect(program, outcome, path)
        self.unplug(accessory)
        if outcome == "Ok":
            erase = accessory.commands(CMD_ERASE_BLOCK)
            versions = accessory.commands(CMD_READ_VERSION)
            itself = f"{versions[-1] - erase[0]:.2f}" if erase and versions else "?"
            say(f"  (update --wait=40 took {program.end - start:.2f} s under wine, the update "
                f"itself {itself} s)")
        if outcome == "NotAccessory":
            self.checks.that(accessory.commands(CMD_READ_VERSION),
                             "the accessory was asked for its version")
            self.checks.that(not accessory.commands(CMD_ERASE_BLOCK), "nothing was erased")
        self.check_timing(row.get("timing", {}).get("windows-cli", {}), accessory, program.end)
        self.check_flash(accessory, row["flash"])

    def cli_list(self, row):
        accessory = self.plug_in(row["name"], row["accessory"])
        listed = self.list_until(accessory, "\tV0.95")
        lines = listed.out().splitlines()
        self.checks.that(listed.status == 0 and len(lines) == 1,
                         "list exits 0 with one line: the accessory's path and V0.95",
                         f"status {listed.status}: {shown(listed.out() + listed.err())}")
        path = lines[0].partition("\t")[0] if lines else ""
        self.checks.that(ACCESSORY_PATH.match(path),
                         "the path is a HID interface path with the accessory's IDs", path)
        # wine's bus opens every hidraw node itself; what a program opens shows in what reaches it.
        self.unplug(accessory)
        events = accessory.events()
        decoys = sum(1 for _, device, what, _ in events
                     if device.startswith("decoy-") and what == "created")
        self.checks.that(decoys == 2, "both decoys were plugged in", str(decoys))
        self.checks.that(accessory.commands(CMD_READ_VERSION),
                         "the accessory got the version request")
        reached = [device for _, device, what, _ in events
                   if device.startswith("decoy-") and what == "out"]
        self.checks.that(not reached, "no report ever reached a decoy", " ".join(reached[:2]))
        self.check_flash(accessory, row["flash"])

    def cli_gate(self, row):
        refused, forced = row["outcomes"]
        accessory = self.plug_in(row["name"], row["accessory"])
        self.until_answering(accessory)
        self.expect(self.cli(["update", "--wait=40"], 60), refused)
        say("  (then update --force)")
        self.expect(self.cli(["update", "--force"], 180), forced)
        self.unplug(accessory)
        erases = len(accessory.commands(CMD_ERASE_BLOCK))
        self.checks.that(erases == BLOCK_COUNT - 1, "only the forced update erased blocks (23)",
                         f"{erases} erases")
        self.check_flash(accessory, row["flash"])

    def cli_hotplug(self, row):
        start = time.monotonic()
        program = Program("cli", CLI_EXE, ["update", "--wait=20"])
        # Plugged in once the program waits: loaded by wine, it sleeps between its searches.
        within(lambda: program.waiting() or not program.running(), 60,
               "the program waiting under wine", interval=0.3)
        self.checks.that(program.running(),
                         "update --wait=20 is still waiting before the accessory is plugged in",
                         shown(program.out() + program.err()))
        accessory = self.plug_in(row["name"], row["accessory"])
        plugged = time.monotonic()
        program.wait(180)
        say(f"  (plugged in {plugged - start:.2f} s after the start; ended "
            f"{program.end - plugged:.2f} s after that)")
        self.expect(program, row["outcomes"][0])
        self.unplug(accessory)
        self.check_flash(accessory, row["flash"])

    def cli_verify(self, row):
        """verify and update one after another as the row's outcomes say (Ok is an update, any
        other a verify), each read from its JSON result line; no verify writes."""
        accessory = self.plug_in(row["name"], row["accessory"])
        self.until_answering(accessory)
        options = row["accessory"]
        number = int(options[options.index("--version") + 1], 16)
        version = f"V{number >> 8:X}.{number & 0xFF:02X}"
        messages = {
            "Ok": OUTCOMES["Ok"][1],
            "Verified": f"Verify OK!\nEvery block matches Release {self.release}",
            "OtherVersion": f"Device version is {version}, not Release {self.release}\n"
                            "Nothing to verify against",
        }
        codes = {"Ok": 0, "Verified": 0, "OtherVersion": 2}
        verifies = []
        for outcome in row["outcomes"]:
            verb = "update" if outcome == "Ok" else "verify"
            start = time.monotonic()
            program = self.cli([verb, "--json", "--wait=40"], 180)
            if verb == "verify":
                verifies.append((start, time.monotonic(), outcome == "Verified"))
            results = []
            for line in program.out().splitlines():
                try:
                    value = json.loads(line)
                except ValueError:
                    continue
                if isinstance(value, dict) and value.get("event") == "result":
                    results.append(value)
            status = f"status {program.status}: {shown(program.out() + program.err())}"
            if not self.checks.that(program.status == codes[outcome] and len(results) == 1,
                                    f"{verb} exits {codes[outcome]} with one result", status):
                continue
            result = results[0]
            message = result.get("message", "")
            said = message.startswith(messages[outcome]) if outcome == "Ok" \
                else message == messages[outcome]
            self.checks.that(said and result.get("code") == codes[outcome],
                             f"its result says {shown(messages[outcome])!r}", shown(str(result)))
            if verb == "update":
                continue
            compared = outcome == "Verified"
            self.checks.that(result.get("blocks") == ([] if compared else None),
                             "no block differs" if compared else "nothing was compared",
                             shown(str(result)))
            self.checks.that(result.get("from") == (self.release if compared else version)
                             and result.get("to", "") is None,
                             "from is the version read, to is null", shown(str(result)))
        self.unplug(accessory)
        self.check_flash(accessory, row["flash"])
        # What reached the accessory while each verify ran: no write; one checksum request of
        # one block (the block field, byte 9, is 1) for each block the update writes when it
        # compared, none when it did not (beside the identification's, of the whole flash).
        writes = 0
        asked = []
        for start, end, compared in verifies:
            addresses = []
            for when, device, what, data in accessory.events():
                if device != "accessory" or what != "out" or not start <= when <= end:
                    continue
                command = len(data) >= 18 and data[0:2] == "a5" and data[4:6] == "5a" \
                    and int(data[6:8], 16) == int(data[2:4], 16) ^ 0xFF
                writes += not command or data.startswith((command_header(CMD_ERASE_BLOCK),
                                                          command_header(CMD_PROGRAM_BLOCK)))
                if command and data.startswith(command_header(CMD_READ_CHECKSUM)) \
                        and data[16:18] == "01":
                    addresses.append(data[8:16])
            wanted = BLOCK_COUNT - 1 if compared else 0
            asked.append((len(addresses) == wanted and len(set(addresses)) == wanted,
                          len(addresses)))
        self.checks.that(writes == 0, "no verify erased, programmed or sent data",
                         f"{writes} writes")
        self.checks.that(all(ok for ok, _ in asked),
                         "a verify that compared asked the checksum of each written block once, "
                         "one that did not asked none",
                         "one-block checksum requests of each verify: "
                         + " ".join(str(count) for _, count in asked))

    def dialog_update(self, row):
        accessory = self.plug_in(row["name"], row["accessory"])
        self.until_answering(accessory)
        dialog = Program("gui", GUI_EXE, [])
        probe = wine_gui.Probe(PROBE_EXE, os.path.join(WORK, "probe.log"))
        try:
            # A first dialog on a loaded machine may take minutes to show the accessory. (Read
            # with state: Probe.wait takes the probe's empty answer on success for a miss.)
            state = within(lambda: ready(probe), 180, "update=enabled in the dialog") or {}
            want = {"device": "Velmor Tarnwick for Zandrel", "deviceVersion": "V0.95",
                    "fileVersion": self.release, "update": "enabled"}
            self.checks.that(all(state.get(key) == value for key, value in want.items()),
                             "the dialog shows the accessory and V0.95 with Update enabled",
                             str(state))
            wine_gui.click(*probe.centre(1000))
            box = probe.owned("OK", 120)
            self.checks.that(any("Update and Verify OK!\\nCheckSum:0x" in text
                                 for text in box["texts"]),
                             "a click on Update installs the release and ends with the success box",
                             str(box))
            if box["ok"]:
                wine_gui.click(*box["ok"])
            wine_gui.click(*probe.closebox())
        except wine_gui.Failure as failure:
            self.checks.that(False, "the dialog is driven as a user would", str(failure))
            status, state = probe.run("state", limit=60)
            say(f"  (the dialog's process {'runs' if dialog.running() else 'ended'}; the probe "
                f"reads, status {status}: {shown(state)}; its errors: "
                f"{shown(read_text(probe.log)[-300:])}; the dialog's: "
                f"{shown((dialog.out() + dialog.err())[-300:])})")
        # Its end takes a few seconds in this emulated machine, more on a loaded host.
        within(lambda: not dialog.running(), 60, "the dialog's process to end")
        self.checks.that(not dialog.running(), "the close box ends the process")
        dialog.wait(0)
        self.unplug(accessory)
        self.check_flash(accessory, row["flash"])

    def station_window(self, row):
        """The station window (tarnwick-updater.exe --station --records FILE), read by the probe
        as a screen reader reads it: three accessories plugged in one after another, each updated
        with a row of its own while Updated reads 1, 2, 3; closed with its close box, the program
        ends. Then, the three unplugged and gone from the list, a second window on the same
        records file: two together, updated at once, rows 1 and 2, Updated 2. The records file
        then holds one result line per accessory, in the order they ended, and each was there
        before its row showed the result."""
        check = self.checks.that
        records = os.path.join(WORK, "station-window-records.jsonl")
        if os.path.exists(records):
            os.remove(records)
        window = Program("station", GUI_EXE,
                         ["--station", "--records", "Z:" + records.replace("/", "\\")])
        probe = wine_gui.Probe(PROBE_EXE, os.path.join(WORK, "probe.log"), station=True)
        readings = []  # every state read, in order, the first window's rows before the second's
        early = []  # a reading with more rows ended than records just after
        before = []  # the rows of the first window, in the second's readings

        def read(condition):
            """The window's state once condition(state) holds, else None."""
            try:
                state = probe.station()
            except wine_gui.Failure:
                return None
            written = len(read_text(records).splitlines())
            readings.append(dict(state, rows=before + state["rows"]))
            if sum(map(station_row_ended, readings[-1]["rows"])) > written and not early:
                early.append(f"{written} records: {readings[-1]['rows']}")
            return state if condition(state) else None

        def updated(count):
            """Whether count rows have ended, each updated, and Updated reads count (its value
            for a screen reader, under its name)."""
            def condition(state):
                told = state["counters"].get("Updated", ("", "", ""))
                return (len(state["rows"]) == count and
                        all(station_row_ended(cells) for cells in state["rows"]) and
                        told[1] == "Updated" and told[2] == str(count))
            return condition

        def shown_after_record(count, limit):
            """Waits until the records file has a line for each of count rows of this window,
            then until the window shows them updated (a record is written before its row shows
            it); the state then. Each read is a program under wine: the window is read only once
            the record is there, so that the reads do not hold up the updates on this machine's
            one processor."""
            lines = len(before) + count
            if not within(lambda: len(read_text(records).splitlines()) >= lines, limit,
                          f"{lines} records", interval=0.2):
                return None
            return within(lambda: read(updated(count)), 60, f"{count} rows updated")

        def close():
            """The close box: the window goes and the program ends with 0."""
            wine_gui.click(*probe.closebox())
            within(lambda: not window.running(), 30, "the station's process to end")
            status = window.wait(0)
            check(status == 0, "closed, the window goes and the program ends with 0",
                  f"status {status}: {shown(window.out() + window.err())}")

        def plug_in(count, kind):
            """Accessory count, of the row's kind (with a serial number of its own)."""
            return self.plug_in(f"{row['name']}-{count}", row["accessories"][kind])

        def rows_updated(state, first, last):
            return all(cells[1:4] == ["updated", "V0.95", self.release]
                       for cells in state["rows"][first:last])

        try:
            # A first window on a loaded machine may take minutes to show.
            state = within(lambda: read(updated(0)), 180, "the station window")
            check(state, "the station window opens: no row, Updated reads 0",
                  str(readings[-1:] or window.err()))
            if not state:
                return
            plugged = []
            for count in (1, 2, 3):
                start = time.monotonic()
                plugged.append(plug_in(count, "alone"))
                state = shown_after_record(count, 180)
                check(state and rows_updated(state, count - 1, count),
                      f"accessory {count} plugged in: a row of its own, updated from V0.95 to the "
                      f"release; Updated reads {count}", str(readings[-1:]))
                if not state:
                    plugged[-1].process.send_signal(signal.SIGUSR2)  # its log flushed
                    within(lambda: plugged[-1].events(), 5, "its log")
                    say("  (its log, first lines:)")
                    for line in read_text(plugged[-1].base + ".log").splitlines()[:16]:
                        say("    " + line[:60])
                    return
                say(f"  (plug-in to its row updated: {time.monotonic() - start:.2f} s)")
            close()
            # The kernel's HID gadget function takes four devices at most: the three are unplugged
            # (one at a time, see Accessory.stop) while no window watches, and a second window on
            # the same records file takes the next two once the three have left the list.
            for number, accessory in enumerate(plugged, 1):
                self.unplug(accessory, f"virtual accessory {number} is unplugged cleanly")
                self.check_flash(accessory, row["flash"])
            before[:] = readings[-1]["rows"]
            left, last = self.gone(30)
            check(left, "once unplugged, the three leave the list",
                  shown(last[0].out() + last[0].err()) if last else "")
            window = Program("station", GUI_EXE,
                             ["--station", "--records", "Z:" + records.replace("/", "\\")])
            state = within(lambda: read(updated(0)), 180, "the second station window")
            check(state, "a second window on the same records file opens: no row, Updated 0",
                  str(readings[-1:] or window.err()))
            if not state:
                return
            start = time.monotonic()
            for count in (4, 5):
                plugged.append(plug_in(count, "together"))
            state = shown_after_record(2, 240)
            check(state and rows_updated(state, 0, 2),
                  "two plugged in together: rows 1 and 2 of the second window, both updated; "
                  "Updated reads 2", str(readings[-1:]))
            if not state:
                return
            say(f"  (plug-in of the two to both rows updated: {time.monotonic() - start:.2f} s)")
            check(not early, "no row showed its result before its record was in the file",
                  early[0] if early else "")
            counters = state["counters"]
            check(all(counters.get(label, ("", "", ""))[1:] == (label, "0")
                      for label in ("Already current", "Failed")),
                  "Already current and Failed read 0", str(counters))
            close()
        except wine_gui.Failure as failure:
            check(False, "the station window is read and closed as a user would", str(failure))
            return
        finally:
            if window.running():
                window.wait(0)
        for accessory in plugged[3:]:
            self.unplug(accessory, f"virtual accessory {plugged.index(accessory) + 1} is "
                                   "unplugged cleanly")
            self.check_flash(accessory, row["flash"])
        self.check_station_records(records, readings[-1]["rows"], readings)
        # The two plugged in together were updated at once: each one's first erase came before
        # the other's final version query.
        fourth, fifth = plugged[3], plugged[4]
        erases = [accessory.commands(CMD_ERASE_BLOCK) for accessory in (fourth, fifth)]
        versions = [accessory.commands(CMD_READ_VERSION) for accessory in (fourth, fifth)]
        check(all(erases) and all(versions) and erases[0][0] < versions[1][-1] and
              erases[1][0] < versions[0][-1],
              "the two plugged in together were updated at the same time")

    def check_station_records(self, records, rows, readings):
        """The records file: one result line per row, each of its row's path, Ok from V0.95 to
        the release, in the order the rows were seen to end (two seen ending in one reading may
        be in either order)."""
        check = self.checks.that
        text = read_text(records)
        lines = text.splitlines()
        if not check(len(lines) == 5 and text.endswith("\n") and len(rows) == 5,
                     "the records file holds five whole lines", shown(text)):
            return
        row_of = []
        for number, line in enumerate(lines, 1):
            try:
                record = json.loads(line)
            except ValueError:
                record = None
            path = record.get("path", "") if isinstance(record, dict) else ""
            # The first row of its path not taken by an earlier record (a path may come again
            # once its accessory is unplugged).
            found = [i for i, cells in enumerate(rows) if i not in row_of and path and
                     (cells[0] == path or cells[0].startswith(path + " ("))]
            row_of.append(found[0] if found else None)
            check(isinstance(record, dict) and found and record.get("event") == "result" and
                  record.get("ok") is True and record.get("code") == 0 and
                  record.get("message", "").startswith(OUTCOMES["Ok"][1]) and
                  record.get("from") == "V0.95" and record.get("to") == self.release and
                  record.get("time", "").endswith("Z"),
                  f"record {number}: the result line of a row's accessory, Ok, V0.95 to "
                  f"{self.release}", line)
        check(None not in row_of and len(set(row_of)) == 5, "each accessory has one record",
              str(row_of))
        if None in row_of:
            return
        ended_in = [next((at for at, state in enumerate(readings)
                          if i < len(state["rows"]) and station_row_ended(state["rows"][i])),
                         len(readings)) for i in range(len(rows))]
        times = [json.loads(line).get("time", "") for line in lines]
        ordered = row_of[:3] == [0, 1, 2] and all(
            ended_in[row_of[i - 1]] <= ended_in[row_of[i]] and times[i - 1] <= times[i]
            for i in range(1, len(lines)))
        check(ordered, "the records are in the order the accessories ended",
              " ".join(f"row {row + 1} (reading {ended_in[row]})" for row in row_of))

    STEPS = {
        ("windows-cli", "update"): cli_update,
        ("windows-cli", "wrong-identity"): cli_update,
        ("windows-cli", "unplug-writing"): cli_update,
        ("windows-cli", "silent"): cli_update,
        ("windows-cli", "list"): cli_list,
        ("windows-cli", "gate"): cli_gate,
        ("windows-cli", "hotplug"): cli_hotplug,
        ("windows-cli", "verify"): cli_verify,
        ("windows-dialog", "update"): dialog_update,
        ("windows-station", "station-window"): station_window,
    }

    def run(self, run_name):
        self.checks = Checks()
        self.accessories = []
        face, row = find_run(self.scenarios, run_name)
        steps = self.STEPS.get((face, row["name"])) if row else None
        if steps is None:
            self.checks.that(False, "a scenario of that name with steps for its face", run_name)
        else:
            steps(self, row)
        for accessory in self.accessories:
            if accessory.process is not None:
                accessory.stop()
        return self.checks


def ready(probe):
    """The dialog's state once it offers Update, else None (also while it is not there yet)."""
    try:
        state = probe.state()
    except wine_gui.Failure:
        return None
    return state if state.get("update") == "enabled" else None


def station_row_ended(cells):
    """Whether a row of the station window has its result: no longer updating or verifying."""
    return len(cells) > 1 and cells[1] not in ("", "updating", "verifying")


def find_run(scenarios, run_name):
    """The face and the row of a run's name: windows-NAME, windows-dialog-NAME or
    windows-station-NAME."""
    for row in scenarios:
        for face, prefix in (("windows-dialog", "windows-dialog-"),
                             ("windows-station", "windows-station-"), ("windows-cli", "windows-")):
            if face in row["faces"] and run_name == prefix + row["name"]:
                return face, row
    return None, None


def wine(action, limit=180):
    """Starts or ends wine in the prefix (scripts/lib/wine.sh), a start within limit seconds;
    whether it went well. Its output goes to a file: the persistent server that start leaves
    running would hold a pipe open."""
    log = os.path.join(WORK, f"wine-{action}.log")
    with open(log, "w") as out:
        done = subprocess.run([WINE_SH, action, PREFIX], stdin=subprocess.DEVNULL, stdout=out,
                              stderr=subprocess.STDOUT, start_new_session=True, check=False,
                              env=dict(os.environ, WINE_START_LIMIT=str(limit)))
    if done.returncode != 0:
        say(f"E2E-ERROR wine.sh {action} {PREFIX}: status {done.returncode}: "
            f"{read_text(log).strip()[-300:]}")
    return done.returncode == 0


def main():
    runs = [run for run in (sys.argv[2] if len(sys.argv) > 2 else "").split(",") if run]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    os.makedirs(WORK, exist_ok=True)
    os.environ.update(WINEPREFIX=PREFIX, WINEARCH="win64", WINEDEBUG="-all",
                      WINEDLLOVERRIDES="mscoree,mshtml=", XDG_RUNTIME_DIR="/tmp/xdg",
                      LANG="C.UTF-8")
    os.makedirs("/tmp/xdg", mode=0o700, exist_ok=True)
    with open(os.path.join(REPOSITORY, "tests", "e2e", "scenarios.json"), encoding="utf-8") as f:
        scenarios = json.load(f)["scenarios"]
    release = cache_value(BUILD, "TARNWICK_FIRMWARE_VERSION_TEXT")
    number = int(cache_value(BUILD, "TARNWICK_FIRMWARE_VERSION_NUMBER") or "0", 0)
    with open(cache_value(BUILD, "TARNWICK_FIRMWARE_IMAGE"), "rb") as image:
        runner = Runner(scenarios, release, f"0x{number:04X}", image.read())

    # udev (wine's bus follows hidraw devices through it), a display, wine.
    started = time.monotonic()
    if subprocess.run(["/lib/systemd/systemd-udevd", "--daemon"], stdout=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL, check=False).returncode != 0:
        say("E2E-ERROR systemd-udevd did not start")
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "check": False}
    subprocess.run(["udevadm", "trigger", "--action=add"], **quiet)
    subprocess.run(["udevadm", "settle", "--timeout=30"], **quiet)
    # Xvfb's start, emulated on a loaded host, can take most of a minute.
    with wine_gui.Display(os.path.join(WORK, "xvfb.log"), limit=180):
        # Wine's first start in this machine takes minutes on a loaded host (software emulation).
        wine("start", 600)
        say(f"E2E-WINE ready after {time.monotonic() - started:.2f} s")
        ready = time.monotonic()
        Program("version", CLI_EXE, ["--version"]).wait(60)
        say(f"E2E-WINE a program starts and ends in {time.monotonic() - ready:.2f} s")

        for run_name in runs:
            say(f"E2E-SCENARIO {run_name}")
            began = time.monotonic()
            checks = runner.run(run_name)
            if runner.accessories:
                # One wine, and its HID bus, serves every scenario: before the next one plugs
                # anything in, the accessory has left the list and wine has let go of every
                # device unplugged (see held_unplugged).
                left, last = runner.gone(30)
                checks.that(left, "once unplugged, the accessory leaves the list",
                            shown(last[0].out() + last[0].err()) if last else "")
                checks.that(within(lambda: not held_unplugged(), 30, "wine letting go"),
                            "wine's bus lets go of every device unplugged",
                            " ".join(held_unplugged()))
                if checks.failed:
                    say("  (the accessory's log, first lines:)")
                    for line in read_text(runner.accessories[0].base + ".log").splitlines()[:12]:
                        say("    " + line[:60])
            say(f"  ({run_name} took {time.monotonic() - began:.2f} s)")
            for accessory in runner.accessories:
                for device, phys in accessory.places():
                    say(f"E2E-PHYS {run_name} {device} {phys}")
            say(f"E2E-RESULT {run_name} {'FAIL' if checks.failed else 'PASS'}")

        if rounds > 0:
            accessory = runner.plug_in("bench-accessory", [])
            bench = Program("bench", BENCH_EXE, [str(rounds)])
            bench.wait(600)
            sys.stdout.write(bench.out() + bench.err())
            sys.stdout.flush()
            accessory.stop()
            for device, phys in accessory.places():
                say(f"E2E-BENCH-WINDOWS-PHYS {device} {phys}")
        wine("end")


if __name__ == "__main__":
    main()
