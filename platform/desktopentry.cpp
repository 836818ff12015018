#include "platform/desktopentry.h"

#include <QFileDevice>
#include <QSaveFile>

#include <algorithm>

namespace {

// Inside a quoted Exec argument these four must be preceded by a backslash.
bool needsQuoteEscape(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')
        || c == QLatin1Char('\\');
}

// The characters that the freedesktop desktop-entry format reserves in Exec: an argument holding
// any of them must be quoted.
bool isReserved(QChar c)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    return reserved.contains(c);
}

bool hasLineBreak(const QString &text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

} // namespace

QString desktopExecArgument(const QString &argument)
{
    // An argument without reserved characters stays bare: simple launchers (xdg-open's own
    // fallback among them) split Exec on blanks and keep quotes as part of the program's name.
    if (!argument.isEmpty() && std::none_of(argument.begin(), argument.end(), isReserved)) {
        QString bare = argument;
        bare.replace(QLatin1Char('%'), QStringLiteral("%%"));
        return desktopStringValue(bare);
    }
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (needsQuoteEscape(c))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    // '%' starts a field code wherever it stands, quoted or not.
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // Readers undo the string escapes before they unquote, so they are applied last.
    return desktopStringValue(quoted);
}

QString desktopExecCommand(const QString &program, const QStringList &arguments)
{
    QString command = desktopExecArgument(program);
    for (const QString &argument : arguments)
        command += QLatin1Char(' ') + desktopExecArgument(argument);
    return command;
}

QString desktopStringValue(const QString &value)
{
    QString escaped;
    escaped.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\':
            escaped += QLatin1String("\\\\");
            break;
        case '\n':
            escaped += QLatin1String("\\n");
            break;
        case '\t':
            escaped += QLatin1String("\\t");
            break;
        case '\r':
            escaped += QLatin1String("\\r");
            break;
        default:
            escaped += c;
        }
    }
    int lead = 0;
    while (lead < escaped.size() && escaped.at(lead) == QLatin1Char(' '))
        ++lead;
    if (lead == escaped.size())
        return QStringLiteral("\\s").repeated(lead);
    int trail = 0;
    while (escaped.at(escaped.size() - 1 - trail) == QLatin1Char(' '))
        ++trail;
    return QStringLiteral("\\s").repeated(lead) + escaped.mid(lead, escaped.size() - lead - trail)
        + QStringLiteral("\\s").repeated(trail);
}

bool writeDesktopEntry(const QString &path, const QList<QPair<QString, QString>> &keys)
{
    QByteArray text = "[Desktop Entry]\n";
    for (const auto &key : keys) {
        if (key.first.isEmpty() || key.first.contains(QLatin1Char('='))
            || key.first.contains(QLatin1Char('[')) || key.first.contains(QLatin1Char(']'))
            || hasLineBreak(key.first) || hasLineBreak(key.second))
            return false;
        text += key.first.toUtf8() + '=' + key.second.toUtf8() + '\n';
    }

    // Written beside the target and renamed when complete, so a desktop or menu watching the
    // folder never reads half an entry.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner
        | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::ExeOther;
    // Some desktops run only entries marked executable ("trusted" launchers).
    if (!file.setPermissions(mode) || file.write(text) != text.size())
        return false;
    return file.commit();
}
