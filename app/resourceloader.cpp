#include "app/resourceloader.h"

#include "platform/shellservices.h"
#include "platform/startuptrace.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLocale>
#include <QRegularExpression>
#include <QResource>
#include <QSet>
#include <QTranslator>

namespace {

// The locale whose files the translators load when the interface is Chinese (English is the
// language of the texts themselves and needs none). A Chinese system keeps its own
// variant (zh_TW finds installer.zh_TW.qm where there is one); any other system whose texts
// are shown in Chinese gets the mainland variant.
QLocale chineseTranslationLocale()
{
    const QLocale system = QLocale::system();
    if (system.language() == QLocale::Chinese)
        return system;
    return QLocale(QLocale::Chinese, QLocale::China);
}

void installTranslations(QApplication *application, const QDir &baseDir, const QString &language)
{
    // The pictures and the product's name follow the interface language; the texts must not
    // take a second, different reading of the system locale, or one screen mixes two languages.
    if (language != QLatin1String("zh"))
        return;
    QDir dir = baseDir;
    if (!dir.cd(QStringLiteral("resources/translations")))
        return;

    // installer.zh_CN.qm and installer.zh_TW.qm are two locales of one translation: one
    // translator picks the file that suits the system.
    QSet<QString> baseNames;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files, QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        if (entry.isFile() && entry.suffix() == QLatin1String("qm"))
            baseNames.insert(entry.baseName());
    }

    const QLocale locale = chineseTranslationLocale();
    for (const QString &baseName : qAsConst(baseNames)) {
        auto *translator = new QTranslator(application);
        if (translator->load(locale, baseName, QStringLiteral("."), dir.absolutePath())) {
            QCoreApplication::installTranslator(translator);
        } else {
            delete translator;
            qDebug() << "failed to install language:" << baseName;
        }
    }
}

void installStyles(QApplication *application, const QDir &baseDir)
{
    QDir dir = baseDir;
    if (!dir.cd(QStringLiteral("resources/styles")))
        return;

    const QFileInfoList entries = dir.entryInfoList(QDir::Files, QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        if (entry.isFile() && entry.suffix() == QLatin1String("brc")
            && entry.baseName() == QLatin1String("installer"))
            QResource::registerResource(entry.absoluteFilePath(), QString());
    }
    QString styleSheet = readStyleSheets(QStringLiteral(":/qss/style/"));
    startupTrace("style pack");
#ifdef Q_OS_WIN
    // A family that Windows lacks costs dearly: the first time Qt cannot find one, it opens
    // every installed font to read its names in the hope of an alias (a third of a second
    // under Wine, where the sheet's first families are missing). Only families that are there
    // are asked for, beginning with the window's font before the sheet reaches a widget.
    const QFontDatabase fonts;
    const auto installed
        = [&fonts](const QString &family) { return !fonts.styles(family).isEmpty(); };
    styleSheet = withInstalledFontFamilies(styleSheet, installed);
    startupTrace("font families");
    QFont font = QApplication::font();
    if (!installed(font.family())) {
        static const QRegularExpression firstFamily(
            QStringLiteral("font-family\\s*:\\s*\"([^\"]+)\""));
        const QRegularExpressionMatch match = firstFamily.match(styleSheet);
        if (match.hasMatch()) {
            font.setFamily(match.captured(1));
            QApplication::setFont(font);
        }
    }
#endif
    application->setStyleSheet(application->styleSheet() + styleSheet);
}

// The families of one font-family value: quoted names, or bare words joined by spaces.
QStringList fontFamilies(const QString &value)
{
    QStringList families;
    for (const QString &part : value.split(QLatin1Char(','))) {
        QString family = part.trimmed();
        if (family.size() >= 2
            && (family.startsWith(QLatin1Char('"')) || family.startsWith(QLatin1Char('\'')))
            && family.endsWith(family.at(0)))
            family = family.mid(1, family.size() - 2);
        if (!family.isEmpty())
            families.append(family);
    }
    return families;
}

} // namespace

void installResources(
    QApplication *application, const QString &baseDirPath, const QString &language)
{
    const QDir baseDir(baseDirPath);
    installTranslations(application, baseDir, language);
    startupTrace("translations");
    installStyles(application, baseDir);
}

QString missingFilesProblem(const QString &baseDirPath)
{
    const QDir baseDir(baseDirPath);
    // Without resources/ the installer was started out of its ZIP, alone. With resources/
    // beside it but no settings.ini, the publisher's folder lacks its one file of their own.
    if (!QFileInfo(baseDir.filePath(QStringLiteral("resources"))).isDir())
        return QCoreApplication::translate("Application",
            "Some of the installer's files are missing. Extract the whole ZIP first, then start "
            "the installer from the extracted folder.");
    const QFileInfo settings(baseDir.filePath(QStringLiteral("settings.ini")));
    if (!settings.exists())
        return QCoreApplication::translate(
            "Application", "settings.ini is missing beside the installer.");
    if (!settings.isFile() || !settings.isReadable())
        return QCoreApplication::translate(
            "Application", "settings.ini beside the installer cannot be read.");
    return QString();
}

QString withInstalledFontFamilies(
    const QString &styleSheet, const std::function<bool(const QString &)> &installed)
{
    static const QRegularExpression declaration(
        QStringLiteral("font-family\\s*:\\s*([^;}]*[^;}\\s])?(;?)"));
    QString result;
    int done = 0;
    QRegularExpressionMatchIterator it = declaration.globalMatch(styleSheet);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        result += styleSheet.midRef(done, match.capturedStart() - done);
        done = match.capturedEnd();
        QStringList kept;
        for (const QString &family : fontFamilies(match.captured(1))) {
            if (installed(family))
                kept.append(QLatin1Char('"') + family + QLatin1Char('"'));
        }
        if (!kept.isEmpty())
            result += QStringLiteral("font-family: ") + kept.join(QStringLiteral(", "))
                + match.captured(2);
    }
    result += styleSheet.midRef(done);
    return result;
}
