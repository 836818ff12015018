#pragma once

// The folders the Linux registration writes into, so that tests can choose them; not for other
// folders.

#include <QString>

class InstallerConfig;

struct RegistrationFolders
{
    // Where the program's link goes: ~/.local/bin, or /usr/local/bin for root.
    QString binDir;
    // XDG data folder: menu entries under applications/, uninstall records under
    // installer/uninstall/.
    QString dataDir;
    // XDG configuration folder: mimeapps.list, and autostart/ for root (a user's autostart
    // folder comes from startupFolderPath()).
    QString configDir;
    bool systemWide = false;
};

// The user's XDG folders, or for systemWide the first system ones ($XDG_DATA_DIRS,
// $XDG_CONFIG_DIRS) with the bin folder beside the data folder.
RegistrationFolders registrationFolders(bool systemWide);

void registerInstalledProduct(
    const InstallerConfig &config, const QString &exePath, const RegistrationFolders &folders);
bool registerUrlProtocol(const QString &protocol, const QString &description,
    const QString &command, const RegistrationFolders &folders);

// The desktop entry that handles the scheme protocol, in dataDir/applications.
QString urlHandlerEntryName(const QString &protocol);
// The record of an installed product in dataDir.
QString uninstallRecordPath(const RegistrationFolders &folders, const QString &productName);
