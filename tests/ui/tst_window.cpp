/*
 * Checks a frameless window that draws its own surroundings: a shadow frame over its full area and
 * a background frame inset by the shadow width. In the normal state the layout's margins equal
 * that width; while the window is maximized they are 0 and the shadow is hidden. TestWindow makes
 * the protected frames reachable, so the tests can compare their geometry with the window's. A
 * title bar exists only if the constructor asks for one, and its buttons then drive the change of
 * state.
 */
#include "ui/pushbutton.h"
#include "ui/systembar.h"
#include "ui/titlebar.h"
#include "ui/window.h"

#include "platformnoise.h"
#include "uitest.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QtTest>

using namespace UiTest;

namespace {

// Opens up the protected parts for inspection, as a subclass such as the main window sees them.
class TestWindow final : public Window
{
public:
    using Window::Window;
    QFrame *background() const { return backgroundFrame; }
    // Null when the window was made with false as its second argument, as in tree().
    TitleBar *bar() const { return titleBar; }
    QFrame *shadow() const { return shadowFrame; }
};

// Reads children() instead of searching the whole tree, so only direct children count. Qt keeps
// sibling widgets there in stacking order, lowest first.
QStringList childNames(const QWidget *widget)
{
    QStringList names;
    for (const QObject *child : widget->children()) {
        if (child->isWidgetType())
            names << child->objectName();
    }
    return names;
}

} // namespace

class tst_Window final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void tree();
    void maximizeAndRestore();
    void shadowWidthWhileMaximized();
};

void tst_Window::initTestCase()
{
    // QTest calls this once before the first test function, so it is in effect before any window
    // is made.
    PlatformNoise::dropSizeHintWarnings();
}

void tst_Window::cleanup()
{
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

void tst_Window::tree()
{
    TestWindow window(nullptr, false, Qt::MSWindowsFixedSizeDialogHint);
    const Qt::WindowFlags added = Qt::FramelessWindowHint | Qt::WindowSystemMenuHint
        | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;
    // 0x800 + 0x2000 + 0x4000 + 0x8000 = 0xE800, in the order the flags are listed above.
    QCOMPARE(int(added), 0xE800);
    // Compares with the whole set, as a plain test for non-zero would pass with just one of the
    // four flags.
    QVERIFY((window.windowFlags() & added) == added);
    QVERIFY(window.windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint));
    QVERIFY(window.isWindow());
    QVERIFY(window.testAttribute(Qt::WA_TranslucentBackground));

    // Created first, so the shadow lies lowest.
    QCOMPARE(childNames(&window),
        QStringList({ QStringLiteral("window_shadow"), QStringLiteral("window_background") }));
    QVERIFY(window.shadow()->testAttribute(Qt::WA_TransparentForMouseEvents));
    QCOMPARE(window.background()->objectName(), QStringLiteral("window_background"));
    QVERIFY(!window.bar());
    QVERIFY(window.findChildren<TitleBar *>().isEmpty());

    QLayout *layout = window.layout();
    QVERIFY(layout);
    QCOMPARE(layout->contentsMargins(), uniform(12));
    QCOMPARE(layout->spacing(), 0);
    QCOMPARE(layout->count(), 1);
    QCOMPARE(layout->itemAt(0)->widget(), window.background());
    // The shadow stays out of the layout, which would otherwise keep it inside the very margins it
    // has to cover.
    QCOMPARE(layout->indexOf(window.shadow()), -1);
    QCOMPARE(window.shadowWidth(), 12);
    QCOMPARE(window.property("shadowWidth").toInt(), 12);

    window.resize(524, 308);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.shadow()->geometry(), QRect(0, 0, 524, 308));
    // The margin of 12 comes off on both sides: 524 - 24 = 500 wide and 308 - 24 = 284 high.
    QCOMPARE(window.background()->geometry(), QRect(12, 12, 500, 284));
    QVERIFY(window.shadow()->isVisible());
}

void tst_Window::maximizeAndRestore()
{
    TestWindow window(nullptr, true, {});
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *maximize = window.findChild<PushButton *>(QStringLiteral("maximize"));
    auto *restore = window.findChild<PushButton *>(QStringLiteral("restore"));
    QVERIFY(maximize->isVisible());
    QVERIFY(!restore->isVisible());

    QTest::mouseClick(maximize, Qt::LeftButton);
    QVERIFY(window.isMaximized());
    QCOMPARE(window.layout()->contentsMargins(), uniform(0));
    QVERIFY(window.shadow()->isHidden());
    QVERIFY(!maximize->isVisible());
    QVERIFY(restore->isVisible());
    // The new margins reach the background through a layout pass, which may wait for the event
    // loop, so the check retries.
    QTRY_COMPARE(window.background()->geometry(), window.rect());

    QTest::mouseClick(restore, Qt::LeftButton);
    QVERIFY(!window.isMaximized());
    QCOMPARE(window.layout()->contentsMargins(), uniform(12));
    QVERIFY(window.shadow()->isVisible());
    QVERIFY(maximize->isVisible());
    QVERIFY(!restore->isVisible());
    // Not being a layout item, the shadow does not get its size from the margins; this checks that
    // it matches the restored window as well.
    QTRY_COMPARE(window.shadow()->geometry(), window.rect());

    QTest::mouseClick(window.findChild<PushButton *>(QStringLiteral("close")), Qt::LeftButton);
    QVERIFY(!window.isVisible());
}

void tst_Window::shadowWidthWhileMaximized()
{
    TestWindow window(nullptr, false, {});
    // In the normal state a new width reaches the margins at once, unlike the change made below
    // while the window is maximized.
    window.setShadowWidth(20);
    QCOMPARE(window.layout()->contentsMargins(), uniform(20));

    window.showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // setProperty() returns true only for a declared property; an unknown name would create a
    // dynamic one and return false.
    QVERIFY(window.setProperty("shadowWidth", 8));
    QCOMPARE(window.shadowWidth(), 8);
    // Stored, but the margins wait for the next state change.
    QCOMPARE(window.layout()->contentsMargins(), uniform(0));
    window.showNormal();
    // 8 shows that restoring reads the stored width, not the 20 that applied before the window was
    // maximized.
    QCOMPARE(window.layout()->contentsMargins(), uniform(8));
}

QTEST_MAIN(tst_Window)
#include "tst_window.moc"
