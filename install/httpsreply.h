#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QNetworkReply>
#include <QPair>
#include <QPointer>
#include <QSslError>

class QNetworkCookieJar;
class QNetworkRequest;
class QTcpSocket;
class QTimer;
class QUrl;
struct bio_st;
struct ssl_ctx_st;
struct ssl_st;
struct x509_store_ctx_st;

/// One HTTPS GET on a connection of its own, run wholly on the thread that creates it: HTTP/1.1
/// over TLS (OpenSSL) over an unbuffered QTcpSocket, the body decrypted straight into the
/// reply's buffer. QNetworkAccessManager runs HTTP in a thread of its own and hands every 4 KiB
/// that its TLS socket decrypts to the reply's thread as an event of its own, which doubles the
/// processor time of a large download; this reply does the same work at the cost of the
/// decryption and the copy into the file.
///
/// For what DownloadTask reads it behaves like the manager's reply: the status, reason phrase
/// and redirect target attributes, the raw and known headers, readyRead / downloadProgress /
/// errorOccurred / finished in the same order, sslErrors before a refused handshake, the same
/// error codes and texts, the request's transfer timeout and the manager's cookie jar. The peer
/// is checked as QSslSocket checks it: the request's CA certificates (the application's
/// default configuration) and the system's certificate folders; the host name by the
/// same rules; no certificate, a blacklisted one or any verification error refuses the
/// connection before the request is sent. TLS 1.2 at least, no renegotiation, SNI for names.
/// It sends no credentials, goes through no proxy and asks for no compression: addresses that
/// need those stay with the manager (fetchesDirectly()). Linux only: the Windows build fetches
/// HTTPS through the manager, whose TLS is the system's own.
class HttpsReply final : public QNetworkReply
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HttpsReply)
public:
    // Whether address can be fetched by this reply: https, without user information, and
    // reached without a proxy.
    static bool fetchesDirectly(const QUrl &address);

    // Starts from the event loop, so that the caller can connect first. jar may be null.
    HttpsReply(const QNetworkRequest &request, QNetworkCookieJar *jar, QObject *parent = nullptr);
    ~HttpsReply() override;

    void abort() override;
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;

private:
    enum class Stage { Connecting, Handshake, Head, Body, Done };
    enum class Framing { None, Length, Chunked, UntilClose };
    enum class ChunkStage { Size, Data, DataEnd, Trailer };

    void start();
    void startTls();
    void pump();
    void schedulePump();
    bool checkPeer();
    void sendRequest();
    bool readHead();
    bool takeHeader(const QByteArray &line);
    bool beginBody();
    bool readChunked();
    void moveToBody(qint64 count);
    void complete();
    void fail(NetworkError code, const QString &text);
    void onSocketError();
    void finishReply();
    QString openSslErrors() const;

    static int bioWrite(bio_st *bio, const char *data, int size);
    static int bioRead(bio_st *bio, char *data, int size);
    static long bioControl(bio_st *bio, int command, long number, void *pointer);
    static int verifyCallback(int ok, x509_store_ctx_st *store);

    QTcpSocket *socket = nullptr;
    QTimer *inactivity = nullptr;
    QPointer<QNetworkCookieJar> cookies;
    ssl_ctx_st *context = nullptr;
    ssl_st *tls = nullptr;
    Stage stage = Stage::Connecting;
    bool pumpQueued = false;
    bool paused = false;
    bool heard = false;
    bool socketEnded = false;
    // OpenSSL's verification errors during the handshake: the error and its depth in the chain.
    QList<QPair<int, int>> verifyErrors;

    // The head and the chunked framing, before their bytes reach the body.
    QByteArray raw;
    int rawBegin = 0;
    int rawEnd = 0;
    int headBytes = 0;
    bool statusSeen = false;
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;

    // Decoded body bytes not read yet: body[bodyBegin, bodyEnd).
    QByteArray body;
    qint64 bodyBegin = 0;
    qint64 bodyEnd = 0;
    Framing framing = Framing::None;
    qint64 bodyLeft = 0;
    qint64 contentLength = -1;
    qint64 received = 0;
    QElapsedTimer progressClock;
    ChunkStage chunkStage = ChunkStage::Size;
    qint64 chunkLeft = 0;
};
