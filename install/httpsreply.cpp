/*
 * Fetches one https URL with GET over its own QTcpSocket and OpenSSL, behind the QNetworkReply
 * interface. A queued start() connects, startTls() sets up the connection and its authorities, and
 * from then on pump() drives everything: handshake, checkPeer(), sendRequest(), then head and
 * body. The stage field tells pump() where it is; raw holds bytes still to be parsed, body the
 * decoded bytes that readData() hands out. A pass ends when the connection runs dry, the body is
 * full or the answer is complete. Signal handlers may abort or delete the reply, so code that goes
 * on after emitting checks for that.
 */
#include "install/httpsreply.h"

#include <QDateTime>
#include <QDir>
#include <QHostAddress>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstring>

namespace {

// What one pass decodes at most before the reader gets it, when the reader set no bound.
constexpr qint64 DefaultBufferSize = 1024 * 1024;
// The status line and the headers together; more is no answer of a file server.
constexpr int MaxHeadBytes = 256 * 1024;
// What is read at once for the head and the chunked framing.
constexpr int RawPiece = 64 * 1024;
// A chunk-size line: hex digits and perhaps an extension.
constexpr int MaxChunkLine = 4096;

// The folders where QSslSocket, on Unix, lets OpenSSL look up the system's roots by their
// hashed names.
const char *const UnixCertificateFolders[] = { "/etc/ssl/certs/", "/usr/lib/ssl/certs/",
    "/usr/share/ssl/", "/usr/local/ssl/", "/var/ssl/certs/", "/usr/local/ssl/certs/",
    "/etc/openssl/certs/", "/opt/openssl/certs/", "/etc/ssl/" };

// Converts through DER, the form both libraries share. A certificate that cannot be encoded gives
// a null QSslCertificate, which checkPeer() counts as no certificate when it is the peer's own.
QSslCertificate fromX509(X509 *certificate)
{
    // Asked with a null target, i2d_X509() only returns the length it would write.
    const int length = i2d_X509(certificate, nullptr);
    if (length <= 0)
        return QSslCertificate();
    QByteArray der(length, Qt::Uninitialized);
    // i2d_X509() moves the pointer it is given past what it wrote, so it gets this copy and the
    // array's own start stays untouched.
    unsigned char *to = reinterpret_cast<unsigned char *>(der.data());
    i2d_X509(certificate, &to);
    return QSslCertificate(der, QSsl::Der);
}

// OpenSSL's verification errors in the words QSslSocket uses for them.
QSslError toSslError(int code, const QSslCertificate &certificate)
{
    switch (code) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        return QSslError(QSslError::UnableToGetIssuerCertificate, certificate);
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
        return QSslError(QSslError::UnableToDecryptCertificateSignature, certificate);
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
        return QSslError(QSslError::UnableToDecodeIssuerPublicKey, certificate);
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        return QSslError(QSslError::CertificateSignatureFailed, certificate);
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return QSslError(QSslError::CertificateNotYetValid, certificate);
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return QSslError(QSslError::CertificateExpired, certificate);
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
        return QSslError(QSslError::InvalidNotBeforeField, certificate);
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
        return QSslError(QSslError::InvalidNotAfterField, certificate);
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        return QSslError(QSslError::SelfSignedCertificate, certificate);
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        return QSslError(QSslError::SelfSignedCertificateInChain, certificate);
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        return QSslError(QSslError::UnableToGetLocalIssuerCertificate, certificate);
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return QSslError(QSslError::UnableToVerifyFirstCertificate, certificate);
    case X509_V_ERR_CERT_REVOKED:
        return QSslError(QSslError::CertificateRevoked, certificate);
    case X509_V_ERR_INVALID_CA:
        return QSslError(QSslError::InvalidCaCertificate, certificate);
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
        return QSslError(QSslError::PathLengthExceeded, certificate);
    case X509_V_ERR_INVALID_PURPOSE:
        return QSslError(QSslError::InvalidPurpose, certificate);
    case X509_V_ERR_CERT_UNTRUSTED:
        return QSslError(QSslError::CertificateUntrusted, certificate);
    case X509_V_ERR_CERT_REJECTED:
        return QSslError(QSslError::CertificateRejected, certificate);
    // A code without a counterpart in Qt still gives an error, so the list in checkPeer() is never
    // left empty by an unknown problem.
    default:
        return QSslError(QSslError::UnspecifiedError, certificate);
    }
}

// The certificate names the host: an IP address among its addresses, or the name among its
// DNS entries (its common name only when it has none), by OpenSSL's own rules; a wildcard
// stands for one whole label, never part of one.
bool certificateNames(X509 *certificate, const QString &host)
{
    if (!certificate)
        return false;
    // Only a literal IP address parses here; a host name gives a null address and is compared as a
    // name below.
    const QHostAddress address(host);
    if (!address.isNull()) {
        const QByteArray text = address.toString().toLatin1();
        // OpenSSL returns 1 for a match, 0 for none and negative values for failures; comparing
        // with 1 makes a failure count as no match.
        return X509_check_ip_asc(certificate, text.constData(), 0) == 1;
    }
    // Certificates hold international names in their ASCII form. A host that cannot be converted
    // gives an empty name, which matches nothing.
    const QByteArray name = QUrl::toAce(host);
    return !name.isEmpty()
        && X509_check_host(certificate, name.constData(), size_t(name.size()),
               X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr)
        == 1;
}

