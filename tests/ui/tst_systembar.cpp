/*
 * Checks a bar of window buttons: which buttons a bit mask creates, what a click does to the
 * window, and how the bar follows that window's state. Each test passes one window as both the
 * first and the last constructor argument, so the window that holds the bar is also the one its
 * buttons act on. Buttons are found by object name, which makes those names part of what the tests
 * fix. visibleNames() lists only what is on screen, so it is used once the window has been shown.
 */
#include "ui/pushbutton.h"
#include "ui/systembar.h"

#include "uitest.h"

#include <QApplication>
#include <QLayout>
#include <QSignalSpy>
#include <QTranslator>
#include <QtTest>

using namespace UiTest;

namespace {

// isVisible() is false for every button while the window itself is hidden, so this gives an empty
// list before show().
QStringList visibleNames(const SystemBar &bar)
{
    QStringList names;
    for (const PushButton *button : bar.findChildren<PushButton *>()) {
        if (button->isVisible())
            names << button->objectName();
    }
    return names;
}

// Counts the events of one type that reach a watched object.
class EventCounter final : public QObject
{
public:
    EventCounter(QObject *watched, QEvent::Type type) : type(type)
    {
        // Qt drops the filter when either object is destroyed, so it is never removed by hand.
        watched->installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == type)
            ++count;
        // False lets the event travel on to the window, so counting does not change what happens.
        return false;
    }

private:
    QEvent::Type type;
};

} // namespace

class tst_SystemBar final : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void buttons_data();
    void buttons();
    void emptyBar();
    void buttonsActOnTarget();
    void followsState_data();
    void followsState();
    void closeEnabled();
    void translated();
};

