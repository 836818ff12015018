/*
 * Compares the bytes an installation needs with the free space of the volumes it writes to. Each
 * need's folder is traced to its nearest existing ancestor, which gives a key for the volume;
 * needs with the same key are summed before the comparison. The yes-or-no functions only test
 * whether the shortfall message is empty, so both forms follow one calculation.
 */
#include "install/freespace.h"

#include "install/datasize.h"
#include "platform/shellservices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace freespace {

QString existingFolder(const QString &dir)
{
    if (dir.isEmpty())
        return QString();
    // Made absolute and clean first, because the loop climbs by cutting off the last part of the
    // path. With only /opt present, /opt/a/b takes two steps.
    QString path = QDir::cleanPath(QDir(dir).absolutePath());
    while (!QFileInfo(path).isDir()) {
        const QString parent = QFileInfo(path).path();
        // A root is its own parent; without this test a missing drive would loop forever.
        if (parent == path)
            return QString();
        path = parent;
    }
    return path;
}

QString volumeOf(const QString &dir)
{
    const QString folder = existingFolder(dir);
    if (folder.isEmpty())
        return QString();
#ifdef Q_OS_WIN
    const std::wstring native = QDir::toNativeSeparators(folder).toStdWString();
    wchar_t volume[MAX_PATH + 1] = {};
    if (!GetVolumePathNameW(native.c_str(), volume, MAX_PATH))
        return QString();
    return QString::fromWCharArray(volume).toCaseFolded();
#else
    struct stat status = {};
    if (::stat(QFile::encodeName(folder).constData(), &status) != 0)
        return QString();
    return QString::number(quint64(status.st_dev));
#endif
}

QVector<Need> installationNeeds(
    const QString &tempDir, const QString &installDir, quint64 packageBytes, quint64 unpackedBytes)
{
    // The test comes before the sum, which would otherwise wrap to a small number and seem to fit.
    // A package of 100 unpacking to 300 needs 400 here and 300 in installDir, so 700 on a shared
    // volume.
    const quint64 temp
        = packageBytes > ~quint64(0) - unpackedBytes ? ~quint64(0) : packageBytes + unpackedBytes;
    return { { tempDir, temp }, { installDir, unpackedBytes } };
}

QString shortfall(const QVector<Need> &needs)
{
    struct Volume
    {
        QString dir;
        quint64 bytes = 0;
    };
    QMap<QString, Volume> volumes;
    for (const Need &need : needs) {
        if (need.bytes == 0)
            continue;
        // A volume that cannot be named is counted on its own.
        QString key = volumeOf(need.dir);
        if (key.isEmpty())
            key = QStringLiteral("?") + need.dir;
        Volume &volume = volumes[key];
        if (volume.dir.isEmpty())
            volume.dir = existingFolder(need.dir);
        volume.bytes
            = need.bytes > ~quint64(0) - volume.bytes ? ~quint64(0) : volume.bytes + need.bytes;
    }
    // The map is walked in key order, so with several full volumes the one reported does not
    // depend on the order of needs.
    for (const Volume &volume : qAsConst(volumes)) {
        // An empty path must not reach QDir, which would take it for the current directory.
        const quint64 available = volume.dir.isEmpty() ? 0 : freeDiskSpace(QDir(volume.dir));
        if (volume.dir.isEmpty() || available < volume.bytes)
            return DataSize::shortfall(volume.dir, volume.bytes, available);
    }
    return QString();
}

bool fits(const QVector<Need> &needs)
{
    return shortfall(needs).isEmpty();
}

QString installationShortfall(const QString &installDir, quint64 bytesTotal)
{
    // On a single volume this asks for three times bytesTotal: 300 MB needs 600 MB in the
    // temporary directory and 300 MB in installDir.
    return shortfall(installationNeeds(QDir::tempPath(), installDir, bytesTotal, bytesTotal));
}

bool installationFits(const QString &installDir, quint64 bytesTotal)
{
    return installationShortfall(installDir, bytesTotal).isEmpty();
}

} // namespace freespace
