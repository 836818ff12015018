#pragma once

#include <QtGlobal>

// The offscreen platform warns "This plugin does not support propagateSizeHints()" whenever a
// shown window's size constraints change, which every window with a layout does. That one line
// is the platform's, not ours; it is dropped here so that any other warning still shows, and
// QTest::ignoreMessage keeps working, since everything else goes on to the test log's handler.
// Call it from initTestCase(), after the test library has installed its handler.
namespace PlatformNoise {

inline QtMessageHandler &previousHandler()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

inline void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg
        && message == QLatin1String("This plugin does not support propagateSizeHints()"))
        return;
    previousHandler()(type, context, message);
}

inline void dropSizeHintWarnings()
{
    previousHandler() = qInstallMessageHandler(handle);
}

} // namespace PlatformNoise
