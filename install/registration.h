#pragma once

#include <QString>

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
