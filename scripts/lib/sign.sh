#!/usr/bin/env bash
# Signing a release: Authenticode on every Windows file that goes out (osslsigncode, SHA-256), an
# OpenPGP signature of SHA256SUMS (gpg), and the detached signatures that let a build without any
# key give the same signed files bit for bit. Sourced by scripts/release; docs/RELEASING.md,
# "Signing a release", says how the stages fit together.
#
#   sign_option OPTION VALUE   takes one of the options below (returns 2 on a wrong one)
#   sign_begin OUT             checks the options and the key; run once, before building
#   sign_file PATH [NAME]      signs PATH in place (a signing run), or attaches the detached
#                              signature NAME.p7s (an --attach-signatures run); NAME defaults to
#                              PATH's file name. Does nothing in an unsigned run. Fails, naming
#                              the file, when it cannot sign or the signature does not fit.
#   sign_programs BUILD        strips and signs the programs of the Windows build folder BUILD
#                              (listed in BUILD/release-programs.txt), before cpack packs them
#   sign_sums OUT              writes OUT/SHA256SUMS.asc (signs, or copies the published one)
#   sign_apt APT               keeps the apt repository APT's signatures (InRelease, Release.gpg,
#                              the public key) with the detached ones, or in an attach run puts the
#                              published ones back, failing when they do not fit its Release
#   sign_finish OUT            puts the detached signatures into OUT/signatures/
#   sign_cmake_args            prints the CMake arguments of the Windows build (the hook below)
#
# Run as a program, `sign.sh uninstaller FILE NAME` is the hook that makensis runs on the
# uninstaller it has just written (NSIS !uninstfinalize, cmake/PackagingWindows.cmake): it calls
# sign_file on it, with the settings that sign_begin exported; makensis fails when it fails.
#
# Options:
#   --sign-pkcs12 FILE            the code-signing key and certificate chain (PKCS#12)
#   --sign-password-file FILE     the password of the PKCS#12 file, or the token's PIN
#   --sign-pkcs11-uri URI         a key on a token (PKCS#11 URI), instead of --sign-pkcs12
#   --sign-cert FILE              the certificate chain (PEM) of the token's key
#   --sign-pkcs11-module FILE     the token's PKCS#11 module (default: p11-kit's proxy)
#   --sign-timestamp-url URL      adds an RFC 3161 timestamp from URL
#   --sign-gpg-key KEYID          signs SHA256SUMS with this OpenPGP key (GNUPGHOME as set)
#   --attach-signatures DIR       builds without keys, attaching DIR's detached signatures
#
# Secrets: the password is never read by this script; osslsigncode reads it from its file
# (-readpass). Temporary files live in a private folder outside the checkout, removed on exit.

# The settings, exported so that the uninstaller hook (a child of makensis) sees them; empty when
# sourced (only the hook takes them from its environment).
# TARNWICK_SIGN_MODE: "" (no Authenticode), "sign" or "attach".
# TARNWICK_SIGNATURES: the detached signatures, written there in a signing run, read in an attach
# run. TARNWICK_SIGN_ATTACH_FROM: the folder given to --attach-signatures (of which
# TARNWICK_SIGNATURES holds a copy).
sign_settings=(TARNWICK_SIGN_MODE TARNWICK_SIGN_PKCS12 TARNWICK_SIGN_PASSWORD_FILE TARNWICK_SIGN_PKCS11_URI
    TARNWICK_SIGN_CERT TARNWICK_SIGN_PKCS11_MODULE TARNWICK_SIGN_TIMESTAMP_URL TARNWICK_SIGN_GPG_KEY
    TARNWICK_SIGNATURES TARNWICK_SIGN_ATTACH_FROM)
for setting in "${sign_settings[@]}"; do
    if [ "${BASH_SOURCE[0]}" = "$0" ]; then
        export "$setting=${!setting:-}"
    else
        export "$setting="
    fi
done
unset setting
sign_tmp=""

sign_error() {
    echo "release: signing: $*" >&2
    return 1
}

