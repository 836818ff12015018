#include "install/filecopier.h"
#include "install/filecopier_p.h"

#include "testfiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <QScopeGuard>

#include <windows.h>
#else
#include "testdisk.h"

#include <sys/inotify.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

using testfiles::readFile;
using testfiles::writeFile;

namespace {

// What a tree holds, name by name: each file's contents and mode, each folder's mode, each
// link's target; so that "as it was" can be compared byte for byte.
using Tree = QMap<QString, QString>;

int modeOfPath(const QString &path)
{
#ifdef Q_OS_WIN
    return QFileInfo(path).isWritable() ? 0666 : 0444;
#else
    return testdisk::modeOf(path);
#endif
}

Tree treeOf(const QString &top)
{
    Tree tree;
    QDirIterator it(top, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = path.mid(top.size() + 1);
        if (info.isSymLink())
            tree.insert(name, QStringLiteral("link to ") + info.symLinkTarget());
        else if (info.isDir())
            tree.insert(name, QStringLiteral("folder %1").arg(modeOfPath(path), 0, 8));
        else
            tree.insert(name,
                QStringLiteral("file %1 ").arg(modeOfPath(path), 0, 8)
                    + QString::fromLatin1(
                        QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha1)
                            .toHex()));
    }
    return tree;
}

QString describe(const Tree &tree)
{
    QStringList lines;
    for (auto it = tree.constBegin(); it != tree.constEnd(); ++it)
        lines << it.key() + QStringLiteral(": ") + it.value();
    return lines.join(QLatin1Char('\n'));
}

#ifndef Q_OS_WIN
// What a file or folder got from where it was made, beyond its contents and mode: its owner
// and group, and every extended attribute (access lists, labels) with its value.
QString originOf(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status = {};
    if (::lstat(name.constData(), &status) != 0)
        return QStringLiteral("missing");
    QString text = QStringLiteral("%1:%2").arg(status.st_uid).arg(status.st_gid);
    if (!S_ISDIR(status.st_mode))
        text += QStringLiteral(" names %1").arg(status.st_nlink);
    char names[4096];
    const ssize_t size = ::llistxattr(name.constData(), names, sizeof names);
    QStringList attributes;
    for (ssize_t at = 0; at < size; at += ssize_t(std::strlen(names + at)) + 1) {
        char value[4096];
        const ssize_t length = ::lgetxattr(name.constData(), names + at, value, sizeof value);
        attributes << QString::fromLatin1(names + at) + QLatin1Char('=')
                + QString::fromLatin1(QByteArray(value, int(qMax<ssize_t>(length, 0))).toHex());
    }
    attributes.sort();
    return text + QLatin1Char(' ') + attributes.join(QLatin1Char(' '));
}

// A default access list on a folder, in the kernel's own format: what is made in it gives
// nobody (65534) read access besides the owner, group and others of its mode.
bool setDefaultAccessList(const QString &folder)
{
    struct Entry
    {
        quint16 tag, permissions;
        quint32 id;
    };
    const quint32 none = quint32(-1);
    // Owner, a named user, the group, the mask and others, in the order the kernel wants.
    const Entry entries[] = { { 0x01, 7, none }, { 0x02, 4, 65534 }, { 0x04, 5, none },
        { 0x10, 5, none }, { 0x20, 5, none } };
    QByteArray value(4, '\0');
    value[0] = 2; // the format's version, little-endian
    value.append(reinterpret_cast<const char *>(entries), int(sizeof entries));
    return ::setxattr(QFile::encodeName(folder).constData(), "system.posix_acl_default",
               value.constData(), size_t(value.size()), 0)
        == 0;
}
#endif

using Files = QList<QPair<QString, QByteArray>>;

bool makeTree(const QString &root, const Files &files)
{
    for (const auto &file : files) {
        if (!writeFile(root + QLatin1Char('/') + file.first, file.second))
            return false;
    }
    return QDir().mkpath(root);
}

// An earlier version of a product, the next one, and what the product and its user added to
// the installation in between.
const Files version1 = {
    { "Demo", "version 1 of the program" },
    { "uninst", "uninstaller 1" },
    { "lib/libdemo.so", "library 1" },
    { "share/readme.txt", "read me 1" },
    { "share/only-in-1.txt", "gone from the package since" },
};

const Files version2 = {
    { "Demo", "version 2 of the program, a little longer" },
    { "uninst", "uninstaller 2" },
    { "lib/libdemo.so", "library 2" },
    { "lib/plugins/new.so", "a plug-in in a new folder" },
    { "share/readme.txt", "read me 2" },
    { "doc/guide/index.html", "a new folder two deep" },
    { "notes.txt", "a new file beside the others" },
};

