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
    // What became of settings.ini when the record was loaded.
    enum class SettingsFile { Read, Missing, Unreadable };

    // Every string empty, every number 0 and every flag false.
    InstallerConfig() = default;
    // Loads settingsPath (INI, UTF-8) for the first of uiLanguages; a missing file or key gives
    // the key's default. Every problem a publisher should hear of (a missing or unreadable
    // file, an unknown key, a value read as a list, a package address that cannot be fetched)
    // is one warning line on standard error.
    InstallerConfig(const QString &settingsPath, const QStringList &uiLanguages);

    // The process-wide record, loaded on first use from the executable's settings.ini.
    static InstallerConfig &instance();

    // The interface language for the user's preferred UI languages, "en" or "zh": English
    // when the first of them is English or the C/POSIX locale (which has no language and
    // shows the program's own English texts), Chinese otherwise. The pictures, productText
    // and the translations all follow it.
    static QString languageFor(const QStringList &uiLanguages);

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
    // Read unless settings.ini was missing or could not be read (every key then took its
    // default); the failure page names the file then.
    SettingsFile settingsFile = SettingsFile::Read;
};
