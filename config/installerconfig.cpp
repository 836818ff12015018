#include "config/installerconfig.h"

#include "platform/shellservices.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QUrl>

#include <algorithm>
#include <vector>

namespace {

const char DefaultProductName[] = "Mavrel";
const char DefaultProgramName[] = "Mavrel.exe";

// Every key settings.ini may hold, in the file's documented order.
const char *const KnownKeys[] = { "productName", "productText.en", "productText.zh",
    "productVersion", "publisher", "protocol", "protocolDescription", "programName",
    "userProtocolUrl", "supportUrl", "packageUrl", "packageSha256", "bytesTotal" };

// Edits (insert, delete, replace) between two keys, letters compared without case so that
// packageURL is one step from nothing but its own spelling.
int editDistance(const QString &a, const QString &b)
{
    std::vector<int> row(static_cast<size_t>(b.size()) + 1);
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = static_cast<int>(j);
    for (int i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = i;
        for (int j = 1; j <= b.size(); ++j) {
            const int above = row[static_cast<size_t>(j)];
            const bool same = a.at(i - 1).toCaseFolded() == b.at(j - 1).toCaseFolded();
            row[static_cast<size_t>(j)] = std::min(
                { above + 1, row[static_cast<size_t>(j) - 1] + 1, diagonal + (same ? 0 : 1) });
            diagonal = above;
        }
    }
    return row.back();
}

// The known key a mistyped one most likely meant, or an empty text when none is close: a key
// written in a section ("Product/packageUrl") is looked up by its own name.
QString nearestKnownKey(const QString &key)
{
    const QString name = key.section(QLatin1Char('/'), -1);
    QString best;
    int bestDistance = std::max(2, static_cast<int>(name.size()) / 3) + 1;
    for (const char *known : KnownKeys) {
        const int distance = editDistance(name, QLatin1String(known));
        if (distance < bestDistance) {
            bestDistance = distance;
            best = QLatin1String(known);
        }
    }
    return best;
}

bool isKnownKey(const QString &key)
{
    return std::any_of(std::begin(KnownKeys), std::end(KnownKeys),
        [&key](const char *known) { return key == QLatin1String(known); });
}

// Says in one line each what a publisher has to correct in the file: keys that nothing reads.
void warnAboutUnknownKeys(const QSettings &settings)
{
    const QStringList keys = settings.allKeys();
    for (const QString &key : keys) {
        if (isKnownKey(key))
            continue;
        const QString nearest = nearestKnownKey(key);
        if (nearest.isEmpty())
            qWarning().noquote() << QStringLiteral("%1: unknown key").arg(key);
        else
            qWarning().noquote()
                << QStringLiteral("%1: unknown key, did you mean %2?").arg(key, nearest);
    }
}

// An address the download cannot fetch fails only once the user has agreed and clicked
// "Install now"; the publisher hears of it at every start instead. The address is read as the
// download reads it: an absolute path is a local file, a bare name is taken for a host.
void warnAboutPackageUrl(const QString &packageUrl)
{
    if (packageUrl.isEmpty())
        return;
    const QUrl url = QUrl::fromUserInput(packageUrl);
    const QString scheme = url.scheme();
    if (!url.isValid()) {
        qWarning().noquote() << QStringLiteral(
            "packageUrl: \"%1\" is not an address that can be fetched")
                                    .arg(packageUrl);
    } else if (scheme != QLatin1String("http") && scheme != QLatin1String("https")
        && scheme != QLatin1String("file")) {
        qWarning().noquote() << QStringLiteral(
            "packageUrl: the scheme \"%1\" cannot be fetched (use http:// or https://)")
                                    .arg(scheme);
    } else if (QUrl(packageUrl).scheme().isEmpty() && !QDir::isAbsolutePath(packageUrl)) {
        qWarning().noquote() << QStringLiteral(
            "packageUrl: \"%1\" has no scheme and is taken for %2 (write the whole address)")
                                    .arg(packageUrl, url.toString());
    }
}

InstallerConfig::SettingsFile checkSettingsFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        qWarning().noquote() << QStringLiteral(
            "%1: missing, every setting takes its default (it belongs beside the installer)")
                                    .arg(QDir::toNativeSeparators(path));
        return InstallerConfig::SettingsFile::Missing;
    }
    QFile file(path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << QStringLiteral(
            "%1: cannot be read (%2), every setting takes its default")
                                    .arg(QDir::toNativeSeparators(path),
                                        info.isDir() ? QStringLiteral("it is a folder")
                                                     : file.errorString());
        return InstallerConfig::SettingsFile::Unreadable;
    }
    return InstallerConfig::SettingsFile::Read;
}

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
    language = languageFor(uiLanguages);

    settingsFile = checkSettingsFile(settingsPath);
    QSettings settings(settingsPath, QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    if (settings.status() == QSettings::FormatError)
        qWarning().noquote() << QStringLiteral("%1: not an INI file, some settings may be lost")
                                    .arg(QDir::toNativeSeparators(settingsPath));
    warnAboutUnknownKeys(settings);
    const auto text = [&settings](const QString &key, const QString &fallback = QString()) {
        const QVariant value = settings.value(key, fallback);
        if (value.type() != QVariant::StringList)
            return value.toString();
        // An unquoted comma splits a value into a list, which as a string would be empty: an
        // empty title and an entry without a name. The publisher's words are kept together,
        // and told to quote them.
        qWarning().noquote() << QStringLiteral(
            "%1: the value was read as a list because of an unquoted comma; write it in double "
            "quotes")
                                    .arg(key);
        return value.toStringList().join(QStringLiteral(", "));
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
    warnAboutPackageUrl(packageUrl);

    const QString programFiles = programFilesPath();
    const QDir parent = programFiles.isEmpty() ? QDir::current() : QDir(programFiles);
    installDir = parent.absolutePath() + QLatin1Char('/') + productName;
}

QString InstallerConfig::languageFor(const QStringList &uiLanguages)
{
    if (uiLanguages.isEmpty())
        return QStringLiteral("zh");
    const QString &first = uiLanguages.first();
    // LANG=C.UTF-8, the default of many systems and containers, names no language at all; the
    // texts it gets are the untranslated English ones, and the pictures have to match them.
    const bool neutral = first == QLatin1String("C") || first == QLatin1String("POSIX");
    return neutral || first.contains(QLatin1String("en")) ? QStringLiteral("en")
                                                          : QStringLiteral("zh");
}

InstallerConfig &InstallerConfig::instance()
{
    static InstallerConfig config(
        QCoreApplication::applicationDirPath() + QLatin1String("/settings.ini"),
        QLocale::system().uiLanguages());
    return config;
}
