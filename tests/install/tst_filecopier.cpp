#include "install/filecopier.h"

#include "testdisk.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <QRandomGenerator>
#include <QRegularExpression>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

using testdisk::isRegularFile;
using testdisk::modeOf;
using testfiles::readFile;
using testfiles::writeFile;

namespace {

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
    void killedCopyLeavesNoPartialFile();

private:
    QString source() const { return base->filePath(QStringLiteral("source/file")); }
    QString targetDir() const { return base->filePath(QStringLiteral("target")); }
    QString destination() const { return targetDir() + QStringLiteral("/file"); }

    std::unique_ptr<QTemporaryDir> base;
    testdisk::SmallTmpfs tmpfs;
};

void tst_FileCopier::init()
{
    base = std::make_unique<QTemporaryDir>();
    QVERIFY(base->isValid());
    QVERIFY(QDir().mkpath(targetDir()));
}

void tst_FileCopier::cleanup()
{
    tmpfs.unmount();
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
    QTest::newRow("executable") << 0755 << QString() << each << false;
    QTest::newRow("replaces a file") << 0600 << QStringLiteral("file") << whole << false;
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

    if (sourceElsewhere) {
        QVERIFY(QDir().mkpath(QFileInfo(source()).path()));
        if (!tmpfs.mount(QFileInfo(source()).path(), QStringLiteral("4m")))
            QSKIP("needs root to mount a tmpfs for the source");
    }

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
    if (!tmpfs.mount(targetDir(), QStringLiteral("256k")))
        QSKIP("needs root to mount a small tmpfs as the target folder");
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

void tst_FileCopier::killedCopyLeavesNoPartialFile()
{
    // Large enough that the copies take a while, so that the kill mostly lands in one.
    QByteArray data(32 << 20, Qt::Uninitialized);
    for (int i = 0; i < data.size(); i += 4096)
        data[i] = char(i / 4096);
    QVERIFY(writeFile(source(), data));

    const QRegularExpression finalName(QStringLiteral("^copy[0-2]$"));
    // Complete copies linked under a passing name just before the kill are allowed; they are
    // hidden and never the name the package gave.
    const QRegularExpression passingName(QStringLiteral("^\\.copy[0-2]\\.[0-9a-f]{32}\\.part$"));
    for (int round = 0; round < 5; ++round) {
        QProcess helper;
        helper.start(QStringLiteral(FILECOPIER_HELPER), { source(), targetDir() });
        QVERIFY2(helper.waitForStarted(), qPrintable(helper.errorString()));
        QVERIFY2(helper.waitForReadyRead(30000), "the helper never finished its first copy");
        QCOMPARE(helper.readLine().trimmed(), QByteArray("ready"));
        QTest::qWait(int(QRandomGenerator::global()->bounded(60)));
        ::kill(pid_t(helper.processId()), SIGKILL);
        QVERIFY(helper.waitForFinished(10000));

        const QStringList names = namesIn(targetDir());
        QVERIFY(!names.isEmpty());
        for (const QString &name : names) {
            QVERIFY2(finalName.match(name).hasMatch() || passingName.match(name).hasMatch(),
                qPrintable(name));
            QVERIFY2(readFile(targetDir() + QLatin1Char('/') + name) == data,
                qPrintable(name + QStringLiteral(" is not a whole copy")));
        }
    }
}

QTEST_GUILESS_MAIN(tst_FileCopier)
#include "tst_filecopier.moc"
