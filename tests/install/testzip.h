#pragma once

// Builds the ZIP archives of the install tests with Python's zipfile, so that the archives come
// from a writer other than the library under test.

#include <QByteArray>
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

// Writes the archive of a whole layout (makezip.py says what it may hold); an empty string on
// success, else what went wrong.
inline QString writeLayout(const QString &zipPath, const QJsonObject &layout)
{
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
    return QString();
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
