// Runs the installer's own pipeline classes outside the window, for bench/run:
//
//   bench_pipeline pipeline URL ZIP TARGET    download URL to ZIP, then unpack and copy to TARGET
//   bench_pipeline unzip ZIP TARGET           unpack and copy a local ZIP to TARGET
//   bench_pipeline download URL FILE          download URL to FILE
//
// and prints one line of key=value pairs: the seconds of each stage, the entries copied
// (files and folders, each followed by the worker's fixed pause), the time to the first copied
// file, the time to the end of the unpacking (unpack_s, before the copy begins) and the peak
// resident memory. With --no-pause before the mode, the worker leaves its fixed pause after
// each entry out, so that the stages are measured alone; with --working DIR next, the
// working folder is made in DIR instead of the temporary directory; with --ca CA.pem before
// the mode, the certificate authority is trusted for HTTPS. The stages are the same objects
// the install page drives, connected the same way, with the worker on its own thread.

#include "install/downloadtask.h"
#include "install/unzipworker.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

namespace {

qint64 peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

qint64 countEntries(const QString &dir)
{
    qint64 count = 0;
    QDirIterator it(
        dir, QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

qint64 unpackedBytes(const QString &dir)
{
    qint64 bytes = 0;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes;
}

int fail(const QString &message)
{
    QTextStream(stderr) << "bench_pipeline: " << message << '\n';
    return 1;
}

struct Run
{
    QElapsedTimer clock;
    double downloadSeconds = 0;
    double firstCopySeconds = -1;
    double unpackSeconds = -1;
    double unpackCopySeconds = 0;
    int error = 0;
    QString message;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    // The worker's pause after each entry is a fixed cost by design; without it the stages
    // are measured alone.
    const bool noPause = args.size() > 1 && args.at(1) == QLatin1String("--no-pause");
    if (noPause)
        args.removeAt(1);
    // The folder the working folder is made in (the system's temporary directory without it):
    // on another file system than the target, the copy cannot move the unpacked files.
    QString workingParent = QDir::tempPath();
    if (args.size() > 2 && args.at(1) == QLatin1String("--working")) {
        workingParent = args.at(2);
        args.removeAt(1);
        args.removeAt(1);
    }
    if (args.size() > 2 && args.at(1) == QLatin1String("--ca")) {
        // Trusted application-wide, as a deployment adds its own authority.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(QSslCertificate::fromPath(args.at(2)));
        QSslConfiguration::setDefaultConfiguration(tls);
        args.removeAt(1);
        args.removeAt(1);
    }
    const QString mode = args.value(1);
    const bool pipeline = mode == QLatin1String("pipeline");
    if (!(pipeline && args.size() == 5)
        && !((mode == QLatin1String("unzip") || mode == QLatin1String("download"))
            && args.size() == 4))
        return fail(QStringLiteral("usage: bench_pipeline pipeline URL ZIP TARGET | unzip ZIP "
                                   "TARGET | download URL FILE"));
    const QString zip = mode == QLatin1String("unzip") ? args.at(2) : args.at(3);
    const QString target = pipeline ? args.at(4) : args.at(3);

    Run run;
    QThread thread;
    auto *worker = new UnzipWorker;
    if (noPause)
        worker->setEntryPause(0);
    // The installation's working folder, removed when it ends as the install page removes its
    // own: runs one after the other must not leave their unpacked trees for each other's
    // flushes to write.
    QTemporaryDir working(workingParent + QStringLiteral("/installer-XXXXXX"));
    if (!working.isValid())
        return fail(QStringLiteral("no working folder: ") + working.errorString());
    worker->setUnpackParent(working.path());
    worker->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    // Taken on the worker's thread, as it happens: the unpacking alone.
    QObject::connect(
        worker, &UnzipWorker::unpacked, worker,
        [&run] { run.unpackSeconds = run.clock.nsecsElapsed() / 1e9 - run.downloadSeconds; },
        Qt::DirectConnection);
    QObject::connect(worker, &UnzipWorker::progress, &app, [&run](double, const QString &) {
        if (run.firstCopySeconds < 0)
            run.firstCopySeconds = run.clock.nsecsElapsed() / 1e9 - run.downloadSeconds;
    });
    QObject::connect(
        worker, &UnzipWorker::done, &app, [&run, &app](int error, const QString &message) {
            run.unpackCopySeconds = run.clock.nsecsElapsed() / 1e9 - run.downloadSeconds;
            run.error = error;
            run.message = message;
            app.quit();
        });
    const auto startUnpacking = [&thread, worker, zip, target] {
        QDir().mkpath(target);
        thread.start();
        // Any positive total makes the worker report every copied file, as it does for a
        // package whose size the publisher gave.
        QMetaObject::invokeMethod(
            worker, [worker, zip, target] { worker->doWork(zip, 1ULL << 40, target); },
            Qt::QueuedConnection);
    };

    DownloadTask *download = nullptr;
    if (mode == QLatin1String("unzip")) {
        startUnpacking();
    } else {
        download = new DownloadTask(args.at(2), zip, &app);
        QObject::connect(download, &DownloadTask::done, &app,
            [&run, &app, pipeline, startUnpacking](int error, const QString &message) {
                run.downloadSeconds = run.clock.nsecsElapsed() / 1e9;
                run.error = error;
                run.message = message;
                if (error == 0 && pipeline)
                    startUnpacking();
                else
                    app.quit();
            });
        // From inside the event loop, so that a download that fails at once still ends it.
        QMetaObject::invokeMethod(download, &DownloadTask::start, Qt::QueuedConnection);
    }
    run.clock.start();
    app.exec();
    thread.quit();
    thread.wait();
    const double total = run.clock.nsecsElapsed() / 1e9;

    QTextStream out(stdout);
    out << "mode=" << mode << " error=" << run.error << " download_s=" << run.downloadSeconds
        << " first_copy_s=" << run.firstCopySeconds << " unpack_s=" << run.unpackSeconds
        << " unpack_copy_s=" << run.unpackCopySeconds << " total_s=" << total;
    if (mode != QLatin1String("download"))
        out << " entries=" << countEntries(target) << " bytes=" << unpackedBytes(target);
    out << " peak_rss_kib=" << peakResidentKiB() << '\n';
    if (run.error != 0)
        return fail(run.message);
    return 0;
}
