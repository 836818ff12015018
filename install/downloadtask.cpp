#include "install/downloadtask.h"

#include "install/installerror.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

namespace {

const char TempSuffix[] = ".tmp";

// Corporate networks reach the package only through the proxy the user configured for the
// system; the setting is application-wide, so it is made once.
void useSystemProxyOnce()
{
    static const bool done = [] {
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        return true;
    }();
    Q_UNUSED(done)
}

} // namespace

DownloadTask::DownloadTask(
    const QString &url, const QString &fileName, QObject *parent, int timeoutMs)
    : QObject(parent), manager(new QNetworkAccessManager(this)), url(url), fileName(fileName)
{
    useSystemProxyOnce();
    // The limit counts from construction, not from start(), and is not re-armed: attempts
    // begun after it fired run without one.
    QTimer::singleShot(timeoutMs, this, [this] {
        if (reply)
            onError(QNetworkReply::TimeoutError);
    });
}

DownloadTask::~DownloadTask()
{
    abort();
    delete manager;
    manager = nullptr;
}

void DownloadTask::start()
{
    if (reply)
        return;
    attemptsLeft = MaxDownloadAttempts;
    beginAttempt();
}

void DownloadTask::abort()
{
    if (reply) {
        QObject::disconnect(reply, nullptr, this, nullptr);
        if (reply->isRunning())
            reply->abort();
        delete reply;
        reply = nullptr;
    }
    // The partial temporary file stays on disk; the next attempt truncates it.
    closeFile();
}

void DownloadTask::beginAttempt()
{
    file = new QFile(fileName + QLatin1String(TempSuffix));
    if (!file->open(QIODevice::WriteOnly)) {
        delete file;
        file = nullptr;
        emit done(InstallError::LocalFileUnwritable, QStringLiteral("Can't open the local file."));
        return;
    }

    QNetworkRequest request;
    if (url.startsWith(QLatin1String("https"), Qt::CaseInsensitive)) {
        // Starting from the default keeps the certificate authorities set for the whole
        // application; TLS below 1.2 is refused by current servers and by OpenSSL 3.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setProtocol(QSsl::TlsV1_2OrLater);
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        request.setSslConfiguration(tls);
    }
    request.setHeader(
        QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    // Download hosts redirect to mirrors; a redirect stored as the package would be garbage, and
    // an https address must never continue over plain http.
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(MaxRedirects);
    request.setUrl(QUrl::fromUserInput(url));

    reply = manager->get(request);
    reply->setReadBufferSize(ReadBufferSize);
    connect(reply, &QNetworkReply::readyRead, this, &DownloadTask::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &DownloadTask::onFinished);
    connect(reply, &QNetworkReply::errorOccurred, this, &DownloadTask::onError);
    connect(reply, &QNetworkReply::downloadProgress, this, &DownloadTask::progress);
}

void DownloadTask::onReadyRead()
{
    if (file && reply)
        file->write(reply->readAll());
}

void DownloadTask::onFinished()
{
    if (!reply)
        return;
    // Every failure is announced by errorOccurred before finished, which cuts this connection;
    // should one ever arrive here, it must still count as a failed attempt, never as a package.
    if (reply->error() != QNetworkReply::NoError) {
        onError(reply->error());
        return;
    }
    QObject::disconnect(reply, nullptr, this, nullptr);

    QString tempName;
    if (file) {
        file->write(reply->readAll());
        tempName = file->fileName();
        closeFile();
    }
    if (!tempName.isEmpty()) {
        // The copy takes the final name only when complete, so a broken transfer never leaves a
        // half file under it. A failed move is caught by the caller, which checks the file.
        const QString finalName = tempName.left(tempName.size() - int(sizeof(TempSuffix) - 1));
        QFile::remove(finalName);
        QFile::rename(tempName, finalName);
    }
    reply->deleteLater();
    reply = nullptr;
    emit done(InstallError::None, QString());
}

void DownloadTask::onError(QNetworkReply::NetworkError)
{
    if (!reply)
        return;
    QObject::disconnect(reply, nullptr, this, nullptr);
    if (file) {
        file->flush();
        file->close();
        file->remove();
        delete file;
        file = nullptr;
    }

    --attemptsLeft;
    if (attemptsLeft > 0) {
        // Releasing the reply also ends a transfer that is still running (the time limit).
        reply->deleteLater();
        reply = nullptr;
        beginAttempt();
        return;
    }
    const QString message = reply->errorString();
    reply->deleteLater();
    reply = nullptr;
    emit done(InstallError::DownloadFailed, message);
}

void DownloadTask::closeFile()
{
    if (!file)
        return;
    file->flush();
    file->close();
    delete file;
    file = nullptr;
}
