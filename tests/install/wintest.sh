#!/bin/sh
# Runs a test program of the install tests' Windows build (TEST.exe of that build) under Wine,
# in a Wine prefix made for this run and removed after it:
#
#     tests/install/wintest.sh WINDOWS_BUILD_DIR TEST [TEST ARGUMENTS...]
#
# The test program is brought up to date in the Windows build first, so a stale one never
# passes for the sources. The Qt and QuaZip DLLs come from the toolchain the Windows build was
# configured with (its CMakeCache.txt names the toolchain file). Exit code 77 (skipped) when
# there is no such build, or no Wine; otherwise the test's own result.
set -eu

build=${1:?usage: tests/install/wintest.sh WINDOWS_BUILD_DIR TEST [ARGUMENTS...]}
name=${2:?usage: tests/install/wintest.sh WINDOWS_BUILD_DIR TEST [ARGUMENTS...]}
shift 2
test_exe="$build/tests/install/$name.exe"
if [ ! -f "$build/CMakeCache.txt" ]; then
    echo "$name: no Windows build in $build (scripts/windows-build makes one); skipped"
    exit 77
fi
command -v wine >/dev/null || { echo "$name: no wine; skipped"; exit 77; }
cmake --build "$build" --target "$name" -j 8 >"${TMPDIR:-/tmp}/$name-build.$$.log" 2>&1 || {
    cat "${TMPDIR:-/tmp}/$name-build.$$.log" >&2
    rm -f "${TMPDIR:-/tmp}/$name-build.$$.log"
    echo "$name: the test did not build in $build" >&2
    exit 1
}
rm -f "${TMPDIR:-/tmp}/$name-build.$$.log"
toolchain_file=$(sed -n 's/^CMAKE_TOOLCHAIN_FILE:[A-Z]*=//p' "$build/CMakeCache.txt")
toolchain=$(dirname "$toolchain_file")
if [ ! -d "$toolchain/qt5/bin" ]; then
    echo "$name: the toolchain of $build is gone ($toolchain)" >&2
    exit 1
fi

prefix=$(mktemp -d "${TMPDIR:-/tmp}/$name.XXXXXX")
export WINEPREFIX="$prefix/wine" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
# Wine takes its code pages from the Unix locale; a locale the machine lacks breaks file names.
export LC_ALL=C.UTF-8
export WINEPATH="Z:$toolchain/qt5/bin;Z:$toolchain/quazip/bin;Z:$toolchain/openssl/bin;Z:$toolchain/zlib/bin;Z:$toolchain/mingw-runtime"
export QT_PLUGIN_PATH="Z:$toolchain/qt5/plugins" QT_QPA_PLATFORM=offscreen
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
cleanup() {
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
    rm -rf "$prefix"
}
trap cleanup EXIT INT TERM

mkdir -p "$WINEPREFIX"
# One server for the whole run, so it does not quit between the prefix's start and the test.
"$wineserver" -p
wine wineboot -i >/dev/null 2>&1 || { echo "$name: wineboot failed" >&2; exit 1; }

# Qt Test writes nothing to a redirected output under Wine: the log goes through a file.
log="$prefix/log.txt"
status=0
wine "$test_exe" -o "$(winepath -w "$log" 2>/dev/null),txt" "$@" </dev/null || status=$?
cat "$log" 2>/dev/null || echo "$name: the test wrote no log" >&2
exit $status
