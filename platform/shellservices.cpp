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

bool isInsideFolder(const QString &path, const QString &folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const auto clean = [](const QString &name) {
        return QDir::cleanPath(QDir::fromNativeSeparators(QDir(name).absolutePath()));
    };
    QString parent = clean(folder);
    // "/" and "C:/" end in a separator already.
    if (!parent.endsWith(QLatin1Char('/')))
        parent += QLatin1Char('/');
#ifdef Q_OS_WIN
    const Qt::CaseSensitivity letterCase = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity letterCase = Qt::CaseSensitive;
#endif
    const QString child = clean(path);
    return child.size() > parent.size() && child.startsWith(parent, letterCase);
}

bool canWriteFolder(const QString &dir, QString *reason)
{
    const QString target = QDir::cleanPath(QDir(dir).absolutePath());
    // The folders that are missing, from the outermost in, so that a refusal takes away what
    // the probe made.
    QStringList missing;
    for (QFileInfo info(target); !info.exists() && !info.isRoot();
         info.setFile(info.absolutePath()))
        missing.prepend(info.absoluteFilePath());
    const auto undo = [&missing](int made) {
        for (int i = made - 1; i >= 0; --i)
            QDir().rmdir(missing.at(i));
    };
    // The reason the system gives for a new file in folder; QDir::mkdir gives none itself.
    const auto refusalIn = [](const QString &folder) {
        QFile probe(QDir(folder).filePath(QStringLiteral(".installer-probe-") + uuidString()));
        if (probe.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            probe.close();
            probe.remove();
            return QString();
        }
        return probe.errorString();
    };
    for (int i = 0; i < missing.size(); ++i) {
        if (!QDir().mkdir(missing.at(i))) {
            const QString parent = QFileInfo(missing.at(i)).absolutePath();
            QString why = QFileInfo(parent).isDir() ? refusalIn(parent) : QString();
            if (why.isEmpty())
                why = QFileInfo(parent).isDir()
                    ? QStringLiteral("the folder %1 cannot be created")
                          .arg(QDir::toNativeSeparators(missing.at(i)))
                    : QStringLiteral("%1 is not a folder").arg(QDir::toNativeSeparators(parent));
            undo(i);
            if (reason)
                *reason = why;
            return false;
        }
    }
    if (!QFileInfo(target).isDir()) {
        if (reason)
            *reason = QStringLiteral("%1 is not a folder").arg(QDir::toNativeSeparators(target));
        return false;
    }
    const QString why = refusalIn(target);
    if (!why.isEmpty()) {
        undo(missing.size());
        if (reason)
            *reason = why;
        return false;
    }
    return true;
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