sign_option() {
    case $1 in
    --sign-pkcs12) TARNWICK_SIGN_PKCS12=$(realpath -m -- "$2") ;;
    --sign-password-file) TARNWICK_SIGN_PASSWORD_FILE=$(realpath -m -- "$2") ;;
    --sign-pkcs11-uri) TARNWICK_SIGN_PKCS11_URI=$2 ;;
    --sign-cert) TARNWICK_SIGN_CERT=$(realpath -m -- "$2") ;;
    --sign-pkcs11-module) TARNWICK_SIGN_PKCS11_MODULE=$(realpath -m -- "$2") ;;
    --sign-timestamp-url) TARNWICK_SIGN_TIMESTAMP_URL=$2 ;;
    --sign-gpg-key) TARNWICK_SIGN_GPG_KEY=$2 ;;
    --attach-signatures) TARNWICK_SIGN_ATTACH_FROM=$(realpath -m -- "$2") ;;
    *) return 2 ;;
    esac
    [ -n "$2" ] || {
        sign_error "$1 needs a value"
        return 2
    }
}

# The packages that signing needs, for scripts/setup (empty in an unsigned run).
sign_packages() {
    local packages=""
    [ -n "$TARNWICK_SIGN_PKCS12$TARNWICK_SIGN_PKCS11_URI$TARNWICK_SIGN_ATTACH_FROM" ] && packages="osslsigncode"
    [ -n "$TARNWICK_SIGN_PKCS11_URI" ] && packages="$packages libengine-pkcs11-openssl"
    [ -n "$TARNWICK_SIGN_GPG_KEY" ] && packages="$packages gnupg"
    echo "$packages"
}

sign_begin() {
    local out=$1
    if [ -n "$TARNWICK_SIGN_ATTACH_FROM" ]; then
        [ -z "$TARNWICK_SIGN_PKCS12$TARNWICK_SIGN_PKCS11_URI$TARNWICK_SIGN_GPG_KEY" ] ||
            sign_error "--attach-signatures builds without keys: give it no --sign-* option" || return
        [ -d "$TARNWICK_SIGN_ATTACH_FROM" ] || sign_error "no folder $TARNWICK_SIGN_ATTACH_FROM" || return
        TARNWICK_SIGN_MODE=attach
    elif [ -n "$TARNWICK_SIGN_PKCS12" ] && [ -n "$TARNWICK_SIGN_PKCS11_URI" ]; then
        sign_error "give --sign-pkcs12 or --sign-pkcs11-uri, not both"
        return
    elif [ -n "$TARNWICK_SIGN_PKCS12" ]; then
        [ -n "$TARNWICK_SIGN_PASSWORD_FILE" ] || sign_error "--sign-pkcs12 needs --sign-password-file" || return
        [ -r "$TARNWICK_SIGN_PKCS12" ] || sign_error "cannot read $TARNWICK_SIGN_PKCS12" || return
        [ -r "$TARNWICK_SIGN_PASSWORD_FILE" ] || sign_error "cannot read $TARNWICK_SIGN_PASSWORD_FILE" || return
        # A wrong password shows now, not after the builds (openssl reads it from the file).
        # (-legacy: an older file's RC2 encryption.)
        { openssl pkcs12 -in "$TARNWICK_SIGN_PKCS12" -passin "file:$TARNWICK_SIGN_PASSWORD_FILE" \
            -noout >/dev/null 2>&1 ||
            openssl pkcs12 -legacy -in "$TARNWICK_SIGN_PKCS12" -passin "file:$TARNWICK_SIGN_PASSWORD_FILE" \
                -noout >/dev/null 2>&1; } ||
            sign_error "cannot open $TARNWICK_SIGN_PKCS12 with the password in $TARNWICK_SIGN_PASSWORD_FILE" ||
            return
        TARNWICK_SIGN_MODE=sign
    elif [ -n "$TARNWICK_SIGN_PKCS11_URI" ]; then
        [ -r "$TARNWICK_SIGN_CERT" ] || sign_error "--sign-pkcs11-uri needs --sign-cert FILE (readable)" || return
        [ -z "$TARNWICK_SIGN_PASSWORD_FILE" ] || [ -r "$TARNWICK_SIGN_PASSWORD_FILE" ] ||
            sign_error "cannot read $TARNWICK_SIGN_PASSWORD_FILE" || return
        if [ -z "$TARNWICK_SIGN_PKCS11_MODULE" ]; then
            TARNWICK_SIGN_PKCS11_MODULE=/usr/lib/$(gcc -dumpmachine 2>/dev/null || echo x86_64-linux-gnu)/p11-kit-proxy.so
        fi
        [ -r "$TARNWICK_SIGN_PKCS11_MODULE" ] || sign_error "no PKCS#11 module $TARNWICK_SIGN_PKCS11_MODULE" || return
        TARNWICK_SIGN_MODE=sign
    else
        [ -z "$TARNWICK_SIGN_PASSWORD_FILE$TARNWICK_SIGN_CERT$TARNWICK_SIGN_TIMESTAMP_URL" ] ||
            sign_error "--sign-password-file, --sign-cert and --sign-timestamp-url need --sign-pkcs12 or --sign-pkcs11-uri" ||
            return
        TARNWICK_SIGN_MODE=""
    fi
    if [ -n "$TARNWICK_SIGN_GPG_KEY" ]; then
        gpg --batch --list-secret-keys "$TARNWICK_SIGN_GPG_KEY" >/dev/null 2>&1 ||
            sign_error "no secret OpenPGP key $TARNWICK_SIGN_GPG_KEY in ${GNUPGHOME:-~/.gnupg}" || return
    fi
    rm -rf "$out/signatures" "$out/SHA256SUMS.asc"
    [ -n "$TARNWICK_SIGN_MODE$TARNWICK_SIGN_GPG_KEY" ] || return 0
    # A private folder outside the checkout, for the signatures while the release is built and
    # for the files that osslsigncode writes.
    sign_tmp=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-sign.XXXXXX") || return
    # shellcheck disable=SC2064 # the folder's name is known now
    trap "rm -rf '$sign_tmp'" EXIT
    TARNWICK_SIGNATURES=$sign_tmp/signatures
    mkdir "$TARNWICK_SIGNATURES"
    # An attach run reads a copy: DIR may be the dist/signatures/ that this run replaces.
    if [ "$TARNWICK_SIGN_MODE" = attach ]; then
        cp -R "$TARNWICK_SIGN_ATTACH_FROM/." "$TARNWICK_SIGNATURES/"
    fi
}

