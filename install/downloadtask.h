#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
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
    // How long an attempt may go without a byte before the task says it waits for the server.
    static constexpr int WaitingAfterMs = 10 * 1000;

    DownloadTask(const QString &url, const QString &fileName, QObject *parent = nullptr,
        int timeoutMs = DownloadTimeoutMs, int transferTimeoutMs = TransferTimeoutMs);
    ~DownloadTask() override;

    void start();
    void abort();

    // What the file holds so far and what the server announced for the whole (-1 while
    // unknown), counted like progress(): a resumed attempt counts from where the file ends.
    qint64 bytesReceived() const { return received; }
    qint64 bytesTotal() const { return total; }
    // Bytes per second over the last few seconds of the attempt in flight; -1 until a second
    // has been measured.
    qint64 bytesPerSecond() const { return speed; }
    // Whether the attempt in flight has gone WaitingAfterMs without a byte.
    bool isWaiting() const { return waiting; }
    void setWaitingAfter(int ms);

signals:
    void progress(qlonglong bytes_received, qlonglong bytes_total);
    // true once the cycle has gone WaitingAfterMs without a byte (retries included), false when
    // bytes come again or the cycle ends.
    void stalled(bool waiting);
    void done(int error, QString message);

private:
    void beginAttempt();
    void fetch(const QUrl &address);
    bool followRedirect();
    // Refused: the answer cannot be taken at all (a package larger than the free space), and
    // the cycle has ended with done().
    enum class Answer { Usable, Unusable, Replaced, Refused };
    Answer acceptAnswer();
    // Drops what the file holds and asks for the whole file again, in the same attempt.
    void restartFromZero();
    void noteReceived(qint64 bytes_received, qint64 bytes_total);
    void measure();
    void setWaiting(bool value);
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
    // Every hop of the attempt in flight.
    QList<QUrl> redirectedTo;

    // The version of the bytes in the file, as the first answer named it (its ETag, else its
    // Last-Modified); empty when a cut attempt cannot be resumed.
    QByteArray validator;
    // The whole file's length as the first answer gave it; a part of a file of another length
    // is a part of another file.
    qint64 validLength = -1;
    qint64 resumeFrom = 0;
    bool answerAccepted = false;
    bool answerEncoded = false;
    qint64 answerBytes = 0;
    QByteArray chunk;
    QString certificateProblems;

    qint64 received = 0;
    qint64 total = -1;
    qint64 speed = -1;
    bool waiting = false;
    int waitingAfterMs = WaitingAfterMs;
    QTimer *meter = nullptr;
    // received at the meter's last ticks, oldest first.
    QList<qint64> samples;
    QElapsedTimer sinceByte;
};
