// The Windows build's download, driven from outside: windownload.py runs it under Wine against
// tests/support/httpserver.py, which a Windows program there cannot start itself.
//
//     downloadprobe addroot FILE.der   puts a certificate into the machine's ROOT store, as an
//                                      administrator puts a company's authority there
//     downloadprobe fetch URL FILE     downloads URL into FILE with DownloadTask, as the
//                                      installer does, and prints two lines:
//                                          done <error> <message>
//                                          peak <the process's peak working set in bytes>
//
// Exit status 0 when the command ran (whatever the download's outcome), 1 otherwise.

#include "install/downloadtask.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

#include <windows.h>

#include <psapi.h>
#include <wincrypt.h>

namespace {

int addRoot(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        return 1;
    }
    const QByteArray der = file.readAll();
    if (!CertAddEncodedCertificateToSystemStoreW(
            L"ROOT", reinterpret_cast<const BYTE *>(der.constData()), DWORD(der.size()))) {
        std::fprintf(stderr, "the ROOT store refused %s\n", qPrintable(path));
        return 1;
    }
    return 0;
}

qulonglong peakWorkingSet()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)))
        return 0;
    return counters.PeakWorkingSetSize;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 3 && arguments.at(1) == QLatin1String("addroot"))
        return addRoot(arguments.at(2));
    if (arguments.size() != 4 || arguments.at(1) != QLatin1String("fetch")) {
        std::fprintf(stderr, "usage: downloadprobe addroot FILE.der | fetch URL FILE\n");
        return 1;
    }
    // Short limits: every row of the test ends in seconds, a hang included.
    DownloadTask task(arguments.at(2), arguments.at(3), nullptr, 120 * 1000, 20 * 1000);
    QObject::connect(&task, &DownloadTask::done, &app, [&app](int error, const QString &message) {
        std::printf("done %d %s\n", error, message.toUtf8().constData());
        std::printf("peak %llu\n", peakWorkingSet());
        std::fflush(stdout);
        app.quit();
    });
    task.start();
    return app.exec();
}
