#!/usr/bin/env python3
"""Writes the stand-in firmware release under res/firmware/.

The accessory maker's release is not ours to ship, so the program carries a stand-in of the same
shape: 24 blocks of 1024 bytes laid out like a Cortex-M image for a loader at 0x08002000 (vector
table, code-like bytes, erased-flash tail) and the table of the checksums that the accessory
reports for each block once written (the 32-bit sum of the block's bytes).

It was run once; its output is committed. Run it again only to remake the same files.

    scripts/make-standin-firmware.py [--out DIR] [--seed N] [--version TEXT]

With options it writes another stand-in release of the same shape (other code-like bytes from
another seed) as DIR/tarnwick-vTEXT.bin and .sums: the tests build one in as a second release.
"""
import argparse
import pathlib
import random
import struct

BLOCK_SIZE = 1024
BLOCK_COUNT = 24
FLASH_BASE = 0x08002000
STACK_TOP = 0x20005000
CODE_END = 0x3A40  # the rest of the image is erased flash

parser = argparse.ArgumentParser(description="Writes a stand-in firmware release.")
parser.add_argument("--out", type=pathlib.Path,
                    default=pathlib.Path(__file__).resolve().parent.parent / "res" / "firmware")
parser.add_argument("--seed", type=lambda text: int(text, 0), default=0x36)
parser.add_argument("--version", default="1.00", help="names the files: tarnwick-vVERSION.*")
args = parser.parse_args()

root = args.out
rng = random.Random(args.seed)

image = bytearray(b"\xff" * BLOCK_SIZE * BLOCK_COUNT)
reset = FLASH_BASE + 0x200
default_handler = FLASH_BASE + 0x1F0
vectors = [STACK_TOP, reset | 1] + [default_handler | 1] * 46
image[0 : 4 * len(vectors)] = b"".join(struct.pack("<I", v) for v in vectors)
image[0x1F0:0x1F2] = bytes.fromhex("fee7")  # b . (default handler spins)

# Code-like Thumb halfwords: pushes, loads, stores, branches, ending in a literal pool.
opcodes = [0xB580, 0xBD80, 0x4800, 0x6800, 0x6000, 0x2000, 0xF000, 0xD000, 0xE000, 0x4770, 0x3001]
for offset in range(0x200, CODE_END - 0x100, 2):
    image[offset : offset + 2] = struct.pack("<H", rng.choice(opcodes) | rng.randrange(0, 0x100))
for offset in range(CODE_END - 0x100, CODE_END, 4):
    image[offset : offset + 4] = struct.pack("<I", FLASH_BASE + rng.randrange(0, CODE_END) & ~3)

sums = [sum(image[i * BLOCK_SIZE : (i + 1) * BLOCK_SIZE]) & 0xFFFFFFFF for i in range(BLOCK_COUNT)]

root.mkdir(parents=True, exist_ok=True)
(root / f"tarnwick-v{args.version}.bin").write_bytes(bytes(image))
(root / f"tarnwick-v{args.version}.sums").write_text(
    "# Checksum that the accessory reports for each block once the image is written.\n"
    + "".join(f"0x{s:08X}\n" for s in sums)
)