sign_cmake_args() {
    [ -n "$TARNWICK_SIGN_MODE" ] || return 0
    echo "-DTARNWICK_SIGN_UNINSTALLER_HOOK=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/sign.sh"
}

# The PKCS#7 signature of a signed file, as DER (what osslsigncode extract-signature gives since
# 2.6; 2.5, in Debian 12 itself, gives it inside its 8-byte WIN_CERTIFICATE header).
# WORK: a private folder for the raw signature and osslsigncode's messages (WORK/extract.log).
sign_extract() {
    local file=$1 sig=$2 work=$3 length
    osslsigncode extract-signature -in "$file" -out "$work/raw" >"$work/extract.log" 2>&1 || return
    if [ "$(head -c 1 "$work/raw" | od -An -tx1 | tr -d ' ')" = 30 ]; then
        cp "$work/raw" "$sig"
    else
        # Header, then the DER: 30 82 <two bytes of length>.
        length=$(tail -c +11 "$work/raw" | head -c 2 | od -An -tu1 | awk '{print $1 * 256 + $2 + 4}')
        tail -c +9 "$work/raw" | head -c "$length" >"$sig"
    fi
}

# Attaches the DER signature SIG to IN, writing WORK/out. osslsigncode verifies the chain afterwards and
# fails without the maker's CA (which a rebuild needs not have): whether the signature fits is
# decided by sign_fits, not by its status.
sign_attach() {
    local in=$1 sig=$2 work=$3 length
    osslsigncode attach-signature -sigin "$sig" -in "$in" -out "$work/out" >"$work/attach.log" 2>&1
    [ -s "$work/out" ] && return 0
    # osslsigncode 2.5 reads the signature with its WIN_CERTIFICATE header.
    length=$(($(stat -c %s "$sig") + 8))
    printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x\\x00\\x02\\x02\\x00' \
        $((length & 255)) $((length >> 8 & 255)) $((length >> 16 & 255)) $((length >> 24)))" \
        >"$work/wrapped"
    cat "$sig" >>"$work/wrapped"
    osslsigncode attach-signature -sigin "$work/wrapped" -in "$in" -out "$work/out" >"$work/attach.log" 2>&1
    [ -s "$work/out" ]
}

