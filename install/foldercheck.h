#pragma once

#include "platform/shellservices.h"

#include <QString>
#include <QVector>

/// What stands in the way of an installation into a folder, found the same way by the start page
/// and the silent mode; each words it itself (the page in its box, the silent mode in its log and
/// exit code). The checks look at the folder without touching it.
struct FolderCheck
{
    enum class Problem {
        None,
        // Relative, empty or a root: it would install relative to wherever the installer was
        // started, or scatter the product over the volume.
        NotAbsolute,
        // Root could scatter the product over the system or an account's home, and the
        // product's uninstaller would then take them away with it.
        SystemFolder,
        // What root installs is started by every user and linked into the system's folders:
        // another account that can change openFolder could swap the program.
        OpenToOtherAccounts,
        // Shortcuts and the start of the program take no longer path than maxLength.
        ProgramPathTooLong,
        // A file of that name is in the way.
        NotAFolder,
        // An existing folder with entries that are not an earlier installation of the product
        // (its program beside its uninstaller): files of the same name would be overwritten, and
        // the uninstaller would take the folder with everything in it away.
        ForeignFiles,
    };

    // The first problem of installDir for a product whose program is programName, in the order
    // of the values above.
    static FolderCheck of(const QString &installDir, const QString &programName);

    // Ends the processes of found that still use installDir (looked up again: some may have
    // ended meanwhile, and an id given to a new process since names another program, which
    // nobody was asked about). Returns those of found that could not be ended.
    static QVector<ProcessInfo> endProcesses(
        const QString &installDir, const QVector<ProcessInfo> &found);

    Problem problem = Problem::None;
    // OpenToOtherAccounts: the folder, with the system's separators.
    QString openFolder;
    // ProgramPathTooLong: the program's path length and the most that can be used.
    int programPathLength = 0;
    int maxLength = 0;
};
