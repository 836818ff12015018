#pragma once

// A real HTTP(S) server on 127.0.0.1 for tests: tests/support/httpserver.py run by python3 on a
// free port, stopped when the object goes away. Header-only; needs TESTS_SOURCE_DIR.
//
//     TestServer server(rootDir);                 // or (rootDir, cert, key) for HTTPS
//     QVERIFY2(server.start(), qPrintable(server.errorString()));
//     task.url = server.url("pkg.zip?cut=1");     // query options: see httpserver.py
//     QCOMPARE(server.requestCount("pkg.zip?cut=1"), 2);
//
// TestServer::makeCertificates(dir) runs tests/support/makecerts: a private CA (dir/ca.pem) and
// certificates for 127.0.0.1 (dir/server.pem) and for a name that never matches (dir/other.pem).

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <functional>

class TestServer final
{
    Q_DISABLE_COPY_MOVE(TestServer)
public:
    explicit TestServer(const QString &rootDir, const QString &certFile = QString(),
        const QString &keyFile = QString())
        : m_root(rootDir), m_cert(certFile), m_key(keyFile)
    {
    }

    ~TestServer() { stop(); }

    // More options of httpserver.py (such as --old-tls), for start().
    void addArguments(const QStringList &arguments) { m_extra << arguments; }

    // Starts the server and waits (at most 20 s) until it listens.
    bool start()
    {
        if (!m_logDir.isValid()) {
            m_error = QStringLiteral("no temporary directory for the request log");
            return false;
        }
        QStringList args { QStringLiteral(TESTS_SOURCE_DIR "/support/httpserver.py"),
            QStringLiteral("--root"), m_root, QStringLiteral("--log"), logPath(),
            // Our end of its stdin closes when this process ends in any way, and so does it.
            QStringLiteral("--exit-with-stdin") };
        if (!m_cert.isEmpty())
            args << QStringLiteral("--cert") << m_cert << QStringLiteral("--key") << m_key;
        args << m_extra;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("python3"), args);
        if (!m_process.waitForStarted(20000)) {
            m_error = QStringLiteral("python3 did not start: ") + m_process.errorString();
            return false;
        }
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(20000)) {
                m_error = QStringLiteral("the test server did not report its port");
                stop();
                return false;
            }
        }
        const QByteArray line = m_process.readLine().trimmed();
        if (!line.startsWith("PORT ")) {
            m_error = QStringLiteral("unexpected first line from the test server: ")
                + QString::fromUtf8(line);
            stop();
            return false;
        }
        m_port = line.mid(5).toInt();
        return m_port > 0;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QString errorString() const { return m_error; }
    int port() const { return m_port; }

    // The address of path (relative to the root, query allowed) on this server.
    QString url(const QString &path) const
    {
        return QStringLiteral("%1://127.0.0.1:%2/%3")
            .arg(m_cert.isEmpty() ? QStringLiteral("http") : QStringLiteral("https"))
            .arg(m_port)
            .arg(path);
    }

    // How many GET/HEAD requests reached path (as given to url()). The server logs a request
    // before answering it, so every request a client has seen an answer to is counted.
    int requestCount(const QString &path) const
    {
        const QByteArray wanted = "/" + path.toUtf8();
        return loggedLines([&wanted](const QByteArray &line) {
            const int space = line.indexOf(' ');
            return space > 0 && line.mid(space + 1) == wanted;
        });
    }

    // How many lines of the log are exactly line: "CONNECT 127.0.0.1:PORT" for a tunnel asked
    // of this server as a proxy, "SNI NAME" for a handshake that named NAME ("-": none).
    int logCount(const QString &line) const
    {
        const QByteArray wanted = line.toUtf8();
        return loggedLines([&wanted](const QByteArray &logged) { return logged == wanted; });
    }

    // The Range and If-Range values of the requests for path that carried a Range header, in
    // order, each as "<Range> <If-Range>".
    QStringList rangeRequests(const QString &path) const
    {
        QFile log(logPath());
        if (!log.open(QIODevice::ReadOnly))
            return {};
        const QByteArray prefix = "RANGE /" + path.toUtf8() + ' ';
        QStringList ranges;
        while (!log.atEnd()) {
            const QByteArray line = log.readLine().trimmed();
            if (line.startsWith(prefix))
                ranges << QString::fromUtf8(line.mid(prefix.size()));
        }
        return ranges;
    }

    static bool makeCertificates(const QString &dir, QString *error)
    {
        QProcess make;
        make.setProcessChannelMode(QProcess::MergedChannels);
        make.start(QStringLiteral(TESTS_SOURCE_DIR "/support/makecerts"), { dir });
        if (!make.waitForFinished(60000) || make.exitStatus() != QProcess::NormalExit
            || make.exitCode() != 0) {
            *error = QStringLiteral("makecerts failed: ") + make.errorString() + QLatin1Char(' ')
                + QString::fromLocal8Bit(make.readAll());
            return false;
        }
        return true;
    }

private:
    int loggedLines(const std::function<bool(const QByteArray &)> &matches) const
    {
        QFile log(logPath());
        if (!log.open(QIODevice::ReadOnly))
            return 0;
        int count = 0;
        while (!log.atEnd()) {
            if (matches(log.readLine().trimmed()))
                ++count;
        }
        return count;
    }

    QString logPath() const { return m_logDir.filePath(QStringLiteral("requests.log")); }

    QString m_root;
    QString m_cert;
    QString m_key;
    QStringList m_extra;
    QTemporaryDir m_logDir;
    QProcess m_process;
    QString m_error;
    int m_port = 0;
};
