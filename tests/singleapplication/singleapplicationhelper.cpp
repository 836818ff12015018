// Starts like the installer does and tells the test on stdout what it became: "primary <pid>"
// once the constructor has returned, "started" for every hand-over, "message <id> <hex>" for
// every message. A notifier ends inside the constructor and prints nothing. It quits on the
// line "quit" or at the end of its input, so it never outlives a test. The line "busy <ms>"
// keeps its GUI thread busy for that long (it says "busy" first), as a long check would.

#include "singleapplication/singleapplication.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QStringList>
#include <QThread>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

void say(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    bool secondaryAllowed = false;
    int options = SingleApplication::UserScope;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--secondary") == 0)
            secondaryAllowed = true;
        else if (std::strcmp(argv[i], "--notify-secondary") == 0)
            options |= SingleApplication::NotifySecondary;
    }

    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    SingleApplication app(argc, argv, secondaryAllowed, options, 1000, QString());

    QObject::connect(&app, &SingleApplication::instanceStarted, &app, [] { say("started"); });
    QObject::connect(&app, &SingleApplication::receivedMessage, &app,
        [](uint instanceId, const QByteArray &message) {
            say("message " + QByteArray::number(instanceId) + ' ' + message.toHex());
        });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&input] {
        char buffer[256];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof(buffer));
        const QByteArray text(buffer, int(count > 0 ? count : 0));
        if (count <= 0 || text.contains("quit")) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        const int busy = text.indexOf("busy ");
        if (busy >= 0) {
            say("busy");
            QThread::msleep(text.mid(busy + 5).trimmed().toULong());
        }
    });

    QWidget window;
    window.resize(200, 100);
    window.show();
    say((secondaryAllowed ? "running " : "primary ")
        + QByteArray::number(QCoreApplication::applicationPid()));
    return app.exec();
}