const Files userFiles = {
    { "settings.user", "the user's own" },
    { "lib/cache.bin", "the product's own" },
};

// The entries of the package that a copy into target writes: all but the folders there
// already.
int entriesToWrite(const QString &package, const QString &target)
{
    int count = 0;
    QDirIterator it(package, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        count += it.fileInfo().isDir() && QFileInfo(target + path.mid(package.size())).isDir() ? 0
                                                                                               : 1;
    }
    return count;
}

// A helper process to kill at any moment. Under Wine a QProcess does not always learn that
// its process ended, so Windows waits on the process itself.
class Helper final
{
    Q_DISABLE_COPY_MOVE(Helper)
public:
    Helper() = default;
#ifdef Q_OS_WIN
    ~Helper()
    {
        if (m_process)
            ::CloseHandle(m_process);
    }
    bool start(const QString &program, const QStringList &arguments)
    {
        QString line = QLatin1Char('"') + QDir::toNativeSeparators(program) + QLatin1Char('"');
        for (const QString &argument : arguments)
            line += QStringLiteral(" \"") + QDir::toNativeSeparators(argument) + QLatin1Char('"');
        std::wstring command = line.toStdWString();
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started = {};
        if (!::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                nullptr, nullptr, &startup, &started))
            return false;
        ::CloseHandle(started.hThread);
        m_process = started.hProcess;
        return true;
    }
    bool running() const
    {
        return ::WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT;
    }
    bool kill()
    {
        ::TerminateProcess(m_process, 9);
        return ::WaitForSingleObject(m_process, 10000) == WAIT_OBJECT_0;
    }

private:
    HANDLE m_process = nullptr;
#else
    bool start(const QString &program, const QStringList &arguments)
    {
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(program, arguments);
        return m_process.waitForStarted();
    }
    bool running()
    {
        return !m_process.waitForFinished(0);
    }
    bool kill()
    {
        m_process.kill();
        return m_process.waitForFinished(10000);
    }

private:
    QProcess m_process;
#endif
};

} // namespace

Q_DECLARE_METATYPE(FileCopier::Flush)
Q_DECLARE_METATYPE(FileCopier::Result)

class tst_FileCopier final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void copies_data();
    void copies();
    void updates_data();
    void updates();
    void failedUpdateChangesNothing_data();
    void failedUpdateChangesNothing();
    void linksInTheTargetAreNotFollowed_data();
    void linksInTheTargetAreNotFollowed();
    void writeNeverOpensWhatIsThere_data();
    void writeNeverOpensWhatIsThere();
    void recoverSettlesOrLeavesAlone_data();
    void recoverSettlesOrLeavesAlone();
#ifndef Q_OS_WIN
    void replacedFilesAreNeverMissing();
    void readOnlyFolderIsUpdated();
    void takesOnlyWhatEndsAsACopy_data();
    void takesOnlyWhatEndsAsACopy();
#endif
    void killedUpdateLeavesOneVersion_data();
    void killedUpdateLeavesOneVersion();

private:
    QString sourceDir() const
    {
        return base->filePath(QStringLiteral("source"));
    }
    QString source() const
    {
        return sourceDir() + QStringLiteral("/file");
    }
    QString targetDir() const
    {
        return base->filePath(QStringLiteral("target"));
    }
    QString destination() const
    {
        return targetDir() + QStringLiteral("/file");
    }
    QString version2Dir() const
    {
        return base->filePath(QStringLiteral("v2"));
    }

    // Installs version 1 (with the product's and user's additions) into the target, and
    // unpacks version 2 beside it.
    bool prepareUpdate()
    {
        const QString v1 = base->filePath(QStringLiteral("v1"));
        FileCopier copier;
        return makeTree(v1, version1) && makeTree(version2Dir(), version2)
            && copier.copyTree(v1, targetDir()) == FileCopier::Result::Copied
            && makeTree(targetDir(), userFiles);
    }

    std::unique_ptr<QTemporaryDir> base;
#ifndef Q_OS_WIN
    testdisk::SmallTmpfs tmpfs;
#endif
};

void tst_FileCopier::init()
{
    base = std::make_unique<QTemporaryDir>();
    QVERIFY(base->isValid());
    QVERIFY(QDir().mkpath(targetDir()));
    QVERIFY(QDir().mkpath(sourceDir()));
}