// Meant for statuses from 400 up, the only ones finishReply() passes in.
QNetworkReply::NetworkError errorOfStatus(int status)
{
    switch (status) {
    case 400:
    case 418:
        return QNetworkReply::ProtocolInvalidOperationError;
    case 401:
        return QNetworkReply::AuthenticationRequiredError;
    case 403:
        return QNetworkReply::ContentAccessDenied;
    case 404:
        return QNetworkReply::ContentNotFoundError;
    case 405:
        return QNetworkReply::ContentOperationNotPermittedError;
    case 407:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409:
        return QNetworkReply::ContentConflictError;
    case 410:
        return QNetworkReply::ContentGoneError;
    case 500:
        return QNetworkReply::InternalServerError;
    case 501:
        return QNetworkReply::OperationNotImplementedError;
    case 503:
        return QNetworkReply::ServiceUnavailableError;
    default:
        // Statuses not listed fall into two groups: 502 becomes UnknownServerError, 429 becomes
        // UnknownContentError.
        return status > 500 ? QNetworkReply::UnknownServerError
                            : QNetworkReply::UnknownContentError;
    }
}

// The function pointers count only on the first call, which builds the table; later calls get the
// same table whatever they pass.
BIO_METHOD *socketMethod(int (*write)(BIO *, const char *, int), int (*read)(BIO *, char *, int),
    long (*control)(BIO *, int, long, void *))
{
    // Made once for the process and never freed: every reply's connection uses it.
    static BIO_METHOD *const method = [=] {
        BIO_METHOD *made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "QTcpSocket");
        BIO_meth_set_write(made, write);
        BIO_meth_set_read(made, read);
        BIO_meth_set_ctrl(made, control);
        BIO_meth_set_create(made, [](BIO *bio) {
            // BIO_read() and BIO_write() refuse a BIO that is not marked as initialised, and no
            // later step marks it.
            BIO_set_init(bio, 1);
            return 1;
        });
        return made;
    }();
    return method;
}

} // namespace

// Tells whether this class can fetch the address: https only, without a user name or password in
// the URL, since sendRequest() would leave them out, and with no proxy as the first choice.
bool HttpsReply::fetchesDirectly(const QUrl &address)
{
    if (address.scheme() != QLatin1String("https") || !address.userInfo().isEmpty())
        return false;
    // The manager asks the same application-wide factory (the system's settings) for the
    // proxy of each request.
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(
        QNetworkProxyQuery(address, QNetworkProxyQuery::UrlRequest));
    return proxies.isEmpty() || proxies.first().type() == QNetworkProxy::NoProxy;
}

// The jar may be null: cookies are then neither sent nor stored.
HttpsReply::HttpsReply(const QNetworkRequest &request, QNetworkCookieJar *jar, QObject *parent)
    : QNetworkReply(parent), cookies(jar)
{
    setRequest(request);
    setUrl(request.url());
    setOperation(QNetworkAccessManager::GetOperation);
    // Unbuffered: the reader's reads come straight out of the decoded body.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    // Queued, so the caller can connect its signals and set a buffer size before the first step
    // runs. It also means that the thread needs a running event loop.
    QMetaObject::invokeMethod(this, &HttpsReply::start, Qt::QueuedConnection);
}

// The socket's signals are cut before abort(), or they would call slots of an object that is being
// destroyed.
HttpsReply::~HttpsReply()
{
    if (socket) {
        QObject::disconnect(socket, nullptr, this, nullptr);
        socket->abort();
    }
    // The connection's BIO goes with it; it only points at this reply.
    SSL_free(tls);
    // SSL_new() took its own reference to the context, so this releases only the one held here.
    // Both free functions accept null, which covers a reply destroyed before startTls().
    SSL_CTX_free(context);
}

// Runs once from the event loop. An abort() that came between the constructor and this call has
// already finished the reply, and then nothing is opened.
void HttpsReply::start()
{
    if (stage != Stage::Connecting || isFinished())
        return;
    // The timer is made even without a timeout: its interval then stays 0, which pump() reads as
    // "do not restart".
    inactivity = new QTimer(this);
    inactivity->setSingleShot(true);
    connect(inactivity, &QTimer::timeout, this,
        [this] { fail(OperationCanceledError, QStringLiteral("Operation canceled")); });
    // Started before connecting, so the limit also covers the name lookup and the connection.
    // After that pump() restarts it only when the socket delivered bytes.
    if (request().transferTimeout() > 0) {
        inactivity->setInterval(request().transferTimeout());
        inactivity->start();
    }

    socket = new QTcpSocket(this);
    // The proxy was asked for already (fetchesDirectly()): the connection is made directly.
    socket->setProxy(QNetworkProxy::NoProxy);
    connect(socket, &QTcpSocket::connected, this, &HttpsReply::startTls);
    connect(socket, &QTcpSocket::readyRead, this, &HttpsReply::pump);
    connect(socket, &QTcpSocket::errorOccurred, this, &HttpsReply::onSocketError);
    // Unbuffered: OpenSSL reads the socket itself, in records, without a copy in between.
    socket->connectToHost(
        url().host(), quint16(url().port(443)), QIODevice::ReadWrite | QIODevice::Unbuffered);
}