# Whether the signature in FILE was made for FILE's contents: the digest that it signs is the
# digest of the file.
sign_fits() {
    local report signed computed what="message digest"
    report=$(osslsigncode verify -in "$1" 2>&1)
    # An MSI's signature covers its streams: osslsigncode names that digest "DigitalSignature".
    grep -q '^Current DigitalSignature' <<<"$report" && what=DigitalSignature
    signed=$(sed -n "s/^Current $what *: *\([0-9A-F]*\).*/\1/p" <<<"$report" | head -1)
    computed=$(sed -n "s/^Calculated $what *: *\([0-9A-F]*\).*/\1/p" <<<"$report" | head -1)
    [ -n "$signed" ] && [ "$signed" = "$computed" ]
}

sign_file() {
    local file=$1 name=${2:-$(basename "$1")} work sig
    [ -n "$TARNWICK_SIGN_MODE" ] || return 0
    [ -f "$file" ] || sign_error "$name: no file $file" || return
    work=$(mktemp -d "$sign_tmp/file.XXXXXX") || return
    sig=$TARNWICK_SIGNATURES/$name.p7s
    if [ "$TARNWICK_SIGN_MODE" = attach ]; then
        [ -f "$sig" ] || sign_error "$name: no detached signature $name.p7s in $TARNWICK_SIGN_ATTACH_FROM" || return
    fi
    if [ -f "$sig" ]; then
        # A signature of this name: the published one (attach run), or one made earlier in this run
        # (a file of this name packed twice). The file carries it already, or gets it attached, or
        # it does not fit.
        sign_extract "$file" "$work/current" "$work" && cmp -s "$work/current" "$sig" && return 0
        if ! sign_attach "$file" "$sig" "$work"; then
            sign_error "$name: osslsigncode cannot attach $name.p7s: $(tail -3 "$work/attach.log")"
            return 1
        fi
        if ! sign_fits "$work/out"; then
            if [ "$TARNWICK_SIGN_MODE" = attach ]; then
                sign_error "$name: the signature $name.p7s does not fit $file (made for another build)"
            else
                sign_error "$name: a different file of this name was signed already in this run"
            fi
            return 1
        fi
    else
        local key=(-pkcs12 "$TARNWICK_SIGN_PKCS12")
        if [ -n "$TARNWICK_SIGN_PKCS11_URI" ]; then
            # The engine comes from libengine-pkcs11-openssl, found by its name: osslsigncode 2.5
            # cannot load it from a path given with -pkcs11engine.
            key=(-pkcs11module "$TARNWICK_SIGN_PKCS11_MODULE" -certs "$TARNWICK_SIGN_CERT"
                -key "$TARNWICK_SIGN_PKCS11_URI")
        fi
        [ -n "$TARNWICK_SIGN_PASSWORD_FILE" ] && key+=(-readpass "$TARNWICK_SIGN_PASSWORD_FILE")
        [ -n "$TARNWICK_SIGN_TIMESTAMP_URL" ] && key+=(-ts "$TARNWICK_SIGN_TIMESTAMP_URL")
        if ! osslsigncode sign "${key[@]}" -h sha256 -n "Velmor Tarnwick Updater for Zandrel" \
            -in "$file" -out "$work/out" >"$work/log" 2>&1; then
            sign_error "$name: osslsigncode cannot sign $file: $(grep -v '^Engine' "$work/log" | tail -3)"
            return 1
        fi
        sign_extract "$work/out" "$sig" "$work" ||
            sign_error "$name: osslsigncode cannot extract the signature: $(cat "$work/extract.log")" || return
    fi
    # In place: the same file, its mode kept (makensis reads the uninstaller back from its path).
    cat "$work/out" >"$file" || return
    rm -rf "$work"
    echo "release: signed $name"
}

