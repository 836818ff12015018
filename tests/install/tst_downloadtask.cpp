#include "install/downloadtask.h"

#include "../support/testserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <memory>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

Q_DECLARE_METATYPE(TestServer *)

// Downloads from real servers on 127.0.0.1: plain HTTP, HTTPS with a private CA, and HTTPS with
// a certificate for another name. The server's query options (cut, stall, status, redirect,
// nolength) make it misbehave on purpose; it counts the requests it saw.
class tst_DownloadTask final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void completeDownload_data();
    void completeDownload();
    void failedDownload_data();
    void failedDownload();
    void unopenableTempFile();
    void finalNameTaken();
    void refusedAddress_data();
    void refusedAddress();
    void resumed_data();
    void resumed();
    void silentServer_data();
    void silentServer();
    void waitingForServer();
    void overallLimitEndsCycle();
    void longerThanAnnounced();
    void passwordNeverShown_data();
    void passwordNeverShown();
    void fullDisk();
    void steadyTransferOutlastsLimit_data();
    void steadyTransferOutlastsLimit();
    void stalledAttemptDropped_data();
    void stalledAttemptDropped();
    void abortKeepsTempFile_data();
    void abortKeepsTempFile();
    void proxiedHttps();
    void serverNameSent();
    void newCycleAfterDone();

private:
    QString placeholderUrl(const QString &url) const;
    void overBothServers(const QString &path);
    QByteArray readFile(const QString &path) const;

    QTemporaryDir m_certs;
    QTemporaryDir m_root;
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<TestServer> m_http;
    std::unique_ptr<TestServer> m_https;
    std::unique_ptr<TestServer> m_wrongName;
    std::unique_ptr<TestServer> m_expired;
    std::unique_ptr<TestServer> m_stranger;
    std::unique_ptr<TestServer> m_oldTls;
    QByteArray m_package;
    QByteArray m_changedPackage;
    QByteArray m_longerPackage;
    QString m_target;
};

