#include "install/downloadtask.h"

#include "install/datasize.h"
#ifdef INSTALLER_DIRECT_HTTPS
#include "install/httpsreply.h"
#endif
#include "install/installerror.h"
#include "platform/shellservices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QTimer>

#include <initializer_list>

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

// Other schemes reach parts of the network layer that were never meant for a package (or
// none at all), and a mistyped address must fail plainly instead.
bool isFetched(const QUrl &address)
{
    const QString scheme = address.scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https")
        || scheme == QLatin1String("file");
}

// A Content-Range value "bytes FIRST-LAST/TOTAL"; false when it is not one (a total of "*"
// included: a part of an unknown whole continues nothing).
bool parseContentRange(const QByteArray &contentRange, qint64 *first, qint64 *last, qint64 *whole)
{
    const QByteArray value = contentRange.trimmed();
    if (!value.startsWith("bytes "))
        return false;
    const int dash = value.indexOf('-');
    const int slash = value.indexOf('/');
    if (dash < 0 || slash < dash)
        return false;
    bool firstOk = false;
    bool lastOk = false;
    bool wholeOk = false;
    *first = value.mid(6, dash - 6).trimmed().toLongLong(&firstOk);
    *last = value.mid(dash + 1, slash - dash - 1).trimmed().toLongLong(&lastOk);
    *whole = value.mid(slash + 1).trimmed().toLongLong(&wholeOk);
    return firstOk && lastOk && wholeOk && *first >= 0 && *last >= *first && *whole > *last;
}

} // namespace

DownloadTask::DownloadTask(const QString &url, const QString &fileName, QObject *parent,
    int timeoutMs, int transferTimeoutMs)
    : QObject(parent)
    , manager(new QNetworkAccessManager(this))
    , url(url)
    , fileName(fileName)
    , cycleTimer(new QTimer(this))
    , transferTimeoutMs(transferTimeoutMs)
{
    useSystemProxyOnce();
    // The limit covers the whole cycle, so no attempt ever runs without one, and it ends the
    // cycle: attempts left over would only run past it.
    cycleTimer->setSingleShot(true);
    cycleTimer->setInterval(timeoutMs);
    connect(cycleTimer, &QTimer::timeout, this, [this] {
        if (running)
            endCycle(InstallError::DownloadFailed,
                QStringLiteral("The download did not finish in time."));
    });
    meter = new QTimer(this);
    meter->setInterval(1000);
    connect(meter, &QTimer::timeout, this, &DownloadTask::measure);
}

DownloadTask::~DownloadTask()
{
    abort();
    delete manager;
    manager = nullptr;
}

void DownloadTask::start()
{
    if (running || pending)
        return;
    running = true;
    ++generation;
    attemptsLeft = MaxDownloadAttempts;
    validator.clear();
    validLength = -1;
    resumeFrom = 0;
    received = 0;
    total = -1;
    speed = -1;
    samples.clear();
    sinceByte.start();
    cycleTimer->start();
    meter->start();

    requestUrl = QUrl::fromUserInput(url);
    if (!requestUrl.isValid() || !isFetched(requestUrl)) {
        endCycle(InstallError::DownloadFailed,
            requestUrl.scheme().isEmpty()
                ? QStringLiteral("The package address is not valid.")
                : QStringLiteral("The package address uses \"%1\": only http, https and file "
                                 "addresses can be fetched.")
                      .arg(requestUrl.scheme()));
        return;
    }

    // Created new, so that the download never writes through a name that already exists (a
    // link to another file, a file of another account); a stale one of this user's goes first.
    const QString tempName = fileName + QLatin1String(TempSuffix);
    QFile::remove(tempName);
    file = new QFile(tempName);
    // Unbuffered, so that a full disk shows at the write that meets it.
    if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        delete file;
        file = nullptr;
        endCycle(InstallError::LocalFileUnwritable, QStringLiteral("Can't open the local file."));
        return;
    }
    beginAttempt();
}

