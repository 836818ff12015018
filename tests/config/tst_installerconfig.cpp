/*
 * Checks how an InstallerConfig is filled from an ini file and a list of UI languages: the values
 * read, the defaults that replace absent or unusable ones, the choice between English and Chinese
 * texts, and the warnings printed for a faulty file. The table-driven tests write a row's text to
 * a temporary file, construct a config from its path, and compare the public fields with the row.
 * Warnings are caught by swapping the Qt message handler around that construction. The last test
 * works on the process-wide instance instead and leaves it changed.
 */
#include "config/installerconfig.h"

#include "platform/shellservices.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using Settings = QMap<QString, QString>;
// Lets a whole map travel through a QtTest data column (addColumn and QFETCH go through
// QVariant-style metatypes). The alias is needed because the comma in QMap<QString, QString> would
// split the macro's argument in two.
Q_DECLARE_METATYPE(Settings)

class tst_InstallerConfig final : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void load_data();
    void load();
    void language_data();
    void language();
    void noSettingsFile();
    void warnings_data();
    void warnings();
    // Stays last: QtTest runs the slots in declaration order, and this one overwrites the shared
    // instance. The other tests build configs of their own and do not depend on it.
    void instanceIsShared();

private:
    // Shared by the tests that need a path but no special state there. load() and language() use
    // different file names in it, and the folder is removed with the test object.
    QTemporaryDir m_dir;
};

// A default-constructed config reads nothing, so even the product name is empty. That differs from
// loading an absent file, where noSettingsFile() expects the name "Mavrel".
void tst_InstallerConfig::defaults()
{
    const InstallerConfig config;
    QVERIFY(config.productName.isEmpty());
    QVERIFY(config.installDir.isEmpty());
    QVERIFY(config.language.isEmpty());
    QCOMPARE(config.bytesTotal, quint64(0));
    QVERIFY(!config.autoStart);
    QVERIFY(!config.installSucceeded);
}