void tst_FileCopier::cleanup()
{
#ifndef Q_OS_WIN
    tmpfs.unmount();
#endif
    // Folders of a package may come without write access, which the removal needs.
    QDirIterator it(base->path(), QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        QFile::setPermissions(it.next(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    base.reset();
}

void tst_FileCopier::copies_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("existing");
    QTest::addColumn<FileCopier::Flush>("flush");
    QTest::addColumn<bool>("sourceElsewhere");

    const auto each = FileCopier::Flush::EachFile;
    const auto whole = FileCopier::Flush::FileSystem;
    // Run as root, 0412 is the mode that the running account's access would widen.
    QTest::newRow("new file") << 0644 << QString() << whole << false;
    QTest::newRow("new file, each file flushed") << 0644 << QString() << each << false;
    QTest::newRow("owner may only read") << 0412 << QString() << whole << false;
    QTest::newRow("read-only") << 0444 << QString() << whole << false;
    QTest::newRow("executable") << 0755 << QString() << each << false;
    QTest::newRow("replaces a file") << 0600 << QStringLiteral("file") << whole << false;
    // A file the package marked read-only does not stop the update after it.
    QTest::newRow("replaces a read-only file")
        << 0644 << QStringLiteral("read-only file") << whole << false;
    // The old file is replaced, not written over: another name of it keeps the old data.
    QTest::newRow("replaces a file with a second name")
        << 0644 << QStringLiteral("hard link") << each << false;
    // A link in the way is replaced itself; what it points at stays untouched.
    QTest::newRow("replaces a link") << 0644 << QStringLiteral("symbolic link") << whole << false;
    // From a tmpfs (a temporary directory often is one) to the disk: the kernel will not
    // copy between the two file systems by copy_file_range, and the copy falls back.
    QTest::newRow("from another file system") << 0750 << QString() << whole << true;
}

void tst_FileCopier::copies()
{
    QFETCH(int, mode);
    QFETCH(QString, existing);
    QFETCH(FileCopier::Flush, flush);
    QFETCH(bool, sourceElsewhere);

#ifdef Q_OS_WIN
    // Windows knows only whether a file is read-only.
    mode = (mode & 0200) ? 0666 : 0444;
    if (sourceElsewhere || existing == QLatin1String("symbolic link")
        || existing == QLatin1String("hard link"))
        QSKIP("a tmpfs and links are for Unix");
#else
    if (sourceElsewhere && !tmpfs.mount(sourceDir(), QStringLiteral("4m")))
        QSKIP("needs root to mount a tmpfs for the source");
#endif

    const QByteArray data = QByteArray("contents\n").repeated(10000);
    QVERIFY(writeFile(source(), data));
    const auto permissions = [](int bits) {
        return QFile::Permissions((bits & 0400 ? QFile::ReadOwner : 0)
            | (bits & 0200 ? QFile::WriteOwner : 0) | (bits & 0100 ? QFile::ExeOwner : 0)
            | (bits & 040 ? QFile::ReadGroup : 0) | (bits & 020 ? QFile::WriteGroup : 0)
            | (bits & 010 ? QFile::ExeGroup : 0) | (bits & 04 ? QFile::ReadOther : 0)
            | (bits & 02 ? QFile::WriteOther : 0) | (bits & 01 ? QFile::ExeOther : 0));
    };
    QVERIFY(QFile::setPermissions(source(), permissions(mode)));
    const QString outside = base->filePath(QStringLiteral("outside"));
    QVERIFY(writeFile(outside, "old"));
    if (existing == QLatin1String("file")) {
        QVERIFY(writeFile(destination(), "old, and longer than the new contents"));
    } else if (existing == QLatin1String("read-only file")) {
        QVERIFY(writeFile(destination(), "old and read-only"));
        QVERIFY(QFile::setPermissions(destination(), permissions(0444)));
    } else if (existing == QLatin1String("hard link")) {
#ifndef Q_OS_WIN
        QVERIFY(::link(QFile::encodeName(outside).constData(),
                    QFile::encodeName(destination()).constData())
            == 0);
#endif
    } else if (existing == QLatin1String("symbolic link")) {
        QVERIFY(QFile::link(outside, destination()));
    }

    FileCopier copier(flush);
    QCOMPARE(copier.copyTree(sourceDir(), targetDir()), FileCopier::Result::Copied);

    QCOMPARE(readFile(destination()), data);
    QCOMPARE(modeOfPath(destination()), mode);
    QVERIFY(!QFileInfo(destination()).isSymLink());
    QCOMPARE(readFile(outside), QByteArray("old"));
    // Nothing but the file: no passing name, no record.
    QCOMPARE(QDir(targetDir())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList { "file" });
}

void tst_FileCopier::updates_data()
{
    QTest::addColumn<FileCopier::Flush>("flush");
    QTest::newRow("each file system flushed") << FileCopier::Flush::FileSystem;
    QTest::newRow("each file flushed") << FileCopier::Flush::EachFile;
}

void tst_FileCopier::updates()
{
    QFETCH(FileCopier::Flush, flush);
    QVERIFY(prepareUpdate());
    const QString expected = base->filePath(QStringLiteral("expected"));
    QVERIFY(makeTree(expected, version1) && makeTree(expected, userFiles)
        && makeTree(expected, version2));

    // Each entry is reported once, with its size for a file.
    const int written = entriesToWrite(version2Dir(), targetDir());
    QStringList reported;
    FileCopier copier(flush);
    QCOMPARE(copier.copyTree(version2Dir(), targetDir(),
                 [&](const QString &name, qint64 size) {
                     reported << QStringLiteral("%1 %2").arg(name).arg(size);
                     return true;
                 }),
        FileCopier::Result::Copied);

    const Tree installed = treeOf(targetDir());
    QVERIFY2(installed == treeOf(expected), qPrintable(describe(installed)));
    QCOMPARE(reported.size(), written);
    QVERIFY(reported.contains(QStringLiteral("Demo %1").arg(version2.at(0).second.size())));
    QVERIFY(reported.contains(QStringLiteral("guide 0")));
}

void tst_FileCopier::failedUpdateChangesNothing_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<FileCopier::Result>("result");
    // Part of the reason errorString() gives.
    QTest::addColumn<QString>("reason");
    // The package's files moved from the source tree, not copied: what a failure undoes is
    // the same.
    QTest::addColumn<bool>("take");
    const auto failed = FileCopier::Result::Failed;
    const auto cancelled = FileCopier::Result::Cancelled;
    // The new files cannot be made durable: a failed flush is a failed copy.
    QTest::newRow("flush before moving fails") << "flush 1" << failed << "target: " << false;
    // Every file is in place already when the last flush fails: all of them go back.
    QTest::newRow("flush after moving fails") << "flush 2" << failed << "target: " << false;
    QTest::newRow("cancel at the first entry") << "cancel first" << cancelled << "" << false;
    QTest::newRow("cancel at the last entry") << "cancel last" << cancelled << "" << false;
    QTest::newRow("file where the installation has a folder")
        << "file over folder" << failed << "lib: The package has a file where" << false;
    QTest::newRow("unreadable file in the package") << "unreadable" << failed
#ifdef Q_OS_WIN
                                                    << "*" << false;
    // Another program holds a file of the installation open without letting it be deleted.
    QTest::newRow("a file held open") << "held" << FileCopier::Result::InUse << "Demo: " << false;
#else
                                                    << QString::fromLocal8Bit(std::strerror(ENOENT))
                                                    << false;
#endif
    // v2's larger file overflows the small volume part-way.
    QTest::newRow("disk full") << "full" << failed
                               << "big.dat: " + QString::fromLocal8Bit(std::strerror(ENOSPC))
                               << false;
#ifndef Q_OS_WIN
    // Windows copies always.
    QTest::newRow("flush before moving fails, taken from the source")
        << "flush 1" << failed << "target: " << true;
    QTest::newRow("flush after moving fails, taken from the source")
        << "flush 2" << failed << "target: " << true;
    QTest::newRow("cancel at the last entry, taken from the source")
        << "cancel last" << cancelled << "" << true;
#endif
}

void tst_FileCopier::failedUpdateChangesNothing()
{
    QFETCH(QString, fault);
    QFETCH(FileCopier::Result, result);
    QFETCH(QString, reason);
    QFETCH(bool, take);

    if (fault == QLatin1String("full")) {
#ifdef Q_OS_WIN
        QSKIP("no small volume to fill here");
#else
        if (!tmpfs.mount(targetDir(), QStringLiteral("256k")))
            QSKIP("needs root to mount a small tmpfs as the install dir");
#endif
    }
    QVERIFY(prepareUpdate());
    if (fault == QLatin1String("full"))
        QVERIFY(
            writeFile(version2Dir() + QStringLiteral("/share/big.dat"), QByteArray(1 << 20, 'x')));
    if (fault == QLatin1String("file over folder")) {
        QVERIFY(QDir(version2Dir() + QStringLiteral("/lib")).removeRecursively());
        QVERIFY(writeFile(version2Dir() + QStringLiteral("/lib"), "a file now"));
    }
#ifdef Q_OS_WIN
    HANDLE held = INVALID_HANDLE_VALUE;
    if (fault == QLatin1String("held")) {
        held = ::CreateFileW(reinterpret_cast<const wchar_t *>(
                                 QDir::toNativeSeparators(targetDir() + "/Demo").utf16()),
            GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        QVERIFY(held != INVALID_HANDLE_VALUE);
    }
    const auto release = qScopeGuard([&held] {
        if (held != INVALID_HANDLE_VALUE)
            ::CloseHandle(held);
    });
#endif
    const Tree before = treeOf(targetDir());
    const int entries = entriesToWrite(version2Dir(), targetDir());

    if (fault == QLatin1String("held"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("into place")));
    if (fault == QLatin1String("flush 1") || fault == QLatin1String("flush 2"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("durable")));
    if (fault == QLatin1String("file over folder"))
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("file where the install dir has")));
    const int packageFiles = treeOf(version2Dir()).size();
    FileCopier copier;
    copier.setTakeSource(take);
    int flushes = 0;
    copier.setFlushFunction([&](qintptr) {
        ++flushes;
        return fault != QStringLiteral("flush %1").arg(flushes);
    });
    int steps = 0;
    const FileCopier::Result copied
        = copier.copyTree(version2Dir(), targetDir(), [&](const QString &, qint64) {
              ++steps;
              if (fault == QLatin1String("cancel first"))
                  return false;
              // The files of the package not written yet cannot be read any more.
              if (fault == QLatin1String("unreadable") && steps == 1) {
                  QDirIterator it(version2Dir(), QDir::Files, QDirIterator::Subdirectories);
                  while (it.hasNext())
                      QFile::remove(it.next());
              }
              return !(fault == QLatin1String("cancel last") && steps == entries);
          });
    QCOMPARE(copied, result);
    QVERIFY2(reason.isEmpty()              ? copier.errorString().isEmpty()
            : reason == QLatin1String("*") ? !copier.errorString().isEmpty()
                                           : copier.errorString().contains(reason),
        qPrintable(copier.errorString()));
    const Tree after = treeOf(targetDir());
    QVERIFY2(after == before, qPrintable(describe(after)));
    // Taken, they are gone from the source with the rest of what the copy brought.
    if (take)
        QVERIFY(treeOf(version2Dir()).size() < packageFiles);
}

