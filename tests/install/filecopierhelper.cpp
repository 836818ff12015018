// Copies one file over and over into a folder, for the file copier test to kill it at any
// moment: usage: filecopierhelper SOURCE TARGET_DIR. Prints "ready" once the first copy is in
// place, then never ends by itself.

#include "install/filecopier.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const QString source = QString::fromLocal8Bit(argv[1]);
    const QString target = QString::fromLocal8Bit(argv[2]);
    FileCopier copier;
    // A few names, each replaced again and again: both a new name and a replaced one are
    // being written when the end comes.
    for (unsigned i = 0;; ++i) {
        if (!copier.copy(source, target + QStringLiteral("/copy%1").arg(i % 3)))
            return 1;
        if (i == 0) {
            std::puts("ready");
            std::fflush(stdout);
        }
    }
}