void tst_SystemBar::cleanup()
{
    // Retries while events are processed, so a widget whose deletion is deferred still has time to
    // go.
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

void tst_SystemBar::buttons_data()
{
    // The mask is a sum: 1 stands for minimize, 2 for maximize together with restore, 4 for close.
    // So 5 = 1 + 4 gives two buttons and 7 = 1 + 2 + 4 gives four.
    QTest::addColumn<int>("buttons");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("toolTips");

    QTest::newRow("minimize and close")
        << 5 << QStringList({ QStringLiteral("minimize"), QStringLiteral("close") })
        << QStringList({ QStringLiteral("Minimize"), QStringLiteral("Close") });
    QTest::newRow("all") << 7
                         << QStringList({ QStringLiteral("minimize"), QStringLiteral("maximize"),
                                QStringLiteral("restore"), QStringLiteral("close") })
                         << QStringList({ QStringLiteral("Minimize"), QStringLiteral("Maximize"),
                                QStringLiteral("Restore"), QStringLiteral("Close") });
    QTest::newRow("close only") << 4 << QStringList({ QStringLiteral("close") })
                                << QStringList({ QStringLiteral("Close") });
}

void tst_SystemBar::buttons()
{
    QFETCH(int, buttons);
    QFETCH(QStringList, names);
    QFETCH(QStringList, toolTips);

    QWidget window;
    // Declared after the window, the bar is destroyed first and leaves the window's child list. In
    // the other order the window would delete an object that lives on the stack.
    SystemBar bar(&window, buttons, &window);
    QVERIFY(!bar.isWindow());
    QCOMPARE(buttonNames(bar), names);

    QLayout *layout = bar.layout();
    QVERIFY(layout);
    QCOMPARE(layout->contentsMargins(), QMargins());
    QCOMPARE(layout->spacing(), 0);
    QCOMPARE(layout->sizeConstraint(), QLayout::SetMinimumSize);
    // One item per name leaves no room for spacers. A hidden widget keeps its layout item, so mask
    // 7 gives four items although restore does not show.
    QCOMPARE(layout->count(), names.size());
    for (int i = 0; i < names.size(); ++i) {
        auto *button = qobject_cast<PushButton *>(layout->itemAt(i)->widget());
        QVERIFY(button);
        QCOMPARE(button->objectName(), names.at(i));
        QCOMPARE(button->toolTip(), toolTips.at(i));
        QCOMPARE(button->accessibleName(), toolTips.at(i));
        // The close button keeps a push button's own policy.
        const QSizePolicy expected = names.at(i) == QLatin1String("close")
            ? PushButton().sizePolicy()
            : QSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
        QCOMPARE(button->sizePolicy().horizontalPolicy(), expected.horizontalPolicy());
        QCOMPARE(button->sizePolicy().verticalPolicy(), expected.verticalPolicy());
    }
    // Only a mask that includes 2 has this button. isHidden() is asked because the window is not
    // shown yet, when isVisible() would be false for each button.
    if (auto *restore = bar.findChild<PushButton *>(QStringLiteral("restore")))
        QVERIFY(restore->isHidden());
}

void tst_SystemBar::emptyBar()
{
    QWidget window;
    SystemBar bar(&window, 0, &window);
    QVERIFY(!bar.layout());
    QVERIFY(bar.findChildren<QObject *>().isEmpty());
    // With mask 0 there is no button to act on, so this call and the state change below must both
    // pass without creating anything.
    bar.setCloseEnabled(false);
    window.showMaximized();
    QVERIFY(bar.findChildren<QObject *>().isEmpty());
    window.close();
}

void tst_SystemBar::buttonsActOnTarget()
{
    QWidget window;
    SystemBar bar(&window, 7, &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The steps build on each other: restore is on screen only while the window is maximized, so
    // maximize has to be clicked first.
    QTest::mouseClick(bar.findChild<PushButton *>(QStringLiteral("maximize")), Qt::LeftButton);
    QVERIFY(window.isMaximized());
    QCOMPARE(visibleNames(bar),
        QStringList(
            { QStringLiteral("minimize"), QStringLiteral("restore"), QStringLiteral("close") }));
    QTest::mouseClick(bar.findChild<PushButton *>(QStringLiteral("restore")), Qt::LeftButton);
    QVERIFY(!window.isMaximized());
    QTest::mouseClick(bar.findChild<PushButton *>(QStringLiteral("minimize")), Qt::LeftButton);
    QVERIFY(window.isMinimized());
    // Leaves the minimized state, so that the close click starts from a normal window.
    window.showNormal();
    QTest::mouseClick(bar.findChild<PushButton *>(QStringLiteral("close")), Qt::LeftButton);
    // close() only hides a window that lacks Qt::WA_DeleteOnClose, so the object on the stack can
    // still be asked.
    QVERIFY(!window.isVisible());
}

void tst_SystemBar::followsState_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<bool>("fixedSize");
    // This column and the next hold the buttons expected on screen in each state, in creation
    // order.
    QTest::addColumn<QStringList>("maximized");
    QTest::addColumn<QStringList>("restored");

    const QString minimize = QStringLiteral("minimize");
    const QString maximize = QStringLiteral("maximize");
    const QString restore = QStringLiteral("restore");
    const QString close = QStringLiteral("close");
    QTest::newRow("all") << 7 << false << QStringList({ minimize, restore, close })
                         << QStringList({ minimize, maximize, close });
    // A window of fixed size does not get maximize back: after showNormal() only minimize and
    // close remain, although restore was shown while it was maximized.
    QTest::newRow("fixed size") << 7 << true << QStringList({ minimize, restore, close })
                                << QStringList({ minimize, close });
    // Mask 5 has neither maximize nor restore, so the change of state must leave the same two
    // buttons on screen.
    QTest::newRow("without maximize")
        << 5 << false << QStringList({ minimize, close }) << QStringList({ minimize, close });
}

void tst_SystemBar::followsState()
{
    QFETCH(int, buttons);
    QFETCH(bool, fixedSize);
    QFETCH(QStringList, maximized);
    QFETCH(QStringList, restored);

    QWidget window(nullptr, fixedSize ? Qt::Window | Qt::MSWindowsFixedSizeDialogHint : Qt::Window);
    SystemBar bar(&window, buttons, &window);
    EventCounter counter(&window, QEvent::WindowStateChange);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Changes the state directly instead of through a button, as the bar must also follow changes
    // it did not start.
    window.showMaximized();
    QCOMPARE(visibleNames(bar), maximized);
    window.showNormal();
    QCOMPARE(visibleNames(bar), restored);
    // The bar only watches: the window still gets every state change.
    QCOMPARE(counter.count, 2);
}

void tst_SystemBar::closeEnabled()
{
    QWidget window;
    SystemBar withClose(&window, 5, &window);
    auto *close = withClose.findChild<PushButton *>(QStringLiteral("close"));
    QVERIFY(close->isEnabled());
    withClose.setCloseEnabled(false);
    QVERIFY(!close->isEnabled());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A disabled button swallows the click without acting on it, so the window has to stay open.
    QTest::mouseClick(close, Qt::LeftButton);
    QVERIFY(window.isVisible());
    withClose.setCloseEnabled(true);
    QVERIFY(close->isEnabled());

    // 3 = 1 + 2 leaves out close. Disabling close must then do nothing, and above all not touch
    // another button.
    SystemBar withoutClose(&window, 3, &window);
    withoutClose.setCloseEnabled(false);
    for (const PushButton *button : withoutClose.findChildren<PushButton *>())
        QVERIFY(button->isEnabled());
    window.close();
}

void tst_SystemBar::translated()
{
    ContextTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    QWidget window;
    SystemBar bar(&window, 7, &window);
    // The translator is installed only while the bar is built. Marked tool tips after its removal
    // therefore show that the texts were looked up during construction and kept.
    QCoreApplication::removeTranslator(&translator);
    QStringList toolTips;
    for (const PushButton *button : bar.findChildren<PushButton *>())
        toolTips << button->toolTip();
    // The brackets hold the lookup context, so a text translated under any other class name would
    // fail here.
    QCOMPARE(toolTips,
        QStringList({ QStringLiteral("[SystemBar]Minimize"), QStringLiteral("[SystemBar]Maximize"),
            QStringLiteral("[SystemBar]Restore"), QStringLiteral("[SystemBar]Close") }));
}

QTEST_MAIN(tst_SystemBar)
#include "tst_systembar.moc"
