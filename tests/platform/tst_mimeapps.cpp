/*
 * Checks that setDefaultApplication changes one line of a mimeapps.list and keeps the rest byte
 * for byte. Each row gives the file before and after the call. Except on Windows, the test then
 * installs a small desktop entry and asks defaultApplication for the handler, with an environment
 * that points into the same temporary folder, so the written list is also proven by a lookup.
 */
#include "platform/mimeapps.h"

#include "desktopentryreader.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A file that cannot be opened gives a marker text instead of an empty array, so a comparison
// tells it apart from an empty file.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// The folders below root alone, none of the machine's own, for xdg-mime.
QProcessEnvironment privateFolders(const QString &root)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    // The folder named none is not created by this test. Merely removing the variable would not
    // do, because the XDG defaults such as /etc/xdg would then apply.
    environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), root + QStringLiteral("/none"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_DATA_DIRS"), root + QStringLiteral("/none"));
    // xdg-mime then reads the plain freedesktop files rather than a desktop's own settings.
    environment.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    return environment;
}

} // namespace

class tst_MimeApps final : public QObject
{
    Q_OBJECT

private slots:
    void defaultHandlerKeepsOtherLines_data();
    void defaultHandlerKeepsOtherLines();
};

void tst_MimeApps::defaultHandlerKeepsOtherLines_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    const QByteArray line = "x-scheme-handler/demo=demo-url-handler.desktop;\n";
    // An empty array stands for a list that does not exist, and the test then leaves out the
    // configuration folder as well.
    QTest::newRow("no file") << QByteArray() << "[Default Applications]\n" + line;
    QTest::newRow("no such group")
        << QByteArray("# mine\n[Added Associations]\ntext/plain=editor.desktop;\n")
        << "# mine\n[Added Associations]\ntext/plain=editor.desktop;\n\n[Default Applications]\n"
            + line;
    // The new line goes to the end of its group, before the blank line that separates the next
    // one.
    QTest::newRow("group without the scheme")
        << QByteArray("[Default Applications]\ntext/html=browser.desktop;\n\n"
                      "[Added Associations]\ntext/plain=editor.desktop;\n")
        << "[Default Applications]\ntext/html=browser.desktop;\n" + line
            + "\n[Added Associations]\ntext/plain=editor.desktop;\n";
    // Only the line in the default group is replaced, and it keeps its position. The blanks round
    // the equals sign must not hide the old line, the same key under Added Associations stays, and
    // x-scheme-handler/demonstration must not match although it begins with the same text.
    QTest::newRow("an older handler")
        << QByteArray("[Added Associations]\nx-scheme-handler/demo=old.desktop;\n"
                      "[Default Applications]\n# comment\nx-scheme-handler/demo = old.desktop;\n"
                      "x-scheme-handler/demonstration=other.desktop;\n")
        << "[Added Associations]\nx-scheme-handler/demo=old.desktop;\n"
           "[Default Applications]\n# comment\n"
            + line + "x-scheme-handler/demonstration=other.desktop;\n";
}

void tst_MimeApps::defaultHandlerKeepsOtherLines()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    // The configuration folder of a fresh account does not exist yet.
    const QString configHome = root.filePath(QStringLiteral("config"));
    const QString list = configHome + QStringLiteral("/mimeapps.list");
    if (!before.isEmpty())
        QVERIFY(QDir().mkpath(configHome) && writeFile(list, before));

    QVERIFY(setDefaultApplication(
        list, QStringLiteral("x-scheme-handler/demo"), QStringLiteral("demo-url-handler.desktop")));
    QCOMPARE(readFile(list), after);
#ifdef Q_OS_WIN
    // Only freedesktop desktops read the list; Windows has no xdg-mime to ask.
    return;
#endif

    // This path matches the XDG_DATA_HOME set by privateFolders, so the lookup can find the entry
    // that the list names.
    const QString applications = root.filePath(QStringLiteral("data/applications"));
    QVERIFY(QDir().mkpath(applications));
    QVERIFY(writeFile(applications + QStringLiteral("/demo-url-handler.desktop"),
        "[Desktop Entry]\nType=Application\nName=Demo\nExec=/bin/sh %u\n"
        "MimeType=x-scheme-handler/demo;\n"));
    QCOMPARE(desktopentryreader::defaultApplication(
                 QStringLiteral("x-scheme-handler/demo"), privateFolders(root.path())),
        QStringLiteral("demo-url-handler.desktop"));
}

QTEST_GUILESS_MAIN(tst_MimeApps)
#include "tst_mimeapps.moc"
