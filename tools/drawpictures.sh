#!/bin/sh
# Redraws the pictures of the style pack into resources/styles/style/ and makes the window
# icon from them. The pictures are committed; run this after changing tools/drawpictures.cpp.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target drawpictures
style=$root/resources/styles/style
QT_QPA_PLATFORM=offscreen "$build/tools/drawpictures" "$style"
# The pictures are stored as small as PNG allows, without changing a pixel: zopflipng
# (Debian: zopfli) takes a quarter off what the style pack would otherwise ship.
if command -v zopflipng >/dev/null; then
    find "$style" -name '*.png' -print | xargs -P "$(nproc)" -I{} zopflipng -y --iterations=5 {} {} >/dev/null
else
    echo "drawpictures: zopflipng is missing (Debian: zopfli); the pictures stay as Qt wrote them" >&2
fi
icons=$style/icon
convert "$icons/installer-16.png" "$icons/installer-24.png" "$icons/installer-32.png" \
    "$icons/installer-48.png" "$icons/installer-64.png" "$icons/installer-128.png" \
    "$icons/installer-256.png" "$style/installer.ico"
rm -r "$icons"

# The pack's table of contents: every style sheet and picture under its own path.
styles=$root/resources/styles
{
    echo '<!DOCTYPE RCC>'
    echo '<!-- The style pack, compiled by rcc in binary mode into installer.brc beside the executable. -->'
    echo '<RCC version="1.0">'
    echo '    <qresource prefix="/">'
    (cd "$styles" && find qss style -type f | LC_ALL=C sort | sed 's|.*|        <file>&</file>|')
    echo '    </qresource>'
    echo '</RCC>'
} >"$styles/installer.qrc"
