#pragma once

#include <QString>
#include <QVector>

/// What an installation needs of each volume it writes to. The temporary directory holds the
/// package and the unpacked tree, the install directory the product; when both lie on one
/// volume it must hold all of it at once.
namespace freespace {

struct Need
{
    QString dir;
    quint64 bytes = 0;
};

// The nearest folder at or above dir that exists (dir itself when it does); empty when there is
// none, or dir is empty.
QString existingFolder(const QString &dir);

// An identity of the volume that holds dir (or would hold it: the nearest folder that exists
// counts); equal for two paths on one volume, empty when it cannot be told.
QString volumeOf(const QString &dir);

// The needs of an installation whose package of packageBytes lies in (or is still to be
// downloaded into) tempDir, unpacked there to unpackedBytes and copied into installDir.
QVector<Need> installationNeeds(
    const QString &tempDir, const QString &installDir, quint64 packageBytes, quint64 unpackedBytes);

// True when every volume has at least the sum of the needs that fall on it (equal is enough;
// a volume whose free space cannot be told has none). Needs of no bytes ask nothing.
bool fits(const QVector<Need> &needs);
// Empty when the needs fit, else the message for the first volume that lacks room: how much
// is needed there, how much is free and which volume it is.
QString shortfall(const QVector<Need> &needs);

// Whether an installation of bytesTotal unpacked bytes into installDir fits before its package
// is downloaded into the temporary directory. The package's size is not known then; it is
// taken as bytesTotal, which a ZIP of the product exceeds only by its headers (and only when
// nothing in it compresses). Nothing is needed when bytesTotal is 0.
bool installationFits(const QString &installDir, quint64 bytesTotal);
QString installationShortfall(const QString &installDir, quint64 bytesTotal);

} // namespace freespace
