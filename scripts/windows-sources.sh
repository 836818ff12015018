# The sources of the Windows parts: Debian's source packages and the project's patches of Qt
# (scripts/qt-patches/*.patch). Sourced (POSIX sh) by scripts/windows-toolchain and
# scripts/windows-platform-plugin, with $root set to the project's folder.

# apt-get source needs deb-src entries; a fresh Debian has only binary ones. Mirrors the
# system's own entries (same mirrors, suites and keys) as source entries when none exist.
# Adding them needs root; without it the fetch that follows says what is missing.
debian_source_entries() {
    apt-cache showsrc zlib 2>/dev/null | grep -q '^Package: zlib' && return 0
    [ "$(id -u)" -eq 0 ] || return 0
    for f in /etc/apt/sources.list.d/*.sources; do
        # "deb" as a word of its own: \bdeb\b also takes "deb-src", so a run that found the
        # source lists not yet updated copied its own earlier copies (debian-src-src.sources),
        # and apt then warns about every entry twice.
        [ -f "$f" ] && grep -Eq '^Types:(.*[[:space:]])?deb([[:space:]]|$)' "$f" || continue
        sed -e 's/^Types:.*/Types: deb-src/' "$f" >"${f%.sources}-src.sources"
    done
    if [ -f /etc/apt/sources.list ]; then
        sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >/etc/apt/sources.list.d/system-src.list
    fi
    apt-get update -q
}

# fetch_debian_source PACKAGE [OPTION...]: apt-get source with the options. A mirror may lack
# the newest source of a package (seen with a security update): then the next version the
# source entries list, newest first.
fetch_debian_source() {
    package=$1
    shift
    apt-get source "$@" "$package" && return 0
    for version in $(apt-cache showsrc "$package" | sed -n 's/^Version: //p' | sort -urV); do
        apt-get source "$@" "$package=$version" && return 0
    done
    echo "no source of $package could be fetched" >&2
    return 1
}

# The project's patches of Qt as one text: what a toolchain records of the patches it was
# built with (qt5/patches.txt), and what tells a plugin built with other ones.
qt_patch_set() {
    for p in "$root"/scripts/qt-patches/*.patch; do
        [ -f "$p" ] && { echo "== $(basename "$p")"; cat "$p"; }
    done
    return 0
}

# apply_qt_patches QTBASE_SOURCE_FOLDER: every patch, in name order; one already there is
# left as it is.
apply_qt_patches() {
    for p in "$root"/scripts/qt-patches/*.patch; do
        [ -f "$p" ] || continue
        if patch -d "$1" -p1 -R --dry-run --force --quiet <"$p" >/dev/null 2>&1; then
            continue
        fi
        echo "applying $(basename "$p")" >&2
        patch -d "$1" -p1 --forward --quiet <"$p"
    done
}