void tst_FileCopier::linksInTheTargetAreNotFollowed_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("toFolder");
    // A link where the package has a folder is not replaced (it may be a user's link to a
    // folder elsewhere) and not followed: the copy fails before it writes anything.
    QTest::newRow("a folder's name") << "lib" << true;
    QTest::newRow("a folder's name further down") << "doc/guide" << true;
    // A link where the package has a file is replaced like any file.
    QTest::newRow("a file's name") << "Demo" << false;
    QTest::newRow("a file's name further down") << "lib/libdemo.so" << false;
}

void tst_FileCopier::linksInTheTargetAreNotFollowed()
{
    QFETCH(QString, link);
    QFETCH(bool, toFolder);
#ifdef Q_OS_WIN
    QSKIP("links in the install dir are made by Unix tests");
#endif
    // Another account's link in the install dir: nothing is written where it points.
    const QString outside = base->filePath(QStringLiteral("outside"));
    QVERIFY(makeTree(outside, { { "keep.txt", "someone else's" }, { "libdemo.so", "theirs" } }));
    QVERIFY(makeTree(version2Dir(), version2));
    const QString linkPath = targetDir() + QLatin1Char('/') + link;
    QVERIFY(QDir().mkpath(QFileInfo(linkPath).path()));
    QVERIFY(QFile::link(toFolder ? outside : outside + QStringLiteral("/keep.txt"), linkPath));
    const Tree outsideBefore = treeOf(outside);
    const Tree targetBefore = treeOf(targetDir());

    FileCopier copier;
    if (toFolder)
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral("folder where the install dir has something else")));
    QCOMPARE(copier.copyTree(version2Dir(), targetDir()),
        toFolder ? FileCopier::Result::Failed : FileCopier::Result::Copied);

    QCOMPARE(treeOf(outside), outsideBefore);
    const Tree installed = treeOf(targetDir());
    if (toFolder) {
        QVERIFY2(installed == targetBefore, qPrintable(describe(installed)));
    } else {
        QVERIFY(!QFileInfo(linkPath).isSymLink());
        QVERIFY2(installed == treeOf(version2Dir()), qPrintable(describe(installed)));
    }
}

