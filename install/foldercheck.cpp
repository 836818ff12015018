/*
 * Tests an installation folder for one obstacle after another and returns at the first, with only
 * that problem's fields filled in. Ending processes is a separate step, which works on a list the
 * caller obtained earlier and compares it with a fresh lookup.
 */
#include "install/foldercheck.h"

#include <QDir>
#include <QFileInfo>

FolderCheck FolderCheck::of(const QString &installDir, const QString &programName)
{
    FolderCheck check;
    QDir parent(installDir);
    if (!QDir::isAbsolutePath(installDir) || !parent.cdUp()) {
        check.problem = Problem::NotAbsolute;
        return check;
    }
    if (isSystemFolder(installDir)) {
        check.problem = Problem::SystemFolder;
        return check;
    }
    const QString openFolder = folderOpenToOtherAccounts(installDir);
    if (!openFolder.isEmpty()) {
        check.problem = Problem::OpenToOtherAccounts;
        check.openFolder = QDir::toNativeSeparators(openFolder);
        return check;
    }
    const QString program
        = QDir::toNativeSeparators(QDir(installDir).absoluteFilePath(programName));
    // A limit of zero or less turns this test off. A path exactly as long as the limit passes:
    // with a limit of 259, 259 characters fit and 260 do not.
    if (maxProgramPathLength() > 0 && program.size() > maxProgramPathLength()) {
        check.problem = Problem::ProgramPathTooLong;
        check.programPathLength = program.size();
        check.maxLength = maxProgramPathLength();
        return check;
    }
    const QFileInfo info(installDir);
    if (info.exists() && !info.isDir()) {
        check.problem = Problem::NotAFolder;
        return check;
    }
    const QDir existing(installDir);
    // Hidden and system entries are asked for explicitly, or a folder holding nothing else would
    // pass as empty.
    if (info.isDir()
        && !existing.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        const bool earlier = QFileInfo(existing.filePath(programName)).isFile()
            && (QFileInfo(existing.filePath(QStringLiteral("uninst"))).isFile()
                || QFileInfo(existing.filePath(QStringLiteral("uninst.exe"))).isFile());
        if (!earlier)
            check.problem = Problem::ForeignFiles;
    }
    return check;
}

QVector<ProcessInfo> FolderCheck::endProcesses(
    const QString &installDir, const QVector<ProcessInfo> &found)
{
    QVector<quint64> ids;
    for (const ProcessInfo &process : processesUsingFolder(installDir)) {
        if (found.contains(process))
            ids.append(process.id);
    }
    // The leading colons reach the global function; the bare name would find this member.
    const QVector<quint64> left = ::endProcesses(ids);
    QVector<ProcessInfo> stuck;
    // Processes already gone were not passed on, so they are not reported: of 10, 11 and 12, with
    // 11 gone and 12 refusing to end, only 12 is returned.
    for (const ProcessInfo &process : found) {
        if (left.contains(process.id))
            stuck.append(process);
    }
    return stuck;
}
