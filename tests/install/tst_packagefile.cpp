#include "install/packagefile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

// The installation's working folder in a real temporary directory, the package's name from its
// address, and the checksum check on real files.
class tst_PackageFile final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void name_data();
    void name();
    void privateFolder();
    void sha256_data();
    void sha256();
    void checkLeavesEventLoopRunning();
    void cancelledCheckSaysNothing();

private:
    std::unique_ptr<QTemporaryDir> tmp;
    QList<QByteArray> savedTmpVariables;
};

// Where the system temporary directory comes from: TMPDIR on Linux, TMP and then TEMP on
// Windows, which ignores TMPDIR.
const char *const TmpVariables[] = { "TMPDIR", "TMP", "TEMP" };

void tst_PackageFile::init()
{
    tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp->isValid());
    savedTmpVariables.clear();
    for (const char *name : TmpVariables) {
        savedTmpVariables << qgetenv(name);
        qputenv(name, QFile::encodeName(QDir::toNativeSeparators(tmp->path())));
    }
}

void tst_PackageFile::cleanup()
{
    for (int i = 0; i < savedTmpVariables.size(); ++i) {
        if (savedTmpVariables.at(i).isEmpty())
            qunsetenv(TmpVariables[i]);
        else
            qputenv(TmpVariables[i], savedTmpVariables.at(i));
    }
    tmp.reset();
}

void tst_PackageFile::name_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "http://host/a/b/demo.zip"
                           << "demo.zip";
#ifdef Q_OS_WIN
    const bool windows = true;
#else
    const bool windows = false;
#endif
    // Windows refuses ? : * | " < > in file names; there they become "_".
    QTest::newRow("query kept") << "https://host/demo.zip?v=2"
                                << (windows ? "demo.zip_v=2" : "demo.zip?v=2");
    QTest::newRow("signed address")
        << "https://cdn.example.com/p/demo.zip?Expires=1&Signature=a:b*c|d\"e<f>"
        << (windows ? "demo.zip_Expires=1&Signature=a_b_c_d_e_f_"
                    : "demo.zip?Expires=1&Signature=a:b*c|d\"e<f>");
    // Presigned addresses: the name keeps its start, within what every file system takes.
    const QString query
        = QStringLiteral("demo.zip?X-Amz-Signature=") + QString(300, QLatin1Char('a'));
    QTest::newRow("long query") << "https://cdn.example.com/p/" + query
                                << (windows ? QStringLiteral("demo.zip_")
                                            : QStringLiteral("demo.zip?"))
            + query.mid(9, 111);
    const QChar han(0x6f14); // three bytes in UTF-8
    QTest::newRow("long name, not ASCII")
        << "https://host/" + QString(100, han) + ".zip" << QString(80, han);
    const QString clef = QStringLiteral("\U0001D11E"); // two UTF-16 units, four bytes
    QTest::newRow("long name, beyond 16 bits")
        << "https://host/x" + clef.repeated(70) << "x" + clef.repeated(59);
    QTest::newRow("local path") << "/srv/packages/demo.zip"
                                << "demo.zip";
    QTest::newRow("trailing slash") << "http://host/packages/"
                                    << "package.zip";
    QTest::newRow("dot") << "http://host/."
                         << "package.zip";
    QTest::newRow("dot dot") << "http://host/a/.."
                             << "package.zip";
    QTest::newRow("backslash") << "http://host/a\\..\\demo.zip"
                               << "package.zip";
}

void tst_PackageFile::name()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QCOMPARE(PackageFile::nameFor(url), expected);
    const PackageFile package(url);
    QVERIFY(package.isValid());
    QCOMPARE(package.name(), expected);
    QCOMPARE(package.path(), package.folder() + QLatin1Char('/') + expected);
    // The download creates its file under this name: the file system must take it.
    QFile file(package.path() + QStringLiteral(".tmp"));
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::NewOnly), qPrintable(file.errorString()));
}

