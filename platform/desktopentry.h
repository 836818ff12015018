#pragma once

// Freedesktop desktop entries (.desktop files): the Linux form of shortcuts, autostart entries
// and URL-scheme handlers. Portable, stateless functions usable from any thread.
//
// Values are written as given, so callers build them with the escaping functions below:
//   Exec=desktopExecCommand(program, arguments)           a program with its arguments
//   Exec=desktopExecArgument(program) + " %u"             a URL-scheme handler
//   Name=desktopStringValue(displayName)

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Writes one Exec argument as the freedesktop desktop-entry format requires: quoted when it holds
// a reserved character, bare otherwise. The result is ready for the file (the string escaping is
// applied and '%' is doubled), so it must not be passed through desktopStringValue() again.
QString desktopExecArgument(const QString &argument);

// The Exec value that runs program with exactly the given arguments.
QString desktopExecCommand(const QString &program, const QStringList &arguments);

// Escapes a string value (\s \n \t \r \\); leading and trailing blanks become \s so that
// readers, which trim values, keep them.
QString desktopStringValue(const QString &value);

// Writes a [Desktop Entry] group with the keys in the given order, atomically, mode 0755.
// Refuses (false, nothing written) a key that is empty or holds '=', '[', ']' or a line break,
// and a value with a line break, since either would add lines of the caller's choosing.
bool writeDesktopEntry(const QString &path, const QList<QPair<QString, QString>> &keys);
