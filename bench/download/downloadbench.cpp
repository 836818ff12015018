// Downloads one address with DownloadTask and prints how long it took and the process's peak
// resident memory:
//
//     download_bench [--ca CA.pem] URL FILE
//
// Output, one line: "seconds=<s> bytes=<n> peak_rss_kib=<k>"; exit code 1 on a failed download.

#include "install/downloadtask.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTextStream>

#include <cstdio>

namespace {

// VmHWM of /proc/self/status: the peak resident set, in KiB.
qint64 peakResidentKib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() >= 2 && args.at(0) == QLatin1String("--ca")) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(QSslCertificate::fromPath(args.at(1)));
        QSslConfiguration::setDefaultConfiguration(tls);
        args = args.mid(2);
    }
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: download_bench [--ca CA.pem] URL FILE\n");
        return 2;
    }

    DownloadTask task(args.at(0), args.at(1));
    QElapsedTimer clock;
    int result = 1;
    QObject::connect(&task, &DownloadTask::done, &app, [&](int error, const QString &message) {
        const double seconds = clock.nsecsElapsed() / 1e9;
        if (error != 0) {
            std::fprintf(stderr, "download failed: %d %s\n", error, qPrintable(message));
        } else {
            result = 0;
            std::printf("seconds=%.3f bytes=%lld peak_rss_kib=%lld\n", seconds,
                static_cast<long long>(QFileInfo(args.at(1)).size()),
                static_cast<long long>(peakResidentKib()));
        }
        app.quit();
    });
    // Started from inside the event loop: a task that fails at once (a file that cannot be
    // opened) quits before exec() would otherwise begin, and exec() would then never end.
    QMetaObject::invokeMethod(
        &task,
        [&] {
            clock.start();
            task.start();
        },
        Qt::QueuedConnection);
    app.exec();
    return result;
}
