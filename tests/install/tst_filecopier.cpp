#include "install/filecopier.h"

#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using testfiles::readFile;
using testfiles::writeFile;

namespace {

int modeOf(const QString &path)
{
    struct stat status
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777)
                                                                      : -1;
}

bool isRegularFile(const QString &path)
{
    struct stat status
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

QStringList namesIn(const QString &dir)
{
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

Q_DECLARE_METATYPE(FileCopier::Flush)

class tst_FileCopier final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void copies_data();
    void copies();
    void failedCopyLeavesNothing();

private:
    QString source() const { return base->filePath(QStringLiteral("source/file")); }
    QString targetDir() const { return base->filePath(QStringLiteral("target")); }
    QString destination() const { return targetDir() + QStringLiteral("/file"); }

    std::unique_ptr<QTemporaryDir> base;
    QString mountPoint;
};

void tst_FileCopier::init()
{
    base = std::make_unique<QTemporaryDir>();
    QVERIFY(base->isValid());
    QVERIFY(QDir().mkpath(targetDir()));
}

void tst_FileCopier::cleanup()
{
    if (!mountPoint.isEmpty())
        QProcess::execute(QStringLiteral("umount"), { mountPoint });
    mountPoint.clear();
    base.reset();
}

void tst_FileCopier::copies_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("existing");
    QTest::addColumn<FileCopier::Flush>("flush");

    const auto each = FileCopier::Flush::EachFile;
    const auto whole = FileCopier::Flush::FileSystem;
    // Run as root, 0412 is the mode that the running account's access would widen.
    QTest::newRow("new file") << 0644 << QString() << whole;
    QTest::newRow("new file, each file flushed") << 0644 << QString() << each;
    QTest::newRow("owner may only read") << 0412 << QString() << whole;
    QTest::newRow("executable") << 0755 << QString() << each;
    QTest::newRow("replaces a file") << 0600 << QStringLiteral("file") << whole;
    // The old file is replaced, not written over: another name of it keeps the old data.
    QTest::newRow("replaces a file with a second name")
        << 0644 << QStringLiteral("hard link") << each;
    // A link in the way is replaced itself; what it points at stays untouched.
    QTest::newRow("replaces a link") << 0644 << QStringLiteral("symbolic link") << whole;
}

void tst_FileCopier::copies()
{
    QFETCH(int, mode);
    QFETCH(QString, existing);
    QFETCH(FileCopier::Flush, flush);

    const QByteArray data = QByteArray("contents\n").repeated(10000);
    QVERIFY(writeFile(source(), data));
    QVERIFY(::chmod(QFile::encodeName(source()).constData(), mode_t(mode)) == 0);
    const QString outside = base->filePath(QStringLiteral("outside"));
    QVERIFY(writeFile(outside, "old"));
    QStringList expectedNames { "file" };
    if (existing == QLatin1String("file")) {
        QVERIFY(writeFile(destination(), "old, and longer than the new contents"));
    } else if (existing == QLatin1String("hard link")) {
        QVERIFY(::link(QFile::encodeName(outside).constData(),
                    QFile::encodeName(destination()).constData())
            == 0);
    } else if (existing == QLatin1String("symbolic link")) {
        QVERIFY(QFile::link(outside, destination()));
    }

    FileCopier copier(flush);
    QVERIFY(copier.copy(source(), destination()));
    QVERIFY(copier.flush());

    QVERIFY(isRegularFile(destination()));
    QCOMPARE(readFile(destination()), data);
    QCOMPARE(modeOf(destination()), mode);
    QCOMPARE(readFile(outside), QByteArray("old"));
    QCOMPARE(namesIn(targetDir()), expectedNames);
}

void tst_FileCopier::failedCopyLeavesNothing()
{
    if (geteuid() != 0
        || QProcess::execute(QStringLiteral("mount"),
               { QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                   QStringLiteral("size=256k"), QStringLiteral("tmpfs"), targetDir() })
            != 0)
        QSKIP("needs root to mount a small tmpfs as the target folder");
    mountPoint = targetDir();
    // The copy runs out of room half-way: neither the final name nor any other name may be
    // left with part of it, and a file that was there stays as it was.
    QVERIFY(writeFile(source(), QByteArray(1 << 20, 'x')));
    const QString other = targetDir() + QStringLiteral("/other");
    QVERIFY(writeFile(other, "old"));

    FileCopier copier;
    QVERIFY(!copier.copy(source(), destination()));
    QVERIFY(!copier.copy(source(), other));
    QVERIFY(copier.flush());

    QCOMPARE(namesIn(targetDir()), QStringList { "other" });
    QCOMPARE(readFile(other), QByteArray("old"));
}

QTEST_GUILESS_MAIN(tst_FileCopier)
#include "tst_filecopier.moc"
