#!/usr/bin/env python3
"""Checks a dialog's layout on the screen against its template in a Windows .exe, at one scale.

    tests/windows/dialog-layout.py PROGRAM.exe DIALOG_ID SCALE WIDTH HEIGHT LAYOUT

LAYOUT is what `tarnwick-dialog-probe layout` printed for the dialog (client=W H, dpi=N, then
control=ID CLASS X Y W H per control). WIDTH by HEIGHT is the dialog's client size in pixels at
96 dpi; at SCALE (1, 1.5, 2 ...) the client area must be SCALE times that, within 5 % (the font's
height rounds). The dialog base units (the font's average width and height in pixels) are those
that make the template's size the client size; with them, every control must have the place and
size of the template (Windows' MulDiv rounding), as the dialog manager lays it out. An icon
control takes its icon's size instead: 32 px times SCALE, the large icon for that DPI.

Prints one line per finding and exits with 1 when anything is off.
"""
import importlib.util
import os
import struct
import sys

DS_SETFONT = 0x40
CLASS_ORDINALS = {0x80: "Button", 0x81: "Edit", 0x82: "Static", 0x83: "ListBox",
                  0x84: "ScrollBar", 0x85: "ComboBox"}
SS_TYPEMASK, SS_ICON = 0x1F, 0x03
TOLERANCE = 0.05


def pe_resources():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pe-resources.py")
    spec = importlib.util.spec_from_file_location("pe_resources", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def sz_or_ord(data, offset):
    """A template's name field: (ordinal or text, offset after it)."""
    first = struct.unpack_from("<H", data, offset)[0]
    if first == 0xFFFF:
        return struct.unpack_from("<H", data, offset + 2)[0], offset + 4
    end = offset
    while data[end:end + 2] != b"\0\0":
        end += 2
    return data[offset:end].decode("utf-16-le"), end + 2


def template_layout(data):
    """(cx, cy, [(id, class, style, x, y, cx, cy)]) of a DLGTEMPLATEEX."""
    version, signature = struct.unpack_from("<HH", data, 0)
    if (version, signature) != (1, 0xFFFF):
        raise ValueError("not an extended dialog template")
    _, _, style, count, _, _, cx, cy = struct.unpack_from("<IIIHhhhh", data, 4)
    offset = 26
    for _ in range(3):  # menu, class, title
        _, offset = sz_or_ord(data, offset)
    if style & DS_SETFONT:
        offset += 6  # point size, weight, italic, character set
        _, offset = sz_or_ord(data, offset)
    controls = []
    for _ in range(count):
        offset = (offset + 3) & ~3
        _, _, item_style, x, y, w, h, item_id = struct.unpack_from("<IIIhhhhi", data, offset)
        offset += 24
        item_class, offset = sz_or_ord(data, offset)
        _, offset = sz_or_ord(data, offset)  # text
        extra = struct.unpack_from("<H", data, offset)[0]
        offset += 2 + extra
        controls.append((item_id, CLASS_ORDINALS.get(item_class, item_class), item_style,
                         x, y, w, h))
    return cx, cy, controls


def mul_div(number, numerator, denominator):
    """Windows' MulDiv for values that are not negative: rounded half up."""
    return (2 * number * numerator + denominator) // (2 * denominator)


def base_unit(units, pixels, per):
    """The whole base unit with which `units` dialog units are `pixels` pixels, or None."""
    for base in range(1, 200):
        if mul_div(units, base, per) == pixels:
            return base
    return None


def main():
    if len(sys.argv) != 7:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    exe, dialog_id, scale = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
    base_width, base_height, layout_file = int(sys.argv[4]), int(sys.argv[5]), sys.argv[6]
    with open(exe, "rb") as f:
        template = pe_resources().resources(f.read()).get((5, dialog_id))
    if template is None:
        print(f"MISSING: dialog {dialog_id} in {exe}")
        return 1
    cx, cy, controls = template_layout(template)

    client, shown = None, []
    with open(layout_file) as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            if key == "client":
                client = tuple(map(int, value.split()))
            elif key == "control":
                fields = value.split()
                shown.append((int(fields[0]), fields[1], *map(int, fields[2:6])))
    if client is None:
        print(f"MISSING: no client size in {layout_file}")
        return 1

    problems = []

    def check(ok, what):
        print(("ok: " if ok else "WRONG: ") + what)
        if not ok:
            problems.append(what)

    width, height = client
    want_width, want_height = base_width * scale, base_height * scale
    check(abs(width - want_width) <= TOLERANCE * want_width and
          abs(height - want_height) <= TOLERANCE * want_height,
          f"client area {width} x {height} px, {width / base_width:.3f} x {height / base_height:.3f}"
          f" times {base_width} x {base_height} (wanted {scale:g} within 5 %)")
    base_x, base_y = base_unit(cx, width, 4), base_unit(cy, height, 8)
    check(base_x is not None and base_y is not None,
          f"client area is the template's {cx} x {cy} dialog units in whole base units"
          f" ({base_x} x {base_y} px)")
    check(len(shown) == len(controls),
          f"{len(shown)} controls on the screen, {len(controls)} in the template")
    if base_x is None or base_y is None:
        return 1
    off = []
    for (item_id, item_class, style, x, y, w, h), seen in zip(controls, shown):
        want = [mul_div(x, base_x, 4), mul_div(y, base_y, 8),
                mul_div(w, base_x, 4), mul_div(h, base_y, 8)]
        if item_class == "Static" and (style & SS_TYPEMASK) == SS_ICON:
            want[2] = want[3] = round(32 * scale)
        name = f"{item_id if item_id != -1 else '-'} {item_class} at {x},{y} {w}x{h} du"
        if seen[0] != item_id or seen[1].lower() != str(item_class).lower():
            off.append(f"{name}: on the screen {seen[0]} {seen[1]}")
        elif list(seen[2:]) != want:
            off.append(f"{name}: {' '.join(map(str, seen[2:]))} px, not {' '.join(map(str, want))}")
        elif not (0 <= seen[2] and seen[2] + seen[4] <= width and
                  0 <= seen[3] and seen[3] + seen[5] <= height):
            off.append(f"{name}: outside the client area")
    check(not off, f"every control at its template's place in dialog units ({len(controls)})"
          + "".join("\n  " + line for line in off))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