void tst_InstallerConfig::load_data()
{
    // The lines of settings.ini (written as UTF-8 bytes), the UI language, and the fields
    // expected afterwards by name; fields not named keep their defaults.
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QString>("uiLanguage");
    // Sparse on purpose: a row names the fields that differ from the defaults listed in load(),
    // and load() still checks the rest.
    QTest::addColumn<Settings>("expected");

    // Both language variants of productText are present, so the same text serves the English and
    // the Chinese row. The packageUrl value has a second "=" in "?v=2", which has to survive the
    // split into key and value.
    const QString complete
        = QStringLiteral("productName=Mavrel Player\n"
                         "productText.en=Mavrel Media Player\n"
                         "productText.zh=迈维尔播放器\n"
                         "productVersion=2.3.0\n"
                         "publisher=Mavrel Ltd\n"
                         "protocol=mavrel\n"
                         "protocolDescription=Mavrel link\n"
                         "programName=MavrelPlayer.exe\n"
                         "userProtocolUrl=https://mavrel.example/agreement\n"
                         "supportUrl=https://mavrel.example/support\n"
                         "packageUrl=https://cdn.mavrel.example/pkg/player.zip?v=2\n"
                         "bytesTotal=123456789\n"
                         "packageSha256=0123abcd\n");
    const Settings all = {
        { "productName", "Mavrel Player" },
        { "productText", "Mavrel Media Player" },
        { "productVersion", "2.3.0" },
        { "publisher", "Mavrel Ltd" },
        { "protocol", "mavrel" },
        { "protocolDescription", "Mavrel link" },
        { "programName", "MavrelPlayer.exe" },
        { "userProtocolUrl", "https://mavrel.example/agreement" },
        { "supportUrl", "https://mavrel.example/support" },
        { "packageUrl", "https://cdn.mavrel.example/pkg/player.zip?v=2" },
        { "bytesTotal", "123456789" },
        { "packageSha256", "0123abcd" },
        { "language", "en" },
    };
    QTest::newRow("complete, English") << complete << "en-US" << all;
    // The system language may change just two fields; everything else must equal the English
    // result.
    Settings chinese = all;
    chinese["productText"] = QStringLiteral("迈维尔播放器");
    chinese["language"] = QStringLiteral("zh");
    QTest::newRow("complete, Chinese") << complete << "zh-CN" << chinese;
    // Keys under [General] count as keys without a section, so the expected fields are the same as
    // for the bare file.
    QTest::newRow("complete, in General section")
        << QStringLiteral("[General]\n") + complete << "en-US" << all;

    QTest::newRow("empty file") << ""
                                << "en-US" << Settings();
    QTest::newRow("missing keys") << "packageUrl=http://h/p.zip\n"
                                  << "en-GB" << Settings { { "packageUrl", "http://h/p.zip" } };
    // There is no fallback from one language to the other: productText is not named here, so
    // load() expects the default "Mavrel" and not the English text.
    QTest::newRow("only English text, Chinese system")
        << "productText.en=Mavrel Media Player\n"
        << "zh-CN" << Settings { { "language", "zh" } };
    QTest::newRow("keys in another section are not read") << "[Other]\npackageUrl=http://h/p.zip\n"
                                                          << "en-US" << Settings();

    QTest::newRow("bytesTotal text") << "bytesTotal=lots\n"
                                     << "en-US" << Settings();
    QTest::newRow("bytesTotal negative") << "bytesTotal=-5\n"
                                         << "en-US" << Settings();
    // A fraction is rejected as a whole and gives 0; it is not cut down to 1.
    QTest::newRow("bytesTotal fraction") << "bytesTotal=1.5\n"
                                         << "en-US" << Settings();
    // 2^64 - 1, the largest value a quint64 holds.
    QTest::newRow("bytesTotal largest")
        << "bytesTotal=18446744073709551615\n"
        << "en-US" << Settings { { "bytesTotal", "18446744073709551615" } };
    // 2^63, one more than a signed 64-bit integer holds, so parsing through a signed type would
    // fail this row.
    QTest::newRow("bytesTotal beyond 2^63")
        << "bytesTotal=9223372036854775808\n"
        << "en-US" << Settings { { "bytesTotal", "9223372036854775808" } };
    // 2^64, one past the largest value: the result is the default 0, not the maximum.
    QTest::newRow("bytesTotal overflow") << "bytesTotal=18446744073709551616\n"
                                         << "en-US" << Settings();

    QTest::newRow("quoted comma") << "publisher=\"Mavrel, Inc.\"\n"
                                  << "en-US" << Settings { { "publisher", "Mavrel, Inc." } };
    // The language is zh for zh-TW as well as zh-CN, and the space inside the product text is
    // kept.
    QTest::newRow("chinese values")
        << QStringLiteral(
               "productName=迈维尔\nproductText.zh=迈维尔 播放器\npublisher=迈维尔公司\n")
        << "zh-TW"
        << Settings { { "productName", "迈维尔" }, { "productText", "迈维尔 播放器" },
               { "publisher", "迈维尔公司" }, { "language", "zh" } };
}

