#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QFile;

/// The unattended installation: `installer /S` installs with the defaults (or the folder and
/// choices given on the command line) without showing any window, and tells its outcome by the
/// process's exit code, for deployment tools. Without /S (or --silent) the installer is the
/// interactive one and takes no options of its own.
namespace Unattended {

/// The process's exit codes beside 0 (installed) and the installation's own error codes
/// (InstallError, 1 and up), which pass through unchanged. Deployment tools look outcomes up by
/// these numbers (the README's table), so a number keeps its meaning for good.
enum ExitCode : int {
    // Another installation of the same product is running and did not end within the limit.
    AnotherInstallationRunning = 20,
    // The product is running from the install folder and --close-running was not given, or
    // it could not be ended.
    ProductRunning = 21,
    // The install folder cannot be used: not absolute, a system folder, not creatable or
    // writable by this account, too long, or it holds files of something else.
    FolderUnusable = 22,
    // The folder's volume has less room than the product needs.
    NotEnoughSpace = 23,
    // settings.ini names no package address, product or program.
    BadConfiguration = 24,
    // An option that is not known, or one that lacks its value.
    BadArguments = 25,
    // The file of --log cannot be created.
    LogUnwritable = 26,
};

/// How long an unattended start waits for another installation of the same product: the
/// download's own overall limit.
int defaultWaitMs();

} // namespace Unattended

/// The command line of an unattended installation.
struct UnattendedOptions
{
    // /S or --silent: install without any window. The other options count only with it.
    bool silent = false;
    // /D=<dir> (the last argument, unquoted, may hold blanks) or --dir <dir>.
    QString dir;
    // --startup: start the product at log-on.
    bool startup = false;
    // --log <file>: a plain UTF-8 log of the steps, the figures and the result.
    QString logFile;
    // --close-running: end the product when it runs from the install folder.
    bool closeRunning = false;
    // Why the command line is not usable; empty when it is.
    QString error;

    /// Reads the arguments after the program's name. rawCommandLine, where the system has one
    /// (Windows), is the line as typed: /D= takes its exact rest from there, blanks included.
    static UnattendedOptions parse(
        const QStringList &arguments, const QString &rawCommandLine = QString());
    /// Whether argv asks for an unattended installation; looked at before any application
    /// object exists.
    static bool requested(int argc, char *argv[]);
};

/// Keeps two installations of one product by one account from running at once: a lock file
/// named after the product in a folder of the account's own. A lock of a process that died is
/// taken over. On Windows the lock is the file held open without sharing, which the system
/// lets go of however the holder ends (the file goes with it); elsewhere a QLockFile.
class ProductLock final
{
    Q_DISABLE_COPY_MOVE(ProductLock)
public:
    explicit ProductLock(const QString &productName);
    ~ProductLock();

    enum Result { Locked, Busy, Unavailable };
    /// Waits up to timeoutMs for the lock; Unavailable when no lock file can be had at all
    /// (which must not keep anyone from installing).
    Result tryLock(int timeoutMs);
    QString path() const { return lockPath; }

private:
    QString lockPath;
#ifdef Q_OS_WIN
    // The open lock file while it is held, else null.
    void *handle = nullptr;
#else
    std::unique_ptr<QLockFile> file;
#endif
};

/// Runs one unattended installation from InstallerConfig::instance() and the options, writing
/// the log; main thread, with an application object but no window.
class UnattendedInstall final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UnattendedInstall)
public:
    explicit UnattendedInstall(const UnattendedOptions &options, QObject *parent = nullptr);
    ~UnattendedInstall() override;

    void setWaitMs(int ms) { waitMs = ms; }

    /// Checks, installs and returns the exit code.
    int exec();

private:
    int prepare();
    int finish(int code, const QString &message);
    void note(const QString &line);

    UnattendedOptions options;
    int waitMs;
    std::unique_ptr<QFile> log;
};

/// The whole unattended run of main(): the application object without any window, the options
/// from its arguments, the installation; returns the exit code.
int runUnattended(int &argc, char *argv[]);
