#pragma once

// The registry keys and folders the Windows registration writes into, so that tests can choose
// them; not for other folders.

#include "install/registration_p.h"

#include <QString>

struct RegistrationFolders
{
    // The Software key of the machine (HKEY_LOCAL_MACHINE\Software) for an elevated
    // installation, else the user's (HKEY_CURRENT_USER\Software): App Paths and Uninstall lie
    // below its Microsoft\Windows\CurrentVersion.
    QString softwareKey;
    // Where URL protocols are keys: the machine's HKEY_LOCAL_MACHINE\Software\Classes, or the
    // user's HKEY_CURRENT_USER\Software\Classes; never the merged HKEY_CLASSES_ROOT, which
    // sends a write to the user's key whenever one exists there.
    QString classesKey;
    // The Programs folder of the Start menu, the desktop and the Startup folder: the ones all
    // users share for an elevated installation, else the user's own.
    QString menuDir;
    QString desktopDir;
    QString startupDir;
};

// The App Paths key of programName and the Uninstall key of productName below softwareKey.
QString appPathsKey(const RegistrationFolders &folders, const QString &programName);
QString uninstallKey(const RegistrationFolders &folders, const QString &productName);
