#pragma once

#include <QByteArray>

/// The text Qt expects in QT_SCALE_FACTOR for a scale: at most six significant digits,
/// without trailing zeros, always with a point (1 -> "1", 1.25 -> "1.25"), whatever the
/// user's locale.
QByteArray scaleFactorText(double scale);
