#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Stands in for the browser: install it with QDesktopServices::setUrlHandler(scheme, &recorder,
// "openUrl") and it keeps every address the pages open instead of showing it.
class UrlRecorder final : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;

public slots:
    void openUrl(const QUrl &url) { opened.append(url); }
};
