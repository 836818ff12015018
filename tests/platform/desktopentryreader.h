#pragma once

// Reads desktop entries back the way a desktop does, strictly, so a test sees both what a
// launcher would run and any text that a launcher would reject or misread.

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace desktopentryreader {

// The character at i, or a null character past the end.
inline QChar charAt(const QString &text, int i)
{
    return i < text.size() ? text.at(i) : QChar();
}

// The keys of the [Desktop Entry] group, values still escaped; error set on malformed lines.
inline QMap<QString, QString> readKeys(const QString &path, QString *error)
{
    QMap<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return keys;
    }
    const QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.value(0) != "[Desktop Entry]") {
        *error = QStringLiteral("no [Desktop Entry] header");
        return keys;
    }
    for (int i = 1; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines.at(i));
        if (line.isEmpty() && i == lines.size() - 1)
            break;
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0 || keys.contains(line.left(equals))) {
            *error = QStringLiteral("bad or repeated line: ") + line;
            return keys;
        }
        keys.insert(line.left(equals), line.mid(equals + 1));
    }
    return keys;
}

// Undoes the escapes of a string value.
inline QString unescapeString(const QString &value, QString *error)
{
    QString text;
    for (int i = 0; i < value.size(); ++i) {
        if (value.at(i) != QLatin1Char('\\')) {
            text += value.at(i);
            continue;
        }
        const QChar next = charAt(value, ++i);
        if (next == QLatin1Char('s'))
            text += QLatin1Char(' ');
        else if (next == QLatin1Char('n'))
            text += QLatin1Char('\n');
        else if (next == QLatin1Char('t'))
            text += QLatin1Char('\t');
        else if (next == QLatin1Char('r'))
            text += QLatin1Char('\r');
        else if (next == QLatin1Char('\\'))
            text += QLatin1Char('\\');
        else
            *error = QStringLiteral("unknown escape in: ") + value;
    }
    return text;
}

// Splits an Exec value (still escaped) into the program and its arguments, expanding %u to
// url; error set where a launcher would refuse the line.
inline QStringList splitExec(const QString &value, QString *error, const QString &url = QString())
{
    const QString text = unescapeString(value, error);
    const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QStringList argv;
    QString current;
    bool inArgument = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char(' ')) {
            if (inArgument)
                argv << current;
            current.clear();
            inArgument = false;
        } else if (c == QLatin1Char('"')) {
            inArgument = true;
            for (++i; i < text.size() && text.at(i) != QLatin1Char('"'); ++i) {
                if (text.at(i) == QLatin1Char('\\')) {
                    const QChar escaped = charAt(text, ++i);
                    if (!QStringLiteral("\"`$\\").contains(escaped))
                        *error = QStringLiteral("bad escape in quotes: ") + text;
                    current += escaped;
                } else if (text.at(i) == QLatin1Char('%')) {
                    if (charAt(text, ++i) != QLatin1Char('%'))
                        *error = QStringLiteral("field code in quotes: ") + text;
                    current += QLatin1Char('%');
                } else {
                    current += text.at(i);
                }
            }
            if (i >= text.size())
                *error = QStringLiteral("unterminated quote: ") + text;
        } else if (c == QLatin1Char('%')) {
            const QChar code = charAt(text, ++i);
            inArgument = true;
            if (code == QLatin1Char('%'))
                current += QLatin1Char('%');
            else if (code == QLatin1Char('u'))
                current += url;
            else
                *error = QStringLiteral("unexpected field code: ") + text;
        } else if (reserved.contains(c)) {
            *error = QStringLiteral("unquoted reserved character: ") + text;
        } else {
            inArgument = true;
            current += c;
        }
    }
    if (inArgument)
        argv << current;
    return argv;
}

// desktop-file-validate's verdict: empty when the file passes, its output otherwise.
inline QString validate(const QString &path)
{
    QProcess validator;
    validator.setProcessChannelMode(QProcess::MergedChannels);
    validator.start(QStringLiteral("desktop-file-validate"), { path });
    if (!validator.waitForFinished(60000))
        return QStringLiteral("desktop-file-validate did not run: ") + validator.errorString();
    const QString output = QString::fromUtf8(validator.readAll());
    if (validator.exitStatus() != QProcess::NormalExit || validator.exitCode() != 0)
        return output.isEmpty() ? QStringLiteral("desktop-file-validate failed") : output;
    return QString();
}

// The default application that xdg-mime names for mimeType in the given environment (the XDG
// folders it reads). It names only an entry that exists and whose program does.
inline QString defaultApplication(const QString &mimeType,
    const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess query;
    query.setProcessEnvironment(environment);
    query.start(QStringLiteral("xdg-mime"),
        { QStringLiteral("query"), QStringLiteral("default"), mimeType });
    if (!query.waitForFinished(30000))
        return QStringLiteral("xdg-mime did not run: ") + query.errorString();
    return QString::fromUtf8(query.readAllStandardOutput()).trimmed();
}

} // namespace desktopentryreader