// Rows reuse one path, so Truncate matters: without it, the tail of a longer previous file would
// remain after a shorter text.
void tst_InstallerConfig::load()
{
    QFETCH(QString, ini);
    QFETCH(QString, uiLanguage);
    QFETCH(Settings, expected);
    QVERIFY(m_dir.isValid());
    const QString path = m_dir.filePath(QStringLiteral("settings.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(ini.toUtf8());
    // Closing flushes the buffered bytes; the config opens the path by itself and must find the
    // complete text.
    file.close();

    const InstallerConfig config(path, { uiLanguage });

    // What a loaded config holds when the file does not set a key. Fields absent here, such as
    // publisher, default to an empty string. The language is "en" because the rows that leave it
    // out pass en-US or en-GB.
    const Settings defaults = {
        { "productName", "Mavrel" },
        { "productText", "Mavrel" },
        { "programName", "Mavrel.exe" },
        { "bytesTotal", "0" },
        { "language", "en" },
    };
    // Looks in the row first, then in the defaults, then yields an empty string. For
    // "bytesTotal=lots" the row is empty, so bytesTotal is expected as "0" and publisher as "".
    const auto field = [&](const char *name) { return expected.value(name, defaults.value(name)); };
    QCOMPARE(config.productName, field("productName"));
    QCOMPARE(config.productText, field("productText"));
    QCOMPARE(config.productVersion, field("productVersion"));
    QCOMPARE(config.publisher, field("publisher"));
    QCOMPARE(config.protocol, field("protocol"));
    QCOMPARE(config.protocolDescription, field("protocolDescription"));
    QCOMPARE(config.programName, field("programName"));
    QCOMPARE(config.userProtocolUrl, field("userProtocolUrl"));
    QCOMPARE(config.supportUrl, field("supportUrl"));
    QCOMPARE(config.packageUrl, field("packageUrl"));
    QCOMPARE(config.packageSha256, field("packageSha256"));
    // Compared as decimal text because the map holds strings; this covers the full unsigned range.
    QCOMPARE(QString::number(config.bytesTotal), field("bytesTotal"));
    QCOMPARE(config.language, field("language"));
    // The folder is named after productName, not the translated productText: the complete rows
    // expect it to end in "/Mavrel Player" in both languages.
    QCOMPARE(config.installDir, programFilesPath() + QLatin1Char('/') + field("productName"));
    QVERIFY(!config.autoStart);
    QVERIFY(!config.installSucceeded);
}

void tst_InstallerConfig::language_data()
{
    QTest::addColumn<QStringList>("uiLanguages");
    QTest::addColumn<QString>("language");
    QTest::newRow("en-US") << QStringList { "en-US" } << "en";
    QTest::newRow("en-GB") << QStringList { "en-GB", "de-DE" } << "en";
    QTest::newRow("zh-CN") << QStringList { "zh-CN" } << "zh";
    // A language that is neither English nor Chinese gets the Chinese texts.
    QTest::newRow("de-DE") << QStringList { "de-DE" } << "zh";
    QTest::newRow("fr-FR") << QStringList { "fr-FR" } << "zh";
    // A later English entry does not help: the first entry, de-DE, already decides for "zh".
    QTest::newRow("only first counts") << QStringList { "de-DE", "en-US" } << "zh";
    QTest::newRow("empty") << QStringList {} << "zh";
    // LANG=C.UTF-8 and LANG=POSIX: no language, the program's own English texts.
    QTest::newRow("C locale") << QStringList { "C" } << "en";
    QTest::newRow("POSIX locale") << QStringList { "POSIX" } << "en";
    QTest::newRow("C only when first") << QStringList { "de-DE", "C" } << "zh";
}

// The two texts differ, so the test also proves that productText follows the chosen language and
// is not picked separately.
void tst_InstallerConfig::language()
{
    QFETCH(QStringList, uiLanguages);
    QFETCH(QString, language);
    const QString path = m_dir.filePath(QStringLiteral("languages.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QStringLiteral("productText.en=English\nproductText.zh=中文\n").toUtf8());
    file.close();

    const InstallerConfig config(path, uiLanguages);
    QCOMPARE(config.language, language);
    QCOMPARE(config.productText,
        language == QLatin1String("en") ? QStringLiteral("English") : QStringLiteral("中文"));
}

// The parent folder is absent too, and the last check makes sure that loading has not created it.
void tst_InstallerConfig::noSettingsFile()
{
    const InstallerConfig config(
        m_dir.filePath(QStringLiteral("absent/settings.ini")), { "en-US" });
    QCOMPARE(config.productName, QStringLiteral("Mavrel"));
    QCOMPARE(config.productText, QStringLiteral("Mavrel"));
    QCOMPARE(config.programName, QStringLiteral("Mavrel.exe"));
    QVERIFY(config.packageUrl.isEmpty());
    QCOMPARE(config.bytesTotal, quint64(0));
    QCOMPARE(config.installDir, programFilesPath() + QStringLiteral("/Mavrel"));
    // The path uses forward slashes whatever the platform's native separator is.
    QVERIFY(!config.installDir.contains(QLatin1Char('\\')));
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("absent"))));
}

namespace {

// A Qt message handler is a plain function without captured state, so the list to fill is reached
// through this pointer. It is null except while warnings() constructs its config.
QStringList *s_warnings = nullptr;

// Keeps the text of warnings and drops other messages, because nothing is passed on to the
// previous handler.
void collectWarning(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg && s_warnings)
        s_warnings->append(message);
}

} // namespace

