/*
 * Checks what loading the resources puts into effect for various sets of files and system locales,
 * and how font lists in a style sheet are cut to the installed families. The style packs are built
 * once with rcc, before the first case, and later only copied or passed on by path. A load case
 * lays out its files in a fresh base directory, runs the helper process on it and compares the
 * JSON report from the helper's standard output. The font cases need no helper: they call the
 * function in this process, with a predicate in place of the real font list.
 */
#include "app/resourceloader.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The resources beside the executable, loaded by a helper process per case, because the
// system locale that picks the translation is read from the environment at process start.
class tst_ResourceLoader final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void load_data();
    void load();
    void stylesMissingLeavesNoStyleSheet();
    void fontFamiliesCutToInstalled_data();
    void fontFamiliesCutToInstalled();

private:
    // A binary style pack holding the given files (path inside the pack -> content).
    QString makePack(const QString &name, const QMap<QString, QByteArray> &files);
    // Runs the helper on baseDir under the given locale and returns its report. An empty object
    // means failure, so callers check for that before they read a value. errors is filled only
    // when the helper succeeds; after a failure its output is in the logged warning instead.
    QJsonObject probe(const QString &baseDir, const QString &locale, QByteArray *errors,
        const QStringList &extra = {});

    // Holds the packs' source trees and the built packs, and deletes them when the test object
    // goes; the two paths below point into it.
    QTemporaryDir work;
    QString pack;
    QString otherPack;
};

// Writes the files under a directory called name, lists them in a pack.qrc there and lets rcc
// compile that. "other" gives other/qss/style/a.qss and the result other.brc beside the directory.
// Errors end the run through qFatal, because QVERIFY returns without a value and cannot stand in a
// function that returns a string.
QString tst_ResourceLoader::makePack(const QString &name, const QMap<QString, QByteArray> &files)
{
    const QString root = work.filePath(name);
    QString qrc = QStringLiteral("<RCC><qresource prefix=\"/\">");
    // QMap iterates by key, so the pack lists b.qss before c.qss although the caller names c
    // first.
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString path = root + QLatin1Char('/') + it.key();
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Closed by its destructor at the end of each round, so the content is on disk before rcc
        // reads it.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(it.value()) != it.value().size())
            qFatal("cannot write %s", qPrintable(path));
        // rcc resolves the path against the directory of the qrc file; with the prefix "/" it also
        // becomes the resource path, as in :/qss/style/b.qss.
        qrc += QStringLiteral("<file>%1</file>").arg(it.key());
    }
    qrc += QStringLiteral("</qresource></RCC>");
    // The directory exists by now only because a file was written into it, so files must not be
    // empty.
    QFile qrcFile(root + QStringLiteral("/pack.qrc"));
    if (!qrcFile.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(qrcFile.fileName()));
    qrcFile.write(qrc.toUtf8());
    // Flushes the buffered text; rcc opens the file by name while this object still exists.
    qrcFile.close();
    const QString output = work.filePath(name + QStringLiteral(".brc"));
    QProcess rcc;
    rcc.setWorkingDirectory(root);
    rcc.start(QStringLiteral(RCC_PROGRAM),
        { QStringLiteral("--binary"), qrcFile.fileName(), QStringLiteral("-o"), output });
    // waitForFinished also returns false when rcc could not be started.
    if (!rcc.waitForFinished() || rcc.exitCode() != 0)
        qFatal("rcc failed: %s", rcc.readAllStandardError().constData());
    return output;
}

