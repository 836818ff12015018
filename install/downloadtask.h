#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>

class QFile;
class QNetworkAccessManager;

/// Fetches one file over HTTP or HTTPS (or reads a local file or file:// address) into
/// fileName. The data goes to fileName + ".tmp", which takes the final name only once the
/// transfer is complete. start() runs a cycle of up to MaxDownloadAttempts attempts that ends
/// with exactly one done(); abort() drops the cycle silently. The overall time limit counts
/// from construction. Created and used on the GUI thread by its parent, which owns it.
class DownloadTask final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DownloadTask)
public:
    static constexpr int MaxDownloadAttempts = 3;
    static constexpr int DownloadTimeoutMs = 20 * 60 * 1000;
    static constexpr int MaxRedirects = 10;
    // Bounds what the network layer buffers ahead of the disk, so memory stays flat whatever
    // the package size.
    static constexpr qint64 ReadBufferSize = 4 * 1024 * 1024;

    DownloadTask(const QString &url, const QString &fileName, QObject *parent = nullptr,
        int timeoutMs = DownloadTimeoutMs);
    ~DownloadTask() override;

    void start();
    void abort();

signals:
    void progress(qlonglong bytes_received, qlonglong bytes_total);
    void done(int error, QString message);

private:
    void beginAttempt();
    void onReadyRead();
    void onFinished();
    void onError(QNetworkReply::NetworkError code);
    void closeFile();

    QNetworkAccessManager *manager = nullptr;
    QString url;
    QString fileName;
    QPointer<QNetworkReply> reply;
    QFile *file = nullptr;
    int attemptsLeft = MaxDownloadAttempts;
};
