// Copies one tree into a folder, for the file copier test to kill it at any moment: usage:
// filecopierhelper SOURCE TARGET_DIR PAUSE_MS [take|copy]. Pauses PAUSE_MS after each entry
// it writes (with take: moves from SOURCE where it can), and ends with 0 once the copy is in
// place.

#include "install/filecopier.h"

#include <QCoreApplication>
#include <QString>
#include <QThread>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4 && argc != 5)
        return 2;
    const QString source = QString::fromLocal8Bit(argv[1]);
    const QString target = QString::fromLocal8Bit(argv[2]);
    const unsigned long pauseMs = QString::fromLocal8Bit(argv[3]).toULong();
    FileCopier copier;
    copier.setTakeSource(argc == 5 && QString::fromLocal8Bit(argv[4]) == QLatin1String("take"));
    const FileCopier::Result result = copier.copyTree(source, target, [&](const QString &, qint64) {
        QThread::msleep(pauseMs);
        return true;
    });
    return result == FileCopier::Result::Copied ? 0 : 1;
}