void tst_ResourceLoader::initTestCase()
{
    QVERIFY2(work.isValid(), qPrintable(work.errorString()));
    // Checked once here, so that a missing translation stops the run with its path instead of
    // failing in every row that copies it.
    QVERIFY2(QFile::exists(QStringLiteral(INSTALLER_QM_FILE)), INSTALLER_QM_FILE);
    // Name order decides: b before c, and the _mac file never counts.
    pack = makePack(QStringLiteral("pack"),
        { { QStringLiteral("qss/style/c.qss"), "C{}" },
            { QStringLiteral("qss/style/b.qss"), "B{}" },
            { QStringLiteral("qss/style/b_mac.qss"), "MAC{}" },
            { QStringLiteral("qss/style/notes.txt"), "TXT{}" },
            { QStringLiteral("style/installer.ico"), "icon" } });
    // Its text differs from the first pack's, so a sheet containing OTHER{} would show that a
    // wrongly named pack was registered.
    otherPack
        = makePack(QStringLiteral("other"), { { QStringLiteral("qss/style/a.qss"), "OTHER{}" } });
}

QJsonObject tst_ResourceLoader::probe(
    const QString &baseDir, const QString &locale, QByteArray *errors, const QStringList &extra)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL outranks LANG, so both are set, or a value inherited from the caller would decide.
    // "zh_CN" becomes "zh_CN.UTF-8".
    environment.insert(QStringLiteral("LANG"), locale + QStringLiteral(".UTF-8"));
    environment.insert(QStringLiteral("LC_ALL"), locale + QStringLiteral(".UTF-8"));
    // LANGUAGE outranks LANG where it is set; the C locale is a system without it.
    if (locale == QLatin1String("C"))
        environment.remove(QStringLiteral("LANGUAGE"));
    else
        environment.insert(QStringLiteral("LANGUAGE"), locale);
    // The helper can then run without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(RESOURCE_PROBE), QStringList { baseDir } + extra);
    // A helper still running after 30 seconds is killed when process goes out of scope.
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        qWarning() << "probe failed:" << process.readAllStandardError();
        return {};
    }
    *errors = process.readAllStandardError();
    // Output that is not a JSON object also ends up as an empty object, which callers take as a
    // failure.
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

void tst_ResourceLoader::load_data()
{
    // Files under <base>/resources: "qm" copies the Chinese translation, "pack" and "other"
    // copy the two test packs.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("installNow");
    QTest::addColumn<int>("translators");
    // How often the helper's error output must report a language that could not be installed.
    QTest::addColumn<int>("failedLanguages");
    QTest::addColumn<QString>("styleSheet");
    // True just in the rows that copy "pack", which carries style/installer.ico.
    QTest::addColumn<bool>("icon");

    const QString english = QStringLiteral("Install now");
    const QString chinese = QStringLiteral("立即安装");
    const QStringList zhOnly { QStringLiteral("translations/installer.zh_CN.qm=qm") };
    const QStringList twoLocales { QStringLiteral("translations/installer.zh_CN.qm=qm"),
        QStringLiteral("translations/installer.zh_TW.qm=qm") };

    QTest::newRow("nothing beside the executable")
        << QStringList() << "en_US" << english << 0 << 0 << "" << false;
    // English is the texts' own language: no translator is tried, so none fails.
    QTest::newRow("zh_CN only, English system")
        << zhOnly << "en_US" << english << 0 << 0 << "" << false;
    // The C locale (LANG=C.UTF-8) names no language; its screen is English throughout.
    QTest::newRow("zh_CN only, C locale") << zhOnly << "C" << english << 0 << 0 << "" << false;
    // Any other language is shown in Chinese, the texts with the pictures.
    QTest::newRow("zh_CN only, German system")
        << zhOnly << "de_DE" << chinese << 1 << 0 << "" << false;
    // The content is the same Chinese translation under another name, so the row shows which file
    // name is accepted, not a different text.
    QTest::newRow("zh_TW system takes its own file")
        << QStringList { QStringLiteral("translations/installer.zh_TW.qm=qm") } << "zh_TW"
        << chinese << 1 << 0 << "" << false;
    QTest::newRow("zh_CN only, Chinese system")
        << zhOnly << "zh_CN" << chinese << 1 << 0 << "" << false;
    QTest::newRow("zh only, Chinese system falls back to the language")
        << QStringList { QStringLiteral("translations/installer.zh.qm=qm") } << "zh_CN" << chinese
        << 1 << 0 << "" << false;
    // One translator is expected for two files: the base name they share is loaded once.
    QTest::newRow("two locales of one base name, Chinese system")
        << twoLocales << "zh_CN" << chinese << 1 << 0 << "" << false;
    QTest::newRow("two locales of one base name, English system")
        << twoLocales << "en_US" << english << 0 << 0 << "" << false;
    // A file for the base name exists, but none fits the system: one failure is reported and the
    // texts stay English, while the reported language is still zh.
    QTest::newRow("Chinese system without a file for it")
        << QStringList { QStringLiteral("translations/installer.ja_JP.qm=qm") } << "zh_CN"
        << english << 0 << 1 << "" << false;
    // Unlike the row above, no failure is expected, because such a file does not even make a
    // language to try.
    QTest::newRow("a file without the qm suffix is no translation")
        << QStringList { QStringLiteral("translations/installer.zh_CN.qm.bak=qm") } << "zh_CN"
        << english << 0 << 0 << "" << false;
    // The two remaining sheets are joined with nothing between them.
    QTest::newRow("style pack: name order, no _mac, no other suffix")
        << QStringList { QStringLiteral("styles/installer.brc=pack") } << "en_US" << english << 0
        << 0 << "B{}C{}" << true;
    QTest::newRow("installer.brc.bak and other.brc are not registered") << QStringList {
        QStringLiteral("styles/installer.brc.bak=other"), QStringLiteral("styles/other.brc=other")
    } << "en_US" << english << 0 << 0 << "" << false;
    QTest::newRow("translations and styles together")
        << QStringList { QStringLiteral("translations/installer.zh_CN.qm=qm"),
               QStringLiteral("styles/installer.brc=pack") }
        << "zh_CN" << chinese << 1 << 0 << "B{}C{}" << true;
}

