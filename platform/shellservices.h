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

// The id of the first process whose executable file name equals exeName (case-insensitive);
// 0 when none. On Linux only the user's own processes count, and for root only those whose
// program lies inside installDir; Windows looks at every process and ignores installDir.
quint64 findProcessByName(const QString &exeName, const QString &installDir = QString());

// True for a folder an installation run by the system's administrator must never take: on
// Linux, run as root, "/", the system's folders (such as /etc, /usr, /var and their first
// levels) and every account's home folder itself. Always false on Windows.
bool isSystemFolder(const QString &path);

// Ends the process hard and waits briefly for it to vanish; true when it was ended.
bool terminateProcess(quint64 processId);

// The free bytes on the volume that holds dir, or its nearest existing ancestor; 0 on failure.
quint64 freeDiskSpace(const QDir &dir);

// A random UUID as 32 lowercase hexadecimal digits.
QString uuidString();

// Removes dir and what it holds, as far as possible. Hidden entries are left alone (with the
// folders above them), and links are removed as links, never followed out of the tree.
void removeDirectoryTree(const QDir &dir);

// The UTF-8 texts of the *.qss files in dirPath (except *_mac*), joined in name order.
QString readStyleSheets(const QString &dirPath);