void tst_PackageFile::privateFolder()
{
    const QString url = QStringLiteral("http://host/demo.zip");
    auto first = std::make_unique<PackageFile>(url);
    const PackageFile second(url);
    QVERIFY(first->isValid() && second.isValid());

    // Two installations of one package never share a folder, and another account cannot even
    // look into either.
    QVERIFY(first->folder() != second.folder());
    for (const PackageFile *package : { static_cast<const PackageFile *>(first.get()), &second }) {
        const QFileInfo folder(package->folder());
        QCOMPARE(folder.absolutePath(), QDir(tmp->path()).absolutePath());
        QVERIFY(folder.isDir());
#ifndef Q_OS_WIN
        QCOMPARE(folder.permissions(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
                | QFile::WriteUser | QFile::ExeUser);
#endif
    }

    // Nothing of an installation stays: the folder goes with the package, the download's
    // leftover and the unpacked tree, on request or at the latest with the object.
    for (const bool onRequest : { true, false }) {
        auto package = std::make_unique<PackageFile>(url);
        const QString folder = package->folder();
        for (const QString &name : { package->path(), package->path() + QStringLiteral(".tmp"),
                 folder + QStringLiteral("/unpacked/sub/.hidden") }) {
            QVERIFY(QDir().mkpath(QFileInfo(name).absolutePath()));
            QFile leftover(name);
            QVERIFY(leftover.open(QIODevice::WriteOnly));
        }
        // A link in the tree goes as a link; what it points at stays.
        QVERIFY(QFile::link(tmp->path(), folder + QStringLiteral("/unpacked/out")));
        if (onRequest) {
            package->removeFolder();
            QVERIFY(!QFileInfo::exists(folder));
            QCOMPARE(package->folder(), folder);
        }
        package.reset();
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(QFileInfo(tmp->path()).isDir());
    }
    first.reset();
    QCOMPARE(QDir(tmp->path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
        QStringList { QFileInfo(second.folder()).fileName() });
}

void tst_PackageFile::sha256_data()
{
    const QByteArray content("the package's bytes\n");
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());

    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("matches");
    QTest::newRow("lower case") << content << digest << true;
    QTest::newRow("upper case") << content << digest.toUpper() << true;
    QTest::newRow("blanks around") << content << QStringLiteral(" %1\n").arg(digest) << true;
    QTest::newRow("other bytes") << QByteArray("other bytes\n") << digest << false;
    QTest::newRow("one digit off")
        << content
        << QString(digest).replace(
               0, 1, digest.at(0) == QLatin1Char('0') ? QStringLiteral("1") : QStringLiteral("0"))
        << false;
    QTest::newRow("malformed") << content << QStringLiteral("not a checksum") << false;
    QTest::newRow("too short") << content << digest.left(63) << false;
    QTest::newRow("empty expectation") << content << QString() << false;
    // The digest of no bytes at all, for a file that is missing: no file, no match.
    QTest::newRow("missing file") << QByteArray()
                                  << QStringLiteral("e3b0c44298fc1c149afbf4c8996fb924"
                                                    "27ae41e4649b934ca495991b7852b855")
                                  << false;
}

void tst_PackageFile::sha256()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    QFETCH(bool, matches);
    const PackageFile package(QStringLiteral("http://host/demo.zip"));
    QVERIFY(package.isValid());
    if (!content.isEmpty()) {
        QFile file(package.path());
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
        QCOMPARE(file.write(content), qint64(content.size()));
    }
    QCOMPARE(package.hasSha256(expected), matches);

    // The same answer from the check on its own thread, delivered later, never inside the call.
    PackageFile checked(QStringLiteral("http://host/demo.zip"));
    if (!content.isEmpty())
        QVERIFY(QFile::copy(package.path(), checked.path()));
    QObject context;
    QList<bool> answers;
    checked.checkSha256(expected, &context, [&answers](bool result) { answers << result; });
    QVERIFY(answers.isEmpty());
    QTRY_COMPARE(answers.size(), 1);
    QCOMPARE(answers.at(0), matches);
}

namespace {

// A package of size bytes whose digest is known.
QString writePackage(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray piece(1024 * 1024, '\0');
    for (qint64 written = 0; written < size; written += piece.size()) {
        for (int i = 0; i < piece.size(); i += 4096)
            piece[i] = char(written / piece.size() + i);
        file.write(piece);
        hash.addData(piece);
    }
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

void tst_PackageFile::checkLeavesEventLoopRunning()
{
    // Large enough that hashing takes a while: the GUI thread's timers keep running meanwhile.
    PackageFile package(QStringLiteral("http://host/large.zip"));
    const QString digest = writePackage(package.path(), 192 * 1024 * 1024);
    QVERIFY(!digest.isEmpty());
    QObject context;
    int ticks = 0;
    int ticksAtAnswer = -1;
    QTimer timer;
    connect(&timer, &QTimer::timeout, &context, [&ticks] { ++ticks; });
    timer.start(1);
    bool answer = false;
    package.checkSha256(digest, &context, [&](bool result) {
        answer = result;
        ticksAtAnswer = ticks;
    });
    QTRY_VERIFY_WITH_TIMEOUT(ticksAtAnswer >= 0, 60000);
    QVERIFY(answer);
    QVERIFY2(ticksAtAnswer > 0, "the event loop stood still while the package was hashed");
}

void tst_PackageFile::cancelledCheckSaysNothing()
{
    auto package = std::make_unique<PackageFile>(QStringLiteral("http://host/large.zip"));
    const QString digest = writePackage(package->path(), 32 * 1024 * 1024);
    auto other = std::make_unique<PackageFile>(QStringLiteral("http://host/other.zip"));
    QVERIFY(QFile::copy(package->path(), other->path()));
    auto third = std::make_unique<PackageFile>(QStringLiteral("http://host/third.zip"));
    QVERIFY(QFile::copy(package->path(), third->path()));
    QObject context;
    QStringList answers;
    const auto answer = [&answers](const QString &name) {
        return [&answers, name](bool matches) { answers << name + (matches ? "+" : "-"); };
    };

    // Cancelled; replaced by a later check; its package object gone; its context gone: none
    // of them answers. Only the last check left standing does.
    package->checkSha256(digest, &context, answer("cancelled"));
    package->cancelCheck();
    package->checkSha256(digest, &context, answer("replaced"));
    package->checkSha256(digest, &context, answer("standing"));
    other->checkSha256(digest, &context, answer("package gone"));
    other.reset();
    {
        QObject gone;
        third->checkSha256(digest, &gone, answer("context gone"));
    }
    QTRY_COMPARE(answers, QStringList { "standing+" });
    // The others' threads end as well; whatever they would have said would be there by now.
    QTest::qWait(300);
    QCOMPARE(answers, QStringList { "standing+" });
}

QTEST_GUILESS_MAIN(tst_PackageFile)
#include "tst_packagefile.moc"
