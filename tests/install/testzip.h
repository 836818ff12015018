#pragma once

// Builds the ZIP archives of the install tests with Python's zipfile, so that the archives come
// from a writer other than the library under test.

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

namespace testzip {

inline QJsonObject file(const QString &name, const QString &data, int mode = 0100644)
{
    return QJsonObject { { "name", name }, { "data", data }, { "mode", mode } };
}

inline QJsonObject dir(const QString &name, int mode = 040755)
{
    return QJsonObject { { "name", name }, { "mode", mode } };
}

inline QJsonObject link(const QString &name, const QString &target)
{
    return QJsonObject { { "name", name }, { "data", target }, { "mode", 0120777 } };
}

// The folder of archives made beforehand (INSTALLER_TEST_ARCHIVES), one file per layout, named
// by the layout's hash. A Linux run with it set leaves every archive it makes there too; the
// Windows test, which cannot start Python under Wine, takes its archives from there.
inline QString archiveStore()
{
    return qEnvironmentVariable("INSTALLER_TEST_ARCHIVES");
}

inline QString storedArchive(const QJsonObject &layout)
{
    const QByteArray key = QCryptographicHash::hash(
        QJsonDocument(layout).toJson(QJsonDocument::Compact), QCryptographicHash::Sha1)
                               .toHex();
    return QDir(archiveStore()).filePath(QString::fromLatin1(key) + QStringLiteral(".zip"));
}

// Writes the archive of a whole layout (makezip.py says what it may hold); an empty string on
// success, else what went wrong.
inline QString writeLayout(const QString &zipPath, const QJsonObject &layout)
{
#ifdef Q_OS_WIN
    if (archiveStore().isEmpty())
        return QStringLiteral("INSTALLER_TEST_ARCHIVES names no folder of archives");
    const QString stored = storedArchive(layout);
    QFile::remove(zipPath);
    if (!QFile::copy(stored, zipPath))
        return QStringLiteral("no archive was made beforehand for this layout: ") + stored;
    return QString();
#else
    QProcess python;
    python.start(QStringLiteral("python3"),
        { QStringLiteral(TESTS_SOURCE_DIR "/install/makezip.py"), zipPath });
    if (!python.waitForStarted())
        return QStringLiteral("python3: ") + python.errorString();
    python.write(QJsonDocument(layout).toJson());
    python.closeWriteChannel();
    if (!python.waitForFinished(30000) || python.exitStatus() != QProcess::NormalExit
        || python.exitCode() != 0)
        return QStringLiteral("makezip.py failed: ")
            + QString::fromUtf8(python.readAllStandardError());
    if (!archiveStore().isEmpty()) {
        const QString stored = storedArchive(layout);
        QDir().mkpath(archiveStore());
        QFile::remove(stored);
        if (!QFile::copy(zipPath, stored))
            return QStringLiteral("could not keep the archive as ") + stored;
    }
    return QString();
#endif
}

// Writes the archive, with prefix in front of it where given.
inline QString write(const QString &zipPath, const QJsonArray &entries,
    const QString &damagedEntry = QString(), const QString &prefix = QString())
{
    QJsonObject layout { { "entries", entries } };
    if (!damagedEntry.isEmpty())
        layout.insert("damage", damagedEntry);
    if (!prefix.isEmpty())
        layout.insert("prefix", prefix);
    return writeLayout(zipPath, layout);
}

} // namespace testzip
