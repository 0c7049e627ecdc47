#!/usr/bin/env python3
"""Checks the resources that a Windows .exe of the program carries, from its PE resource tree.

    tests/windows/pe-resources.py PROGRAM.exe RELEASE VERSION

Prints what it found, one line each, and exits with 1 when anything is missing or different:
dialog templates 102 (with its caption, which names the built-in release RELEASE, such as V1.00),
100 and 103 (the station window), string 101 "&About.", icon group 128 with several sizes, a version record VERSION.0 (the
release's version, such as 1.0.100) that names the program, and a manifest asking for asInvoker without UI access, depending on version
6 of the common controls and declaring per-monitor DPI awareness. The dialogs are in "MS Shell
Dlg" with DS_SHELLFONT, the icon has the sizes Windows loads at 100 to 250 % display scale.
"""
import struct
import sys

RT_ICON, RT_DIALOG, RT_STRING, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 5, 6, 14, 16, 24
PROGRAM_NAME = "Velmor Tarnwick Updater for Zandrel"
DS_SETFONT, DS_FIXEDSYS = 0x40, 0x8
DS_SHELLFONT = DS_SETFONT | DS_FIXEDSYS
# Small and large icon at 100, 125, 150, 200 and 250 % display scale.
ICON_SIZES_FOR_SCALES = {16, 20, 24, 32, 40, 48, 64}