// Runs when the TCP connection stands. It builds the context and the connection object, ties them
// to this reply and makes the first pass, which sends the opening handshake message.
void HttpsReply::startTls()
{
    ERR_clear_error();
    context = SSL_CTX_new(TLS_client_method());
    if (!context) {
        fail(SslHandshakeFailedError, QStringLiteral("SSL handshake failed"));
        return;
    }
    const QSslConfiguration configuration = request().sslConfiguration();
    const bool tls13 = configuration.protocol() == QSsl::TlsV1_3OrLater
        || configuration.protocol() == QSsl::TlsV1_3;
    // TLS 1.2 is the floor for every configuration, even one that permits older protocols; asking
    // for 1.3 raises it. The upper end is left to OpenSSL.
    SSL_CTX_set_min_proto_version(context, tls13 ? TLS1_3_VERSION : TLS1_2_VERSION);
    // No renegotiation: the peer and its certificate stay those that were checked.
    SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);

    // The same authorities as the manager's socket: the configuration's (with whatever the
    // application added), those that have not expired, and the system's folders, looked up
    // when a chain needs them.
    X509_STORE *store = SSL_CTX_get_cert_store(context);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QList<QSslCertificate> authorities = configuration.caCertificates();
    for (const QSslCertificate &authority : authorities) {
        if (authority.expiryDate() < now)
            continue;
        const QByteArray der = authority.toDer();
        // d2i_X509() advances the pointer it reads from, so it works on this copy while der keeps
        // the bytes alive.
        const unsigned char *from = reinterpret_cast<const unsigned char *>(der.constData());
        if (X509 *certificate = d2i_X509(nullptr, &from, der.size())) {
            // The store takes its own reference, so the one from d2i_X509() must still be
            // released.
            X509_STORE_add_cert(store, certificate);
            X509_free(certificate);
        }
    }
    for (const char *folder : UnixCertificateFolders) {
        if (QDir(QString::fromLatin1(folder)).exists())
            SSL_CTX_load_verify_dir(context, folder);
    }
    // SSL_get_error() looks at the thread's error queue as well as at the result. An authority
    // that could not be added must not leave an entry that makes a later call look failed.
    ERR_clear_error();

    tls = SSL_new(context);
    if (!tls) {
        fail(SslHandshakeFailedError, QStringLiteral("SSL handshake failed"));
        return;
    }
    // verifyCallback() is a plain function without an object; it finds its reply through this
    // pointer.
    SSL_set_app_data(tls, this);
    // Every verification error is collected; checkPeer() refuses the peer on any of them.
    SSL_set_verify(tls, SSL_VERIFY_PEER, &HttpsReply::verifyCallback);
    // Whole records and more per read of the socket.
    SSL_set_read_ahead(tls, 1);
    // The server name extension carries DNS names only, so a literal IP address is connected to
    // without one.
    const QString host = url().host();
    if (QHostAddress(host).isNull())
        SSL_set_tlsext_host_name(tls, QUrl::toAce(host).constData());
    BIO *bio = BIO_new(
        socketMethod(&HttpsReply::bioWrite, &HttpsReply::bioRead, &HttpsReply::bioControl));
    // The three BIO functions reach the socket through this pointer. It owns nothing, so the reply
    // must outlive the connection, which the destructor sees to.
    BIO_set_data(bio, this);
    // The same BIO serves both directions. SSL_set_bio() takes over the single reference, and
    // SSL_free() releases it.
    SSL_set_bio(tls, bio, bio);
    SSL_set_connect_state(tls);
    // Must be set before the call: pump() returns at once while the stage is Connecting.
    stage = Stage::Handshake;
    pump();
}

