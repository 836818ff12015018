/*
 * Checks the geometry and state rules for windows that are resized by bands along their edges.
 * hitTest() gives framelessHitTest() a window rectangle, a shadow width and a point, with no
 * widget involved; resizable() sets up a real widget and asks isResizable() and
 * canToggleMaximized() about it. The two answers differ: a hidden, maximized or full-screen window
 * does not count as resizable but may still be toggled, while a fixed size rules out both.
 */
#include "ui/framelessnative.h"

#include <QApplication>
#include <QWidget>
#include <QtTest>

class tst_FramelessNative final : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void hitTest_data();
    void hitTest();
    void resizable_data();
    void resizable();
};

void tst_FramelessNative::cleanup()
{
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

void tst_FramelessNative::hitTest_data()
{
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<int>("shadow");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("hit");

    // A 524 x 308 window at the origin with the usual 12-pixel margin: bands at 13..15 and
    // 509..511 across, 13..15 and 293..295 down.
    const QRect r(0, 0, 524, 308);
    // The band starts one pixel inside the margin: 0 + 12 = 12 is still client, 13 to 15 are the
    // band, and 16 is client again.
    QTest::newRow("left x=12 margin edge") << r << 12 << QPoint(12, 100) << int(HitClient);
    QTest::newRow("left x=13") << r << 12 << QPoint(13, 100) << int(HitLeft);
    QTest::newRow("left x=14") << r << 12 << QPoint(14, 100) << int(HitLeft);
    QTest::newRow("left x=15") << r << 12 << QPoint(15, 100) << int(HitLeft);
    QTest::newRow("left x=16 inside") << r << 12 << QPoint(16, 100) << int(HitClient);
    // From the right the limit is 0 + 524 - 12 = 512, itself outside, so the band is 509 to 511.
    // QRect::right() gives 523, one less than left + width, so taking it for the edge would shift
    // the band by one.
    QTest::newRow("right x=508") << r << 12 << QPoint(508, 100) << int(HitClient);
    QTest::newRow("right x=509") << r << 12 << QPoint(509, 100) << int(HitRight);
    QTest::newRow("right x=511") << r << 12 << QPoint(511, 100) << int(HitRight);
    QTest::newRow("right x=512 margin") << r << 12 << QPoint(512, 100) << int(HitClient);
    QTest::newRow("top y=13") << r << 12 << QPoint(200, 13) << int(HitTop);
    QTest::newRow("top y=16") << r << 12 << QPoint(200, 16) << int(HitClient);
    QTest::newRow("bottom y=293") << r << 12 << QPoint(200, 293) << int(HitBottom);
    QTest::newRow("bottom y=295") << r << 12 << QPoint(200, 295) << int(HitBottom);
    QTest::newRow("bottom y=296 margin") << r << 12 << QPoint(200, 296) << int(HitClient);
    // A corner needs the point in a side band and in a top or bottom band at once.
    QTest::newRow("top left") << r << 12 << QPoint(14, 14) << int(HitTopLeft);
    QTest::newRow("top right") << r << 12 << QPoint(510, 13) << int(HitTopRight);
    QTest::newRow("bottom left") << r << 12 << QPoint(15, 294) << int(HitBottomLeft);
    QTest::newRow("bottom right") << r << 12 << QPoint(509, 293) << int(HitBottomRight);
    QTest::newRow("centre") << r << 12 << QPoint(262, 154) << int(HitClient);
    QTest::newRow("in the shadow") << r << 12 << QPoint(5, 5) << int(HitClient);
    QTest::newRow("outside") << r << 12 << QPoint(-20, 100) << int(HitClient);

    // Screen coordinates of a window on a monitor left of the primary one.
    const QRect away(-900, 200, 400, 300);
    // The left band is -900 + 13 to -900 + 15, that is -887 to -885. The right limit is -900 + 400
    // - 12 = -512, so the right band is -515 to -513.
    QTest::newRow("negative left") << away << 12 << QPoint(-886, 350) << int(HitLeft);
    QTest::newRow("negative right") << away << 12 << QPoint(-513, 350) << int(HitRight);
    QTest::newRow("negative top left") << away << 12 << QPoint(-887, 213) << int(HitTopLeft);

    QTest::newRow("no shadow left") << r << 0 << QPoint(1, 100) << int(HitLeft);
    // Without a shadow the outermost column is still client and the left band is 1 to 3. At the
    // far corner the bands are 521 to 523 across and 305 to 307 down.
    QTest::newRow("no shadow x=0") << r << 0 << QPoint(0, 100) << int(HitClient);
    QTest::newRow("no shadow bottom right") << r << 0 << QPoint(521, 305) << int(HitBottomRight);
}

void tst_FramelessNative::hitTest()
{
    QFETCH(QRect, rect);
    QFETCH(int, shadow);
    QFETCH(QPoint, point);
    QFETCH(int, hit);
    QCOMPARE(int(framelessHitTest(rect, shadow, point)), hit);
}

void tst_FramelessNative::resizable_data()
{
    QTest::addColumn<bool>("show");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("fixedHint");
    QTest::addColumn<bool>("fixedSize");
    QTest::addColumn<bool>("resizable");
    QTest::addColumn<bool>("toggles");

    QTest::newRow("normal") << true << int(Qt::WindowNoState) << false << false << true << true;
    QTest::newRow("hidden") << false << int(Qt::WindowNoState) << false << false << false << true;
    QTest::newRow("maximized") << true << int(Qt::WindowMaximized) << false << false << false
                               << true;
    QTest::newRow("full screen") << true << int(Qt::WindowFullScreen) << false << false << false
                                 << true;
    QTest::newRow("fixed-size hint")
        << true << int(Qt::WindowNoState) << true << false << false << false;
    QTest::newRow("fixed size") << true << int(Qt::WindowNoState) << false << true << false
                                << false;
}

void tst_FramelessNative::resizable()
{
    QFETCH(bool, show);
    QFETCH(int, state);
    QFETCH(bool, fixedHint);
    QFETCH(bool, fixedSize);
    QFETCH(bool, resizable);
    QFETCH(bool, toggles);

    // The hint alone must be enough: in its row the widget is merely resized, so its minimum and
    // maximum sizes stay apart.
    QWidget widget(nullptr, fixedHint ? Qt::Window | Qt::MSWindowsFixedSizeDialogHint : Qt::Window);
    if (fixedSize)
        widget.setFixedSize(300, 200);
    else
        widget.resize(300, 200);
    widget.setWindowState(Qt::WindowStates(state));
    if (show)
        widget.show();
    // There is no wait for exposure: the answers have to be right as soon as show() has returned.
    QCOMPARE(isResizable(&widget), resizable);
    QCOMPARE(canToggleMaximized(&widget), toggles);
}

QTEST_MAIN(tst_FramelessNative)
#include "tst_framelessnative.moc"
