/*
 * Checks the escaping and writing of freedesktop desktop entries, partly against fixed text and
 * partly by reading the result back. Qt Test runs a slot once per row of its matching _data slot,
 * and the rows hold the input together with the expected output. The round-trip tests write an
 * entry, pass it through validate, readKeys and splitExec, and expect the original argument list
 * again. The files share one temporary folder that lives as long as the test object, so what one
 * slot leaves there is still present for the next.
 */
#include "platform/desktopentry.h"

#include "desktopentryreader.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace desktopentryreader;

using KeyList = QList<QPair<QString, QString>>;

class tst_DesktopEntry final : public QObject
{
    Q_OBJECT

private slots:
    void stringValue_data();
    void stringValue();
    void execArgument_data();
    void execArgument();
    void execCommandRoundTrip_data();
    void execCommandRoundTrip();
    void schemeHandler();
    void writesKeysInOrder();
    void refusesInjectedLines_data();
    void refusesInjectedLines();
    void failsInMissingFolder();

private:
    QTemporaryDir m_dir;
};

void tst_DesktopEntry::stringValue_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("escaped");
    QTest::newRow("plain") << "Mavrel Player"
                           << "Mavrel Player";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("backslash") << "a\\b"
                               << "a\\\\b";
    // A raw line feed, tab or carriage return turns into a backslash and a letter, so the value
    // stays on its single line in the file.
    QTest::newRow("controls") << "a\nb\tc\rd"
                              << "a\\nb\\tc\\rd";
    // Blanks at the edges become \s, since a reader may strip plain ones there, while a blank
    // inside stays as it is. Two leading blanks and one trailing blank give \s\sin side\s here.
    QTest::newRow("outer blanks") << "  in side "
                                  << "\\s\\sin side\\s";
    QTest::newRow("only blanks") << "  "
                                 << "\\s\\s";
    QTest::newRow("chinese") << QString::fromUtf8("迈维尔 播放器")
                             << QString::fromUtf8("迈维尔 播放器");
}

