#include "install/unattended.h"

#include "config/installerconfig.h"
#include "install/downloadtask.h"
#include "install/filecopier.h"
#include "install/foldercheck.h"
#include "install/freespace.h"
#include "install/installation.h"
#include "install/installerror.h"
#include "install/registration.h"
#include "platform/shellservices.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <string>

#ifdef Q_OS_WIN
#include <windows.h>

#include <objbase.h>
#endif

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

// The package's address as the log shows it: a user name, a password or a query may carry a
// secret.
QString loggableUrl(const QString &address)
{
    const QUrl url(address);
    if (!url.isValid() || url.isLocalFile() || url.scheme().isEmpty())
        return address;
    return url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

// Why the folder cannot take the product, or an empty text; what the start page refuses, looked
// at without touching the folder. Whether it can be written is found out last, by a probe.
// Where the start page asks about a folder holding other files, this refuses it: the product's
// uninstaller would take the folder with everything in it away.
QString folderProblem(const InstallerConfig &config)
{
    const FolderCheck check = FolderCheck::of(config.installDir, config.programName);
    switch (check.problem) {
    case FolderCheck::Problem::None:
        break;
    case FolderCheck::Problem::NotAbsolute:
        return QStringLiteral("the install dir is not an absolute path");
    case FolderCheck::Problem::SystemFolder:
        return QStringLiteral("the install dir is a system folder");
    case FolderCheck::Problem::OpenToOtherAccounts:
        return QStringLiteral("the install dir is not safe: another account can change %1")
            .arg(check.openFolder);
    case FolderCheck::Problem::ProgramPathTooLong:
        return QStringLiteral("the install dir is too long: the path of %1 would have %2 "
                              "characters, at most %3 can be used")
            .arg(config.programName)
            .arg(check.programPathLength)
            .arg(check.maxLength);
    case FolderCheck::Problem::NotAFolder:
        return QStringLiteral("the install dir is a file");
    case FolderCheck::Problem::ForeignFiles:
        return QStringLiteral("the install dir holds files of something else");
    }
    return QString();
}

QString describe(const QVector<ProcessInfo> &processes)
{
    QStringList names;
    for (const ProcessInfo &process : processes)
        names << QStringLiteral("%1 (process %2)").arg(process.name).arg(process.id);
    return names.join(QStringLiteral(", "));
}

} // namespace

int Unattended::defaultWaitMs()
{
    return DownloadTask::DownloadTimeoutMs;
}

UnattendedOptions UnattendedOptions::parse(
    const QStringList &arguments, const QString &rawCommandLine)
{
    UnattendedOptions options;
    // The first problem is the one reported; the rest of the line is still read, so that a
    // log asked for after a mistyped option is written.
    const auto fail = [&options](const QString &problem) {
        if (options.error.isEmpty())
            options.error = problem;
    };
    const auto value = [&](int &i, const QString &name) -> QString {
        const QString argument = arguments.at(i);
        if (argument.startsWith(name + QLatin1Char('=')))
            return argument.mid(name.size() + 1);
        if (i + 1 >= arguments.size() || arguments.at(i + 1).isEmpty()) {
            fail(name + QStringLiteral(" needs a value"));
            return QString();
        }
        return arguments.at(++i);
    };
    const auto is = [](const QString &argument, const QString &name) {
        return argument == name || argument.startsWith(name + QLatin1Char('='));
    };
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("/S") || argument == QLatin1String("--silent")) {
            options.silent = true;
        } else if (argument == QLatin1String("--startup")) {
            options.startup = true;
        } else if (argument == QLatin1String("--close-running")) {
            options.closeRunning = true;
        } else if (is(argument, QStringLiteral("--dir"))) {
            options.dir = value(i, QStringLiteral("--dir"));
        } else if (is(argument, QStringLiteral("--log"))) {
            options.logFile = value(i, QStringLiteral("--log"));
        } else if (argument.startsWith(QLatin1String("/D="))) {
            // The last argument, unquoted: whatever follows belongs to the folder's name. The
            // line as typed keeps runs of blanks that splitting it lost.
            QString rest = QStringList(arguments.mid(i)).join(QLatin1Char(' ')).mid(3);
            const int at = rawCommandLine.lastIndexOf(QLatin1String(" /D="));
            if (at >= 0) {
                const QString raw = rawCommandLine.mid(at + 4).trimmed();
                if (QString(raw).simplified() == QString(rest).simplified())
                    rest = raw;
            }
            options.dir = rest;
            if (rest.isEmpty())
                fail(QStringLiteral("/D= needs a folder"));
            break;
        } else {
            fail(QStringLiteral("unknown option ") + argument);
        }
    }
    return options;
}

bool UnattendedOptions::requested(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "/S") == 0 || std::strcmp(argv[i], "--silent") == 0)
            return true;
    }
    return false;
}

