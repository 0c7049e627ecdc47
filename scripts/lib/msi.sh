# shellcheck shell=bash
# The MSI package of a release, made with wixl from res/windows/tarnwick-updater.wxs. Sourced by
# scripts/release.
#
#   msi_build STAGE VERSION OUT   # STAGE: a folder holding the staged programs (tarnwick-updater.exe,
#                                 # tarnwick-updater-demo.exe, tarnwick-updater-cli.exe); VERSION:
#                                 # the release's version (1.0.100); OUT: the .msi to write
#
# The same programs and version give the same bytes, wherever and whenever they are built:
# - the product code and the package code are made from the release's content (the programs, the
#   version, the package's source) instead of at random;
# - wixl writes the current time and a random package code into the summary information, whatever
#   it is given: both are overwritten afterwards, the times with SOURCE_DATE_EPOCH (which must be
#   set);
# - the cabinet inside holds each file's modification time: the staged files get SOURCE_DATE_EPOCH
#   as theirs (in the time zone of the caller, UTC in scripts/release).

msi_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# A GUID in upper case, made from the SHA-256 of its arguments (the shape of a version 5 UUID).
msi_guid_from() {
    printf '%s\n' "$@" | sha256sum | awk '{
        h = toupper(substr($1, 1, 32))
        h = substr(h, 1, 12) "5" substr(h, 14, 3) "8" substr(h, 18)
        print substr(h, 1, 8) "-" substr(h, 9, 4) "-" substr(h, 13, 4) "-" substr(h, 17, 4) "-" substr(h, 21, 12)
    }'
}

msi_build() {
    local stage=$1 version=$2 out=$3 wxs=$msi_root/res/windows/tarnwick-updater.wxs content product package
    [ -n "${SOURCE_DATE_EPOCH:-}" ] || { echo "msi_build: SOURCE_DATE_EPOCH is not set" >&2; return 1; }
    # The package names each file: a file installed beside the programs would be left out.
    if [ "$(cd "$stage" && find . -mindepth 1 -printf '%P\n' | sort | tr '\n' ' ')" != \
        "tarnwick-updater-cli.exe tarnwick-updater-demo.exe tarnwick-updater.exe " ]; then
        echo "msi_build: $stage holds other files than the three programs: name them in $wxs" >&2
        return 1
    fi
    content=$(cd "$stage" && sha256sum tarnwick-updater.exe tarnwick-updater-demo.exe tarnwick-updater-cli.exe) ||
        return 1
    product=$(msi_guid_from product "$version" "$content" "$(sha256sum <"$wxs")")
    package=$(msi_guid_from package "$version" "$content" "$(sha256sum <"$wxs")" "$(sha256sum <"$msi_root/res/icons/tarnwick-updater.ico")")
    out=$(realpath -m "$out")
    # The cabinet keeps each file's modification time.
    (cd "$stage" && touch -d "@$SOURCE_DATE_EPOCH" tarnwick-updater.exe tarnwick-updater-demo.exe \
        tarnwick-updater-cli.exe) || return 1
    rm -f "$out"
    # wixl takes the files' paths relative to where it runs, never absolute.
    (cd "$stage" && wixl -a x64 -o "$out" -D "Version=$version" -D "ProductCode=$product" \
        -D "PackageCode=$package" -D "Stage=." \
        -D "Icon=$(realpath --relative-to=. "$msi_root/res/icons/tarnwick-updater.ico")" "$wxs") || return 1
    msi_pin_summary "$out" "{$package}" "$SOURCE_DATE_EPOCH"
}

# Overwrites, in place, the summary information's package code (a "{GUID}" text) and its two times
# (created and last saved: FILETIME values, 100 ns since 1601) in an .msi that wixl has just written.
# The summary stream is short and stored in one piece; the values are found by their type and by
# lying within a day of now, and the script stops unless it finds exactly one code and two times.
msi_pin_summary() {
    python3 - "$@" <<'EOF'
import re, struct, sys, time
path, code, epoch = sys.argv[1], sys.argv[2].encode(), int(sys.argv[3])
data = bytearray(open(path, "rb").read())
def filetime(seconds):
    return (seconds + 11644473600) * 10**7
now = filetime(int(time.time()))
# VT_LPSTR (30) property: a length of 39 (the 38 characters and a NUL) and a braced GUID.
codes = [m.start(1) for m in re.finditer(rb"\x1e\x00\x00\x00\x27\x00\x00\x00(\{[0-9A-F-]{36}\})\x00", data)]
# VT_FILETIME (64) properties whose time is within a day of now.
times = [m.start() + 4 for m in re.finditer(rb"\x40\x00\x00\x00", data)
         if m.start() + 12 <= len(data) and abs(struct.unpack_from("<Q", data, m.start() + 4)[0] - now) < 864 * 10**9]
if len(codes) != 1 or len(times) != 2:
    sys.exit(f"msi_pin_summary: {path}: found {len(codes)} package code(s) and {len(times)} time(s), "
             "not one and two: the layout of wixl's output changed")
data[codes[0]:codes[0] + 38] = code
for offset in times:
    struct.pack_into("<Q", data, offset, filetime(epoch))
open(path, "wb").write(data)
EOF
}