namespace {

const char PackageName[] = "pkg.bin";
const char ChangedName[] = "pkg2.bin";
const char LongerName[] = "pkg3.bin";

// A server that ends the connection in the middle of a body may meet the same request again
// from Qt's own HTTP layer, which sends it anew (at most twice) before it gives up; those are
// no attempts of the task's. Without a cut, every request is one.
bool sameAttempts(int seen, int attempts, const QString &path)
{
    if (!path.contains(QLatin1String("cut=")))
        return seen == attempts;
    return seen >= attempts && seen <= attempts * 3;
}

bool writeBytes(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Everything posted so far (deleteLater, queued signals) has run, so a second done() would
// have been emitted by now.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

} // namespace

void tst_DownloadTask::initTestCase()
{
    QVERIFY(m_certs.isValid() && m_root.isValid());
    QString error;
    QVERIFY2(TestServer::makeCertificates(m_certs.path(), &error), qPrintable(error));

    // The private CA is trusted application-wide, the way a deployment adds its own.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromPath(m_certs.filePath(QStringLiteral("ca.pem"))));
    QSslConfiguration::setDefaultConfiguration(tls);

    // Several read buffers' worth, and not a multiple of any buffer size.
    m_package.resize(3 * 1024 * 1024 + 4321);
    QRandomGenerator generator(42);
    for (char &byte : m_package)
        byte = char(generator.generate() & 0xff);
    QVERIFY(writeBytes(m_root.filePath(QLatin1String(PackageName)), m_package));
    // The same length, other bytes: a file that changed on the server between two attempts.
    m_changedPackage = m_package;
    std::reverse(m_changedPackage.begin(), m_changedPackage.end());
    QVERIFY(writeBytes(m_root.filePath(QLatin1String(ChangedName)), m_changedPackage));
    // Another file of another length.
    m_longerPackage = m_changedPackage + QByteArray(64 * 1024, '\x5a');
    QVERIFY(writeBytes(m_root.filePath(QLatin1String(LongerName)), m_longerPackage));

    m_http = std::make_unique<TestServer>(m_root.path());
    m_https = std::make_unique<TestServer>(m_root.path(),
        m_certs.filePath(QStringLiteral("server.pem")),
        m_certs.filePath(QStringLiteral("server.key")));
    m_wrongName
        = std::make_unique<TestServer>(m_root.path(), m_certs.filePath(QStringLiteral("other.pem")),
            m_certs.filePath(QStringLiteral("other.key")));
    m_expired = std::make_unique<TestServer>(m_root.path(),
        m_certs.filePath(QStringLiteral("expired.pem")),
        m_certs.filePath(QStringLiteral("expired.key")));
    m_stranger = std::make_unique<TestServer>(m_root.path(),
        m_certs.filePath(QStringLiteral("stranger.pem")),
        m_certs.filePath(QStringLiteral("stranger.key")));
    // A server that speaks only TLS 1.0 and 1.1.
    m_oldTls = std::make_unique<TestServer>(m_root.path(),
        m_certs.filePath(QStringLiteral("server.pem")),
        m_certs.filePath(QStringLiteral("server.key")));
    m_oldTls->addArguments({ QStringLiteral("--old-tls") });
    for (TestServer *server : { m_http.get(), m_https.get(), m_wrongName.get(), m_expired.get(),
             m_stranger.get(), m_oldTls.get() })
        QVERIFY2(server->start(), qPrintable(server->errorString()));
}

void tst_DownloadTask::cleanupTestCase()
{
    m_oldTls.reset();
    m_stranger.reset();
    m_expired.reset();
    m_wrongName.reset();
    m_https.reset();
    m_http.reset();
}

void tst_DownloadTask::init()
{
    m_work = std::make_unique<QTemporaryDir>();
    QVERIFY(m_work->isValid());
    m_target = m_work->filePath(QStringLiteral("package.zip"));
}

// Rows name their address with placeholders, since the ports are known only at run time.
QString tst_DownloadTask::placeholderUrl(const QString &url) const
{
    QString result = url;
    result.replace(QLatin1String("{http}"), m_http->url(QString()));
    result.replace(QLatin1String("{https}"), m_https->url(QString()));
    result.replace(QLatin1String("{wrongname}"), m_wrongName->url(QString()));
    result.replace(QLatin1String("{expired}"), m_expired->url(QString()));
    result.replace(QLatin1String("{stranger}"), m_stranger->url(QString()));
    result.replace(QLatin1String("{oldtls}"), m_oldTls->url(QString()));
    result.replace(QLatin1String("{httpport}"), QString::number(m_http->port()));
    result.replace(QLatin1String("{httpsport}"), QString::number(m_https->port()));
    result.replace(QLatin1String("{root}"), m_root.path());
    return result;
}

// Rows "http" and "https" of one path, the https one marked so that its requests are counted
// apart: for tests that take a server and a path.
void tst_DownloadTask::overBothServers(const QString &path)
{
    QTest::addColumn<TestServer *>("server");
    QTest::addColumn<QString>("path");
    QTest::newRow("http") << m_http.get() << path;
    QTest::newRow("https") << m_https.get() << path + QStringLiteral("&tls");
}

QByteArray tst_DownloadTask::readFile(const QString &path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

void tst_DownloadTask::completeDownload_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<TestServer *>("server");
    QTest::addColumn<QString>("countedPath");
    QTest::addColumn<int>("requests");
    QTest::addColumn<bool>("lengthKnown");

    TestServer *http = m_http.get();
    TestServer *https = m_https.get();
    TestServer *none = nullptr;
    QTest::newRow("http") << "{http}pkg.bin" << http << "pkg.bin" << 1 << true;
    QTest::newRow("no scheme") << "127.0.0.1:{httpport}/pkg.bin?noscheme" << http
                               << "pkg.bin?noscheme" << 1 << true;
    QTest::newRow("https") << "{https}pkg.bin" << https << "pkg.bin" << 1 << true;
    QTest::newRow("HTTPS in capitals")
        << "HTTPS://127.0.0.1:{httpsport}/pkg.bin?caps" << https << "pkg.bin?caps" << 1 << true;
    QTest::newRow("https localhost") << "https://localhost:{httpsport}/pkg.bin?localhost" << https
                                     << "pkg.bin?localhost" << 1 << true;
    QTest::newRow("no length") << "{http}pkg.bin?nolength=1&pause=300" << http
                               << "pkg.bin?nolength=1&pause=300" << 1 << false;
    QTest::newRow("redirect followed")
        << "{http}r?redirect=/pkg.bin%3Fredirected" << http << "pkg.bin?redirected" << 1 << true;
    QTest::newRow("ten redirects")
        << "{http}pkg.bin?hops=10" << http << "pkg.bin?hops=0" << 1 << true;
    QTest::newRow("http redirected to https")
        << "{http}r?redirect=https://127.0.0.1:{httpsport}/pkg.bin%3Fupgraded" << https
        << "pkg.bin?upgraded" << 1 << true;
    QTest::newRow("cut once, whole the second time")
        << "{http}pkg.bin?cut=1" << http << "pkg.bin?cut=1" << 2 << true;
    QTest::newRow("https cut once")
        << "{https}pkg.bin?cut=1&tls" << https << "pkg.bin?cut=1&tls" << 2 << true;
    QTest::newRow("https redirected to https")
        << "{https}r?redirect=/pkg.bin%3Fhop" << https << "pkg.bin?hop" << 1 << true;
    QTest::newRow("https redirected to another name")
        << "{https}r?redirect=https://localhost:{httpsport}/pkg.bin%3Fnamehop" << https
        << "pkg.bin?namehop" << 1 << true;
    // Only the end of the body knows the length (the server pauses halfway, see below).
    QTest::newRow("chunked") << "{http}pkg.bin?chunked=1&pause=300" << http
                             << "pkg.bin?chunked=1&pause=300" << 1 << false;
    QTest::newRow("https chunked") << "{https}pkg.bin?chunked=1&pause=300" << https
                                   << "pkg.bin?chunked=1&pause=300" << 1 << false;
    QTest::newRow("https chunked, cut once")
        << "{https}pkg.bin?chunked=1&cut=1" << https << "pkg.bin?chunked=1&cut=1" << 2 << true;
    // Over TLS a body without a length is whole when the server ends it with close_notify.
    QTest::newRow("https no length, closed by the server")
        << "{https}pkg.bin?nolength=1&closenotify=1&pause=300" << https
        << "pkg.bin?nolength=1&closenotify=1&pause=300" << 1 << false;
    // What follows the announced length is not stored.
    QTest::newRow("https more than announced")
        << "{https}pkg.bin?extra=5000" << https << "pkg.bin?extra=5000" << 1 << true;
    QTest::newRow("local path") << "{root}/pkg.bin" << none << QString() << 0 << true;
    QTest::newRow("file url") << "file://{root}/pkg.bin" << none << QString() << 0 << true;
    QTest::newRow("file url with query")
        << "file://{root}/pkg.bin?v=2#top" << none << QString() << 0 << true;
}

void tst_DownloadTask::completeDownload()
{
    QFETCH(QString, url);
    QFETCH(TestServer *, server);
    QFETCH(QString, countedPath);
    QFETCH(int, requests);
    QFETCH(bool, lengthKnown);

    // A final file from an earlier run is replaced; a longer stale temporary file is truncated.
    QFile old(m_target);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old package");
    old.close();
    QFile stale(m_target + QStringLiteral(".tmp"));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write(QByteArray(m_package.size() + 1000, 'x'));
    stale.close();

    DownloadTask task(placeholderUrl(url), m_target);
    QSignalSpy progress(&task, &DownloadTask::progress);
    QSignalSpy done(&task, &DownloadTask::done);
    task.start();
    QVERIFY(done.wait(30000));
    settle();

    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(1).toString(), QString());
    QCOMPARE(done.at(0).at(0).toInt(), 0);
    QVERIFY2(readFile(m_target) == m_package, "the stored file differs from the package");
    QVERIFY(!QFile::exists(m_target + QStringLiteral(".tmp")));
    if (server) {
        const int seen = server->requestCount(countedPath);
        QVERIFY2(sameAttempts(seen, requests, countedPath), qPrintable(QString::number(seen)));
    }

