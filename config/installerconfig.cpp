#include "config/installerconfig.h"

#include "platform/shellservices.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QSettings>

namespace {

const char DefaultProductName[] = "Mavrel";
const char DefaultProgramName[] = "Mavrel.exe";

// QString::toULongLong() refuses negative numbers, fractions and words: all give 0.
quint64 toByteCount(const QVariant &value)
{
    bool ok = false;
    const quint64 count = value.toString().toULongLong(&ok, 10);
    return ok ? count : 0;
}

} // namespace

InstallerConfig::InstallerConfig(const QString &settingsPath, const QStringList &uiLanguages)
{
    language = !uiLanguages.isEmpty() && uiLanguages.first().contains(QLatin1String("en"))
        ? QStringLiteral("en")
        : QStringLiteral("zh");

    QSettings settings(settingsPath, QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    const auto text = [&settings](const QString &key, const QString &fallback = QString()) {
        return settings.value(key, fallback).toString();
    };
    productName = text(QStringLiteral("productName"), QLatin1String(DefaultProductName));
    productText
        = text(QStringLiteral("productText.%1").arg(language), QLatin1String(DefaultProductName));
    productVersion = text(QStringLiteral("productVersion"));
    publisher = text(QStringLiteral("publisher"));
    protocol = text(QStringLiteral("protocol"));
    protocolDescription = text(QStringLiteral("protocolDescription"));
    programName = text(QStringLiteral("programName"), QLatin1String(DefaultProgramName));
    userProtocolUrl = text(QStringLiteral("userProtocolUrl"));
    supportUrl = text(QStringLiteral("supportUrl"));
    packageUrl = text(QStringLiteral("packageUrl"));
    packageSha256 = text(QStringLiteral("packageSha256"));
    bytesTotal = toByteCount(settings.value(QStringLiteral("bytesTotal")));

    const QString programFiles = programFilesPath();
    const QDir parent = programFiles.isEmpty() ? QDir::current() : QDir(programFiles);
    installDir = parent.absolutePath() + QLatin1Char('/') + productName;
}

InstallerConfig &InstallerConfig::instance()
{
    static InstallerConfig config(
        QCoreApplication::applicationDirPath() + QLatin1String("/settings.ini"),
        QLocale::system().uiLanguages());
    return config;
}
