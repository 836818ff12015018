#include "app/scalefactor.h"

#include <QString>

QByteArray scaleFactorText(double scale)
{
    // QString::arg(double) formats in the C locale unless asked for the 'L' flag, so a
    // comma-decimal system locale cannot turn 1.25 into "1,25", which Qt would not parse.
    return QStringLiteral("%1").arg(scale).toLatin1();
}