ProductLock::ProductLock(const QString &productName)
{
#ifdef Q_OS_WIN
    // The account's own temporary folder.
    const QString folder = QDir::tempPath();
#else
    // The account's runtime folder (mode 0700): another account cannot hold the lock.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
#endif
    if (folder.isEmpty())
        return;
    // Product names are folder and key names, which Windows compares without case.
    const QByteArray digest
        = QCryptographicHash::hash(productName.toLower().toUtf8(), QCryptographicHash::Sha256)
              .toHex()
              .left(32);
    lockPath = QDir(folder).filePath(
        QStringLiteral("installer-%1.lock").arg(QString::fromLatin1(digest)));
#ifndef Q_OS_WIN
    file = std::make_unique<QLockFile>(lockPath);
    // An installation may take far longer than any fixed age: only a dead owner frees it.
    file->setStaleLockTime(0);
#endif
}

#ifdef Q_OS_WIN

ProductLock::~ProductLock()
{
    if (handle)
        CloseHandle(handle);
}

ProductLock::Result ProductLock::tryLock(int timeoutMs)
{
    if (lockPath.isEmpty())
        return Unavailable;
    if (handle)
        return Locked;
    const std::wstring path = QDir::toNativeSeparators(lockPath).toStdWString();
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // Nothing is written into it, so nothing waits for a disk; deleted when the last
        // handle closes, so a dead holder leaves nothing behind. An installer of an earlier
        // release holds its QLockFile of the same name open, which refuses the sharing too.
        const HANDLE opened = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (opened != INVALID_HANDLE_VALUE) {
            handle = opened;
            return Locked;
        }
        const DWORD error = GetLastError();
        // Held, or being deleted by the holder that has just let go of it.
        const bool held = error == ERROR_SHARING_VIOLATION
            || (error == ERROR_ACCESS_DENIED
                && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES);
        if (!held)
            return Unavailable;
        // As QLockFile: a negative timeout waits for as long as it takes.
        const qint64 left = timeoutMs < 0 ? 50 : timeoutMs - clock.elapsed();
        if (left <= 0)
            return Busy;
        Sleep(DWORD(std::min<qint64>(left, 50)));
    }
}

#else

ProductLock::~ProductLock() = default;

ProductLock::Result ProductLock::tryLock(int timeoutMs)
{
    if (!file)
        return Unavailable;
    if (file->tryLock(timeoutMs))
        return Locked;
    return file->error() == QLockFile::LockFailedError ? Busy : Unavailable;
}

#endif

UnattendedInstall::UnattendedInstall(const UnattendedOptions &options, QObject *parent)
    : QObject(parent), options(options), waitMs(Unattended::defaultWaitMs())
{
}

UnattendedInstall::~UnattendedInstall() = default;

void UnattendedInstall::note(const QString &line)
{
    if (!log)
        return;
    const QString stamped = QDateTime::currentDateTime().toString(Qt::ISODateWithMs)
        + QLatin1Char(' ') + line + QLatin1Char('\n');
    log->write(stamped.toUtf8());
    log->flush();
}

int UnattendedInstall::finish(int code, const QString &message)
{
    note(QStringLiteral("result: %1 (exit code %2)").arg(message).arg(code));
    return code;
}