void tst_InstallerConfig::warnings_data()
{
    // The lines of settings.ini ("<missing>" for no file, "<folder>" for a folder in its place),
    // the warning lines expected on loading it, in order ("%1" is the file's path), and a field
    // expected afterwards.
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");

    QTest::newRow("missing file") << "<missing>"
                                  << QStringList { "%1: missing, every setting takes its default "
                                                   "(it belongs beside the installer)" }
                                  << "productText"
                                  << "Mavrel";
    QTest::newRow("folder in its place") << "<folder>"
                                         << QStringList { "%1: cannot be read (it is a folder), "
                                                          "every setting takes its default" }
                                         << "productName"
                                         << "Mavrel";
    QTest::newRow("a file without a fault")
        << "productName=Mavrel\nproductText.en=Mavrel Player\nproductText.zh=Mavrel\n"
           "packageUrl=https://h/p.zip\nbytesTotal=5\npackageSha256=ab\n"
        << QStringList() << "packageUrl"
        << "https://h/p.zip";
    // A misspelt key is reported but not corrected: packageUrl stays empty although the message
    // suggests it.
    QTest::newRow("key in the wrong case")
        << "packageURL=http://h/p.zip\n"
        << QStringList { "packageURL: unknown key, did you mean packageUrl?" } << "packageUrl"
        << "";
    QTest::newRow("key with a letter missing")
        << "productTxt.en=Player\n"
        << QStringList { "productTxt.en: unknown key, did you mean productText.en?" }
        << "productText"
        << "Mavrel";
    // The section becomes a prefix, "Product/packageUrl", and the suggestion is the bare key.
    QTest::newRow("key in a section")
        << "[Product]\npackageUrl=http://h/p.zip\n"
        << QStringList { "Product/packageUrl: unknown key, did you mean packageUrl?" }
        << "packageUrl"
        << "";
    // Nothing known is close enough to "colour", so the message carries no suggestion.
    QTest::newRow("key like none") << "colour=blue\n"
                                   << QStringList { "colour: unknown key" } << "productName"
                                   << "Mavrel";
    // Despite the warning the text survives: the list is joined again, comma and space included.
    QTest::newRow("unquoted comma")
        << "productText.en=Mavrel, the player\n"
        << QStringList { "productText.en: the value was read as a list because of an unquoted "
                         "comma; write it in double quotes" }
        << "productText"
        << "Mavrel, the player";
    QTest::newRow("quoted comma") << "productText.en=\"Mavrel, the player\"\n"
                                  << QStringList() << "productText"
                                  << "Mavrel, the player";
    QTest::newRow("scheme that cannot be fetched")
        << "packageUrl=ftp://h/p.zip\n"
        << QStringList { "packageUrl: the scheme \"ftp\" cannot be fetched (use http:// or "
                         "https://)" }
        << "packageUrl"
        << "ftp://h/p.zip";
    QTest::newRow("address without a scheme")
        << "packageUrl=cdn.example/p.zip\n"
        << QStringList { "packageUrl: \"cdn.example/p.zip\" has no scheme and is taken for "
                         "http://cdn.example/p.zip (write the whole address)" }
        << "packageUrl"
        << "cdn.example/p.zip";
    // A local package: what an offline installer on a medium names.
    QTest::newRow("absolute path") << "packageUrl=/media/usb/Demo.zip\n"
                                   << QStringList() << "packageUrl"
                                   << "/media/usb/Demo.zip";
    QTest::newRow("file address") << "packageUrl=file:///media/usb/Demo.zip\n"
                                  << QStringList() << "packageUrl"
                                  << "file:///media/usb/Demo.zip";
    QTest::newRow("one line per problem")
        << "packageURL=http://h/p.zip\npublisher=Mavrel, Inc.\n"
        << QStringList { "packageURL: unknown key, did you mean packageUrl?",
               "publisher: the value was read as a list because of an unquoted comma; write it "
               "in double quotes" }
        << "publisher"
        << "Mavrel, Inc.";
}