# cpack strips what it packs, which would drop a signature: in a signed or attach run it does not
# (cmake/PackagingWindows.cmake), and the programs are stripped here, with the same tool, first.
sign_programs() {
    local build=$1 strip program
    [ -n "$TARNWICK_SIGN_MODE" ] || return 0
    strip=$(sed -n 's/^CMAKE_STRIP:[A-Z]*=//p' "$build/CMakeCache.txt")
    [ -n "$strip" ] || sign_error "no CMAKE_STRIP in $build/CMakeCache.txt" || return
    while read -r program; do
        "$strip" "$program" || sign_error "$(basename "$program"): $strip failed" || return
        sign_file "$program" || return
    done <"$build/release-programs.txt"
}

sign_sums() {
    local out=$1
    if [ "$TARNWICK_SIGN_MODE" = attach ]; then
        if [ -f "$TARNWICK_SIGNATURES/SHA256SUMS.asc" ]; then
            cp "$TARNWICK_SIGNATURES/SHA256SUMS.asc" "$out/SHA256SUMS.asc"
        fi
    elif [ -n "$TARNWICK_SIGN_GPG_KEY" ]; then
        gpg --batch --yes --armor --local-user "$TARNWICK_SIGN_GPG_KEY" --detach-sign \
            --output "$out/SHA256SUMS.asc" "$out/SHA256SUMS" ||
            sign_error "gpg cannot sign SHA256SUMS with $TARNWICK_SIGN_GPG_KEY" || return
        cp "$out/SHA256SUMS.asc" "$TARNWICK_SIGNATURES/"
    fi
}

sign_apt_files=(dists/stable/InRelease dists/stable/Release.gpg tarnwick-updater-archive-keyring.gpg)
sign_apt() {
    local apt=$1 file
    if [ "$TARNWICK_SIGN_MODE" = attach ]; then
        [ -d "$TARNWICK_SIGNATURES/apt" ] || return 0
        for file in "${sign_apt_files[@]}"; do
            [ -f "$TARNWICK_SIGNATURES/apt/$file" ] || sign_error "apt: no $file in $TARNWICK_SIGN_ATTACH_FROM/apt" || return
            cp "$TARNWICK_SIGNATURES/apt/$file" "$apt/$file"
        done
        gpgv --keyring "$apt/tarnwick-updater-archive-keyring.gpg" "$apt/dists/stable/Release.gpg" \
            "$apt/dists/stable/Release" >/dev/null 2>&1 &&
            gpgv --keyring "$apt/tarnwick-updater-archive-keyring.gpg" "$apt/dists/stable/InRelease" >/dev/null 2>&1 ||
            sign_error "apt: the signatures in $TARNWICK_SIGN_ATTACH_FROM/apt do not fit dists/stable/Release (made for another build)"
    elif [ -n "$TARNWICK_SIGN_GPG_KEY" ]; then
        for file in "${sign_apt_files[@]}"; do
            mkdir -p "$(dirname "$TARNWICK_SIGNATURES/apt/$file")"
            cp "$apt/$file" "$TARNWICK_SIGNATURES/apt/$file" || return
        done
    fi
}

sign_finish() {
    local out=$1
    [ -n "$TARNWICK_SIGNATURES" ] || return 0
    mkdir -p "$out/signatures"
    cp "$TARNWICK_SIGNATURES"/. -R "$out/signatures/"
}

# The uninstaller hook.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    [ "${1:-}" = uninstaller ] && [ $# -eq 3 ] || {
        echo "usage: $0 uninstaller FILE NAME (run by makensis)" >&2
        exit 2
    }
    [ -n "$TARNWICK_SIGN_MODE" ] || sign_error "the uninstaller hook runs without signing settings (run scripts/release)"
    sign_tmp=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-sign.XXXXXX")
    trap 'rm -rf "$sign_tmp"' EXIT
        sign_file "$2" "$3"
fi