void DownloadTask::abort()
{
    dropReply();
    cycleTimer->stop();
    meter->stop();
    running = false;
    pending = false;
    ++generation;
    // The partial temporary file stays on disk; the next cycle replaces it.
    closeFile();
    setWaiting(false);
}

void DownloadTask::setWaitingAfter(int ms)
{
    waitingAfterMs = ms;
}

void DownloadTask::noteReceived(qint64 bytes_received, qint64 bytes_total)
{
    received = qMax(received, bytes_received);
    total = bytes_total;
    emit progress(received, total);
}

void DownloadTask::measure()
{
    // A few seconds' window: steady enough to read, quick to follow a change of pace.
    constexpr int Window = 5;
    samples.append(received);
    while (samples.size() > Window + 1)
        samples.removeFirst();
    if (samples.size() >= 2)
        speed = qMax<qint64>(0, (samples.last() - samples.first()) / (samples.size() - 1));
    if (sinceByte.elapsed() >= waitingAfterMs)
        setWaiting(true);
}

void DownloadTask::setWaiting(bool value)
{
    if (waiting == value)
        return;
    waiting = value;
    emit stalled(waiting);
}

void DownloadTask::beginAttempt()
{
    answerAccepted = false;
    answerEncoded = false;
    answerBytes = 0;
    certificateProblems.clear();
    resumeFrom = validator.isEmpty() ? 0 : file->size();
    redirectsLeft = MaxRedirects;
    redirectedTo.clear();
    // The pace of one attempt: a restart from byte 0 would read as a negative speed.
    samples = { received };
    fetch(requestUrl);
}

void DownloadTask::restartFromZero()
{
    dropReply();
    validator.clear();
    validLength = -1;
    if (!startFileOver())
        return;
    beginAttempt();
}

void DownloadTask::fetch(const QUrl &address)
{
    QNetworkRequest request(address);
    if (address.scheme() == QLatin1String("https")) {
        // Starting from the default keeps the certificate authorities set for the whole
        // application; TLS below 1.2 is refused by current servers and by OpenSSL 3.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setProtocol(QSsl::TlsV1_2OrLater);
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        request.setSslConfiguration(tls);
    }
    request.setHeader(
        QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    // Redirects are followed here, one reply for each hop: a reply that follows them itself
    // keeps the headers of the redirect beside those of the file (its Content-Length among
    // them), so the file's own could not be told apart.
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(transferTimeoutMs);
    if (resumeFrom > 0) {
        // The rest, but only of the version already on disk: a server whose file changed
        // answers with the whole new one. Ranges count the bytes as sent, so nothing may be
        // compressed on the way.
        request.setRawHeader("Range", "bytes=" + QByteArray::number(resumeFrom) + '-');
        request.setRawHeader("If-Range", validator);
        request.setRawHeader("Accept-Encoding", "identity");
    }

#ifdef INSTALLER_DIRECT_HTTPS
    // HTTPS on this thread costs half the processor time of the manager's (see HttpsReply); the
    // manager keeps what needs a proxy or credentials, and plain HTTP, where it is quick.
    if (HttpsReply::fetchesDirectly(address))
        reply = new HttpsReply(request, manager->cookieJar(), manager);
    else
        reply = manager->get(request);
#else
    reply = manager->get(request);
#endif
    reply->setReadBufferSize(ReadBufferSize);
    connect(reply, &QNetworkReply::readyRead, this, &DownloadTask::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &DownloadTask::onFinished);
    connect(reply, &QNetworkReply::errorOccurred, this, &DownloadTask::onError);
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        // A redirect's own body is no part of the file.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 300 && status <= 399)
            return;
        // A resumed answer counts from where the file already ends.
        const qint64 offset = answerAccepted ? resumeFrom : 0;
        noteReceived(offset + received, total >= 0 ? offset + total : -1);
    });
    connect(reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError> &errors) {
        QStringList problems;
        for (const QSslError &error : errors) {
            if (!problems.contains(error.errorString()))
                problems << error.errorString();
        }
        certificateProblems = problems.join(QStringLiteral("; "));
    });
}