// Uses a fresh folder per row, since settings.ini is a file in some rows, a folder in one and
// absent in another.
void tst_InstallerConfig::warnings()
{
    QFETCH(QString, ini);
    QFETCH(QStringList, expected);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    if (ini == QLatin1String("<folder>")) {
        QVERIFY(QDir().mkdir(path));
    } else if (ini != QLatin1String("<missing>")) {
        QFile file(path);
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
        file.write(ini.toUtf8());
    }
    // Done with replace() because many lines have no "%1": arg() would print a warning of its own
    // for those.
    for (QString &line : expected)
        line.replace(QLatin1String("%1"), QDir::toNativeSeparators(path));

    QStringList seen;
    // The pointer is set before the handler goes in and cleared after it comes out, as it refers
    // to a local list. Just the construction lies between, so the warnings seen are those of
    // loading, and QtTest's own handler is back before the checks run.
    s_warnings = &seen;
    const QtMessageHandler previous = qInstallMessageHandler(collectWarning);
    const InstallerConfig config(path, { "en-US" });
    qInstallMessageHandler(previous);
    s_warnings = nullptr;

    // Compares the whole list in order, so an additional warning fails the row just as a missing
    // one does.
    QCOMPARE(seen, expected);
    // A row's field column has to name one of these entries; an unlisted name would be looked up
    // as an empty string.
    const QMap<QString, QString> fields { { "productName", config.productName },
        { "productText", config.productText }, { "publisher", config.publisher },
        { "packageUrl", config.packageUrl } };
    QCOMPARE(fields.value(field), value);
    const auto settingsFile = ini == QLatin1String("<missing>")
        ? InstallerConfig::SettingsFile::Missing
        : ini == QLatin1String("<folder>") ? InstallerConfig::SettingsFile::Unreadable
                                           : InstallerConfig::SettingsFile::Read;
    QVERIFY(config.settingsFile == settingsFile);
}

// Changes made through one reference must show through another call to instance().
void tst_InstallerConfig::instanceIsShared()
{
    // Beside this test's executable there is no settings.ini: every key takes its default.
    InstallerConfig &config = InstallerConfig::instance();
    QCOMPARE(&config, &InstallerConfig::instance());
    QCOMPARE(config.productName, QStringLiteral("Mavrel"));
    config.installDir = QStringLiteral("/elsewhere/Mavrel");
    config.autoStart = true;
    QCOMPARE(InstallerConfig::instance().installDir, QStringLiteral("/elsewhere/Mavrel"));
    QVERIFY(InstallerConfig::instance().autoStart);
    // Assignment replaces the contents but not the object, so references taken earlier remain
    // valid. autoStart, set to true above, is back to false afterwards.
    InstallerConfig::instance()
        = InstallerConfig(m_dir.filePath(QStringLiteral("none.ini")), { "zh-CN" });
    QCOMPARE(InstallerConfig::instance().language, QStringLiteral("zh"));
    QVERIFY(!InstallerConfig::instance().autoStart);
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_InstallerConfig)
#include "tst_installerconfig.moc"
