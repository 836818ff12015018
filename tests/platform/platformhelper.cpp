// Runs one service and prints its result: "programfiles", "find <name> [<install dir>]",
// "terminate <pid>" or "canwrite <dir>" ("true", or "false: <reason>").

#include "platform/shellservices.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

// Picks the service by the first argument and, except for programfiles, by the argument count too,
// so "terminate" without a pid falls through to the usage text.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Drops the program's own path, leaving the command at index 0; value(0) gives an empty string
    // when no arguments were passed, where at(0) would be out of range.
    const QStringList args = app.arguments().mid(1);
    QTextStream out(stdout);
    if (args.value(0) == QLatin1String("programfiles")) {
        out << programFilesPath() << '\n';
    } else if (args.value(0) == QLatin1String("find") && (args.size() == 2 || args.size() == 3)) {
        // Without a third argument, value(2) passes an empty install dir.
        out << findProcessByName(args.at(1), args.value(2)) << '\n';
    } else if (args.value(0) == QLatin1String("terminate") && args.size() == 2) {
        out << (terminateProcess(args.at(1).toULongLong()) ? "true" : "false") << '\n';
    } else if (args.value(0) == QLatin1String("canwrite") && args.size() == 2) {
        QString reason;
        if (canWriteFolder(args.at(1), &reason))
            out << "true\n";
        else
            out << "false: " << reason << '\n';
    } else {
        QTextStream(stderr) << "usage: platformhelper programfiles | find <name> [<dir>] | "
                               "terminate <pid> | canwrite <dir>\n";
        return 2;
    }
    // A "false" answer also exits with 0, so callers must read the output to tell it from success.
    return 0;
}
