/*
 * Checks the text made from a scale factor: at most six significant digits, no trailing zeros, and
 * a decimal point whatever the default locale. The German default is set before the first row and
 * gives way to the C locale after the last.
 */
#include "app/scalefactor.h"

#include <QLocale>
#include <QtTest>

class tst_ScaleFactor final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void text_data();
    void text();
};

void tst_ScaleFactor::initTestCase()
{
    // A comma-decimal locale as the default: the text must still carry a point.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Without a comma here, a conversion that follows the locale would pass unnoticed.
    QCOMPARE(QLocale().decimalPoint(), QLatin1Char(','));
}

void tst_ScaleFactor::cleanupTestCase()
{
    QLocale::setDefault(QLocale::c());
}

void tst_ScaleFactor::text_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("96 dpi") << 1.0 << QByteArray("1");
    QTest::newRow("120 dpi") << 1.25 << QByteArray("1.25");
    QTest::newRow("144 dpi") << 1.5 << QByteArray("1.5");
    QTest::newRow("168 dpi") << 1.75 << QByteArray("1.75");
    QTest::newRow("192 dpi") << 2.0 << QByteArray("2");
    QTest::newRow("no primary display") << 0.0 << QByteArray("0");
    QTest::newRow("six significant digits") << 100.0 / 96.0 << QByteArray("1.04167");
    // Seven digits before the point exceed the six that are kept, so the text changes to exponent
    // form.
    QTest::newRow("large") << 1234567.0 << QByteArray("1.23457e+06");
}

void tst_ScaleFactor::text()
{
    QFETCH(double, scale);
    QFETCH(QByteArray, expected);
    QCOMPARE(scaleFactorText(scale), expected);
}

QTEST_GUILESS_MAIN(tst_ScaleFactor)
#include "tst_scalefactor.moc"