    QVERIFY(!progress.isEmpty());
    const QList<QVariant> last = progress.last();
    QCOMPARE(last.at(0).toLongLong(), qlonglong(m_package.size()));
    if (lengthKnown) {
        QCOMPARE(last.at(1).toLongLong(), qlonglong(m_package.size()));
    } else {
        // Only the last report, at the end of the body, knows the length. (The server pauses
        // halfway, since Qt reports progress at most every 100 ms.)
        QVERIFY(progress.count() > 1);
        for (int i = 0; i + 1 < progress.count(); ++i)
            QCOMPARE(progress.at(i).at(1).toLongLong(), qlonglong(-1));
    }
}

void tst_DownloadTask::failedDownload_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("countedPath");
    QTest::addColumn<TestServer *>("server");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("message");

    QTest::newRow("404") << "{http}pkg.bin?status=404"
                         << "pkg.bin?status=404" << m_http.get() << 3 << "Not Found";
    QTest::newRow("500") << "{http}pkg.bin?status=500"
                         << "pkg.bin?status=500" << m_http.get() << 3 << "Internal Server Error";
    QTest::newRow("missing file") << "{http}absent.bin"
                                  << "absent.bin" << m_http.get() << 3 << "Not Found";
    // A success without the file is no package.
    QTest::newRow("203 instead of the file")
        << "{http}pkg.bin?status=203"
        << "pkg.bin?status=203" << m_http.get() << 3 << "The server answered 203";
    // Cut more often than the three attempts, since the network layer may send a cut
    // request again by itself.
    QTest::newRow("body cut every time") << "{http}pkg.bin?cut=9"
                                         << "pkg.bin?cut=9" << m_http.get() << 3 << "closed";
    QTest::newRow("https to http refused")
        << "{https}r?redirect=http://127.0.0.1:{httpport}/pkg.bin%3Fdowngraded"
        << "pkg.bin?downgraded" << m_http.get() << 0 << "Insecure redirect";
    QTest::newRow("eleven redirects")
        << "{http}pkg.bin?hops=11&tag=eleven"
        << "pkg.bin?hops=0&tag=eleven" << m_http.get() << 0 << "Too many redirects";
    // The certificate's problem is named, not only the failed handshake.
    QTest::newRow("certificate for another name")
        << "{wrongname}pkg.bin"
        << "pkg.bin" << m_wrongName.get() << 0
        << "SSL handshake failed: The host name did not match any of the valid hosts";
    QTest::newRow("expired certificate")
        << "{expired}pkg.bin"
        << "pkg.bin" << m_expired.get() << 0 << "SSL handshake failed: The certificate has expired";
    QTest::newRow("certificate of an untrusted issuer")
        << "{stranger}pkg.bin"
        << "pkg.bin" << m_stranger.get() << 0
        << "SSL handshake failed: The issuer certificate of a locally looked up certificate "
           "could not be found";
    QTest::newRow("https 404") << "{https}pkg.bin?status=404"
                               << "pkg.bin?status=404" << m_https.get() << 3
                               << "- server replied: Not Found";
    QTest::newRow("https body cut every time")
        << "{https}pkg.bin?cut=9"
        << "pkg.bin?cut=9" << m_https.get() << 3 << "Connection closed";
    QTest::newRow("https chunked body cut every time")
        << "{https}pkg.bin?chunked=1&cut=9"
        << "pkg.bin?chunked=1&cut=9" << m_https.get() << 3 << "Connection closed";
    // The connection ends without close_notify: the end of the body cannot be told from a cut.
    QTest::newRow("https no length, connection just ends")
        << "{https}pkg.bin?nolength=1"
        << "pkg.bin?nolength=1" << m_https.get() << 3 << "Connection closed";
    QTest::newRow("server with TLS 1.1 at most")
        << "{oldtls}pkg.bin?old"
        << "pkg.bin?old" << m_oldTls.get() << 0 << "SSL handshake failed";
    QTest::newRow("https to a server without TLS")
        << "https://127.0.0.1:{httpport}/pkg.bin?plain"
        << "pkg.bin?plain" << m_http.get() << 0 << "SSL handshake failed";
    QTest::newRow("https, nobody listening")
        << "https://127.0.0.1:1/pkg.bin" << QString() << static_cast<TestServer *>(nullptr) << 0
        << "Connection refused";
    QTest::newRow("missing local file") << "{root}/absent.bin" << QString()
                                        << static_cast<TestServer *>(nullptr) << 0 << "absent.bin";
}

