#include "app/resourceloader.h"

#include "platform/shellservices.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QResource>
#include <QSet>
#include <QTranslator>

namespace {

void installTranslations(QApplication *application, const QDir &baseDir)
{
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

    for (const QString &baseName : qAsConst(baseNames)) {
        auto *translator = new QTranslator(application);
        if (translator->load(
                QLocale::system(), baseName, QStringLiteral("."), dir.absolutePath())) {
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
    application->setStyleSheet(
        application->styleSheet() + readStyleSheets(QStringLiteral(":/qss/style/")));
}

} // namespace

void installResources(QApplication *application, const QString &baseDirPath)
{
    const QDir baseDir(baseDirPath);
    installTranslations(application, baseDir);
    installStyles(application, baseDir);
}

QString missingFilesProblem(const QString &baseDirPath)
{
    const QDir baseDir(baseDirPath);
    if (QFileInfo(baseDir.filePath(QStringLiteral("settings.ini"))).isFile()
        && QFileInfo(baseDir.filePath(QStringLiteral("resources"))).isDir())
        return QString();
    return QCoreApplication::translate("Application",
        "Some of the installer's files are missing. Extract the whole ZIP first, then start the "
        "installer from the extracted folder.");
}
