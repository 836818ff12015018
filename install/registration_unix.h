#pragma once

// The folders the Linux registration writes into, so that tests can choose them; not for other
// folders.

#include "install/registration_p.h"

#include <QString>

struct RegistrationFolders
{
    // Where the program's link goes: ~/.local/bin, or /usr/local/bin for root.
    QString binDir;
    // XDG data folder: URL handlers under applications/, uninstall records under
    // installer/uninstall/.
    QString dataDir;
    // XDG configuration folder: mimeapps.list.
    QString configDir;
    // The menu (dataDir/applications), the desktop, and the log-on folder (the user's
    // startupFolderPath(), or configDir/autostart for root).
    QString menuDir;
    QString desktopDir;
    QString startupDir;
};

// The desktop entry that handles the scheme protocol, in dataDir/applications.
QString urlHandlerEntryName(const QString &protocol);
// The record of an installed product in dataDir.
QString uninstallRecordPath(const RegistrationFolders &folders, const QString &productName);
