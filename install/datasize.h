#pragma once

#include <QCoreApplication>
#include <QString>

/// Amounts of data as the installer shows them to the user: sizes and speeds in decimal units
/// ("12.3 MB", "260 MB", "1.5 MB/s"), and the message of a volume without enough free space
/// for what has to be written there. Any thread.
class DataSize final
{
    Q_DECLARE_TR_FUNCTIONS(DataSize)
public:
    DataSize() = delete;

    // Three significant digits at most, and never more than one after the point.
    static QString text(quint64 bytes);
    static QString speed(double bytesPerSecond);

    // The volume that holds path (or its nearest existing parent), as its users name it: a
    // mount point on Linux, a drive on Windows.
    static QString volumeOf(const QString &path);

    // "Not enough space on <volume>: <needed> needed, <free> free."
    static QString shortfall(const QString &path, quint64 needed, quint64 available);
};