void tst_ResourceLoader::load()
{
    QFETCH(QStringList, files);
    QFETCH(QString, locale);
    QFETCH(QString, installNow);
    QFETCH(int, translators);
    QFETCH(int, failedLanguages);
    QFETCH(QString, styleSheet);
    QFETCH(bool, icon);

    QTemporaryDir base;
    QVERIFY2(base.isValid(), qPrintable(base.errorString()));
    for (const QString &file : qAsConst(files)) {
        // "translations/installer.zh_CN.qm=qm" is split at the equals sign: the target is
        // resources/translations/installer.zh_CN.qm under the base, the kind is "qm".
        const QString target
            = base.filePath(QStringLiteral("resources/") + file.section('=', 0, 0));
        const QString kind = file.section('=', 1);
        const QString source = kind == QLatin1String("qm") ? QStringLiteral(INSTALLER_QM_FILE)
            : kind == QLatin1String("pack")                ? pack
                                                           : otherPack;
        // QFile::copy creates no directories and refuses an existing target, so a row must not
        // name the same target twice.
        QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
        QVERIFY2(QFile::copy(source, target), qPrintable(target));
    }

    QByteArray errors;
    const QJsonObject report = probe(base.path(), locale, &errors);
    QVERIFY2(!report.isEmpty(), errors.constData());
    QCOMPARE(report.value(QStringLiteral("installNow")).toString(), installNow);
    // The texts are in the language the pictures and the product's name take.
    const bool englishSystem = locale == QLatin1String("en_US") || locale == QLatin1String("C");
    QCOMPARE(report.value(QStringLiteral("language")).toString(),
        englishSystem ? QStringLiteral("en") : QStringLiteral("zh"));
    QCOMPARE(report.value(QStringLiteral("translators")).toInt(), translators);
#ifdef QT_NO_DEBUG_OUTPUT
    // A Release build keeps its debug lines to itself.
    failedLanguages = 0;
#endif
    // The number holds only while the helper is built with the same debug output setting as this
    // test.
    QCOMPARE(errors.count("failed to install language: \"installer\""), failedLanguages);
    QCOMPARE(report.value(QStringLiteral("styleSheet")).toString(), styleSheet);
    QCOMPARE(report.value(QStringLiteral("icon")).toBool(), icon);
}