void tst_DownloadTask::failedDownload()
{
    QFETCH(QString, url);
    QFETCH(QString, countedPath);
    QFETCH(TestServer *, server);
    QFETCH(int, requests);
    QFETCH(QString, message);

    DownloadTask task(placeholderUrl(url), m_target);
    QSignalSpy done(&task, &DownloadTask::done);
    task.start();
    QVERIFY(done.wait(30000));
    settle();

    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), 3);
    const QString text = done.at(0).at(1).toString();
    // A cut body ends either as the network layer's closed connection or, when it reports
    // the end as a normal one, as a body shorter than its length.
    const bool cutShort = countedPath.contains(QLatin1String("cut="))
        && text.contains(QLatin1String("less data than it announced"));
    QVERIFY2(text.contains(message, Qt::CaseInsensitive) || cutShort, qPrintable(text));
    QVERIFY(!QFile::exists(m_target));
    QVERIFY(!QFile::exists(m_target + QStringLiteral(".tmp")));
    if (server) {
        const int seen = server->requestCount(countedPath);
        QVERIFY2(sameAttempts(seen, requests, countedPath), qPrintable(QString::number(seen)));
    }
}

void tst_DownloadTask::unopenableTempFile()
{
    const QString target = m_work->filePath(QStringLiteral("no-such-dir/package.zip"));
    DownloadTask task(m_http->url(QStringLiteral("pkg.bin?unopenable")), target);
    QSignalSpy done(&task, &DownloadTask::done);
    task.start();
    // Even a result known at once comes from the event loop, never from inside start().
    QCOMPARE(done.count(), 0);
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), 4);
    QCOMPARE(done.at(0).at(1).toString(), QStringLiteral("Can't open the local file."));
    settle();
    QCOMPARE(done.count(), 1);
    QCOMPARE(m_http->requestCount(QStringLiteral("pkg.bin?unopenable")), 0);
}

void tst_DownloadTask::finalNameTaken()
{
    // Something that cannot be replaced holds the final name: the download does not pass for
    // a package, and its temporary file goes.
    QVERIFY(QDir().mkpath(m_target + QStringLiteral("/inside")));
    DownloadTask task(m_http->url(QStringLiteral("pkg.bin?taken")), m_target);
    QSignalSpy done(&task, &DownloadTask::done);
    task.start();
    QVERIFY(done.wait(30000));
    QCOMPARE(done.at(0).at(0).toInt(), 4);
    const QString text = done.at(0).at(1).toString();
    QVERIFY2(text.startsWith(QLatin1String("Can't write the local file: ")), qPrintable(text));
    QVERIFY(QFileInfo(m_target).isDir());
    QVERIFY(!QFile::exists(m_target + QStringLiteral(".tmp")));
}

