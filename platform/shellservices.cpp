#include "platform/shellservices.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

bool createStartupShortcut(
    const QString &targetPath, const QString &linkName, const QString &arguments)
{
    return createStartupShortcut(targetPath, linkName, arguments, startupFolderPath());
}

bool createStartupShortcut(const QString &targetPath, const QString &linkName,
    const QString &arguments, const QString &startupFolder)
{
    // Without the folder the link would land in the current directory. A missing one is made
    // as the system makes it on first use (a fresh Linux account has no autostart folder).
    if (startupFolder.isEmpty() || !QDir().mkpath(startupFolder))
        return false;
    return createShortcut(shortcutPath(startupFolder, linkName), targetPath, arguments);
}

QString programFilesPath()
{
    return programFilesPath(isElevated());
}

QString fileNameOf(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

QString uuidString()
{
    return QUuid::createUuid()
        .toString()
        .remove(QLatin1Char('-'))
        .remove(QLatin1Char('{'))
        .remove(QLatin1Char('}'));
}

namespace {

bool isLink(const QFileInfo &info)
{
    return info.isSymLink() || info.isJunction();
}

// A link is deleted as a link: following it would empty a directory outside the tree.
void removeLink(const QString &path)
{
    // A link to a directory is a directory entry on Windows, which only rmdir takes away.
    if (!QFile::remove(path))
        QDir().rmdir(path);
}

} // namespace

void removeDirectoryTree(const QDir &dir)
{
    if (isLink(QFileInfo(dir.absolutePath()))) {
        removeLink(dir.absolutePath());
        return;
    }
    const QFileInfoList entries
        = dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        if (isLink(entry))
            removeLink(entry.absoluteFilePath());
        else if (entry.isFile())
            QFile::remove(entry.absoluteFilePath());
        else if (entry.isDir())
            removeDirectoryTree(QDir(entry.absoluteFilePath()));
    }
    QDir parent(dir);
    parent.cdUp();
    parent.rmdir(dir.dirName());
}

QString readStyleSheets(const QString &dirPath)
{
    QString styleSheets;
    const QDir dir(dirPath);
    if (!dir.exists())
        return styleSheets;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (!entry.isFile() || entry.suffix() != QLatin1String("qss")
            || entry.fileName().contains(QLatin1String("_mac")))
            continue;
        QFile file(entry.absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        styleSheets += QString::fromUtf8(file.readAll());
    }
    return styleSheets;
}