void tst_FileCopier::writeNeverOpensWhatIsThere_data()
{
    QTest::addColumn<QString>("existing");
    QTest::newRow("a file") << "file";
#ifndef Q_OS_WIN
    // Planted by another account beside the new file, under the name it is written to.
    QTest::newRow("a second name of a file elsewhere") << "hard link";
    QTest::newRow("a link to a file elsewhere") << "symbolic link";
    QTest::newRow("a link to nothing yet") << "dangling link";
#endif
}

void tst_FileCopier::writeNeverOpensWhatIsThere()
{
    QFETCH(QString, existing);
    const QString victim = base->filePath(QStringLiteral("victim"));
    QVERIFY(writeFile(source(), "the new contents"));
    if (existing != QLatin1String("dangling link"))
        QVERIFY(writeFile(victim, "must stay"));
    const QString name = QStringLiteral(".passing");
    const QString path = targetDir() + QLatin1Char('/') + name;
    if (existing == QLatin1String("file")) {
        QVERIFY(writeFile(path, "must stay"));
#ifndef Q_OS_WIN
    } else if (existing == QLatin1String("hard link")) {
        QVERIFY(::link(QFile::encodeName(victim).constData(), QFile::encodeName(path).constData())
            == 0);
    } else {
        QVERIFY(QFile::link(victim, path));
#endif
    }

    const std::unique_ptr<filecopier::Folder> folder = filecopier::Folder::openRoot(targetDir());
    QVERIFY(folder);
    qint64 size = 0;
    QVERIFY(!folder->writeFile(name, source(), false, &size));
    if (existing == QLatin1String("dangling link"))
        QVERIFY(!QFileInfo::exists(victim));
    else
        QCOMPARE(readFile(victim), QByteArray("must stay"));
}