// Tests both directions from one row, so the written form is right and also leads back to the
// value. The reader reports trouble through error, which must stay empty even when the text
// happens to match.
void tst_DesktopEntry::stringValue()
{
    QFETCH(QString, value);
    QFETCH(QString, escaped);
    QCOMPARE(desktopStringValue(value), escaped);
    QString error;
    QCOMPARE(unescapeString(escaped, &error), value);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void tst_DesktopEntry::execArgument_data()
{
    // The forms the freedesktop desktop-entry format gives: a literal backslash in a quoted
    // argument takes four backslashes in the file, a dollar sign two and '%' is doubled.
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("written");
    QTest::newRow("plain stays bare") << "/usr/bin/mavrel"
                                      << "/usr/bin/mavrel";
    QTest::newRow("percent bare") << "/opt/100%/run"
                                  << "/opt/100%%/run";
    // Written as nothing, an empty argument would vanish when the line is split, so it takes a
    // pair of quotes.
    QTest::newRow("empty") << ""
                           << "\"\"";
    QTest::newRow("blank") << "/opt/My App/run"
                           << "\"/opt/My App/run\"";
    // The backslash is doubled twice, first by the quoting rule of Exec and then by the string
    // rule of the file: a\b becomes "a\\b" and then "a\\\\b".
    QTest::newRow("backslash") << "a\\b"
                               << "\"a\\\\\\\\b\"";
    // The dollar sign gets one guarding backslash from the quoting rule, and the string rule
    // doubles only that backslash: "\$HOME" becomes "\\$HOME".
    QTest::newRow("dollar") << "$HOME"
                            << "\"\\\\$HOME\"";
    QTest::newRow("double quote") << "say \"hi\""
                                  << "\"say \\\\\"hi\\\\\"\"";
    QTest::newRow("backtick") << "`id`"
                              << "\"\\\\`id\\\\`\"";
    QTest::newRow("percent with blank") << "100% f"
                                        << "\"100%% f\"";
    // A single quote forces the surrounding double quotes but takes no backslash itself.
    QTest::newRow("single quote") << "it's"
                                  << "\"it's\"";
}

void tst_DesktopEntry::execArgument()
{
    QFETCH(QString, argument);
    QFETCH(QString, written);
    QCOMPARE(desktopExecArgument(argument), written);
}

void tst_DesktopEntry::execCommandRoundTrip_data()
{
    QTest::addColumn<QStringList>("argv");
    QTest::newRow("program only") << QStringList { "/opt/mavrel/mavrel" };
    QTest::newRow("hostile program")
        << QStringList { "/tmp/a b/\"q\" 'q' $HOME %f \\x `id` ;&|<>*?#()~/run me" };
    // The empty argument must keep its place, and %u must come back as plain text instead of
    // acting as a field code.
    QTest::newRow("hostile arguments") << QStringList { "/bin/true", "--name=a b", "", "$(reboot)",
        "%u", "%%", "\\\\", "\"", "tab\there", "line\nbreak", QString::fromUtf8("中文") };
}

// The first element of argv is the program and the rest are its arguments, so a row needs at least
// one element. desktopExecCommand delivers the value already escaped for the file.
void tst_DesktopEntry::execCommandRoundTrip()
{
    QFETCH(QStringList, argv);
    QVERIFY(m_dir.isValid());
    const QString path = m_dir.filePath(QStringLiteral("roundtrip.desktop"));
    QVERIFY(writeDesktopEntry(path,
        { { "Type", "Application" }, { "Name", "Round trip" },
            { "Exec", desktopExecCommand(argv.first(), argv.mid(1)) } }));
    // An empty verdict means the entry passed; otherwise its text becomes the failure message.
    const QString verdict = validate(path);
    QVERIFY2(verdict.isEmpty(), qPrintable(verdict));

    QString error;
    const QMap<QString, QString> keys = readKeys(path, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(splitExec(keys.value("Exec"), &error), argv);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void tst_DesktopEntry::schemeHandler()
{
    const QString exe = QStringLiteral("/opt/Mavrel $x/mavrel");
    const QString path = m_dir.filePath(QStringLiteral("mavrel-handler.desktop"));
    // The %u is appended after the escaping, because desktopExecArgument doubles a percent sign
    // and would turn the field code into plain text.
    QVERIFY(writeDesktopEntry(path,
        { { "Type", "Application" }, { "Name", "Mavrel" }, { "NoDisplay", "true" },
            { "MimeType", "x-scheme-handler/mavrel;" },
            { "Exec", desktopExecArgument(exe) + QStringLiteral(" %u") } }));
    const QString verdict = validate(path);
    QVERIFY2(verdict.isEmpty(), qPrintable(verdict));

    QString error;
    const QMap<QString, QString> keys = readKeys(path, &error);
    const QString url = QStringLiteral("mavrel://open?a=1&b=$2");
    // The address takes the place of %u and must arrive as one argument, with its ?, & and $
    // unchanged.
    QCOMPARE(splitExec(keys.value("Exec"), &error, url), QStringList({ exe, url }));
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void tst_DesktopEntry::writesKeysInOrder()
{
    const QString path = m_dir.filePath(QStringLiteral("ordered.desktop"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // The new entry is 67 bytes long, shorter than this text, so a writer that did not cut the old
    // file would leave a tail that the byte comparison shows.
    old.write("stale content that is longer than the new entry ...........................\n");
    old.close();

    QVERIFY(writeDesktopEntry(path,
        { { "Type", "Application" }, { "Name", "Z" }, { "Exec", "\"/bin/true\"" },
            { "Comment", "A" } }));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(),
        QByteArray("[Desktop Entry]\nType=Application\nName=Z\nExec=\"/bin/true\"\nComment=A\n"));
    // The mask leaves out the 0x0700 bits, which describe the account running the test. What
    // remains is mode 0755; the old file was created without execute bits, so those come from
    // writeDesktopEntry.
    QCOMPARE(QFileInfo(path).permissions() & 0x7077,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
            | QFileDevice::ExeOther);
    // Nothing but the entries themselves is left in the folder.
    const QStringList left = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);
    // This looks at the whole shared folder, so a slot that runs earlier may leave only files
    // ending in .desktop there.
    for (const QString &name : left)
        QVERIFY2(name.endsWith(QLatin1String(".desktop")), qPrintable(name));
}

void tst_DesktopEntry::refusesInjectedLines_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    // Written as it stands, this value would add a second Exec line to the entry. The writer has
    // to refuse it, since values reach it in escaped form and a raw line break has no place in
    // them.
    QTest::newRow("line break in value") << "Name"
                                         << "Mavrel\nExec=/bin/evil";
    QTest::newRow("carriage return in value") << "Name"
                                              << "Mavrel\rExec=/bin/evil";
    QTest::newRow("equals in key") << "Exec=/bin/evil"
                                   << "x";
    QTest::newRow("group in key") << "[Other]"
                                  << "x";
    QTest::newRow("line break in key") << "A\nExec"
                                       << "x";
    QTest::newRow("empty key") << ""
                               << "x";
}

// Writes a good entry first and then tries to replace it with the same keys plus the bad pair. The
// refusal must leave the old bytes alone, so the keys have to be checked before the file is
// touched or the result put in place only at the end.
void tst_DesktopEntry::refusesInjectedLines()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    const QString path = m_dir.filePath(QStringLiteral("kept.desktop"));
    const KeyList good
        = { { "Type", "Application" }, { "Name", "Kept" }, { "Exec", "\"/bin/true\"" } };
    QVERIFY(writeDesktopEntry(path, good));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    // Closed here so that the same object can be opened again below and read from the start.
    file.close();

    QVERIFY(!writeDesktopEntry(path, KeyList(good) << qMakePair(key, value)));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
}

// The writer reports failure and does not create the folder itself.
void tst_DesktopEntry::failsInMissingFolder()
{
    const QString path = m_dir.filePath(QStringLiteral("missing/entry.desktop"));
    QVERIFY(!writeDesktopEntry(path, { { "Type", "Application" } }));
    QVERIFY(!QFileInfo::exists(path));
}

QTEST_GUILESS_MAIN(tst_DesktopEntry)
#include "tst_desktopentry.moc"
