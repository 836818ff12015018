#include "app/resourceloader.h"
#include "config/installerconfig.h"
#include "ui/picture.h"
#include "wizard/mainwindow.h"

#include <QApplication>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// How far a picture on screen lies from the reference, where it matters: along the edges of
// the reference's shapes and letters (a pixel that differs from its right or lower neighbour
// by more than a quarter of the range), where resampling pixel by pixel leaves stair steps.
// The mean of each edge pixel's largest channel difference.
int channelDistance(QRgb a, QRgb b)
{
    return qMax(
        qAbs(qRed(a) - qRed(b)), qMax(qAbs(qGreen(a) - qGreen(b)), qAbs(qBlue(a) - qBlue(b))));
}

double edgeDifference(const QImage &shown, const QImage &reference, int fromX)
{
    qint64 sum = 0;
    qint64 edges = 0;
    for (int y = 0; y + 1 < reference.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(shown.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(reference.constScanLine(y));
        const auto *below = reinterpret_cast<const QRgb *>(reference.constScanLine(y + 1));
        for (int x = fromX; x + 1 < reference.width(); ++x) {
            if (channelDistance(b[x], b[x + 1]) <= 64 && channelDistance(b[x], below[x]) <= 64)
                continue;
            sum += channelDistance(a[x], b[x]);
            ++edges;
        }
    }
    return edges == 0 ? 0.0 : double(sum) / edges;
}

// An image on white: the pictures have transparent corners, and the page below is white.
QImage onWhite(const QImage &image, const QSize &pixels)
{
    QImage out(pixels, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.drawImage(0, 0, image);
    return out;
}

} // namespace

// Every picture of the pages as the window draws it at the display scale of the run
// (QT_SCALE_FACTOR: 1, 1.25, 1.5, 1.75, 2, 2.5, 3), against the drawing program's rendering
// of the same picture at exactly that scale.
class tst_Pictures final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void windowSize();
    void picturesMatchReference_data();
    void picturesMatchReference();

private:
    QTemporaryDir base;
    QTemporaryDir reference;
    qreal scale = 1;
};

void tst_Pictures::initTestCase()
{
    QVERIFY2(base.isValid(), qPrintable(base.errorString()));
    QVERIFY(QDir(base.path()).mkpath(QStringLiteral("resources/styles")));
    QVERIFY(QFile::copy(QStringLiteral(INSTALLER_RUN_DIR "/resources/styles/installer.brc"),
        base.filePath(QStringLiteral("resources/styles/installer.brc"))));
    installResources(qApp, base.path(), QStringLiteral("en"));
    QVERIFY(!qApp->styleSheet().isEmpty());

    scale = qApp->devicePixelRatio();
    QVERIFY2(reference.isValid(), qPrintable(reference.errorString()));
    QProcess draw;
    draw.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The drawing program draws in its own units; the run's scale is its argument alone.
    env.remove(QStringLiteral("QT_SCALE_FACTOR"));
    draw.setProcessEnvironment(env);
    draw.start(QStringLiteral(DRAWPICTURES),
        { QStringLiteral("--ratio"), QString::number(scale), reference.path() });
    QVERIFY2(draw.waitForFinished(120000), qPrintable(draw.errorString()));
    QCOMPARE(draw.exitCode(), 0);
}

