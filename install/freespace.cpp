#include "install/freespace.h"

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

namespace {

// The nearest folder at or above dir that exists: the one the volume is asked about.
QString existingFolder(const QString &dir)
{
    QString path = QDir::cleanPath(QDir(dir).absolutePath());
    while (!QFileInfo(path).isDir()) {
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            return QString();
        path = parent;
    }
    return path;
}

} // namespace

namespace freespace {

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
    const quint64 temp = packageBytes > ~quint64(0) - unpackedBytes ? ~quint64(0)
                                                                    : packageBytes + unpackedBytes;
    return { { tempDir, temp }, { installDir, unpackedBytes } };
}

bool fits(const QVector<Need> &needs)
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
        volume.bytes = need.bytes > ~quint64(0) - volume.bytes ? ~quint64(0)
                                                               : volume.bytes + need.bytes;
    }
    for (const Volume &volume : qAsConst(volumes)) {
        if (volume.dir.isEmpty() || freeDiskSpace(QDir(volume.dir)) < volume.bytes)
            return false;
    }
    return true;
}

bool installationFits(const QString &installDir, quint64 bytesTotal)
{
    return fits(installationNeeds(QDir::tempPath(), installDir, bytesTotal, bytesTotal));
}

} // namespace freespace
