#pragma once

#include <QString>

class InstallerConfig;

/// Makes a freshly installed product known to the system, from InstallerConfig::instance():
/// enters the program and its uninstaller where the system looks for them, registers the product's
/// URL protocol when one is configured and places the Start-menu, desktop and (when chosen) log-on
/// shortcuts. Each step is attempted whatever the others achieve; nothing is reported. GUI thread
/// only, after the files have been copied.
void registerInstallation();

/// Registers command as the handler of the URL scheme protocol, described by description.
/// False when protocol or command is empty, or a write failed.
bool registerUrlProtocol(
    const QString &protocol, const QString &description, const QString &command);

/// The folder productName was installed into before by this account (the system's, for an
/// elevated run), as its uninstall entry records it: InstallLocation, else the folder of the
/// UninstallString. Empty when there is no entry, or when the folder no longer holds the
/// product's program. Forward slashes.
QString earlierInstallDir(const InstallerConfig &config);