void tst_FileCopier::recoverSettlesOrLeavesAlone_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<bool>("version2Expected");
    QTest::newRow("no record") << QByteArray() << false;
    // Cut off before its end: nothing was written yet.
    QTest::newRow("record cut off")
        << QByteArray("installer-update 1\ntoken 0123\nfile f Demo") << false;
    QTest::newRow("not a record") << QByteArray("something else\n") << false;
}

void tst_FileCopier::recoverSettlesOrLeavesAlone()
{
    QFETCH(QByteArray, record);
    QFETCH(bool, version2Expected);
    QVERIFY(prepareUpdate());
    const Tree before = treeOf(targetDir());
    if (!record.isEmpty())
        QVERIFY(writeFile(targetDir() + QLatin1Char('/') + FileCopier::RecordName, record));

    QVERIFY(FileCopier::recover(targetDir()));
    QVERIFY(FileCopier::recover(base->filePath(QStringLiteral("no such folder"))));
    QCOMPARE(treeOf(targetDir()) == before, !version2Expected);
}

#ifndef Q_OS_WIN
void tst_FileCopier::replacedFilesAreNeverMissing()
{
    QVERIFY(prepareUpdate());
    // Every name of the installation that the update replaces stays there throughout: the
    // folders see no name of it deleted or moved away.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    for (const QString &folder : { QString(), QStringLiteral("/lib"), QStringLiteral("/share") })
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(targetDir() + folder).constData(),
                    IN_DELETE | IN_MOVED_FROM)
            >= 0);

    FileCopier copier;
    QCOMPARE(copier.copyTree(version2Dir(), targetDir()), FileCopier::Result::Copied);

    QStringList gone;
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (char *at = buffer; at < buffer + got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(at);
            if (event->len > 0)
                gone << QFile::decodeName(event->name);
            at += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watch);
    // Passing names come and go; those of the installation must not.
    for (const auto &file : version1 + userFiles)
        QVERIFY2(!gone.contains(QFileInfo(file.first).fileName()), qPrintable(file.first));
    QVERIFY(!gone.isEmpty()); // the old files' second names did go
}

void tst_FileCopier::readOnlyFolderIsUpdated()
{
    // A folder the package marks read-only (0555) is installed so, and the next update still
    // writes into it and leaves it read-only. Root may write anywhere: as root the update runs
    // as another account (nobody), which owns the files then.
    const QString v1 = base->filePath(QStringLiteral("v1"));
    QVERIFY(makeTree(v1, version1) && makeTree(version2Dir(), version2));
    for (const QString &root : { v1, version2Dir() })
        QVERIFY(::chmod(QFile::encodeName(root + QStringLiteral("/lib")).constData(), 0555) == 0);
    const QString lib = targetDir() + QStringLiteral("/lib");
    FileCopier copier;
    QCOMPARE(copier.copyTree(v1, targetDir()), FileCopier::Result::Copied);
    QCOMPARE(testdisk::modeOf(lib), 0555);

    if (::geteuid() == 0) {
        if (QProcess::execute(QStringLiteral("chown"),
                { QStringLiteral("-R"), QStringLiteral("65534:65534"), base->path() })
            != 0)
            QSKIP("cannot give the files to nobody");
        QProcess update;
        update.start(QStringLiteral("setpriv"),
            { QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                QStringLiteral("--clear-groups"), QStringLiteral(FILECOPIER_HELPER), version2Dir(),
                targetDir(), QStringLiteral("0") });
        QVERIFY2(update.waitForFinished(60000), qPrintable(update.errorString()));
        QCOMPARE(update.exitCode(), 0);
    } else {
        QCOMPARE(copier.copyTree(version2Dir(), targetDir()), FileCopier::Result::Copied);
    }
    QCOMPARE(readFile(lib + QStringLiteral("/libdemo.so")), QByteArray("library 2"));
    QCOMPARE(
        readFile(lib + QStringLiteral("/plugins/new.so")), QByteArray("a plug-in in a new folder"));
    QCOMPARE(testdisk::modeOf(lib), 0555);
}

