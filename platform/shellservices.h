#pragma once

// Shell and process services: the installer's only doorway to shortcut files, special folders,
// the process list, free disk space and a few file-system helpers that Qt lacks.
// Stateless free functions; they show no dialogs and report failure only through their result.
// uuidString() and removeDirectoryTree() may run on any thread; the rest are used on the GUI
// thread. On Windows the shortcut functions expect COM to be initialised on the calling thread.
// On Linux a "shortcut" is a freedesktop desktop entry: its file name ends in ".desktop" instead
// of ".lnk" (shortcutPath() gives the one the system uses).

#include <QDir>
#include <QString>
#include <QVector>
#include <QtGlobal>

// Writes a shortcut at exactly linkPath that starts targetPath with the given arguments
// (one command-line string, as typed), in the target's folder; on Windows the link shows the
// target's own icon.
bool createShortcut(const QString &linkPath, const QString &targetPath, const QString &arguments);

// The path of the shortcut called name in folder: name plus the system's extension (".lnk",
// ".desktop" on Linux).
QString shortcutPath(const QString &folder, const QString &name);

// Writes the shortcut linkName (plus the platform's extension) into the user's startup folder.
bool createStartupShortcut(
    const QString &targetPath, const QString &linkName, const QString &arguments);
// The same into the log-on folder startupFolder (an installation for every user has one of
// its own), which is made when missing; false when it is empty or cannot be made.
bool createStartupShortcut(const QString &targetPath, const QString &linkName,
    const QString &arguments, const QString &startupFolder);

// The user's startup (autostart) folder; empty on failure. A found path is cached.
QString startupFolderPath();

// Starts program detached, in workingDir, without arguments; true when it started. On Windows
// an elevated installer has the desktop's shell start it, so that the product runs with the
// rights of the user at the desktop rather than the administrator's; only where no such shell
// can be reached is it started directly (and elevated).
bool launchProgram(const QString &program, const QString &workingDir);

// Whether this process runs with administrator rights: root on Linux, an elevated token on
// Windows. Such an installation goes into the system's folders, any other into the user's own.
bool isElevated();

// The folder programs are installed into, for this process (isElevated()); empty on failure.
QString programFilesPath();
// The same for an installation with or without administrator rights: the system's program
// folder, or the user's own, which is made when missing (a fresh account lacks it, and the
// start page insists that the install directory's parent exists).
QString programFilesPath(bool elevated);

// Everything after the last '/' of path, or path itself when it has none.
QString fileNameOf(const QString &path);

// The id of the first process (in id order) whose executable file name equals exeName
// (case-insensitive) and whose program lies inside installDir (isInsideFolder()), whoever runs
// it; 0 when none, or when installDir is empty.
quint64 findProcessByName(const QString &exeName, const QString &installDir);

// Whether path lies below folder, compared by whole path components (letter case ignored on
// Windows, either separator taken): /opt/App/bin/app is inside /opt/App, /opt/App-beta/app and
// /opt/App itself are not. Both are made absolute and clean, not resolved.
bool isInsideFolder(const QString &path, const QString &folder);

// A process that stands in the way of an installation.
struct ProcessInfo
{
    quint64 id = 0;
    // The program's file name, as the system shows it.
    QString name;

    bool operator==(const ProcessInfo &other) const
    {
        return id == other.id && name == other.name;
    }
};

// The processes that would stand in the way of an installation into installDir, each once, in
// id order, this process left out: every process whose program lies inside installDir, whoever
// runs it (as far as this account may look; root sees all), and the processes that hold files
// below installDir open: on Linux this account's own, found in /proc (open files and mapped
// files); on Windows those the Restart Manager reports for the folder's files. Empty for a
// folder that does not exist.
QVector<ProcessInfo> processesUsingFolder(const QString &installDir);

// True for a folder an installation run by the system's administrator must never take: on
// Linux, run as root, "/" and its first level (such as /opt or /home), every folder at any
// depth of the system's trees (/bin, /boot, /dev, /etc, /lib*, /proc, /run, /sbin, /sys, /usr
// and /var), apart from folders of a product's own below /usr/local (such as /usr/local/Demo or
// /usr/local/lib/Demo, not /usr/local/bin) and below /var/opt, and every account's home folder
// itself. Always false on Windows.
bool isSystemFolder(const QString &path);

// For an installation run by root: the first folder on the way to path (path itself when it
// exists, then each folder above it) that another account could change under root, or empty
// when there is none. Such a folder is one that is owned by another account, or that an
// account other than root may write: path itself in any way, a folder above it unless it is
// sticky and root's own (a sticky folder such as /tmp keeps its entries from the other
// accounts). Links on the way are taken as folders of their own and then followed. Always
// empty for other accounts and on Windows.
QString folderOpenToOtherAccounts(const QString &path);

// Makes dir with the folders it needs, creates a probe file in it and removes the probe again:
// whether this account can install there. False with the system's reason when it cannot; the
// folders it made are removed again then.
bool canWriteFolder(const QString &dir, QString *reason);

// The longest path a program may have to be started, linked to and registered, in characters:
// 259 on Windows (MAX_PATH less the terminating zero: shortcuts and process creation do not
// take longer ones without the system's long path setting); 0 (no limit of its own) on Linux.
int maxProgramPathLength();

// Ends the process hard and waits briefly for it to vanish; true when it was ended.
bool terminateProcess(quint64 processId);

// Asks each process to close first (Linux: SIGTERM; Windows: WM_CLOSE to its top-level
// windows), waits up to graceMsec for them to go, and only then ends the rest hard. Returns
// the ids that are still there, or that name no process we may end (an id that is gone
// already counts as ended).
QVector<quint64> endProcesses(const QVector<quint64> &processIds, int graceMsec = 5000);

// The free bytes on the volume that holds dir, or its nearest existing ancestor; 0 on failure.
quint64 freeDiskSpace(const QDir &dir);

// A random UUID as 32 lowercase hexadecimal digits.
QString uuidString();

// Removes dir and what it holds, as far as possible. Hidden entries are left alone (with the
// folders above them), and links are removed as links, never followed out of the tree.
void removeDirectoryTree(const QDir &dir);

// The UTF-8 texts of the *.qss files in dirPath (except *_mac*), joined in name order.
QString readStyleSheets(const QString &dirPath);
