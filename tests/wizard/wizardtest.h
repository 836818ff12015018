#pragma once

// Fixtures shared by the wizard's tests.

#include "config/installerconfig.h"
#include "wizard/mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QHostAddress>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>

#include <functional>

namespace WizardTest {

namespace Detail {
inline QtMessageHandler testHandler = nullptr;

inline void dropSizeHintNotice(
    QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message == QLatin1String("This plugin does not support propagateSizeHints()"))
        return;
    testHandler(type, context, message);
}
} // namespace Detail

// The offscreen platform warns on every change of a shown window's fixed size, which the
// wizard does by design. Only that notice is dropped; every other message still reaches the
// test's own handler, so a new warning is noticed.
inline void dropOffscreenSizeHintNotice()
{
    if (!Detail::testHandler)
        Detail::testHandler = qInstallMessageHandler(Detail::dropSizeHintNotice);
}

// A package address on 127.0.0.1 that accepts connections and never answers: an install page
// that starts downloading from it neither finishes nor fails while a test walks the flow.
class SilentServer final
{
public:
    SilentServer() { server.listen(QHostAddress::LocalHost, 0); }
    ~SilentServer()
    {
        // What an interrupted download leaves behind: the working folders in the temporary
        // directory that hold this process's package name.
        const QStringList folders = QDir::temp().entryList(
            { QStringLiteral("installer-*") }, QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &folder : folders) {
            QDir dir(QDir::temp().filePath(folder));
            if (dir.exists(packageFileName() + QLatin1String(".tmp"))
                || dir.exists(packageFileName()))
                dir.removeRecursively();
        }
    }
    bool isListening() const { return server.isListening(); }
    // True once a client has connected, that is once an install page has started.
    bool wasContacted() const { return server.hasPendingConnections(); }
    QString packageFileName() const
    {
        // Named per process, so that the clean-up finds this process's folders only.
        return QStringLiteral("wizardtest-%1.zip").arg(QCoreApplication::applicationPid());
    }
    QString packageUrl() const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2")
            .arg(server.serverPort())
            .arg(packageFileName());
    }

private:
    QTcpServer server;
};

// A configuration the main window accepts.
inline InstallerConfig usableConfig(const QString &packageUrl, const QString &installDir)
{
    InstallerConfig config;
    config.productName = QStringLiteral("Mavrel");
    config.productText = QStringLiteral("Mavrel Studio");
    config.programName = QStringLiteral("Mavrel.exe");
    config.packageUrl = packageUrl;
    config.installDir = installDir;
    config.language = QStringLiteral("en");
    return config;
}

inline QStackedLayout *pageStack(MainWindow *window)
{
    return window->findChild<QStackedLayout *>();
}

inline int currentPage(MainWindow *window)
{
    return pageStack(window)->currentIndex();
}

template<typename Page> Page *page(MainWindow *window, MainWindow::Page index)
{
    return qobject_cast<Page *>(window->page(index));
}

inline QFrame *backgroundFrame(MainWindow *window)
{
    return window->findChild<QFrame *>(QStringLiteral("window_background"));
}

// Answers the modal dialogs that open while it lives, in order, one handler each. A dialog
// beyond the handlers is rejected and counted, so an unexpected question fails the test instead
// of hanging it.
class ModalAnswerer final
{
public:
    using Handler = std::function<void(QWidget *)>;

    explicit ModalAnswerer(QList<Handler> handlers) : handlers(std::move(handlers))
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, &timer, [this] { poll(); });
        timer.start();
    }

    int answered = 0;
    int unexpected = 0;

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == lastAnswered)
            return;
        lastAnswered = modal;
        if (handlers.isEmpty()) {
            ++unexpected;
            modal->close();
            return;
        }
        ++answered;
        handlers.takeFirst()(modal);
    }

    QList<Handler> handlers;
    QPointer<QWidget> lastAnswered;
    QTimer timer;
};

// A handler of ModalAnswerer that records the box's text and clicks its button with that text
// ("&Yes", "&No", "OK").
inline ModalAnswerer::Handler clickButton(const QString &text, QStringList *seen = nullptr)
{
    return [text, seen](QWidget *box) {
        if (seen) {
            const QList<QLabel *> labels = box->findChildren<QLabel *>();
            for (const QLabel *label : labels) {
                if (!label->accessibleName().isEmpty())
                    *seen << label->accessibleName();
            }
        }
        const QList<QPushButton *> buttons = box->findChildren<QPushButton *>();
        for (QPushButton *button : buttons) {
            if (button->text() == text) {
                button->click();
                return;
            }
        }
        box->close();
    };
}

} // namespace WizardTest
