/*
 * Turns byte counts and rates into short texts through one shared scaling routine, and builds the
 * disk-space message from them and the volume's root.
 */
#include "install/datasize.h"

#include "install/freespace.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStorageInfo>

namespace {

QString scaled(double value, const char *const units[], int unitCount)
{
    int unit = 0;
    // The limit is 999.5 because rounding would otherwise print four digits: 999,700 bytes become
    // 0.9997 MB, shown as "1 MB". The last unit takes any larger value.
    while (value >= 999.5 && unit + 1 < unitCount) {
        value /= 1000.0;
        ++unit;
    }
    // "12.3 MB" but "260 MB": a decimal only where it still tells something.
    const int decimals = unit == 0 || value >= 99.95 ? 0 : 1;
    QString number = QLocale::c().toString(value, 'f', decimals);
    if (decimals == 1 && number.endsWith(QLatin1String(".0")))
        number.chop(2);
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

} // namespace

QString DataSize::text(quint64 bytes)
{
    static const char *const units[] = { "B", "kB", "MB", "GB", "TB" };
    return scaled(static_cast<double>(bytes), units, 5);
}

QString DataSize::speed(double bytesPerSecond)
{
    static const char *const units[] = { "B/s", "kB/s", "MB/s", "GB/s" };
    return scaled(qMax(0.0, bytesPerSecond), units, 4);
}

QString DataSize::volumeOf(const QString &path)
{
    const QString existing = freespace::existingFolder(path);
    const QStorageInfo volume(existing);
    // Without an existing folder or a valid volume, the path itself is shown.
    const QString root = volume.isValid() && !existing.isEmpty() ? volume.rootPath() : path;
    return QDir::toNativeSeparators(root);
}

QString DataSize::shortfall(const QString &path, quint64 needed, quint64 available)
{
    // A single arg() call fills all three places, so a "%2" within the path stays untouched.
    return tr("Not enough space on %1: %2 needed, %3 free.")
        .arg(volumeOf(path), text(needed), text(available));
}
