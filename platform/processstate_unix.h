#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/types.h>

/// True when /proc shows the process as a zombie (or dead): it has ended, only its parent can
/// still reap it, and it serves nobody. False when it runs, or when /proc cannot tell.
inline bool isZombie(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The state follows the command name in parentheses, which may itself hold ')'.
    const int close = line.lastIndexOf(')');
    if (close < 0 || close + 2 >= line.size())
        return false;
    const char state = line.at(close + 2);
    return state == 'Z' || state == 'X';
}
