# The project's patches of Qt (scripts/qt-patches/*.patch) as scripts/windows-build compares
# them with the toolchain's record, and where the project's own toolchain lives. Sourced (POSIX
# sh) with $root set to the project's folder.

# The patches as one text, in the form scripts/windows-toolchain records in qt5/patches.txt
# of the Qt it builds with them.
qt_patch_set() {
    for p in "$root"/scripts/qt-patches/*.patch; do
        [ -f "$p" ] && { echo "== $(basename "$p")"; cat "$p"; }
    done
    return 0
}

# The folder of the project's own toolchain: named after what makes it, the recipe
# (scripts/windows-toolchain) and the patches of Qt, so that a change of either gets a folder
# of its own and a folder once in place never changes.
toolchain_folder() {
    key=$( { cat "$root/scripts/windows-toolchain"; qt_patch_set; } | sha256sum | cut -c1-16)
    echo "${XDG_CACHE_HOME:-$HOME/.cache}/installer/mingw-qt5.15.8-static-r$key"
}