// Decides, at the first data of an answer, what it means for the file: the rest of the
// version on disk (appended), a whole file (written from byte 0), nothing usable (an error
// status, whose error signal follows, or a part nobody asked for), or a part of something else,
// which makes the attempt ask for the whole file again.
DownloadTask::Answer DownloadTask::acceptAnswer()
{
    if (answerAccepted)
        return Answer::Usable;
    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Local files have no status.
    const int status = statusValue.isValid() ? statusValue.toInt() : 0;
    if (status != 0 && status != 200 && status != 206)
        return Answer::Unusable;
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    const bool encoded = !encoding.isEmpty() && encoding != "identity";
    const QByteArray etag = reply->rawHeader("ETag").trimmed();
    const QByteArray lastModified = reply->rawHeader("Last-Modified").trimmed();

    if (status == 206) {
        if (resumeFrom <= 0) {
            failAttempt(QStringLiteral("The server sent a part that was not asked for."), false);
            return Answer::Unusable;
        }
        // Appended, the part must be the rest of the very file on disk: the same version (a
        // part that names none is no proof of one), the same whole, from where the file ends
        // to its end. Anything else would splice two files into one.
        const QByteArray named = validator.startsWith('"') ? etag : lastModified;
        qint64 first = -1;
        qint64 last = -1;
        qint64 whole = -1;
        const bool continues = !encoded && !named.isEmpty() && named == validator
            && parseContentRange(reply->rawHeader("Content-Range"), &first, &last, &whole)
            && first == resumeFrom && whole == validLength && last == whole - 1;
        if (!continues) {
            restartFromZero();
            return Answer::Replaced;
        }
    } else {
        if (resumeFrom > 0) {
            // The whole file again (a server without ranges, or a changed file): start over.
            resumeFrom = 0;
            if (!startFileOver())
                return Answer::Unusable;
        }
        validator.clear();
        validLength = -1;
        // A weak ETag cannot ask for a range, compressed bytes cannot be counted, and a part
        // of a whole of unknown length could not be checked.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (!encoded && status == 200 && length.isValid()) {
            validator = !etag.isEmpty() && !etag.startsWith("W/") ? etag : lastModified;
            validLength = length.toLongLong();
        }
    }
    answerEncoded = encoded;
    answerAccepted = true;

    // A package that cannot fit is refused before its first byte, with the figures.
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && !encoded) {
        const QDir folder = QFileInfo(fileName).absoluteDir();
        const quint64 needed = length.toULongLong();
        const quint64 available = freeDiskSpace(folder);
        if (needed > available) {
            endCycle(InstallError::LocalFileUnwritable,
                QStringLiteral("Can't write the local file: ")
                    + DataSize::shortfall(folder.absolutePath(), needed, available));
            return Answer::Refused;
        }
    }
    return Answer::Usable;
}

void DownloadTask::onReadyRead()
{
    if (!reply || !file)
        return;
    switch (acceptAnswer()) {
    case Answer::Usable:
        writeReceived();
        break;
    case Answer::Unusable:
        if (reply)
            reply->readAll(); // an error page's body, of no use
        break;
    case Answer::Replaced:
    case Answer::Refused:
        break;
    }
}

bool DownloadTask::writeReceived()
{
    if (chunk.size() != WriteChunkSize)
        chunk.resize(WriteChunkSize);
    for (;;) {
        const qint64 count = reply->read(chunk.data(), chunk.size());
        if (count <= 0)
            return true;
        sinceByte.restart();
        setWaiting(false);
        answerBytes += count;
        // The network layer reports its progress at most ten times a second and may hold back
        // the last report before a pause; what reached the file is known here.
        received = qMax(received, resumeFrom + answerBytes);
        // A write that ends at a full disk writes what fits and reports no error; only the
        // next one, which can write nothing, learns the system's reason.
        for (qint64 written = 0; written < count;) {
            const qint64 wrote = file->write(chunk.constData() + written, count - written);
            if (wrote <= 0) {
                // The disk is the problem, and another attempt would meet it too.
                failLocalFile(file->errorString());
                return false;
            }
            written += wrote;
        }
    }
}

