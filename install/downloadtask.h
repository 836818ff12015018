#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QFile;
class QNetworkAccessManager;
class QTimer;

/// Fetches one file over HTTP or HTTPS (or reads a local file or file:// address) into
/// fileName. The data goes to fileName + ".tmp", created new, which takes the final name only
/// once the transfer is complete. start() runs a cycle of up to MaxDownloadAttempts attempts
/// that ends with exactly one done(), always delivered from the event loop, never from inside
/// start() or a network signal; abort() drops the cycle silently. An attempt that follows a
/// cut asks for the rest when the server can name the version it sent. Every attempt ends when
/// the server sends nothing for the inactivity limit, and the whole cycle within the overall
/// limit. Created and used on the GUI thread by its parent, which owns it.
class DownloadTask final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DownloadTask)
public:
    static constexpr int MaxDownloadAttempts = 3;
    static constexpr int DownloadTimeoutMs = 20 * 60 * 1000;
    static constexpr int TransferTimeoutMs = 60 * 1000;
    static constexpr int MaxRedirects = 10;
    // Bounds what the network layer buffers ahead of the disk, so memory stays flat whatever
    // the package size. The layer holds up to this much three times over (read from the
    // socket, handed between its threads, waiting in the reply), and a disk that keeps up
    // needs far less.
    static constexpr qint64 ReadBufferSize = 1024 * 1024;
    // What one read hands to the file: a fixed piece, so that no copy of the whole buffered
    // answer is ever made on the way to the disk.
    static constexpr qint64 WriteChunkSize = 256 * 1024;

    DownloadTask(const QString &url, const QString &fileName, QObject *parent = nullptr,
        int timeoutMs = DownloadTimeoutMs, int transferTimeoutMs = TransferTimeoutMs);
    ~DownloadTask() override;

    void start();
    void abort();

signals:
    void progress(qlonglong bytes_received, qlonglong bytes_total);
    void done(int error, QString message);

private:
    void beginAttempt();
    void fetch(const QUrl &address);
    bool followRedirect();
    bool acceptAnswer();
    void onReadyRead();
    void onFinished();
    void onError(QNetworkReply::NetworkError code);
    bool writeReceived();
    void failAttempt(const QString &message, bool keepData);
    void failLocalFile(const QString &reason);
    // Empties the local file for a download from byte 0; false when that failed.
    bool startFileOver();
    void endCycle(int error, const QString &message);
    void dropReply();
    void closeFile();
    QString errorText(QNetworkReply::NetworkError code) const;
    QString withoutUserInfo(QString text) const;

    QNetworkAccessManager *manager = nullptr;
    QString url;
    QString fileName;
    QPointer<QNetworkReply> reply;
    QFile *file = nullptr;
    int attemptsLeft = MaxDownloadAttempts;
    int redirectsLeft = MaxRedirects;

    QTimer *cycleTimer = nullptr;
    int transferTimeoutMs = TransferTimeoutMs;
    // Set from start() until done() has been delivered or abort() came first; a done() queued
    // for an earlier cycle is dropped when the generation has moved on.
    bool running = false;
    bool pending = false;
    quint64 generation = 0;
    QUrl requestUrl;

    // The version of the bytes in the file, as the first answer named it (its ETag, else its
    // Last-Modified); empty when a cut attempt cannot be resumed.
    QByteArray validator;
    qint64 resumeFrom = 0;
    bool answerAccepted = false;
    bool answerEncoded = false;
    qint64 answerBytes = 0;
    QByteArray chunk;
    QString certificateProblems;
};
