#!/usr/bin/env python3
"""How much of each picture of a progress bar is filled with the bar's colour.

    tests/windows/bar-fill.py PICTURE...

For each picture (one row of pixels across the bar's inside, as the GUI check takes them), prints
the percentage of its pixels that are the bar's blue (blue above 200, red below 120), rounded
down; -1 for a picture that cannot be read. The numbers go on one line, separated by spaces.
ImageMagick's convert decodes the pictures.
"""
import subprocess
import sys


def fill(path):
    """Percentage of the picture's pixels in the bar's colour, or -1."""
    try:
        pixels = subprocess.run(["convert", path, "-depth", "8", "rgb:-"],
                                capture_output=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return -1
    count = len(pixels) // 3
    if count == 0:
        return -1
    filled = sum(1 for i in range(count) if pixels[3 * i + 2] > 200 and pixels[3 * i] < 120)
    return 100 * filled // count


if __name__ == "__main__":
    print(" ".join(str(fill(path)) for path in sys.argv[1:]))
