# shellcheck shell=bash
# An apt repository of Tarnwick Updater, made with apt-ftparchive (apt-utils). Sourced by
# scripts/release.
#
#   apt_repo_add DIR DEB [KEYID]   # puts DEB into DIR's pool (made when missing), keeping every
#                                  # package already there, and writes DIR's indexes anew; with
#                                  # KEYID, signs them with that OpenPGP key (gpg's default home)
#
# The layout, for a sources entry "deb [signed-by=...] URL stable main":
#   pool/main/t/tarnwick-updater/*.deb
#   dists/stable/main/binary-amd64/Packages, Packages.gz
#   dists/stable/Release, and with a key InRelease (clear-signed) and Release.gpg (detached)
#   tarnwick-updater-archive-keyring.gpg   the public key, for /etc/apt/keyrings/ (with a key)
# The Release file's date is SOURCE_DATE_EPOCH where it is set, and now otherwise.

apt_repo_add() {
    local dir=$1 deb=$2 key=${3:-} pool dists
    pool=$dir/pool/main/t/tarnwick-updater
    dists=$dir/dists/stable
    mkdir -p "$pool" "$dists/main/binary-amd64" || return 1
    cp "$deb" "$pool/" || return 1
    (
        cd "$dir" || exit 1
        apt-ftparchive packages pool >dists/stable/main/binary-amd64/Packages || exit 1
        gzip -9nc dists/stable/main/binary-amd64/Packages >dists/stable/main/binary-amd64/Packages.gz || exit 1
        rm -f dists/stable/Release dists/stable/InRelease dists/stable/Release.gpg
        # Its date: the release's (SOURCE_DATE_EPOCH) where it is set.
        local date=()
        [ -n "${SOURCE_DATE_EPOCH:-}" ] &&
            date=(-o "APT::FTPArchive::Release::Date=$(LC_ALL=C TZ=UTC date -R -d "@$SOURCE_DATE_EPOCH")")
        apt-ftparchive "${date[@]}" \
            -o APT::FTPArchive::Release::Origin=Velmor \
            -o APT::FTPArchive::Release::Label="Tarnwick Updater" \
            -o APT::FTPArchive::Release::Suite=stable \
            -o APT::FTPArchive::Release::Codename=stable \
            -o APT::FTPArchive::Release::Architectures=amd64 \
            -o APT::FTPArchive::Release::Components=main \
            -o APT::FTPArchive::Release::Description="Velmor Tarnwick Updater for Zandrel" \
            release dists/stable >Release.new || exit 1
        mv Release.new dists/stable/Release
    ) || return 1
    if [ -n "$key" ]; then
        gpg --batch --yes --local-user "$key" --clearsign -o "$dists/InRelease" "$dists/Release" &&
            gpg --batch --yes --local-user "$key" --armor --detach-sign -o "$dists/Release.gpg" "$dists/Release" &&
            gpg --batch --yes --export "$key" >"$dir/tarnwick-updater-archive-keyring.gpg" || return 1
    fi
}
