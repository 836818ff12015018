# The project's patches of Qt (scripts/qt-patches/*.patch) as scripts/windows-build compares
# them with the toolchain's record. Sourced (POSIX sh) with $root set to the project's folder.

# The patches as one text, in the form scripts/windows-toolchain records in qt5/patches.txt
# of the Qt it builds with them.
qt_patch_set() {
    for p in "$root"/scripts/qt-patches/*.patch; do
        [ -f "$p" ] && { echo "== $(basename "$p")"; cat "$p"; }
    done
    return 0
}