void tst_ResourceLoader::stylesMissingLeavesNoStyleSheet()
{
    // The pack is reachable, but without resources/styles beside the executable the
    // installer keeps Qt's own look.
    QTemporaryDir base;
    QVERIFY(QDir(base.path()).mkpath(QStringLiteral("resources/translations")));
    QByteArray errors;
    // The pack's path goes to the helper as an extra argument instead of a copy under
    // resources/styles.
    const QJsonObject report = probe(base.path(), QStringLiteral("en_US"), &errors, { pack });
    QVERIFY2(!report.isEmpty(), errors.constData());
    // The icon comes from the pack, so this proves the pack was registered and the empty sheet has
    // another cause.
    QCOMPARE(report.value(QStringLiteral("icon")).toBool(), true);
    QCOMPARE(report.value(QStringLiteral("styleSheet")).toString(), QString());
}

void tst_ResourceLoader::fontFamiliesCutToInstalled_data()
{
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("expected");

    // Installed here: "Noto Sans CJK SC" and "DejaVu Sans" only.
    QTest::newRow("missing ones leave, the order stays")
        << "* { font-family: \"Microsoft YaHei UI\", \"Segoe UI\", \"Noto Sans CJK SC\", "
           "\"DejaVu Sans\", sans-serif; font-size: 13px; }"
        << "* { font-family: \"Noto Sans CJK SC\", \"DejaVu Sans\"; font-size: 13px; }";
    // The declaration goes with its semicolon, but the spaces around it stay, hence two in a row.
    // In B the value ends at the brace, without a semicolon.
    QTest::newRow("none left: the declaration goes, the rest stays")
        << "A { color: red; font-family: \"Helvetica Neue\"; }\nB { font-family:Segoe UI }"
        << "A { color: red;  }\nB {  }";
    // Names that stay are written in double quotes, however the sheet had them.
    QTest::newRow("bare words and single quotes")
        << "* { font-family: Noto Sans CJK SC, 'DejaVu Sans' }"
        << "* { font-family: \"Noto Sans CJK SC\", \"DejaVu Sans\" }";
    QTest::newRow("nothing to cut") << "QLabel { font-size: 12px; }"
                                    << "QLabel { font-size: 12px; }";
    // Each list is cut on its own: the first loses its front entry, the second its last.
    QTest::newRow("every declaration")
        << "A { font-family: \"Segoe UI\", \"DejaVu Sans\"; }"
           "B { font-family: \"Noto Sans CJK SC\", \"PingFang SC\"; }"
        << "A { font-family: \"DejaVu Sans\"; }B { font-family: \"Noto Sans CJK SC\"; }";
}

void tst_ResourceLoader::fontFamiliesCutToInstalled()
{
    QFETCH(QString, sheet);
    QFETCH(QString, expected);
    QStringList asked;
    // Records each name it is asked for, for the loop below, and answers no to generic names such
    // as sans-serif too.
    const auto installed = [&asked](const QString &family) {
        asked.append(family);
        return family == QLatin1String("Noto Sans CJK SC")
            || family == QLatin1String("DejaVu Sans");
    };
    QCOMPARE(withInstalledFontFamilies(sheet, installed), expected);
    // Families are asked for as the sheet names them, without quotes.
    for (const QString &family : qAsConst(asked))
        QVERIFY2(!family.contains(QLatin1Char('"')) && !family.contains(QLatin1Char('\'')),
            qPrintable(family));
}

// No GUI application is needed here, since the style sheet and icon are loaded in the helper.
QTEST_GUILESS_MAIN(tst_ResourceLoader)
#include "tst_resourceloader.moc"