void tst_DownloadTask::refusedAddress_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("scheme");
    QTest::newRow("ftp") << "ftp://127.0.0.1:1/x"
                         << "ftp";
    QTest::newRow("gopher") << "gopher://x"
                            << "gopher";
    QTest::newRow("https mistyped") << "htps://host/p.zip"
                                    << "htps";
    QTest::newRow("javascript") << "javascript:alert(1)"
                                << "javascript";
}

void tst_DownloadTask::refusedAddress()
{
    QFETCH(QString, url);
    QFETCH(QString, scheme);
    DownloadTask task(url, m_target);
    QSignalSpy done(&task, &DownloadTask::done);
    task.start();
    // Not from inside start(): the receiver may open a modal box.
    QCOMPARE(done.count(), 0);
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), 3);
    const QString text = done.at(0).at(1).toString();
    QVERIFY2(text.contains(QLatin1Char('"') + scheme + QLatin1Char('"')), qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("only http, https and file")), qPrintable(text));
    settle();
    QCOMPARE(done.count(), 1);
    QCOMPARE(
        QDir(m_work->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void tst_DownloadTask::resumed_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("rangeAsked");
    QTest::addColumn<QString>("served");
    QTest::addColumn<int>("requests");

    // Every row cuts the first answer at 60 % of the file. "served" is the file that must end
    // up on disk whole: pkg.bin, or the one the server changed to.
    QTest::newRow("ranges honoured") << "pkg.bin?cut=1&cutat=60" << true << PackageName << 2;
    QTest::newRow("https ranges honoured")
        << "pkg.bin?cut=1&cutat=60&tls" << true << PackageName << 2;
    QTest::newRow("server ignores ranges")
        << "pkg.bin?cut=1&cutat=60&norange=1" << true << PackageName << 2;
    QTest::newRow("file changed between attempts")
        << "pkg.bin?cut=1&cutat=60&changed=pkg2.bin" << true << ChangedName << 2;
    QTest::newRow("nothing to resume by")
        << "pkg.bin?cut=1&cutat=60&novalidator=1" << false << PackageName << 2;
    QTest::newRow("weak validator")
        << "pkg.bin?cut=1&cutat=60&weaketag=1" << true << PackageName << 2;
    // Parts that do not continue the file on disk: each is refused, and the same attempt asks
    // for the whole file without a range.
    QTest::newRow("part of a changed file without an ETag")
        << "pkg.bin?cut=1&cutat=60&changed=pkg2.bin&ignoreifrange=1&partnoetag=1" << true
        << ChangedName << 3;
    QTest::newRow("part with the same ETag but another total")
        << "pkg.bin?cut=1&cutat=60&changed=pkg3.bin&sameetag=1" << true << LongerName << 3;
    QTest::newRow("part from byte 0 instead of the offset asked")
        << "pkg.bin?cut=1&cutat=60&partfromzero=1" << true << PackageName << 3;
    QTest::newRow("https part from byte 0 instead of the offset asked")
        << "pkg.bin?cut=1&cutat=60&partfromzero=1&tls" << true << PackageName << 3;
    QTest::newRow("https file changed between attempts")
        << "pkg.bin?cut=1&cutat=60&changed=pkg2.bin&tls" << true << ChangedName << 2;
}

void tst_DownloadTask::resumed()
{
    QFETCH(QString, path);
    QFETCH(bool, rangeAsked);
    QFETCH(QString, served);
    QFETCH(int, requests);
    TestServer *server = path.endsWith(QLatin1String("&tls")) ? m_https.get() : m_http.get();
    const QByteArray expected = readFile(m_root.filePath(served));
    QVERIFY(!expected.isEmpty());

    DownloadTask task(server->url(path), m_target);
    QSignalSpy progress(&task, &DownloadTask::progress);
    QSignalSpy done(&task, &DownloadTask::done);
    task.start();
    QVERIFY(done.wait(30000));
    QCOMPARE(done.at(0).at(1).toString(), QString());
    QCOMPARE(done.at(0).at(0).toInt(), 0);
    QVERIFY2(readFile(m_target) == expected,
        qPrintable(QStringLiteral("the stored file is not %1 (%2 bytes of %3)")
                       .arg(served)
                       .arg(QFileInfo(m_target).size())
                       .arg(expected.size())));
    const int seen = server->requestCount(path);
    QVERIFY2(sameAttempts(seen, requests, path), qPrintable(QString::number(seen)));

    const qint64 cut = qint64(m_package.size()) * 60 / 100;
    const QStringList ranges = server->rangeRequests(path);
    if (rangeAsked) {
        QCOMPARE(ranges.size(), 1);
        // The version asked for is the first answer's: its ETag, else its Last-Modified.
        const QStringList parts = ranges.at(0).split(QLatin1Char(' '));
        QVERIFY2(parts.size() >= 2, qPrintable("no If-Range beside the range: " + ranges.at(0)));
        QCOMPARE(parts.at(0), QStringLiteral("bytes=%1-").arg(cut));
        if (path.contains(QLatin1String("weaketag")))
            QVERIFY2(ranges.at(0).endsWith(QLatin1String(" GMT")), qPrintable(ranges.at(0)));
        else
            QVERIFY2(parts.at(1).startsWith(QLatin1Char('"')), qPrintable(ranges.at(0)));
    } else {
        QCOMPARE(ranges, QStringList());
    }
    // The bar counts the whole file, also when only the rest was sent.
    QCOMPARE(progress.last().at(0).toLongLong(), qlonglong(expected.size()));
    QCOMPARE(progress.last().at(1).toLongLong(), qlonglong(expected.size()));
    QCOMPARE(task.bytesReceived(), qint64(expected.size()));
    QCOMPARE(task.bytesTotal(), qint64(expected.size()));
}

void tst_DownloadTask::silentServer_data()
{
    overBothServers(QStringLiteral("pkg.bin?hang=3"));
}

void tst_DownloadTask::silentServer()
{
    // Headers, then nothing: each attempt ends after the inactivity limit, the cycle with 3.
    QFETCH(TestServer *, server);
    QFETCH(QString, path);
    DownloadTask task(server->url(path), m_target, nullptr, DownloadTask::DownloadTimeoutMs, 1000);
    QSignalSpy done(&task, &DownloadTask::done);
    task.start();
    QVERIFY(done.wait(30000));
    QCOMPARE(done.at(0).at(0).toInt(), 3);
    QCOMPARE(done.at(0).at(1).toString(),
        QStringLiteral("The server sent nothing for 1 seconds (attempt 3 of 3)."));
    QCOMPARE(server->requestCount(path), 3);
    QVERIFY(!QFile::exists(m_target + QStringLiteral(".tmp")));
}

void tst_DownloadTask::waitingForServer()
{
    // Half the file, a pause longer than the notice's limit, the rest: the task says it waits
    // while nothing comes, knows the pace of what came, and says so no more once bytes flow.
    const QString path = QStringLiteral("pkg.bin?pause=2500&waiting");
    DownloadTask task(m_http->url(path), m_target);
    task.setWaitingAfter(1000);
    QSignalSpy stalled(&task, &DownloadTask::stalled);
    QSignalSpy done(&task, &DownloadTask::done);
    qint64 receivedWhenWaiting = -1;
    qint64 speedWhenWaiting = -1;
    connect(&task, &DownloadTask::stalled, this, [&](bool waiting) {
        if (waiting) {
            receivedWhenWaiting = task.bytesReceived();
            speedWhenWaiting = task.bytesPerSecond();
        }
    });
    QCOMPARE(task.bytesPerSecond(), qint64(-1));
    task.start();
    QVERIFY(done.wait(30000));
    QCOMPARE(done.at(0).at(0).toInt(), 0);
    QCOMPARE(stalled.count(), 2);
    QCOMPARE(stalled.at(0).at(0).toBool(), true);
    QCOMPARE(stalled.at(1).at(0).toBool(), false);
    QVERIFY(!task.isWaiting());
    QVERIFY2(receivedWhenWaiting > 0 && receivedWhenWaiting < m_package.size(),
        qPrintable(QString::number(receivedWhenWaiting)));
    QVERIFY2(speedWhenWaiting > 0, qPrintable(QString::number(speedWhenWaiting)));
    QCOMPARE(task.bytesReceived(), qint64(m_package.size()));
    QCOMPARE(task.bytesTotal(), qint64(m_package.size()));
}

void tst_DownloadTask::overallLimitEndsCycle()
{
    // The limit covers the whole cycle: it ends it, though attempts are left.
    const QString path = QStringLiteral("pkg.bin?stall=9&overall");
    DownloadTask task(m_http->url(path), m_target, nullptr, 2000);
    QSignalSpy done(&task, &DownloadTask::done);
    task.start();
    QVERIFY(done.wait(30000));
    QCOMPARE(done.at(0).at(0).toInt(), 3);
    QCOMPARE(done.at(0).at(1).toString(), QStringLiteral("The download did not finish in time."));
    QCOMPARE(m_http->requestCount(path), 1);
    QVERIFY(!QFile::exists(m_target + QStringLiteral(".tmp")));
    QVERIFY(!QFile::exists(m_target));
}

void tst_DownloadTask::longerThanAnnounced()
{
    // The server sends more than its Content-Length: what is stored is the announced file and
    // nothing of the rest (Qt's HTTP layer stops at the length; the task checks it too).
    const QString path = QStringLiteral("pkg.bin?extra=5000");
    DownloadTask task(m_http->url(path), m_target);
    QSignalSpy done(&task, &DownloadTask::done);
    task.start();
    QVERIFY(done.wait(30000));
    QCOMPARE(done.at(0).at(0).toInt(), 0);
    QVERIFY2(readFile(m_target) == m_package, "the stored file is not the announced one");
}

void tst_DownloadTask::passwordNeverShown_data()
{
    QTest::addColumn<QString>("url");
    // Qt's texts for these quote the address (the first one's or the last redirect's).
    QTest::newRow("not found") << "{http}pkg.bin?status=404&secret";
    QTest::newRow("redirect to a missing file") << "{http}r?redirect=/absent.bin%3Fsecret";
    // The target's own password: the address in the message is no longer the first one.
    QTest::newRow("absolute redirect to a missing file")
        << "{http}r?redirect=http://mirror:s3cret2@127.0.0.1:{httpport}/absent.bin%3Fsecret";
    QTest::newRow("absolute redirect refused as insecure")
        << "{https}r?redirect=http://mirror:s3cret2@127.0.0.1:{httpport}/pkg.bin%3Fdowngraded";
}

void tst_DownloadTask::passwordNeverShown()
{
    QFETCH(QString, url);
    QString address = placeholderUrl(url);
    address.insert(address.indexOf(QLatin1String("://")) + 3, QLatin1String("someone:s3cr%40t@"));
    DownloadTask task(address, m_target);
    QSignalSpy done(&task, &DownloadTask::done);
    task.start();
    QVERIFY(done.wait(30000));
    QCOMPARE(done.at(0).at(0).toInt(), 3);
    const QString text = done.at(0).at(1).toString();
    QVERIFY2(!text.contains(QLatin1String("s3cr")), qPrintable(text));
    QVERIFY2(!text.isEmpty(), "no message at all");
}

void tst_DownloadTask::fullDisk()
{
#ifndef Q_OS_UNIX
    QSKIP("a small volume of its own is mounted on Linux only");
#else
    if (::geteuid() != 0)
        QSKIP("mounting a small tmpfs needs root");
    const QString small = m_work->filePath(QStringLiteral("small"));
    QVERIFY(QDir().mkpath(small));
    QProcess mount;
    mount.setProcessChannelMode(QProcess::MergedChannels);
    mount.start(QStringLiteral("mount"),
        { QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
            QStringLiteral("size=1m"), QStringLiteral("tmpfs"), small });
    if (!mount.waitForFinished(20000) || mount.exitCode() != 0)
        QSKIP(qPrintable(QStringLiteral("mounting a tmpfs is not allowed here: ")
            + QString::fromLocal8Bit(mount.readAll())));
    const auto unmount
        = qScopeGuard([&small] { QProcess::execute(QStringLiteral("umount"), { small }); });

    // An answer without a length that never ends meets the full disk: one attempt, code 4.
    const QString path = QStringLiteral("pkg.bin?endless=1");
    DownloadTask task(m_http->url(path), small + QStringLiteral("/package.zip"));
    QSignalSpy done(&task, &DownloadTask::done);
    task.start();
    QVERIFY(done.wait(30000));
    QCOMPARE(done.at(0).at(0).toInt(), 4);
    const QString text = done.at(0).at(1).toString();
    QVERIFY2(text.startsWith(QLatin1String("Can't write the local file")), qPrintable(text));
    QCOMPARE(m_http->requestCount(path), 1);
    QCOMPARE(QDir(small).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList());
#endif
}

void tst_DownloadTask::steadyTransferOutlastsLimit_data()
{
    overBothServers(QStringLiteral("pkg.bin?trickle=400"));
}

void tst_DownloadTask::steadyTransferOutlastsLimit()
{
    // Ten pieces 400 ms apart take four seconds, twice the inactivity limit: the limit counts
    // from the last byte, not from the start.
    QFETCH(TestServer *, server);
    QFETCH(QString, path);
    DownloadTask task(server->url(path), m_target, nullptr, DownloadTask::DownloadTimeoutMs, 2000);
    QSignalSpy done(&task, &DownloadTask::done);
    task.start();
    QVERIFY(done.wait(30000));
    QCOMPARE(done.at(0).at(1).toString(), QString());
    QCOMPARE(done.at(0).at(0).toInt(), 0);
    QVERIFY2(readFile(m_target) == m_package, "the stored file differs from the package");
    QCOMPARE(server->requestCount(path), 1);
}

void tst_DownloadTask::stalledAttemptDropped_data()
{
    overBothServers(QStringLiteral("pkg.bin?stall=1"));
}

void tst_DownloadTask::stalledAttemptDropped()
{
    // The first answer stops partway through the body; the inactivity limit drops it and the
    // second attempt gets the whole file.
    QFETCH(TestServer *, server);
    QFETCH(QString, path);
    // The limit leaves a loaded machine ample time to deliver the first request.
    DownloadTask task(server->url(path), m_target, nullptr, DownloadTask::DownloadTimeoutMs, 3000);
    QSignalSpy done(&task, &DownloadTask::done);
    task.start();
    QVERIFY(done.wait(30000));
    QCOMPARE(done.at(0).at(0).toInt(), 0);
    QVERIFY2(readFile(m_target) == m_package, "the stored file differs from the package");
    QVERIFY(!QFile::exists(m_target + QStringLiteral(".tmp")));
    QCOMPARE(server->requestCount(path), 2);
}

void tst_DownloadTask::abortKeepsTempFile_data()
{
    overBothServers(QStringLiteral("pkg.bin?stall=9&abort"));
}

void tst_DownloadTask::abortKeepsTempFile()
{
    QFETCH(TestServer *, server);
    QFETCH(QString, path);
    auto task = std::make_unique<DownloadTask>(server->url(path), m_target);
    QSignalSpy done(task.get(), &DownloadTask::done);
    task->start();
    task->start(); // during an attempt: changes nothing
    const QString tempName = m_target + QStringLiteral(".tmp");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(tempName).size() > 0, 30000);

    task->abort();
    const QByteArray partial = readFile(tempName);
    QVERIFY(!partial.isEmpty());
    QVERIFY(partial.size() < m_package.size());
    QVERIFY2(m_package.startsWith(partial), "the partial file is not the start of the package");
    QVERIFY(!QFile::exists(m_target));
    task.reset();
    settle();
    QCOMPARE(done.count(), 0);
    QCOMPARE(server->requestCount(path), 1);
}

