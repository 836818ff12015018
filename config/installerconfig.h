#pragma once

#include <QString>
#include <QStringList>

// The installer's settings, read from settings.ini beside the executable, together with the
// choices made while the wizard runs. The pages hand data to each other only through the one
// record of instance(), and only on the GUI thread. A plain copyable record, so tests can load
// their own file or replace the process-wide record.
class InstallerConfig final
{
public:
    // Every string empty, every number 0 and every flag false.
    InstallerConfig() = default;
    // Loads settingsPath (INI, UTF-8) for the first of uiLanguages; a missing file or key gives
    // the key's default.
    InstallerConfig(const QString &settingsPath, const QStringList &uiLanguages);

    // The process-wide record, loaded on first use from the executable's settings.ini.
    static InstallerConfig &instance();

    QString productName;
    QString productText;
    QString productVersion;
    QString publisher;
    QString protocol;
    QString protocolDescription;
    QString programName;
    QString userProtocolUrl;
    QString supportUrl;
    QString packageUrl;
    QString installDir;
    quint64 bytesTotal = 0;
    bool autoStart = false;
    bool installSucceeded = false;
    QString language;
    // The SHA-256 of the package in hexadecimal; empty when the publisher gives none.
    QString packageSha256;
};
