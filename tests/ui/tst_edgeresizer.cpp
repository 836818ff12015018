/*
 * Checks by the cursor shape where the resize bands of Window and Dialog lie, when they are off,
 * and that a window's own cursor returns after a band is left. Each test shows a window, moves the
 * mouse with hover() and reads the result with cursorOf(). The positions in the tables hold only
 * for a window of 400 x 300.
 */
#include "ui/dialog.h"
#include "ui/window.h"

#include "platformnoise.h"

#include <QApplication>
#include <QWindow>
#include <QtTest>

namespace {

// What a top-level window shows when nobody set a cursor on it.
constexpr int NoCursor = Qt::ArrowCursor;

int cursorOf(const QWidget &widget)
{
    return int(widget.cursor().shape());
}

// Moves the mouse over the native window, where the band handling sits in front of the widgets.
void hover(QWidget &widget, const QPoint &pos)
{
    // windowHandle() is null until the native window exists, so callers show the widget first. pos
    // counts from the corner of the whole window, shadow margin included.
    QTest::mouseMove(widget.windowHandle(), pos);
}

} // namespace

class tst_EdgeResizer final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void bandCursor_data();
    void bandCursor();
    void notResizable_data();
    void notResizable();
    void ownCursorComesBack();
};

void tst_EdgeResizer::initTestCase()
{
    PlatformNoise::dropSizeHintWarnings();
}

void tst_EdgeResizer::cleanup()
{
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

void tst_EdgeResizer::bandCursor_data()
{
    QTest::addColumn<bool>("dialog");
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<int>("cursor");

    // 400 x 300 with a 12-pixel margin: bands 13..15 and 385..387 across, 13..15 and 285..287
    // down; the cursors are those Windows shows for the same bands.
    for (bool dialog : { false, true }) {
        const char *kind = dialog ? "dialog " : "window ";
        // The return type is spelled out because a lambda with a deduced type would return by
        // value, while << has to fill the row that QTest keeps.
        const auto row = [kind](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(QLatin1String(kind) + QLatin1String(name)));
        };
        row("left") << dialog << QPoint(14, 150) << int(Qt::SizeHorCursor);
        // 387 is the last pixel before the right margin: 400 - 12 - 1.
        row("right") << dialog << QPoint(387, 150) << int(Qt::SizeHorCursor);
        row("top") << dialog << QPoint(200, 13) << int(Qt::SizeVerCursor);
        row("bottom") << dialog << QPoint(200, 286) << int(Qt::SizeVerCursor);
        row("top left") << dialog << QPoint(14, 14) << int(Qt::SizeFDiagCursor);
        // A corner is where two bands cross: 386 lies in 385..387 and 15 in 13..15, so the cursor
        // is diagonal.
        row("top right") << dialog << QPoint(386, 15) << int(Qt::SizeBDiagCursor);
        row("bottom left") << dialog << QPoint(13, 287) << int(Qt::SizeBDiagCursor);
        row("bottom right") << dialog << QPoint(385, 285) << int(Qt::SizeFDiagCursor);
        row("client") << dialog << QPoint(200, 150) << NoCursor;
        // 16 is the first pixel past the left band, and 5 in the next row lies in the margin
        // outside it. Together they pin down both sides.
        row("just inside the band") << dialog << QPoint(16, 150) << NoCursor;
        row("shadow") << dialog << QPoint(5, 150) << NoCursor;
    }
}

void tst_EdgeResizer::bandCursor()
{
    QFETCH(bool, dialog);
    QFETCH(QPoint, pos);
    QFETCH(int, cursor);

    // The cast gives both branches a common type, since Dialog and Window pointers do not convert
    // to each other.
    QScopedPointer<QWidget> widget(
        dialog ? static_cast<QWidget *>(new Dialog) : new Window(nullptr, false, {}));
    widget->resize(400, 300);
    widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(widget.data()));
    // The band positions are worked out from this size, so any other size would make the cursor
    // checks below meaningless.
    QCOMPARE(widget->size(), QSize(400, 300));

    hover(*widget, QPoint(200, 150));
    QCOMPARE(cursorOf(*widget), NoCursor);
    hover(*widget, pos);
    QCOMPARE(cursorOf(*widget), cursor);
    // Back in the client area the cursor is the window's again.
    hover(*widget, QPoint(200, 150));
    QCOMPARE(cursorOf(*widget), NoCursor);
}

void tst_EdgeResizer::notResizable_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("fixed-size hint") << QStringLiteral("hint");
    QTest::newRow("fixed size") << QStringLiteral("size");
    QTest::newRow("maximized") << QStringLiteral("maximized");
    QTest::newRow("full screen") << QStringLiteral("fullscreen");
}

void tst_EdgeResizer::notResizable()
{
    QFETCH(QString, how);

    Window window(nullptr, false,
        how == QLatin1String("hint") ? Qt::MSWindowsFixedSizeDialogHint : Qt::WindowFlags());
    if (how == QLatin1String("size"))
        window.setFixedSize(400, 300);
    else
        window.resize(400, 300);
    if (how == QLatin1String("maximized"))
        window.showMaximized();
    else if (how == QLatin1String("fullscreen"))
        window.showFullScreen();
    else
        window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // In bandCursor() these two points give the horizontal and the diagonal size cursor; here the
    // arrow has to stay.
    hover(window, QPoint(14, 150));
    QCOMPARE(cursorOf(window), NoCursor);
    hover(window, QPoint(14, 14));
    QCOMPARE(cursorOf(window), NoCursor);
}

void tst_EdgeResizer::ownCursorComesBack()
{
    Window window(nullptr, false, {});
    window.setCursor(Qt::PointingHandCursor);
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    hover(window, QPoint(200, 13));
    QCOMPARE(cursorOf(window), int(Qt::SizeVerCursor));
    // Goes from the top band straight into the corner without crossing the client area. The hand
    // must still come back afterwards, so the cursor to restore is the one from before the first
    // band, not the vertical size cursor.
    hover(window, QPoint(14, 13));
    QCOMPARE(cursorOf(window), int(Qt::SizeFDiagCursor));
    hover(window, QPoint(200, 150));
    QCOMPARE(cursorOf(window), int(Qt::PointingHandCursor));

    // Maximizing while over a band must not leave the size cursor behind.
    hover(window, QPoint(14, 150));
    QCOMPARE(cursorOf(window), int(Qt::SizeHorCursor));
    window.showMaximized();
    // No mouse move comes in between, so the change of window state alone has to bring the hand
    // back.
    QCOMPARE(cursorOf(window), int(Qt::PointingHandCursor));
}

QTEST_MAIN(tst_EdgeResizer)
#include "tst_edgeresizer.moc"
