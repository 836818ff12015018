#pragma once

#include <QApplication>
#include <QByteArray>
#include <QString>

class SingleApplicationPrivate;

/// The application object that lets one process per executable file run at a time.
///
/// Its constructor elects the primary process: the first start records itself and listens for
/// later starts; a later start (unless secondaries are allowed) hands over to the primary and ends
/// the process with exit code 0 before the constructor returns. Lives on main()'s stack; the
/// signals are raised on the main thread, in the primary only.
class SingleApplication : public QApplication
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleApplication)
public:
    enum Option {
        UserScope = 0x01,
        NotifySecondary = 0x04,
        KeyWithoutVersion = 0x08,
        KeyWithoutPath = 0x10,
    };

    SingleApplication(int &argc, char *argv[], bool secondaryAllowed = false,
        int optionBits = UserScope, int timeoutMs = 1000, const QString &extraKeyData = QString());
    ~SingleApplication() override;

signals:
    void instanceStarted();
    void receivedMessage(uint instanceId, QByteArray message);

private:
    friend class SingleApplicationPrivate;

    SingleApplicationPrivate *d = nullptr;
};