void tst_DownloadTask::proxiedHttps()
{
    // The system's proxy for HTTPS (here the environment's, which Qt reads on Linux) is used:
    // the connection goes through the proxy's tunnel. The plain test server is the proxy, and
    // the name is one only it resolves (Qt never sends a loopback address to a proxy).
    const QByteArray before = qgetenv("https_proxy");
    const auto restore = qScopeGuard([&before] {
        if (before.isEmpty())
            qunsetenv("https_proxy");
        else
            qputenv("https_proxy", before);
    });
    qputenv("https_proxy", QStringLiteral("http://127.0.0.1:%1").arg(m_http->port()).toUtf8());
    const QString path = QStringLiteral("pkg.bin?proxied");
    const QString authority = QStringLiteral("tunnel.invalid:%1").arg(m_https->port());
    DownloadTask task(QStringLiteral("https://%1/%2").arg(authority, path), m_target);
    QSignalSpy done(&task, &DownloadTask::done);
    task.start();
    QVERIFY(done.wait(30000));
    QCOMPARE(done.at(0).at(1).toString(), QString());
    QCOMPARE(done.at(0).at(0).toInt(), 0);
    QVERIFY2(readFile(m_target) == m_package, "the stored file differs from the package");
    QCOMPARE(m_https->requestCount(path), 1);
    QCOMPARE(m_http->logCount(QStringLiteral("CONNECT ") + authority), 1);
}

