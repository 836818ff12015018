/*
 * Checks how a Frame drags, restores and maximizes the top-level window it fills. FrameWindow
 * builds a 400 x 300 window with the frame spread over it, sendMouse() feeds the frame hand-made
 * events, and the tests compare the window's position or state with what those events should
 * cause. A drag is a press, some moves and a release, with global positions worked out from the
 * place the window had at the press. The window has to be exposed before positions are read.
 */
#include "ui/frame.h"

#include <QApplication>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Sends a mouse event with an explicit global position: the window moves during a drag, so a
// global position derived from the widget's current place would drift.
bool sendMouse(QWidget *widget, QEvent::Type type, const QPoint &pos, const QPoint &globalPos,
    Qt::MouseButton button = Qt::LeftButton)
{
    // Qt reports the buttons held after the event, so a release has none. A move has no causing
    // button: its button() is NoButton and the dragging button shows in buttons() alone.
    const Qt::MouseButtons buttons
        = type == QEvent::MouseButtonRelease ? Qt::MouseButtons() : Qt::MouseButtons(button);
    QMouseEvent event(type, pos, globalPos, type == QEvent::MouseMove ? Qt::NoButton : button,
        buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
    // A mouse event starts out accepted and goes on to the parent widget when its receiver ignores
    // it, so false means that neither the frame nor its window took it.
    return event.isAccepted();
}

// A top-level window whose content is one Frame, with nothing around it.
struct FrameWindow
{
    explicit FrameWindow(bool maximizeOnDoubleClick = false, Qt::WindowFlags flags = {})
        : window(nullptr, flags)
    {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        frame = new Frame(&window, maximizeOnDoubleClick, 12);
        layout->addWidget(frame);
        window.resize(400, 300);
        window.move(100, 80);
    }

    QWidget window;
    Frame *frame = nullptr;
};

} // namespace

class tst_Frame final : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void property();
    void pressArea_data();
    void pressArea();
    void dragMovesWindow();
    void dragRestoresMaximized();
    void otherButtonsStartNoDrag();
    void doubleClick_data();
    void doubleClick();
    void doubleClickOverButton();
};

