#!/usr/bin/env python3
"""Writes the seed corpus of tarnwick_update_fuzzer into tests/fuzz/corpus.

The fuzz input is read one control byte per device call, in this order (see FuzzAccessory.h):
open, then identification (write, read, write, read), then one byte before the click, then the
click's open and its exchanges: version write and read; per written block erase write and read,
16 data writes, program write and read, checksum write and read; the final version write and
read; then identification again. A zero byte, or the end of the input, is the accessory behaving.
"""
import pathlib

CLICK_OPEN = 6
VERSION_READ = 8


def block_start(ordinal):  # ordinal among the 23 written blocks
    return 9 + 22 * ordinal


FULL_LENGTH = block_start(23) + 2 + 4  # final version exchange, then identification again

WRITE_REFUSED, WRITE_UNPLUG, WRITE_LOST = 13, 14, 15
READ_LATE, READ_LOST, READ_ERROR, READ_UNPLUG, READ_OWN, READ_DAMAGED = 10, 11, 12, 13, 14, 15


def seed(*changes, length=FULL_LENGTH):
    data = bytearray(length)
    for at, values in changes:
        data[at:at + len(values)] = bytes(values)
    return bytes(data)


SEEDS = {
    "empty": b"",
    "clean-update": seed(),
    "access-denied": bytes([2]),
    "damaged-checksum-block-10": seed((block_start(10) + 21, [READ_DAMAGED, 4, 1, 63])),
    "late-erase-reply-block-5": seed((block_start(5) + 1, [READ_LATE])),
    "lost-checksum-query-block-3": seed((block_start(3) + 20, [WRITE_LOST])),
    "lost-data-report-block-12": seed((block_start(12) + 9, [WRITE_LOST])),
    "unplug-at-data-block-7": seed((block_start(7) + 7, [WRITE_UNPLUG])),
    "unplug-waiting-for-program-reply-block-20": seed((block_start(20) + 19, [READ_UNPLUG])),
    "refused-program-block-23": seed((block_start(22) + 18, [WRITE_REFUSED])),
    "error-on-final-version-reply": seed((block_start(23) + 1, [READ_ERROR])),
    # Version 1.01 from a well-formed reply of seven bytes, with Shift down.
    "newer-version-with-shift": seed((5, [4]), (VERSION_READ,
                                      [READ_OWN, 6, 0xA5, 0xE1, 0x5A, 0x1E, 0x01, 0x01, 0x36])),
    "wrong-identity": seed((2, [READ_OWN, 6, 0xA5, 0xE1, 0x5A, 0x1E, 0x00, 0x95, 0x35])),
    "lost-checksum-reply-block-0": seed((block_start(0) + 21, [READ_LOST])),
}

if __name__ == "__main__":
    corpus = pathlib.Path(__file__).resolve().parent / "corpus"
    corpus.mkdir(exist_ok=True)
    for name, data in SEEDS.items():
        (corpus / name).write_bytes(data)
    print(f"{len(SEEDS)} seeds in {corpus}")