void tst_FileCopier::takesOnlyWhatEndsAsACopy_data()
{
    QTest::addColumn<QString>("condition");
    QTest::addColumn<bool>("moved");
    // The working folder on the install dir's file system: nothing is written twice.
    QTest::newRow("same file system") << "" << true;
    // Each file made durable on its own: a copy flushes as it writes.
    QTest::newRow("each file flushed") << "each file" << false;
    // A rename goes no further than its file system: copied, as without taking.
    QTest::newRow("source on another file system") << "tmpfs" << false;
    // What a create in the install dir gets from it, and a moved file would not.
    QTest::newRow("install dir gives its group") << "setgid" << false;
    QTest::newRow("install dir gives an access list") << "default acl" << false;
    // What the source got where it was made, and a moved file would keep.
    QTest::newRow("source carries an attribute") << "xattr" << false;
    QTest::newRow("source of another group") << "group" << false;
    // Moved, the other name would lead into the installation.
    QTest::newRow("source file with a second name") << "hard link" << false;
}

void tst_FileCopier::takesOnlyWhatEndsAsACopy()
{
    QFETCH(QString, condition);
    QFETCH(bool, moved);
    if (::geteuid() != 0 && !condition.isEmpty() && condition != QLatin1String("each file")
        && condition != QLatin1String("xattr") && condition != QLatin1String("hard link"))
        QSKIP("needs root to mount a tmpfs or hand out groups");
    if (condition == QLatin1String("tmpfs") && !tmpfs.mount(sourceDir(), QStringLiteral("4m")))
        QSKIP("cannot mount a tmpfs for the source");

    // The same package into two install dirs alike: one copied as always, one taking what it
    // can from its source; both must end the same in every respect.
    const Files package = {
        { "file", "a new file beside the others" },
        { "lib/libdemo.so", "replaces the old one" },
        { "doc/guide/index.html", "a new folder" },
    };
    const QString copied = base->filePath(QStringLiteral("copied"));
    const QString copiedSource = base->filePath(QStringLiteral("copied-source"));
    QVERIFY(makeTree(copiedSource, package) && makeTree(sourceDir(), package));
    for (const QString &target : { copied, targetDir() }) {
        // Set before the old files are made, so that their folder inherits it.
        QVERIFY(QDir().mkpath(target));
        if (condition == QLatin1String("setgid")) {
            QVERIFY(::chown(QFile::encodeName(target).constData(), 0, 65534) == 0);
            QVERIFY(::chmod(QFile::encodeName(target).constData(), 02755) == 0);
        } else if (condition == QLatin1String("default acl")) {
            if (!setDefaultAccessList(target))
                QSKIP("no access lists on this file system");
        }
        QVERIFY(makeTree(target, { { "lib/libdemo.so", "old" } }));
    }
    int names = 0;
    for (const QString &root : { copiedSource, sourceDir() }) {
        QDirIterator it(
            root, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QByteArray path = QFile::encodeName(it.next());
            const QByteArray otherName
                = QFile::encodeName(base->filePath(QStringLiteral("name%1").arg(++names)));
            if (condition == QLatin1String("xattr"))
                QVERIFY(::setxattr(path.constData(), "user.origin", "tmp", 3, 0) == 0);
            else if (condition == QLatin1String("group"))
                QVERIFY(::chown(path.constData(), ::geteuid(), 65534) == 0);
            else if (condition == QLatin1String("hard link") && it.fileInfo().isFile()
                && !path.contains("/doc/"))
                QVERIFY(::link(path.constData(), otherName.constData()) == 0);
        }
    }

    const auto flush = condition == QLatin1String("each file") ? FileCopier::Flush::EachFile
                                                               : FileCopier::Flush::FileSystem;
    FileCopier copier(flush);
    QCOMPARE(copier.copyTree(copiedSource, copied), FileCopier::Result::Copied);
    QStringList reported;
    FileCopier taker(flush);
    taker.setTakeSource(true);
    QCOMPARE(taker.copyTree(sourceDir(), targetDir(),
                 [&](const QString &name, qint64 size) {
                     reported << QStringLiteral("%1 %2").arg(name).arg(size);
                     return true;
                 }),
        FileCopier::Result::Copied);

    QCOMPARE(treeOf(targetDir()), treeOf(copied));
    for (const QString &name : treeOf(copied).keys()) {
        QCOMPARE(originOf(targetDir() + QLatin1Char('/') + name),
            originOf(copied + QLatin1Char('/') + name));
    }
    // Moved or copied, as the row says: a copy leaves the source as it was.
    for (const auto &file : package) {
        const QString path = sourceDir() + QLatin1Char('/') + file.first;
        // A new folder moves whole as its top allows: what it holds was made in it by the
        // caller in one go (the worker's unpacked tree), with no second names.
        const bool movedWhole
            = condition == QLatin1String("hard link") && file.first.startsWith("doc/");
        QVERIFY2(QFileInfo::exists(path) != (moved || movedWhole), qPrintable(path));
    }
    // Reported as a copy reports: each file with its size, each new folder.
    reported.sort();
    QCOMPARE(
        reported, QStringList({ "doc 0", "file 28", "guide 0", "index.html 12", "libdemo.so 20" }));
}
#endif