// Called by OpenSSL during the handshake for each certificate it checks. It notes the error code
// with the depth, where 0 is the server's own certificate, and lets the handshake run on.
int HttpsReply::verifyCallback(int ok, X509_STORE_CTX *store)
{
    SSL *connection = static_cast<SSL *>(
        X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto *reply = connection ? static_cast<HttpsReply *>(SSL_get_app_data(connection)) : nullptr;
    // Without a reply there is nowhere to record a problem, so the verification fails right here.
    if (!reply)
        return 0;
    if (!ok)
        reply->verifyErrors.append(
            { X509_STORE_CTX_get_error(store), X509_STORE_CTX_get_error_depth(store) });
    // Go on, to learn every problem of the chain; the request waits for checkPeer().
    return 1;
}

// OpenSSL's way out to the socket. The retry flags are cleared first, because flags left from an
// earlier read would make a real failure look like a reason to wait.
int HttpsReply::bioWrite(BIO *bio, const char *data, int size)
{
    auto *reply = static_cast<HttpsReply *>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    // What the system does not take at once the socket keeps and sends later.
    const qint64 written = reply->socket->write(data, size);
    return written < 0 ? -1 : int(written);
}

// OpenSSL's way in from the socket, where three outcomes must stay distinct: bytes, nothing for
// now, and the end.
int HttpsReply::bioRead(BIO *bio, char *data, int size)
{
    auto *reply = static_cast<HttpsReply *>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    const qint64 count = reply->socket->read(data, size);
    if (count > 0) {
        // Tells pump() that the peer sent something, which restarts the inactivity timer. It
        // counts encrypted bytes, so a record still incomplete is a sign of life too.
        reply->heard = true;
        return int(count);
    }
    if (count == 0) {
        // The flag turns this -1 into SSL_ERROR_WANT_READ; without it a socket that is merely
        // empty would end the request as an error.
        BIO_set_retry_read(bio);
        return -1;
    }
    // The connection ended (or failed: the socket says which).
    reply->socketEnded = true;
    return 0;
}

// OpenSSL flushes after writing handshake messages and takes 0 as a failure, so flushing reports
// success although there is nothing to do. Other commands are answered with 0, meaning not
// supported.
long HttpsReply::bioControl(BIO *, int command, long, void *)
{
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

// Several requests before the next pass collapse into one queued call, as pump() clears the flag
// on entry.
void HttpsReply::schedulePump()
{
    if (pumpQueued)
        return;
    pumpQueued = true;
    QMetaObject::invokeMethod(this, &HttpsReply::pump, Qt::QueuedConnection);
}

// One pass over whatever can be done now, without blocking. It is called by the socket's
// readyRead, directly from startTls(), and from the event loop through schedulePump(). Before
// startTls() and after the end it does nothing, so a late call is harmless. Work comes first and
// signals last: readyRead, then progress, then failure or completion.
void HttpsReply::pump()
{
    pumpQueued = false;
    if (stage == Stage::Connecting || stage == Stage::Done)
        return;
    const QPointer<HttpsReply> alive(this);
    // bioRead() sets this during the pass, so afterwards it tells whether this pass got bytes.
    heard = false;
    // An old entry in the thread's error queue would make SSL_get_error() report a failure for a
    // call that only has to wait.
    ERR_clear_error();

    if (stage == Stage::Handshake) {
        const int result = SSL_do_handshake(tls);
        if (heard && inactivity->interval() > 0)
            inactivity->start();
        if (result != 1) {
            const int error = SSL_get_error(tls, result);
            // The handshake needs the peer's next message; the socket's readyRead brings the next
            // pass, which continues from here.
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
                return;
            // A refused chain is told with its problems, like any other failed handshake.
            if (!verifyErrors.isEmpty() && !checkPeer())
                return;
            // A socket failure, such as a reset, is reported with its own reason. A server that
            // merely closes during the handshake counts as a failed handshake below.
            if (socketEnded && socket->error() != QAbstractSocket::RemoteHostClosedError) {
                onSocketError();
                return;
            }
            fail(SslHandshakeFailedError, QStringLiteral("SSL handshake failed"));
            return;
        }
        // verifyCallback() lets a bad chain through, so a finished handshake proves nothing yet.
        // The request, with its cookies, must not be sent before this check has passed.
        if (!checkPeer())
            return;
        sendRequest();
        if (stage == Stage::Done)
            return;
        stage = Stage::Head;
        raw.resize(RawPiece);
    }

    // Reads until the connection has nothing more for now, the body buffer is full, or the
    // answer is complete. An end or error of the connection is told after the bytes before it.
    const qint64 bodyBefore = received;
    bool full = false;
    NetworkError failure = NoError;
    QString failureText;
    while (stage == Stage::Head || stage == Stage::Body) {
        // Bytes left in raw by an earlier pass are decoded before anything more is read. When
        // readChunked() returns false while the stage is still Body, the body is full; otherwise
        // the reply completed or failed.
        if (stage == Stage::Body && framing == Framing::Chunked && rawBegin < rawEnd
            && !readChunked()) {
            full = stage == Stage::Body;
            break;
        }
        // The body is not a ring: space before bodyBegin is reused only once everything has been
        // read, and this rewind is what gives it back.
        if (bodyBegin == bodyEnd)
            bodyBegin = bodyEnd = 0;
        char *to = nullptr;
        qint64 room = 0;
        // Without chunk framing there is nothing to parse, so the bytes are decrypted straight
        // into the body. The head and chunked data go through raw.
        const bool direct = stage == Stage::Body
            && (framing == Framing::Length || framing == Framing::UntilClose);
        if (direct) {
            room = body.size() - bodyEnd;
            // Never reads past the announced length; bodyLeft is above 0 here, because reaching 0
            // completes the reply.
            if (framing == Framing::Length)
                room = qMin(room, bodyLeft);
            to = body.data() + bodyEnd;
        } else {
            // Moves the unparsed rest to the front to make room behind it. With rawBegin 60000 and
            // rawEnd 65536, 5536 bytes move and 60000 become free.
            if (rawBegin > 0) {
                std::memmove(raw.data(), raw.constData() + rawBegin, size_t(rawEnd - rawBegin));
                rawEnd -= rawBegin;
                rawBegin = 0;
            }
            // Reached when the buffer is full without a complete line. It doubles from 64 KiB and
            // cannot pass 512 KiB, since readHead() fails once the head exceeds 256 KiB.
            if (stage == Stage::Head && rawEnd == raw.size()) {
                // A long head: readHead() refuses one past its bound.
                raw.resize(raw.size() * 2);
            }
            room = raw.size() - rawEnd;
            // Chunk data goes on to the body; what is read must fit there.
            if (stage == Stage::Body)
                room = qMin(room, body.size() - bodyEnd);
            to = raw.data() + rawEnd;
        }
        if (room <= 0) {
            full = true;
            break;
        }
        // The cap keeps the 64-bit room within the int that SSL_read() takes.
        const int count = SSL_read(tls, to, int(qMin<qint64>(room, 1 << 30)));
        if (count <= 0) {
            const int error = SSL_get_error(tls, count);
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
                break;
            const bool closed
                = socketEnded && socket->error() == QAbstractSocket::RemoteHostClosedError;
            if (error == SSL_ERROR_ZERO_RETURN || closed) {
                // A body that runs to the end of the connection is whole only when the server
                // said so in TLS (close_notify): a connection cut by anyone else ends the
                // same way without it.
                if (stage == Stage::Body && framing == Framing::UntilClose
                    && error == SSL_ERROR_ZERO_RETURN) {
                    complete();
                } else {
                    // Also the outcome when the connection ends within the head, before the
                    // announced length is reached, or before the last chunk: a short file is an
                    // error, not a success.
                    failure = RemoteHostClosedError;
                    failureText = QStringLiteral("Connection closed");
                }
            } else if (socketEnded) {
                failure = UnknownNetworkError;
                failureText = socket->errorString();
            } else {
                failure = UnknownNetworkError;
                failureText = QStringLiteral("Error while reading: %1").arg(openSslErrors());
            }
            break;
        }
        if (direct) {
            bodyEnd += count;
            received += count;
            if (framing == Framing::Length) {
                bodyLeft -= count;
                // Ends the loop by setting the stage to Done; the signals follow below, after
                // readyRead.
                if (bodyLeft == 0)
                    complete();
            }
            continue;
        }
        rawEnd += count;
        if (stage == Stage::Head && !readHead()) {
            full = stage == Stage::Body;
            break;
        }
    }
    // Calls in the loop may already have failed the reply and run its handlers, which may have
    // deleted it. Nothing of the object may be touched before this test.
    if (!alive || isFinished())
        return;
    if (heard && inactivity->interval() > 0 && stage != Stage::Done)
        inactivity->start();
    // Sent before any failure or completion is told, so the reader learns of the last bytes while
    // the reply is still unfinished.
    if (received > bodyBefore) {
        emit readyRead();
        if (!alive || isFinished())
            return;
        // At most ten reports a second, like the manager's; the last one comes at the end.
        if (stage != Stage::Done && (!progressClock.isValid() || progressClock.elapsed() >= 100)) {
            progressClock.start();
            emit downloadProgress(received, contentLength);
            if (!alive || isFinished())
                return;
        }
    }
    if (failure != NoError) {
        fail(failure, failureText);
        return;
    }
    if (stage == Stage::Done) {
        finishReply();
        return;
    }
    // A full buffer waits for the reader (readData() asks for the next pass); the socket's
    // own signal brings the rest otherwise.
    paused = full;
}

// Decides whether the peer is accepted, from four sources: Qt's own list of blacklisted
// certificates, the host name, the errors noted by verifyCallback() and OpenSSL's final verdict.
// False means that the reply has failed and may be gone.
bool HttpsReply::checkPeer()
{
    QList<QSslCertificate> chain;
    if (STACK_OF(X509) *peer = SSL_get_peer_cert_chain(tls)) {
        for (int i = 0; i < sk_X509_num(peer); ++i)
            chain << fromX509(sk_X509_value(peer, i));
    }
    QList<QSslError> errors;
    for (const QSslCertificate &certificate : qAsConst(chain)) {
        if (certificate.isBlacklisted())
            errors << QSslError(QSslError::CertificateBlacklisted, certificate);
    }
    // A missing certificate and a wrong name exclude each other: the name is compared only when
    // there is a certificate to look at.
    if (chain.isEmpty() || chain.first().isNull())
        errors << QSslError(QSslError::NoPeerCertificate);
    else if (!certificateNames(SSL_get0_peer_certificate(tls), url().host()))
        errors << QSslError(QSslError::HostNameMismatch, chain.first());
    // The depth serves as an index into the chain the server sent. For a depth beyond its end,
    // value() gives a null certificate and the error is still recorded.
    for (const auto &error : qAsConst(verifyErrors))
        errors << toSslError(error.first, chain.value(error.second));
    // Should OpenSSL know of a problem the callback never saw, it still refuses the peer.
    const long verdict = SSL_get_verify_result(tls);
    if (errors.isEmpty() && verdict != X509_V_OK)
        errors << toSslError(int(verdict), chain.value(0));
    if (errors.isEmpty())
        return true;

    const QPointer<HttpsReply> alive(this);
    // Listeners learn what was wrong but cannot change the outcome: the failure follows whatever
    // they do.
    emit sslErrors(errors);
    if (alive)
        fail(SslHandshakeFailedError, QStringLiteral("SSL handshake failed"));
    return false;
}

// Writes the request in one piece: request line, Host, the caller's headers, the defaults for
// those not given, the jar's cookies and Connection.
void HttpsReply::sendRequest()
{
    QByteArray target
        = url().toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    // A URL without a path still needs one in the request line: "?x=1" becomes "/?x=1".
    if (target.isEmpty() || !target.startsWith('/'))
        target.prepend('/');
    QByteArray host = url().host(QUrl::FullyEncoded).toLatin1();
    // Only an IPv6 address contains a colon, and it needs brackets to keep it apart from a port:
    // "::1" becomes "[::1]", with port 8443 "[::1]:8443".
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url().port() != -1 && url().port() != 443)
        host += ':' + QByteArray::number(url().port());

    QByteArray head = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    bool agent = false;
    bool encoding = false;
    const QList<QByteArray> names = request().rawHeaderList();
    for (const QByteArray &name : names) {
        const QByteArray lower = name.toLower();
        // These three are written by this function itself, and a second copy would contradict it.
        // A Cookie header set on the request is therefore dropped, even when there is no jar.
        if (lower == "host" || lower == "connection" || lower == "cookie")
            continue;
        agent = agent || lower == "user-agent";
        encoding = encoding || lower == "accept-encoding";
        head += name + ": " + request().rawHeader(name) + "\r\n";
    }
    if (!agent)
        head += "User-Agent: Mozilla/5.0\r\n";
    // The bytes as stored: nothing here decompresses.
    if (!encoding)
        head += "Accept-Encoding: identity\r\n";
    if (cookies) {
        const QList<QNetworkCookie> jar = cookies->cookiesForUrl(url());
        QByteArray line;
        for (const QNetworkCookie &cookie : jar) {
            // Puts all cookies into a single header, as in "a=1; b=2".
            if (!line.isEmpty())
                line += "; ";
            line += cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
        }
        if (!line.isEmpty())
            head += "Cookie: " + line + "\r\n";
    }
    // One answer per connection: the next hop or attempt makes its own.
    head += "Connection: close\r\n\r\n";

    // Anything short of the whole head counts as a failure, as no later pass would send the rest.
    // It can go at once because bioWrite() hands it to the socket.
    if (SSL_write(tls, head.constData(), head.size()) != head.size())
        fail(UnknownNetworkError, QStringLiteral("Unable to write data: %1").arg(openSslErrors()));
}

// Takes the status line and the headers out of raw; false when the reply failed or the pass
// should stop. Informational answers (1xx) are skipped.
bool HttpsReply::readHead()
{
    for (;;) {
        // The size of raw is its capacity, and bytes behind rawEnd are stale. A newline found
        // there is treated as none.
        const int newline = raw.indexOf('\n', rawBegin);
        if (newline < 0 || newline >= rawEnd) {
            if (headBytes + (rawEnd - rawBegin) > MaxHeadBytes) {
                fail(ProtocolFailure, QStringLiteral("Data corrupted"));
                return false;
            }
            // The line is incomplete: it stays in raw, and pump() reads more behind it.
            return true;
        }
        QByteArray line = raw.mid(rawBegin, newline - rawBegin);
        // Counts the line with its ending: "HTTP/1.1 200 OK" with CR and LF adds 17. The count is
        // not reset after an informational answer, so the bound holds for all heads of the
        // connection together.
        headBytes += newline + 1 - rawBegin;
        rawBegin = newline + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (headBytes > MaxHeadBytes) {
            fail(ProtocolFailure, QStringLiteral("Data corrupted"));
            return false;
        }
        if (!statusSeen) {
            // "HTTP/1.1 200 OK"
            const QList<QByteArray> parts = line.split(' ');
            bool ok = false;
            // A line without a second word gives an empty value here; the conversion fails and the
            // line is refused below.
            status = parts.value(1).toInt(&ok);
            if (!line.startsWith("HTTP/1.") || !ok || status < 100 || status > 999) {
                fail(ProtocolFailure, QStringLiteral("Data corrupted"));
                return false;
            }
            // Finds the second space. In "HTTP/1.1 404 Not Found" that is position 12, so the
            // phrase starts at 13 and keeps its own spaces. Without a second space the phrase is
            // empty.
            const int reason = line.indexOf(' ', line.indexOf(' ') + 1);
            setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
            setAttribute(QNetworkRequest::HttpReasonPhraseAttribute,
                reason < 0 ? QString() : QString::fromLatin1(line.mid(reason + 1)));
            statusSeen = true;
            continue;
        }
        if (!line.isEmpty()) {
            if (!takeHeader(line)) {
                fail(ProtocolFailure, QStringLiteral("Data corrupted"));
                return false;
            }
            continue;
        }
        // The end of the head.
        if (status >= 100 && status < 200 && status != 101) {
            // The next line is a new status line, and headers of the skipped answer must not mix
            // with those of the real one.
            statusSeen = false;
            headers.clear();
            continue;
        }
        return beginBody();
    }
}

// Adds one header line to the list, in order and with repeats; joining is left to beginBody().
// False means a malformed line, which fails the reply.
bool HttpsReply::takeHeader(const QByteArray &line)
{
    if (line.startsWith(' ') || line.startsWith('\t')) {
        // A continued value.
        if (headers.isEmpty())
            return false;
        headers.last().second += ' ' + line.trimmed();
        return true;
    }
    const int colon = line.indexOf(':');
    // Refuses a line without a colon or with nothing before it. Only the first colon divides, so
    // colons in the value, as in a URL, stay.
    if (colon <= 0)
        return false;
    headers.append({ line.left(colon).trimmed(), line.mid(colon + 1).trimmed() });
    return true;
}

// Turns the collected headers into the reply's metadata, then chooses how the body ends: no body,
// chunks, a length, or the end of the connection. True lets the caller read on; false means that
// the reply ended, or that the body is already full.
bool HttpsReply::beginBody()
{
    // The headers as the manager gives them: repeated ones joined, cookies kept.
    QList<QByteArray> names;
    QList<QByteArray> values;
    // Hides the member of the same name, which counts body bytes; here these are cookies.
    // moveToBody() still advances the member.
    QList<QNetworkCookie> received;
    for (const auto &header : qAsConst(headers)) {
        if (header.first.compare("set-cookie", Qt::CaseInsensitive) == 0)
            received += QNetworkCookie::parseCookies(header.second);
        // Names are compared without regard to case, and the first spelling is the one kept.
        int index = -1;
        for (int i = 0; i < names.size(); ++i) {
            if (names.at(i).compare(header.first, Qt::CaseInsensitive) == 0)
                index = i;
        }
        if (index < 0) {
            names << header.first;
            values << header.second;
        } else {
            const bool cookie = header.first.compare("set-cookie", Qt::CaseInsensitive) == 0;
            // Cookies are separated by a newline because a comma can be part of one, in its expiry
            // date.
            values[index] += (cookie ? "\n" : ", ") + header.second;
        }
    }
    const int encodingIndex = [&] {
        for (int i = 0; i < names.size(); ++i) {
            if (names.at(i).compare("transfer-encoding", Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }();
    const bool chunked = encodingIndex >= 0
        && values.at(encodingIndex).toLower().split(',').last().trimmed() == "chunked";
    if (encodingIndex >= 0 && !chunked) {
        // A transfer coding that nothing here can undo.
        fail(ProtocolFailure, QStringLiteral("Data corrupted"));
        return false;
    }
    qint64 length = -1;
    for (int i = 0; i < names.size(); ++i) {
        if (names.at(i).compare("content-length", Qt::CaseInsensitive) != 0)
            continue;
        // Repeated lengths must agree; a chunked body has none.
        const QList<QByteArray> given = values.at(i).split(',');
        for (const QByteArray &value : given) {
            bool ok = false;
            const QByteArray digits = value.trimmed();
            const qint64 number = digits.toLongLong(&ok);
            // toLongLong() would accept a sign, as in "+5", so each character is checked as well.
            // A number too large for 64 bits clears ok and is refused too.
            const bool allDigits = !digits.isEmpty()
                && std::all_of(
                    digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
            // "10, 10" gives 10, while "10, 12" fails: with two different lengths the end of the
            // body would be a guess.
            if (!ok || !allDigits || number < 0 || (length >= 0 && number != length)) {
                fail(ProtocolFailure, QStringLiteral("Data corrupted"));
                return false;
            }
            length = number;
        }
        // The chunks alone decide where the body ends, so the length is also taken out of the
        // headers the reader sees.
        if (chunked) {
            names.removeAt(i);
            values.removeAt(i);
            length = -1;
        }
        break;
    }
    for (int i = 0; i < names.size(); ++i)
        setRawHeader(names.at(i), values.at(i));
    if (cookies && !received.isEmpty())
        cookies->setCookiesFromUrl(received, url());
    switch (status) {
    case 301:
    case 302:
    case 303:
    case 307:
    case 308: {
        // The target is only published, as the server gave it and possibly relative; no request
        // for it is made here, and the body of the redirect is still read.
        const QByteArray location = rawHeader("Location");
        QUrl target(QString::fromUtf8(location));
        if (!target.isValid())
            target = QUrl(QString::fromLatin1(location));
        setAttribute(QNetworkRequest::RedirectionTargetAttribute, target);
        break;
    }
    default:
        break;
    }

    const QPointer<HttpsReply> alive(this);
    // Comes before the buffer is sized, so a bound that a handler sets now still counts. A handler
    // may also abort or delete the reply, hence the test that follows.
    emit metaDataChanged();
    if (!alive || stage == Stage::Done)
        return false;

    qint64 capacity = readBufferSize() > 0 ? readBufferSize() : DefaultBufferSize;
    // What came with the head must fit too.
    capacity = qMax<qint64>(capacity, raw.size());
    body.resize(int(capacity));
    bodyBegin = bodyEnd = 0;
    stage = Stage::Body;
    // These two statuses have no body whatever their headers say, and waiting for one would last
    // until the connection closed.
    if (status == 204 || status == 304) {
        framing = Framing::None;
        complete();
        return false;
    }
    if (chunked) {
        framing = Framing::Chunked;
        // Raw is kept here, unlike in the cases below, because all chunked data passes through it.
        return readChunked();
    }
    if (length >= 0) {
        framing = Framing::Length;
        contentLength = length;
        bodyLeft = length;
        // The part of the body that came along with the head. For a length of 1000 and 300 bytes
        // in raw, 300 are moved and 700 stay to be read; of 1200 bytes, 1000 are moved.
        const qint64 early = qMin<qint64>(bodyLeft, rawEnd - rawBegin);
        moveToBody(early);
        bodyLeft -= early;
        // Whatever follows the announced length is no part of the file.
        rawBegin = rawEnd = 0;
        if (bodyLeft == 0) {
            complete();
            return false;
        }
        raw = QByteArray();
        return true;
    }
    // Neither chunks nor a length: pump() reads until the server ends the TLS connection properly.
    framing = Framing::UntilClose;
    moveToBody(rawEnd - rawBegin);
    raw = QByteArray();
    rawBegin = rawEnd = 0;
    return true;
}

// Moves bytes from the front of raw to the end of the body and counts them as received. The caller
// must make sure that they are there and that the body has room; nothing is checked here.
void HttpsReply::moveToBody(qint64 count)
{
    if (count <= 0)
        return;
    std::memcpy(body.data() + bodyEnd, raw.constData() + rawBegin, size_t(count));
    bodyEnd += count;
    rawBegin += int(count);
    received += count;
}

// Takes chunk framing out of raw and the chunks' data into the body; false when the reply
// failed, completed, or the body is full.
bool HttpsReply::readChunked()
{
    while (rawBegin < rawEnd) {
        // The framing is a small state machine whose state survives between passes. For "5",
        // "hello", "0" and an empty line it goes from Size to Data with 5 left, to DataEnd, back
        // to Size, then to Trailer, where the empty line completes the reply.
        switch (chunkStage) {
        case ChunkStage::Size:
        case ChunkStage::Trailer: {
            const int newline = raw.indexOf('\n', rawBegin);
            if (newline < 0 || newline >= rawEnd) {
                // An unfinished line waits in raw for more bytes, but not without limit.
                if (rawEnd - rawBegin > MaxChunkLine) {
                    fail(ProtocolFailure, QStringLiteral("Data corrupted"));
                    return false;
                }
                return true;
            }
            QByteArray line = raw.mid(rawBegin, newline - rawBegin);
            rawBegin = newline + 1;
            if (line.endsWith('\r'))
                line.chop(1);
            if (chunkStage == ChunkStage::Trailer) {
                if (line.isEmpty()) {
                    complete();
                    return false;
                }
                // Trailer lines are read past and not added to the headers.
                continue;
            }
            const int extension = line.indexOf(';');
            const QByteArray digits = (extension < 0 ? line : line.left(extension)).trimmed();
            bool ok = false;
            // The size is hexadecimal and an extension is cut off first: "1a;x=y" means 26 bytes.
            // At most 15 digits are accepted, which fits 64 bits.
            chunkLeft = digits.toLongLong(&ok, 16);
            if (!ok || digits.isEmpty() || digits.size() > 15 || chunkLeft < 0) {
                fail(ProtocolFailure, QStringLiteral("Data corrupted"));
                return false;
            }
            chunkStage = chunkLeft == 0 ? ChunkStage::Trailer : ChunkStage::Data;
            break;
        }
        case ChunkStage::Data: {
            if (bodyBegin == bodyEnd)
                bodyBegin = bodyEnd = 0;
            // Takes the least of what the chunk still has, what has arrived and what fits. With
            // 100000 left, 60000 in raw and room for 50000, it moves 50000 and leaves 50000 of the
            // chunk.
            const qint64 count
                = qMin(qMin(chunkLeft, qint64(rawEnd - rawBegin)), qint64(body.size()) - bodyEnd);
            // The chunk and raw are both non-empty here, so only a full body leads to 0. The state
            // stays as it is, and a later pass goes on from this point.
            if (count <= 0)
                return false;
            moveToBody(count);
            chunkLeft -= count;
            if (chunkLeft == 0)
                chunkStage = ChunkStage::DataEnd;
            break;
        }
        case ChunkStage::DataEnd: {
            const char first = raw.at(rawBegin);
            if (first == '\n') {
                ++rawBegin;
            } else if (first == '\r') {
                // A lone CR at the end of raw decides nothing yet; it stays until the next byte
                // shows whether a LF follows.
                if (rawEnd - rawBegin < 2)
                    return true;
                if (raw.at(rawBegin + 1) != '\n') {
                    fail(ProtocolFailure, QStringLiteral("Data corrupted"));
                    return false;
                }
                rawBegin += 2;
            } else {
                fail(ProtocolFailure, QStringLiteral("Data corrupted"));
                return false;
            }
            chunkStage = ChunkStage::Size;
            break;
        }
        }
    }
    return true;
}

// Marks the answer as whole and closes the connection, but emits none of the reply's own final
// signals: pump() first announces the last bytes and then calls finishReply().
void HttpsReply::complete()
{
    stage = Stage::Done;
    if (inactivity)
        inactivity->stop();
    if (tls) {
        ERR_clear_error();
        // Sends the closing notice without waiting for the server's. Its result does not matter
        // any more, so errors it leaves are cleared from the thread's queue.
        SSL_shutdown(tls);
        ERR_clear_error();
    }
    if (socket)
        socket->disconnectFromHost();
}

// The end of every answer that arrived whole, whatever its status. Each signal may delete the
// reply, so the guard is tested before the object is used again.
void HttpsReply::finishReply()
{
    const QPointer<HttpsReply> alive(this);
    // Without an announced length the received count serves as the total, so the last report shows
    // both numbers equal.
    emit downloadProgress(received, contentLength >= 0 ? contentLength : received);
    if (!alive)
        return;
    // An error status still delivered its body, which stays readable; it only adds an error to the
    // finished reply.
    if (status >= 400) {
        setError(errorOfStatus(status),
            QStringLiteral("Error transferring %1 - server replied: %2")
                .arg(url().toString(),
                    attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()));
        emit errorOccurred(error());
        if (!alive)
            return;
    }
    setFinished(true);
    emit readChannelFinished();
    if (alive)
        emit finished();
}

// The single way out for failures, timeouts and cancellation. Bytes already in the body are left
// there and can still be read.
void HttpsReply::fail(NetworkError code, const QString &text)
{
    // Done alone is not enough to return: after complete() the reply is not yet finished, and an
    // abort() from a readyRead handler must still end it.
    if (stage == Stage::Done && isFinished())
        return;
    stage = Stage::Done;
    if (inactivity)
        inactivity->stop();
    if (socket) {
        // Cut first, so that closing the socket does not come back here through its own signals.
        QObject::disconnect(socket, nullptr, this, nullptr);
        socket->abort();
    }
    setError(code, text);
    // Set before the signals, so a handler that asks already sees a finished reply, and an abort()
    // from it does nothing.
    setFinished(true);
    const QPointer<HttpsReply> alive(this);
    emit errorOccurred(code);
    if (alive)
        emit finished();
}

// Reached from the socket's signal and from pump() when the handshake meets a socket failure. Once
// the stage is Done, an error such as the server closing its side no longer matters.
void HttpsReply::onSocketError()
{
    if (stage == Stage::Done)
        return;
    switch (socket->error()) {
    case QAbstractSocket::ConnectionRefusedError:
        fail(ConnectionRefusedError, QStringLiteral("Connection refused"));
        break;
    case QAbstractSocket::HostNotFoundError:
        fail(HostNotFoundError, QStringLiteral("Host %1 not found").arg(url().host()));
        break;
    case QAbstractSocket::RemoteHostClosedError:
        fail(RemoteHostClosedError, QStringLiteral("Connection closed"));
        break;
    case QAbstractSocket::SocketTimeoutError:
        fail(TimeoutError, QStringLiteral("Socket operation timed out"));
        break;
    default:
        fail(UnknownNetworkError, socket->errorString());
        break;
    }
}

// Works at any time, even before start(), since fail() tests for the timer and the socket. After
// the end it leaves the result as it is.
void HttpsReply::abort()
{
    if (isFinished())
        return;
    fail(OperationCanceledError, QStringLiteral("Operation canceled"));
}

qint64 HttpsReply::bytesAvailable() const
{
    // The decoded bytes live in this class's own buffer, which the base class does not know about.
    return QNetworkReply::bytesAvailable() + (bodyEnd - bodyBegin);
}

qint64 HttpsReply::readData(char *data, qint64 maxSize)
{
    const qint64 count = qMin(maxSize, bodyEnd - bodyBegin);
    // 0 means nothing for now, -1 the end. The end is reported only when the buffer is empty, so a
    // finished reply still gives out what is left.
    if (count <= 0)
        return isFinished() ? -1 : 0;
    std::memcpy(data, body.constData() + bodyBegin, size_t(count));
    bodyBegin += count;
    if (bodyBegin == bodyEnd)
        bodyBegin = bodyEnd = 0;
    if (paused) {
        // Room again: the next pass takes what waits in the connection. From the event loop,
        // since this is the reader's call.
        paused = false;
        schedulePump();
    }
    return count;
}

// Empties the thread's OpenSSL error queue, oldest entry first, into one text. A second call right
// after would return an empty string.
QString HttpsReply::openSslErrors() const
{
    QStringList texts;
    char text[256];
    while (const unsigned long error = ERR_get_error()) {
        // This variant respects the size of the buffer and cuts a longer text.
        ERR_error_string_n(error, text, sizeof text);
        texts << QString::fromLatin1(text);
    }
    return texts.join(QStringLiteral(", "));
}