void tst_Pictures::cleanup()
{
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

void tst_Pictures::windowSize()
{
    MainWindow window;
    // As the application sizes it.
    window.resize(524, 308);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QPixmap shot = window.grab();
    QCOMPARE(shot.devicePixelRatio(), scale);
    QCOMPARE(shot.size(), QSize(qRound(524 * scale), qRound(308 * scale)));
}

void tst_Pictures::picturesMatchReference_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("file");
    // Where the comparison starts, in percent of the width: the page pictures' headlines are
    // rasterised differently at each size however they are scaled, their art is not.
    QTest::addColumn<int>("fromX");
    // Drawn smoothly, the pictures stay below 12; resampled pixel by pixel, most lie above 18.
    // The glyphs' thin strokes, scaled by the style sheet's own icon code, lie in between.
    QTest::addColumn<double>("limit");
    for (const char *language : { "en", "zh" }) {
        const QString lang = QLatin1String(language);
        QTest::addRow("start %s", language)
            << lang << int(MainWindow::StartPage) << QStringLiteral("startup")
            << QStringLiteral("images/installer/startup_bg_%1.png").arg(lang) << 60 << 14.0;
        for (int slide = 1; slide <= 3; ++slide) {
            QTest::addRow("slide %d %s", slide, language)
                << lang << int(MainWindow::InstallPage) << QStringLiteral("image%1").arg(slide)
                << QStringLiteral("images/installer/p%1_%2.png").arg(slide).arg(lang) << 60 << 14.0;
        }
    }
    QTest::newRow("minimize glyph") << QStringLiteral("en") << -1 << QStringLiteral("minimize")
                                    << QStringLiteral("images/minimize.png") << 0 << 18.0;
    QTest::newRow("close glyph") << QStringLiteral("en") << -1 << QStringLiteral("close")
                                 << QStringLiteral("images/close.png") << 0 << 18.0;
    QTest::newRow("success icon") << QStringLiteral("en") << int(MainWindow::SuccessPage)
                                  << QStringLiteral("flag") << QStringLiteral("images/success.png")
                                  << 0 << 14.0;
    QTest::newRow("failure icon") << QStringLiteral("en") << int(MainWindow::FailPage)
                                  << QStringLiteral("flag") << QStringLiteral("images/fail.png")
                                  << 0 << 14.0;
}

void tst_Pictures::picturesMatchReference()
{
    QFETCH(QString, language);
    QFETCH(int, page);
    QFETCH(QString, objectName);
    QFETCH(QString, file);
    QFETCH(int, fromX);
    QFETCH(double, limit);
    InstallerConfig::instance().language = language;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QWidget *pageWidget = &window;
    if (page >= MainWindow::StartPage && page <= MainWindow::FailPage)
        pageWidget = window.page(MainWindow::Page(page));
    QVERIFY(pageWidget);
    auto *picture = pageWidget->findChild<QWidget *>(objectName);
    QVERIFY(picture);
    picture->ensurePolished();
    picture->resize(picture->size().expandedTo(picture->minimumSize()));

    const QImage drawn(reference.filePath(file));
    QVERIFY2(!drawn.isNull(), qPrintable(reference.filePath(file)));
    // The picture fills its frame exactly, at the scale's pixel size.
    QCOMPARE(
        QSize(qRound(picture->width() * scale), qRound(picture->height() * scale)), drawn.size());

    QImage shown(drawn.size(), QImage::Format_ARGB32_Premultiplied);
    shown.setDevicePixelRatio(scale);
    shown.fill(Qt::transparent);
    // The picture alone is compared: a button that happens to hold the focus (the window
    // without settings opens on a failure page with nothing else to focus) would wear its
    // ring, which tst_stylepack checks.
    if (picture->hasFocus())
        picture->clearFocus();
    picture->render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
    shown.setDevicePixelRatio(1);

    const double difference = edgeDifference(
        onWhite(shown, drawn.size()), onWhite(drawn, drawn.size()), fromX * drawn.width() / 100);
    const QString report = QStringLiteral("%1 at scale %2: mean difference %3 along the edges")
                               .arg(file)
                               .arg(scale)
                               .arg(difference, 0, 'f', 2);
    qInfo().noquote() << report;
    QVERIFY2(difference < limit, qPrintable(report));
}

int main(int argc, char *argv[])
{
    // As the installer starts: the scale comes from QT_SCALE_FACTOR alone.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi, true);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    QApplication application(argc, argv);
    tst_Pictures test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pictures.moc"