void DownloadTask::onFinished()
{
    if (!reply || !file)
        return;
    // Every failure is announced by errorOccurred before finished, which cuts this connection;
    // should one ever arrive here, it must still count as a failed attempt, never as a package.
    if (reply->error() != QNetworkReply::NoError) {
        onError(reply->error());
        return;
    }
    if (followRedirect())
        return;
    const Answer answer = acceptAnswer();
    if (answer == Answer::Replaced || answer == Answer::Refused)
        return;
    if (answer == Answer::Unusable) {
        if (reply) {
            failAttempt(
                QStringLiteral("The server answered %1 %2.")
                    .arg(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt())
                    .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()),
                false);
        }
        return;
    }
    if (!writeReceived())
        return;
    // The length is read only now: after a redirect, the first data of the final answer can
    // still meet the redirect's own Content-Length in the reply's headers. (Qt's HTTP layer
    // itself stops reading at the announced length, so no body can run on past it.)
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    const qint64 announced = length.isValid() && !answerEncoded ? length.toLongLong() : -1;
    if (announced >= 0 && answerBytes > announced) {
        failAttempt(QStringLiteral("The server sent more data than it announced."), false);
        return;
    }
    if (announced >= 0 && answerBytes < announced) {
        failAttempt(QStringLiteral("The server sent less data than it announced."), true);
        return;
    }
    if (!file->flush()) {
        failLocalFile(file->errorString());
        return;
    }
    const QString tempName = file->fileName();
    closeFile();
    // The copy takes the final name only when complete, so a broken transfer never leaves a
    // half file under it. A final name that cannot be taken over (another account's file in a
    // shared folder, a folder) must not pass for the download.
    QFile::remove(fileName);
    QFile complete(tempName);
    if (!complete.rename(fileName)) {
        const QString reason = complete.errorString();
        complete.remove();
        failLocalFile(reason);
        return;
    }
    endCycle(InstallError::None, QString());
}

// A redirect answer leads to the next hop of the same attempt. Download hosts redirect to
// mirrors; a redirect stored as the package would be garbage, and an https address must never
// continue over plain http. True when the answer was a redirect (followed or refused).
bool DownloadTask::followRedirect()
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QUrl location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (status < 300 || status > 399 || location.isEmpty())
        return false;
    const QUrl from = reply->url();
    const QUrl next = from.resolved(location);
    // Its user information is as secret as the first address's, whatever happens next.
    redirectedTo << next;
    if (redirectsLeft <= 0) {
        failAttempt(QStringLiteral("Too many redirects: more than %1 from %2.")
                        .arg(MaxRedirects)
                        .arg(withoutUserInfo(requestUrl.toString())),
            false);
        return true;
    }
    if (next.scheme() != QLatin1String("http") && next.scheme() != QLatin1String("https")) {
        failAttempt(QStringLiteral("Redirect to an address that is not fetched: %1.")
                        .arg(withoutUserInfo(next.toString())),
            false);
        return true;
    }
    if (from.scheme() == QLatin1String("https") && next.scheme() == QLatin1String("http")) {
        failAttempt(QStringLiteral("Insecure redirect from %1 to %2 refused.")
                        .arg(withoutUserInfo(from.toString()), withoutUserInfo(next.toString())),
            false);
        return true;
    }
    --redirectsLeft;
    dropReply();
    fetch(next);
    return true;
}

void DownloadTask::onError(QNetworkReply::NetworkError code)
{
    if (!reply)
        return;
    failAttempt(errorText(code), true);
}

