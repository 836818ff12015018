#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QtTest>

#include <X11/Xlib.h>

// A private Xvfb display for one test: started on a free display number (Xvfb picks it and
// reports it through -displayfd), never reset while the test runs, so that resources merged
// with xrdb stay, and stopped with the fixture.
class XServer final
{
public:
    XServer() = default;
    Q_DISABLE_COPY_MOVE(XServer)
    ~XServer() { stop(); }

    bool start(const QString &screen = QStringLiteral("1600x1200x24"))
    {
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start(QStringLiteral("Xvfb"),
            { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                QStringLiteral("tcp"), QStringLiteral("-noreset"), QStringLiteral("-screen"),
                QStringLiteral("0"), screen });
        if (!server.waitForStarted(10000))
            return false;
        QByteArray number;
        while (!number.endsWith('\n')) {
            if (!server.waitForReadyRead(20000))
                return false;
            number += server.readAllStandardOutput();
        }
        name = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
        return true;
    }

    void stop()
    {
        if (server.state() == QProcess::NotRunning)
            return;
        server.terminate();
        if (!server.waitForFinished(10000)) {
            server.kill();
            server.waitForFinished();
        }
    }

    QString display() const { return name; }

    // The environment of a program shown on this display.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), name);
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        return environment;
    }

    // Runs an X client to its end; its standard output, or a null array when it failed.
    QByteArray run(const QString &program, const QStringList &arguments,
        const QByteArray &input = QByteArray()) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(program, arguments);
        if (!input.isEmpty())
            process.write(input);
        process.closeWriteChannel();
        if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0) {
            qWarning() << program << arguments << "failed:" << process.readAllStandardError();
            return QByteArray();
        }
        const QByteArray output = process.readAllStandardOutput();
        return output.isNull() ? QByteArray("") : output;
    }

    // Replaces the server's resource database, as a desktop does when the user sets a scale.
    bool setResources(const QByteArray &resources) const
    {
        return !run(QStringLiteral("xrdb"), { QStringLiteral("-nocpp"), QStringLiteral("-load") },
            resources.isEmpty() ? QByteArray("! none\n") : resources)
                    .isNull();
    }

    // The visible windows of a process, by the _NET_WM_PID that Qt sets.
    QStringList windowsOf(qint64 pid) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral("xdotool"),
            { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                QString::number(pid) });
        process.waitForFinished(20000);
        return QString::fromLatin1(process.readAllStandardOutput())
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // A window's size in device pixels, as the X server knows it.
    QSize windowSize(const QString &window) const
    {
        const QString info = QString::fromLatin1(
            run(QStringLiteral("xwininfo"), { QStringLiteral("-id"), window }));
        const QRegularExpressionMatch width
            = QRegularExpression(QStringLiteral("Width: (\\d+)")).match(info);
        const QRegularExpressionMatch height
            = QRegularExpression(QStringLiteral("Height: (\\d+)")).match(info);
        if (!width.hasMatch() || !height.hasMatch())
            return QSize();
        return QSize(width.captured(1).toInt(), height.captured(1).toInt());
    }

    // The window that has the keyboard focus (or PointerRoot, None).
    unsigned long focus() const
    {
        Display *display = XOpenDisplay(name.toLatin1().constData());
        if (!display)
            return None;
        Window window = None;
        int revert = 0;
        XGetInputFocus(display, &window, &revert);
        XCloseDisplay(display);
        return window;
    }

    void setFocus(unsigned long window) const
    {
        Display *display = XOpenDisplay(name.toLatin1().constData());
        if (!display)
            return;
        XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
        XSync(display, False);
        XCloseDisplay(display);
    }

private:
    QProcess server;
    QString name;
};