void tst_FileCopier::killedUpdateLeavesOneVersion_data()
{
    QTest::addColumn<bool>("overVersion1");
    QTest::addColumn<bool>("whileMoving");
    QTest::addColumn<bool>("take");
    QTest::newRow("over an installation, while writing") << true << false << false;
    QTest::newRow("over an installation, while moving into place") << true << true << false;
    QTest::newRow("into an empty folder, while writing") << false << false << false;
    QTest::newRow("into an empty folder, while moving into place") << false << true << false;
#ifndef Q_OS_WIN
    // The files taken from the source tree instead of copied.
    QTest::newRow("over an installation, while taking") << true << false << true;
    QTest::newRow("over an installation, taken, while moving into place") << true << true << true;
    QTest::newRow("into an empty folder, while taking") << false << false << true;
#endif
}

void tst_FileCopier::killedUpdateLeavesOneVersion()
{
    QFETCH(bool, overVersion1);
    QFETCH(bool, whileMoving);
    QFETCH(bool, take);

    // Enough files in the folders that were there and in new ones that each step takes a
    // while, so that the kills land inside it.
    Files bigger = version2;
#ifdef Q_OS_WIN
    // Every process start and file step costs far more under Wine.
    const int extraFiles = 60;
    const int rounds = 2;
#else
    const int extraFiles = 400;
    const int rounds = 4;
#endif
    for (int i = 0; i < extraFiles; ++i) {
        const QString folder = QStringList { "", "lib/", "share/", "more/" }.at(i % 4);
        bigger.append({ folder + QStringLiteral("extra%1.txt").arg(i), QByteArray(100 + i, 'e') });
    }
    const QString record = targetDir() + QLatin1Char('/') + FileCopier::RecordName;

    for (int round = 0; round < rounds; ++round) {
        QVERIFY(QDir(targetDir()).removeRecursively() && QDir().mkpath(targetDir()));
        // Taking empties the source: each round has a whole one.
        QVERIFY(QDir(version2Dir()).removeRecursively());
        if (overVersion1)
            QVERIFY(prepareUpdate());
        QVERIFY(makeTree(version2Dir(), bigger));
        const Tree old = treeOf(targetDir());
        const QString expected = base->filePath(QStringLiteral("expected%1").arg(round));
        QVERIFY(makeTree(expected, bigger));
        if (overVersion1)
            QVERIFY(makeTree(expected, version1) && makeTree(expected, userFiles)
                && makeTree(expected, bigger));
        const Tree updated = treeOf(expected);

        Helper helper;
        QVERIFY(helper.start(QStringLiteral(FILECOPIER_HELPER),
            { version2Dir(), targetDir(), whileMoving ? QStringLiteral("0") : QStringLiteral("1"),
                take ? QStringLiteral("take") : QStringLiteral("copy") }));
        // The record is there before the first file is written, and says "commit" just
        // before the first one moves.
        const QByteArray moment = whileMoving ? "commit\n" : "installer-update";
        QElapsedTimer waited;
        waited.start();
        while (!readFile(record).contains(moment) && waited.elapsed() < 20000 && helper.running())
            QThread::usleep(50);
        QThread::usleep(QRandomGenerator::global()->bounded(whileMoving ? 3000 : 300000));
        QVERIFY(helper.kill());

        QVERIFY(FileCopier::recover(targetDir()));
        const Tree after = treeOf(targetDir());
        if (whileMoving) {
            // Everything was written and durable: the update is completed.
            QVERIFY2(after == updated, qPrintable(describe(after)));
        } else {
            QVERIFY2(after == old || after == updated, qPrintable(describe(after)));
        }
    }
}

QTEST_GUILESS_MAIN(tst_FileCopier)
#include "tst_filecopier.moc"
