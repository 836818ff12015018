/*
 * Edits the list as lines in memory: the file is split, one line is replaced or added, and the
 * whole is joined and written back. The bounds of the default group are found before any key is
 * compared, so the same MIME type under another group is left alone.
 */
#include "platform/mimeapps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

namespace {

const QLatin1String defaultApplicationsGroup("[Default Applications]");

bool isGroupHeader(const QString &line)
{
    return line.trimmed().startsWith(QLatin1Char('['));
}

QString keyOf(const QString &line)
{
    // A commented-out "#a=b" yields "#a", so it does not match type a.
    const int equals = line.indexOf(QLatin1Char('='));
    return equals < 0 ? QString() : line.left(equals).trimmed();
}

} // namespace

bool setDefaultApplication(const QString &path, const QString &mimeType, const QString &entry)
{
    QStringList lines;
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly | QIODevice::Text)) {
        lines = QString::fromUtf8(existing.readAll()).split(QLatin1Char('\n'));
        existing.close();
        // The final newline leaves an empty last element; kept, it would add a blank line on every
        // call.
        if (!lines.isEmpty() && lines.constLast().isEmpty())
            lines.removeLast();
    }

    const QString line = mimeType + QLatin1Char('=') + entry + QLatin1Char(';');
    int groupStart = -1;
    int groupEnd = lines.size();
    for (int i = 0; i < lines.size(); ++i) {
        if (isGroupHeader(lines.at(i))) {
            if (groupStart >= 0) {
                groupEnd = i;
                break;
            }
            if (lines.at(i).trimmed() == defaultApplicationsGroup)
                groupStart = i;
        }
    }
    bool replaced = false;
    for (int i = groupStart + 1; groupStart >= 0 && i < groupEnd; ++i) {
        if (keyOf(lines.at(i)) == mimeType) {
            lines[i] = line;
            replaced = true;
            break;
        }
    }
    if (!replaced && groupStart >= 0) {
        // After the group's last line, so the blank line before the next group stays there.
        int at = groupEnd;
        // With the header at 0, an entry at 1, a blank at 2 and the next header at 3, at drops
        // from 3 to 2.
        while (at > groupStart + 1 && lines.at(at - 1).trimmed().isEmpty())
            --at;
        lines.insert(at, line);
    } else if (!replaced) {
        if (!lines.isEmpty() && !lines.constLast().trimmed().isEmpty())
            lines.append(QString());
        lines.append(defaultApplicationsGroup);
        lines.append(line);
    }

    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    file.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    // A failed write() also makes commit() return false, and the old file then stays.
    return file.commit();
}