def resources(data):
    """{(type, id): bytes} of every resource (first language of each) with numeric type and id."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    rsrc_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
    table = optional + optional_size
    for i in range(sections):
        _, size, rva, raw_size, raw = struct.unpack_from("<8sIIII", data, table + 40 * i)
        if rva <= rsrc_rva < rva + max(size, raw_size):
            base = raw + (rsrc_rva - rva)
            delta = rva - raw  # file offset of an RVA in this section: rva - delta
            break
    else:
        raise ValueError("no resource section")

    def entries(offset):
        named, numbered = struct.unpack_from("<12xHH", data, base + offset)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", data, base + offset + 16 + 8 * i)
            yield (None if name & 0x80000000 else name), target

    found = {}
    for rtype, type_dir in entries(0):
        for rid, id_dir in entries(type_dir & 0x7FFFFFFF):
            for _, leaf in entries(id_dir & 0x7FFFFFFF):
                rva, size = struct.unpack_from("<II", data, base + leaf)
                if rtype is not None and rid is not None:
                    found.setdefault((rtype, rid), data[rva - delta:rva - delta + size])
    return found


def utf16z(data, offset):
    """The zero-terminated UTF-16 text at offset, and the offset after it."""
    end = offset
    while data[end:end + 2] != b"\0\0":
        end += 2
    return data[offset:end].decode("utf-16-le"), end + 2


def dialog_font(template):
    """(style, point size, typeface) of a DLGTEMPLATEEX, typeface None without DS_SETFONT."""
    style = struct.unpack_from("<I", template, 12)[0]
    offset = 26
    for _ in range(3):  # menu, class, title
        first = struct.unpack_from("<H", template, offset)[0]
        offset = offset + 4 if first == 0xFFFF else utf16z(template, offset)[1]
    if not style & DS_SETFONT:
        return style, None, None
    point_size = struct.unpack_from("<H", template, offset)[0]
    return style, point_size, utf16z(template, offset + 6)[0]


def dialog_caption(template):
    # DLGTEMPLATEEX: dlgVer 1, signature 0xFFFF, then helpID, exStyle, style, cDlgItems, x, y, cx, cy,
    # then menu, class and title (each 0x0000, 0xFFFF + ordinal, or a text).
    version, signature = struct.unpack_from("<HH", template, 0)
    offset = 26 if (version, signature) == (1, 0xFFFF) else 18
    for _ in range(2):  # menu, class
        first = struct.unpack_from("<H", template, offset)[0]
        offset = offset + 4 if first == 0xFFFF else utf16z(template, offset)[1]
    return utf16z(template, offset)[0]


def string_101(block):
    # Block 7 holds strings 96 to 111, each a count of UTF-16 units and the units.
    offset = 0
    for index in range(16):
        count = struct.unpack_from("<H", block, offset)[0]
        text = block[offset + 2:offset + 2 + 2 * count].decode("utf-16-le")
        if 96 + index == 101:
            return text
        offset += 2 + 2 * count
    return None


def main():
    if len(sys.argv) != 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        with open(sys.argv[1], "rb") as f:
            found = resources(f.read())
    except (OSError, ValueError, struct.error) as error:
        print(f"MISSING: resources of {sys.argv[1]}: {error}")
        return 1
    problems = []

    def check(ok, what):
        print(("ok: " if ok else "MISSING: ") + what)
        if not ok:
            problems.append(what)

    main_dialog = found.get((RT_DIALOG, 102))
    caption = f"{PROGRAM_NAME} {sys.argv[2]}"
    check(main_dialog is not None and dialog_caption(main_dialog) == caption,
          f'dialog 102 "{caption}"')
    about = found.get((RT_DIALOG, 100))
    check(about is not None and dialog_caption(about) == "About", 'dialog 100 "About"')
    station = found.get((RT_DIALOG, 103))
    check(station is not None, "dialog 103 (the station window)")
    block = found.get((RT_STRING, 7))
    check(block is not None and string_101(block) == "&About.", 'string 101 "&About."')
    group = found.get((RT_GROUP_ICON, 128))
    sizes = []
    if group is not None:
        count = struct.unpack_from("<H", group, 4)[0]
        for i in range(count):
            width = group[6 + 14 * i] or 256
            icon_id = struct.unpack_from("<H", group, 6 + 14 * i + 12)[0]
            if (RT_ICON, icon_id) in found:
                sizes.append(width)
    missing_sizes = sorted(ICON_SIZES_FOR_SCALES - set(sizes))
    check(not missing_sizes,
          f"icon 128 in {len(sizes)} sizes ({', '.join(map(str, sorted(sizes)))} px)"
          + (f", lacking {', '.join(map(str, missing_sizes))}" if missing_sizes else ""))
    for dialog_id, template in ((102, main_dialog), (100, about), (103, station)):
        style, point_size, face = dialog_font(template) if template else (0, None, None)
        check(style & DS_SHELLFONT == DS_SHELLFONT and (point_size, face) == (8, "MS Shell Dlg"),
              f'dialog {dialog_id} in "MS Shell Dlg" 8 with DS_SHELLFONT'
              + ("" if face is None else f' (it has "{face}" {point_size})'))
    version = found.get((RT_VERSION, 1), b"")
    fixed = version.find(struct.pack("<I", 0xFEEF04BD))
    file_version = struct.unpack_from("<II", version, fixed + 8) if fixed >= 0 else (0, 0)
    parts = [int(part) for part in sys.argv[3].split(".")] + [0]
    expected = (parts[0] << 16 | parts[1], parts[2] << 16 | parts[3])
    check(file_version == expected, f"version record {sys.argv[3]}.0")
    check(PROGRAM_NAME.encode("utf-16-le") in version, f'version strings name "{PROGRAM_NAME}"')
    manifest = found.get((RT_MANIFEST, 1), b"").decode("utf-8", "replace")
    check('level="asInvoker"' in manifest and 'uiAccess="false"' in manifest,
          "manifest: asInvoker, no UI access")
    check('name="Microsoft.Windows.Common-Controls"' in manifest and 'version="6.0.0.0"' in manifest,
          "manifest: common controls version 6")
    check("<dpiAwareness" in manifest and "PerMonitorV2, PerMonitor</dpiAwareness>" in manifest
          and "http://schemas.microsoft.com/SMI/2016/WindowsSettings" in manifest
          and "true/pm</dpiAware>" in manifest
          and "http://schemas.microsoft.com/SMI/2005/WindowsSettings" in manifest,
          "manifest: per-monitor DPI aware (PerMonitorV2, PerMonitor; true/pm)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
