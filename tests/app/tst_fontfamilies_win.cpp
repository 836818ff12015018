// The Windows font database as the installer's start relies on it: families are registered
// as they are asked for, and everything that needs the whole list still gets all of it. The
// functions run in this order in one process, the first ones before anything has asked for
// the whole list.
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QSet>
#include <QTest>

#include <windows.h>

namespace {

// Every family Windows lists (its vertical "@" twins aside), as EnumFontFamiliesEx gives them.
QStringList systemFamilies(BYTE charSet = DEFAULT_CHARSET)
{
    QStringList families;
    HDC screen = GetDC(nullptr);
    LOGFONTW font = {};
    font.lfCharSet = charSet;
    EnumFontFamiliesExW(
        screen, &font,
        [](const LOGFONTW *logFont, const TEXTMETRICW *, DWORD, LPARAM list) -> int {
            const QString name = QString::fromWCharArray(logFont->lfFaceName);
            auto *names = reinterpret_cast<QStringList *>(list);
            if (!name.isEmpty() && !name.startsWith(QLatin1Char('@')) && !names->contains(name))
                names->append(name);
            return 1;
        },
        reinterpret_cast<LPARAM>(&families), 0);
    ReleaseDC(nullptr, screen);
    return families;
}

} // namespace

class TestFontFamilies : public QObject
{
    Q_OBJECT
private slots:
    void familyByName_data();
    void familyByName();
    void missingFamily();
    void fallbackForMissingGlyphs();
    void allFamiliesListed();
};

void TestFontFamilies::familyByName_data()
{
    QTest::addColumn<QString>("family");
    // The last listed family and one from the middle: neither is anything Qt asks for itself.
    const QStringList families = systemFamilies();
    if (families.isEmpty())
        QSKIP("this system lists no font family");
    QTest::newRow("last listed") << families.last();
    QTest::newRow("middle") << families.at(families.size() / 2);
    QTest::newRow("other case") << families.last().toUpper();
}

void TestFontFamilies::familyByName()
{
    QFETCH(QString, family);
    const QFontDatabase fonts;
    QVERIFY2(!fonts.styles(family).isEmpty(), qPrintable(family));
    QCOMPARE(QFontInfo(QFont(family)).family().toLower(), family.toLower());
}

void TestFontFamilies::missingFamily()
{
    const QFontDatabase fonts;
    QVERIFY(fonts.styles(QStringLiteral("No Such Family Anywhere")).isEmpty());
    // A font of a family that is not there is still drawn, in some family that is.
    const QString shown = QFontInfo(QFont(QStringLiteral("No Such Family Anywhere"))).family();
    QVERIFY(!shown.isEmpty());
    QVERIFY(shown != QLatin1String("No Such Family Anywhere"));
}

void TestFontFamilies::fallbackForMissingGlyphs()
{
    // A family with Chinese characters, and one without (which needs a fallback for them).
    const QStringList chinese = systemFamilies(GB2312_CHARSET);
    if (chinese.isEmpty())
        QSKIP("this system has no Chinese font");
    QString latinOnly;
    for (const QString &family : systemFamilies(ANSI_CHARSET)) {
        if (chinese.contains(family))
            continue;
        QFont font(family);
        font.setStyleStrategy(QFont::NoFontMerging);
        if (!QFontMetrics(font).inFontUcs4(0x4E2D)) {
            latinOnly = family;
            break;
        }
    }
    if (latinOnly.isEmpty())
        QSKIP("every font of this system has Chinese characters");
    // U+4E2D, "middle": drawn from a fallback family, so the font has it all the same.
    QVERIFY2(QFontMetrics(QFont(latinOnly)).inFontUcs4(0x4E2D), qPrintable(latinOnly));
}

void TestFontFamilies::allFamiliesListed()
{
    const QStringList listed = QFontDatabase().families();
    const QSet<QString> known(listed.cbegin(), listed.cend());
    QStringList missing;
    for (const QString &family : systemFamilies()) {
        if (!known.contains(family))
            missing.append(family);
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
}

QTEST_MAIN(TestFontFamilies)
#include "tst_fontfamilies_win.moc"