// The disk is the problem, and another attempt would meet it too.
void DownloadTask::failLocalFile(const QString &reason)
{
    endCycle(
        InstallError::LocalFileUnwritable, QStringLiteral("Can't write the local file: ") + reason);
}

bool DownloadTask::startFileOver()
{
    if (file->resize(0) && file->seek(0)) {
        received = 0;
        return true;
    }
    failLocalFile(file->errorString());
    return false;
}

void DownloadTask::failAttempt(const QString &message, bool keepData)
{
    dropReply();
    // What a cut attempt wrote is kept only when the next one can ask for the rest of the
    // same version; otherwise the next one starts from byte 0.
    if (!keepData || validator.isEmpty() || file->size() == 0) {
        validator.clear();
        validLength = -1;
        if (!startFileOver())
            return;
    }
    --attemptsLeft;
    if (attemptsLeft <= 0) {
        endCycle(InstallError::DownloadFailed, message);
        return;
    }
    // From the event loop: the failed reply is still inside its own signal here.
    const quint64 cycle = generation;
    QMetaObject::invokeMethod(
        this,
        [this, cycle] {
            if (cycle == generation && running && file)
                beginAttempt();
        },
        Qt::QueuedConnection);
}

void DownloadTask::endCycle(int error, const QString &message)
{
    dropReply();
    cycleTimer->stop();
    meter->stop();
    setWaiting(false);
    if (file) {
        const QString tempName = file->fileName();
        closeFile();
        if (error != 0)
            QFile::remove(tempName);
    }
    running = false;
    pending = true;
    // The result may open a modal box; delivered from the event loop, it never runs inside a
    // signal of a reply that is being released.
    const quint64 cycle = generation;
    QMetaObject::invokeMethod(
        this,
        [this, cycle, error, message] {
            if (cycle != generation || !pending)
                return;
            pending = false;
            emit done(error, message);
        },
        Qt::QueuedConnection);
}

void DownloadTask::dropReply()
{
    if (!reply)
        return;
    QObject::disconnect(reply, nullptr, this, nullptr);
    // A reply that reported its error has ended its transfer; aborting it would report again.
    if (reply->isRunning() && reply->error() == QNetworkReply::NoError)
        reply->abort();
    // Later: this may run inside one of the reply's own signals.
    reply->deleteLater();
    reply = nullptr;
}

void DownloadTask::closeFile()
{
    if (!file)
        return;
    file->close();
    delete file;
    file = nullptr;
    chunk = QByteArray();
}

QString DownloadTask::errorText(QNetworkReply::NetworkError code) const
{
    QString text = reply->errorString();
    // Our own abort() cuts the connections first, so a cancelled reply here is the network
    // layer's inactivity limit.
    if (code == QNetworkReply::OperationCanceledError)
        text = QStringLiteral("The server sent nothing for %1 seconds (attempt %2 of %3).")
                   .arg(QString::number(transferTimeoutMs / 1000.0))
                   .arg(MaxDownloadAttempts - attemptsLeft + 1)
                   .arg(MaxDownloadAttempts);
    if (code == QNetworkReply::SslHandshakeFailedError && !certificateProblems.isEmpty())
        text += QStringLiteral(": ") + certificateProblems;
    return withoutUserInfo(text);
}

// Qt's error texts quote the address, password included; what is shown or logged carries it
// without the user information.
QString DownloadTask::withoutUserInfo(QString text) const
{
    QList<QUrl> addresses { requestUrl };
    addresses << redirectedTo;
    if (reply)
        addresses << reply->url();
    for (const QUrl &address : qAsConst(addresses)) {
        if (address.userInfo().isEmpty())
            continue;
        const QString bare = address.toString(QUrl::RemoveUserInfo);
        for (const QString &form : { address.toString(), address.toString(QUrl::FullyEncoded) })
            text.replace(form, bare);
        // Whatever else quotes it.
        for (const QString &info : { address.userInfo(), address.userInfo(QUrl::FullyEncoded) })
            text.replace(info + QLatin1Char('@'), QString());
    }
    return text;
}