void tst_DownloadTask::newCycleAfterDone()
{
    const QString path = QStringLiteral("pkg.bin?again");
    DownloadTask task(m_http->url(path), m_target);
    QSignalSpy done(&task, &DownloadTask::done);
    task.start();
    QVERIFY(done.wait(30000));
    QVERIFY(QFile::remove(m_target));
    task.start();
    QVERIFY(done.wait(30000));
    QCOMPARE(done.count(), 2);
    QCOMPARE(done.at(1).at(0).toInt(), 0);
    QVERIFY2(readFile(m_target) == m_package, "the stored file differs from the package");
    QCOMPARE(m_http->requestCount(path), 2);
}

void tst_DownloadTask::serverNameSent()
{
    // A server that serves several names picks its certificate by the name in the hello: it is
    // sent for a name, never for an address.
    const int before = m_https->logCount(QStringLiteral("SNI localhost"));
    const int none = m_https->logCount(QStringLiteral("SNI -"));
    for (const QString &host : { QStringLiteral("localhost"), QStringLiteral("127.0.0.1") }) {
        DownloadTask task(
            QStringLiteral("https://%1:%2/pkg.bin?sni").arg(host).arg(m_https->port()), m_target);
        QSignalSpy done(&task, &DownloadTask::done);
        task.start();
        QVERIFY(done.wait(30000));
        QCOMPARE(done.at(0).at(0).toInt(), 0);
    }
    QCOMPARE(m_https->logCount(QStringLiteral("SNI localhost")), before + 1);
    QCOMPARE(m_https->logCount(QStringLiteral("SNI -")), none + 1);
}

QTEST_GUILESS_MAIN(tst_DownloadTask)
#include "tst_downloadtask.moc"
