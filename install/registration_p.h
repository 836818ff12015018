#pragma once

// The registration's one flow and what each system supplies to it; shared by registration.cpp,
// its platform halves and their tests, not for other folders. The record of folders is the
// system's own (registration_unix.h, registration_win.h): a test points it at temporary folders.

#include <QString>

#include <memory>

class InstallerConfig;
class QDate;
class QSettings;
struct RegistrationFolders;

// programName inside installDir, with forward slashes.
QString installedProgramPath(const InstallerConfig &config);

// The day of an installation as the uninstall entry records it: YYYYMMDD.
QString installDateText(const QDate &date);

// bytesTotal in whole KiB, the remainder dropped, as the 32-bit value installers record;
// sizes beyond its range are recorded as its largest value.
int estimatedSizeKiB(quint64 bytesTotal);

// Whether a configured name can serve as one file or key name: not empty, no folder separator
// of any platform, not "." or "..". The names come from settings.ini, and a separator would
// move a link or a key elsewhere.
bool isPlainName(const QString &name);

// Whether protocol is a URI scheme (a letter, then letters, digits, '+', '-' or '.').
bool isUrlScheme(const QString &protocol);

// The uninstaller's command line: its native path in double quotes, which serves as the
// uninstall entry's icon too.
QString uninstallCommand(const QString &installDir);

// The places this process registers into: the system's for an elevated installation (root on
// Linux, an administrator on Windows), else the user's own.
RegistrationFolders registrationFolders(bool elevated);

// The flow: every step of registerInstallation(), in order, with every guard; into the given
// places.
void registerInstalledProduct(
    const InstallerConfig &config, const QString &exePath, const RegistrationFolders &folders);
bool registerUrlProtocol(const QString &protocol, const QString &description,
    const QString &command, const RegistrationFolders &folders);

// What each system does its own way, called by the flow only once the names passed the guards.

// Writes the handler of protocol (a URI scheme) that runs command with the address.
bool writeUrlProtocol(const RegistrationFolders &folders, const QString &protocol,
    const QString &description, const QString &command);
// Makes the program (a file) startable by its name: App Paths, or a link in the search path.
void enterProgramPath(
    const RegistrationFolders &folders, const QString &programName, const QString &exePath);
// The uninstall entry of productName, ready for its values; null when it cannot be made.
std::unique_ptr<QSettings> openUninstallEntry(
    const RegistrationFolders &folders, const QString &productName);
// The uninstall entry of productName as it stands, for reading; null when there is none.
std::unique_ptr<QSettings> readUninstallEntry(
    const RegistrationFolders &folders, const QString &productName);
// earlierInstallDir() from the entry in the given places.
QString earlierInstallDir(const InstallerConfig &config, const RegistrationFolders &folders);
// Where the uninstall entry and the protocol find the program's icon: on Windows the quoted
// native path with the icon's index ("\"C:\\Apps\\Demo\\demo.exe\",0"), on Linux the path.
QString programIconLocation(const QString &exePath);
// The file name of the uninstaller at the top of installDir.
QString uninstallerName(const QString &installDir);