// Qt Test calls this after each test function and each data row. The retry keeps the event loop
// running for a while, so a widget whose deletion is deferred has time to go.
void tst_Frame::cleanup()
{
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

void tst_Frame::property()
{
    Frame frame(nullptr, false, 7);
    QCOMPARE(frame.shadowWidth(), 7);
    // setProperty() returns true for a property declared with Q_PROPERTY; for an undeclared name
    // it would add a dynamic property and return false.
    QVERIFY(frame.setProperty("shadowWidth", 20));
    QCOMPARE(frame.shadowWidth(), 20);
    QCOMPARE(Frame().shadowWidth(), 12);
}

void tst_Frame::pressArea_data()
{
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<bool>("drags");

    // The frame is 400 x 300; the three outer columns left and right and the three top rows
    // are left to the window's resize bands, the bottom row is not.
    QTest::newRow("centre") << QPoint(200, 150) << true;
    QTest::newRow("left column 0") << QPoint(0, 150) << false;
    QTest::newRow("left column 2") << QPoint(2, 150) << false;
    QTest::newRow("left column 3") << QPoint(3, 150) << true;
    QTest::newRow("right column 399") << QPoint(399, 150) << false;
    QTest::newRow("right column 397") << QPoint(397, 150) << false;
    QTest::newRow("right column 396") << QPoint(396, 150) << true;
    QTest::newRow("top row 0") << QPoint(200, 0) << false;
    QTest::newRow("top row 2") << QPoint(200, 2) << false;
    QTest::newRow("top row 3") << QPoint(200, 3) << true;
    QTest::newRow("bottom row") << QPoint(200, 299) << true;
    QTest::newRow("bottom left corner") << QPoint(3, 299) << true;
}

void tst_Frame::pressArea()
{
    QFETCH(QPoint, pos);
    QFETCH(bool, drags);

    FrameWindow w;
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    QCOMPARE(w.frame->size(), QSize(400, 300));
    const QPoint start = w.window.pos();
    const QPoint global = w.frame->mapToGlobal(pos);

    // The press is accepted exactly when the point may start a drag. Move and release follow in
    // either case, so a refused press must also leave the window where it was.
    QCOMPARE(sendMouse(w.frame, QEvent::MouseButtonPress, pos, global), drags);
    sendMouse(w.frame, QEvent::MouseMove, pos, global + QPoint(10, 5));
    sendMouse(w.frame, QEvent::MouseButtonRelease, pos, global + QPoint(10, 5));
    QCOMPARE(w.window.pos(), drags ? start + QPoint(10, 5) : start);
}

void tst_Frame::dragMovesWindow()
{
    FrameWindow w;
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    const QPoint start = w.window.pos();
    const QPoint local(50, 40);
    const QPoint global = w.frame->mapToGlobal(local);

    QVERIFY(sendMouse(w.frame, QEvent::MouseButtonPress, local, global));
    // No movement yet: nothing moves, but the frame still takes the event.
    QVERIFY(sendMouse(w.frame, QEvent::MouseMove, local, global));
    QCOMPARE(w.window.pos(), start);
    QVERIFY(sendMouse(w.frame, QEvent::MouseMove, local, global + QPoint(30, -10)));
    QCOMPARE(w.window.pos(), start + QPoint(30, -10));
    // Offsets count from the press, not from the previous move: (45, 5) after (30, -10) must give
    // start + (45, 5), where adding up the steps would give start + (75, -5).
    QVERIFY(sendMouse(w.frame, QEvent::MouseMove, local, global + QPoint(45, 5)));
    QCOMPARE(w.window.pos(), start + QPoint(45, 5));
    QVERIFY(sendMouse(w.frame, QEvent::MouseButtonRelease, local, global + QPoint(45, 5)));

    // Released: a move no longer drags.
    sendMouse(w.frame, QEvent::MouseMove, local, global + QPoint(90, 90));
    QCOMPARE(w.window.pos(), start + QPoint(45, 5));
    QTRY_COMPARE(w.window.frameGeometry().topLeft(), start + QPoint(45, 5));
}

void tst_Frame::dragRestoresMaximized()
{
    FrameWindow w(false, Qt::FramelessWindowHint);
    w.window.showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    // An exposed window may not have reached its maximized size yet, and the rectangle read next
    // has to be the final one. 400 is the normal width.
    QTRY_VERIFY(w.window.width() > 400);
    const QRect maximized = w.window.frameGeometry();

    // Grab the maximized window three quarters along its width, then drag by (20, 30).
    const QPoint local(maximized.width() * 3 / 4, 5);
    const QPoint global = w.frame->mapToGlobal(local);
    QVERIFY(sendMouse(w.frame, QEvent::MouseButtonPress, local, global));
    const QPoint moved = global + QPoint(20, 30);
    QVERIFY(sendMouse(w.frame, QEvent::MouseMove, local, moved));
    QVERIFY(sendMouse(w.frame, QEvent::MouseButtonRelease, local, moved));

    QVERIFY(!w.window.isMaximized());
    // The window is placed so that the cursor keeps its share of the width, and the step of 20 is
    // then added. On a screen 800 wide starting at 0 the press is at 600 and the move at 620; 400
    // * 620 / 800 = 310, so left = 620 - 310 + 20 = 330.
    const int expectedLeft
        = int(moved.x() - 400.0 * (moved.x() - maximized.left()) / maximized.width()) + 20;
    // Vertically the window follows the step of 30 and rises by the shadow width of 12.
    const QRect expected(expectedLeft, maximized.top() + 30 - 12, 400, 300);
    QTRY_COMPARE(w.window.frameGeometry(), expected);
    // The cursor stays over the same part of the window: where it was along the width, less
    // the step of this first move, which the placement adds once more.
    const double before = double(moved.x() - maximized.left()) / maximized.width();
    // With the same numbers, before is 620 / 800 = 0.775 and after is (620 - 330) / 400 = 0.725,
    // which is 0.775 - 20 / 400. The tolerance takes up the truncation to whole pixels.
    const double after = double(moved.x() - expected.left()) / expected.width();
    QVERIFY2(qAbs(after - (before - 20.0 / 400)) < 0.01, qPrintable(QString::number(after)));
}

void tst_Frame::otherButtonsStartNoDrag()
{
    FrameWindow w;
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    const QPoint start = w.window.pos();
    const QPoint local(50, 40);
    const QPoint global = w.frame->mapToGlobal(local);
    QVERIFY(!sendMouse(w.frame, QEvent::MouseButtonPress, local, global, Qt::RightButton));
    sendMouse(w.frame, QEvent::MouseMove, local, global + QPoint(30, 30), Qt::RightButton);
    QCOMPARE(w.window.pos(), start);
}

void tst_Frame::doubleClick_data()
{
    QTest::addColumn<bool>("maximizeOnDoubleClick");
    QTest::addColumn<bool>("fixedHint");
    QTest::addColumn<bool>("fixedSize");
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("toggles");

    QTest::newRow("title bar") << true << false << false << int(Qt::LeftButton) << true;
    QTest::newRow("page") << false << false << false << int(Qt::LeftButton) << false;
    QTest::newRow("fixed-size hint") << true << true << false << int(Qt::LeftButton) << false;
    QTest::newRow("fixed size") << true << false << true << int(Qt::LeftButton) << false;
    QTest::newRow("right button") << true << false << false << int(Qt::RightButton) << false;
}

void tst_Frame::doubleClick()
{
    QFETCH(bool, maximizeOnDoubleClick);
    QFETCH(bool, fixedHint);
    QFETCH(bool, fixedSize);
    QFETCH(int, button);
    QFETCH(bool, toggles);

    FrameWindow w(maximizeOnDoubleClick,
        fixedHint ? Qt::Window | Qt::MSWindowsFixedSizeDialogHint : Qt::Window);
    if (fixedSize)
        w.window.setFixedSize(400, 300);
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));

    const QPoint local(50, 40);
    QTest::mouseDClick(w.frame, Qt::MouseButton(button), {}, local);
    // Where the row toggles, the first double-click maximizes and the second restores; elsewhere
    // both leave the window normal, so the last check is the same for every row.
    QCOMPARE(w.window.isMaximized(), toggles);
    QTest::mouseDClick(w.frame, Qt::MouseButton(button), {}, local);
    QVERIFY(!w.window.isMaximized());
}

void tst_Frame::doubleClickOverButton()
{
    FrameWindow w(true);
    auto *button = new QPushButton(QStringLiteral("x"), w.frame);
    button->setGeometry(100, 100, 80, 30);
    // A disabled button lets the double-click through to the frame, which must still not toggle.
    button->setEnabled(false);
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));

    const QPoint local = button->geometry().center();
    QMouseEvent event(QEvent::MouseButtonDblClick, local, w.frame->mapToGlobal(local),
        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // A newly built event counts as accepted, so the flag is cleared first; finding it set
    // afterwards shows that the handler took the event.
    event.ignore();
    QVERIFY(QApplication::sendEvent(w.frame, &event));
    QVERIFY(event.isAccepted());
    QVERIFY(!w.window.isMaximized());
}

QTEST_MAIN(tst_Frame)
#include "tst_frame.moc"