int UnattendedInstall::exec()
{
    if (!options.logFile.isEmpty()) {
        // Created new: a file or a link planted under the name is replaced, never written
        // through.
        QFile::remove(options.logFile);
        log = std::make_unique<QFile>(options.logFile);
        if (!log->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Text)) {
            log.reset();
            return Unattended::LogUnwritable;
        }
    }
    note(QStringLiteral("unattended installation by %1 %2")
             .arg(QCoreApplication::applicationFilePath(), QCoreApplication::applicationVersion()));
    if (!options.error.isEmpty())
        return finish(Unattended::BadArguments, options.error);

    const int prepared = prepare();
    if (prepared != InstallError::None)
        return prepared;

    ProductLock lock(InstallerConfig::instance().productName);
    QElapsedTimer clock;
    clock.start();
    switch (lock.tryLock(0)) {
    case ProductLock::Locked:
        break;
    case ProductLock::Unavailable:
        note(
            QStringLiteral("no lock file can be had in %1; going on without one").arg(lock.path()));
        break;
    case ProductLock::Busy:
        note(QStringLiteral("another installation of the product is running; waiting up to %1 s")
                 .arg(waitMs / 1000.0));
        if (lock.tryLock(waitMs) == ProductLock::Busy)
            return finish(Unattended::AnotherInstallationRunning,
                QStringLiteral("another installation of the product is still running"));
        note(QStringLiteral("the other installation ended after %1 s")
                 .arg(clock.elapsed() / 1000.0));
        break;
    }

    const InstallerConfig &config = InstallerConfig::instance();
    // An update of the folder that an earlier installer left half done is completed or undone
    // first, as the interactive installer does before its start page.
    if (!FileCopier::recover(config.installDir))
        note(QStringLiteral("an unfinished update of the install dir could not be settled"));
    const QString problem = folderProblem(config);
    if (!problem.isEmpty())
        return finish(Unattended::FolderUnusable, problem);

    // The product running from the folder, and whatever holds its files open.
    const QVector<ProcessInfo> found = processesUsingFolder(config.installDir);
    if (!found.isEmpty()) {
        if (!options.closeRunning)
            return finish(Unattended::ProductRunning,
                describe(found)
                    + QStringLiteral(" using files in the install dir; "
                                     "--close-running ends them"));
        note(QStringLiteral("ending ") + describe(found));
        const QVector<ProcessInfo> stuck = FolderCheck::endProcesses(config.installDir, found);
        if (!stuck.isEmpty())
            return finish(
                Unattended::ProductRunning, describe(stuck) + QStringLiteral(" cannot be ended"));
    }

    // The volumes of the install folder and of the temporary folder, which holds the package
    // and the unpacked tree until the copy ends.
    note(QStringLiteral("free space: %1 bytes in the install dir, %2 bytes in %3; the product "
                        "needs %4 bytes")
             .arg(freeDiskSpace(QDir(config.installDir)))
             .arg(freeDiskSpace(QDir::temp()))
             .arg(QDir::toNativeSeparators(QDir::tempPath()))
             .arg(config.bytesTotal));
    if (!freespace::installationFits(config.installDir, config.bytesTotal))
        return finish(Unattended::NotEnoughSpace, QStringLiteral("Space is not enough."));
    QString reason;
    if (!canWriteFolder(config.installDir, &reason))
        return finish(Unattended::FolderUnusable,
            QStringLiteral("can't write to the install dir: ") + reason);

    Installation installation;
    QEventLoop loop;
    int result = InstallError::None;
    QString message;
    int logged = -1;
    QElapsedTimer stageClock;
    connect(&installation, &Installation::stageChanged, this,
        [this, &stageClock](Installation::Stage stage) {
            stageClock.start();
            note(stage == Installation::Stage::Download ? QStringLiteral("downloading the package")
                                                        : QStringLiteral("unpacking and copying"));
        });
    connect(&installation, &Installation::progress, this,
        [this, &logged](int percent, const QString &current) {
            // A line for every tenth of the way.
            if (percent / 10 == logged / 10)
                return;
            logged = percent;
            note(QStringLiteral("%1% %2").arg(percent).arg(current));
        });
    connect(&installation, &Installation::downloaded, this, [this, &stageClock](qlonglong bytes) {
        note(QStringLiteral("downloaded %1 bytes in %2 s")
                 .arg(bytes)
                 .arg(stageClock.elapsed() / 1000.0));
    });
    connect(&installation, &Installation::finished, &loop, [&](int error, const QString &text) {
        result = error;
        message = text;
        loop.quit();
    });
    installation.start();
    loop.exec();
    note(QStringLiteral("took %1 s").arg(clock.elapsed() / 1000.0));
    return finish(result,
        result == InstallError::None
            ? QStringLiteral("installed into ") + QDir::toNativeSeparators(config.installDir)
            : message);
}

int UnattendedInstall::prepare()
{
    InstallerConfig &config = InstallerConfig::instance();
    if (config.packageUrl.isEmpty() || config.productName.isEmpty() || config.programName.isEmpty())
        return finish(Unattended::BadConfiguration, QStringLiteral("Package url is invalid."));
    if (!options.dir.isEmpty()) {
        config.installDir = QDir::fromNativeSeparators(options.dir);
    } else {
        // Like the start page: an update goes where the product was installed before.
        const QString earlier = earlierInstallDir(config);
        if (!earlier.isEmpty()) {
            config.installDir = earlier;
            note(QStringLiteral("the product was installed before into %1")
                     .arg(QDir::toNativeSeparators(earlier)));
        }
    }
    config.autoStart = options.startup;
    note(QStringLiteral("product: %1 %2 (%3)")
             .arg(config.productName, config.productVersion, config.programName));
    note(QStringLiteral("package: %1, %2 bytes installed")
             .arg(loggableUrl(config.packageUrl))
             .arg(config.bytesTotal));
    note(QStringLiteral("install dir: %1").arg(QDir::toNativeSeparators(config.installDir)));
    note(QStringLiteral("start at log-on: %1, close the running product: %2, elevated: %3")
             .arg(boolText(config.autoStart), boolText(options.closeRunning),
                 boolText(isElevated())));
    note(QStringLiteral("the user agreement is taken as accepted by whoever deploys the product"));
    return InstallError::None;
}

int runUnattended(int &argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QString rawCommandLine;
#ifdef Q_OS_WIN
    rawCommandLine = QString::fromWCharArray(::GetCommandLineW());
    // The shell links of the registration are COM objects; no widget toolkit set COM up here.
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
#endif
    const UnattendedOptions options
        = UnattendedOptions::parse(application.arguments().mid(1), rawCommandLine);
    UnattendedInstall installation(options);
    return installation.exec();
}
