/*
 * Checks a push button's initial settings, what clicks it, and what it does with focus and with
 * keys it has no use for. The key tests place the button in a KeyParent, because a key event that
 * a widget ignores goes on to its parent and so ends up in that list. QTest runs cleanup() after
 * each test function and each data row, so a leftover window fails the test that made it.
 */
#include "ui/pushbutton.h"

#include <QApplication>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Records the keys that reach it, to show what a child lets through.
class KeyParent final : public QWidget
{
public:
    // Presses are stored as the key code and releases as its negative, so one list keeps both
    // kinds and their order.
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent *event) override { keys << event->key(); }
    void keyReleaseEvent(QKeyEvent *event) override { keys << -event->key(); }
};

} // namespace

class tst_PushButton final : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void setup();
    void clickKeysPress_data();
    void clickKeysPress();
    void clickTakesNoFocus();
    void otherKeysPassOn();
    void mouseClicks();
};

void tst_PushButton::cleanup()
{
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

void tst_PushButton::setup()
{
    PushButton button;
    QVERIFY(!button.autoDefault());
    QVERIFY(!button.isDefault());
    QVERIFY(button.isFlat());
    QCOMPARE(button.focusPolicy(), Qt::TabFocus);
}

void tst_PushButton::clickKeysPress_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("space") << int(Qt::Key_Space) << int(Qt::NoModifier);
    QTest::newRow("return") << int(Qt::Key_Return) << int(Qt::NoModifier);
    // Enter on the keypad has its own key code and arrives with the keypad modifier, so it needs a
    // row besides Return.
    QTest::newRow("enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
}

void tst_PushButton::clickKeysPress()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    KeyParent parent;
    auto *button = new PushButton(&parent);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    button->setFocus(Qt::TabFocusReason);
    QVERIFY(button->hasFocus());
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    // keyClick() sends a press and a release, so one signal and a raised button are expected after
    // both.
    QTest::keyClick(button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(clicked.count(), 1);
    QVERIFY(!button->isDown());
    // Pressed, the key goes no further: a parent would otherwise act on it a second time.
    QVERIFY(!parent.keys.contains(key));
}

void tst_PushButton::clickTakesNoFocus()
{
    KeyParent parent;
    auto *button = new PushButton(&parent);
    auto *other = new PushButton(&parent);
    other->move(0, 40);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    // Keyboard focus belongs to the active window; without this, hasFocus() could fail for reasons
    // unrelated to the click.
    QApplication::setActiveWindow(&parent);
    other->setFocus(Qt::TabFocusReason);
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(other->hasFocus());
}

void tst_PushButton::otherKeysPassOn()
{
    KeyParent parent;
    auto *button = new PushButton(&parent);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QTest::keyClick(button, Qt::Key_X);
    // Qt::Key_X is 88, so the list must read 88, -88: both halves of the keystroke passed on, in
    // order.
    QCOMPARE(parent.keys, QList<int>({ int(Qt::Key_X), -int(Qt::Key_X) }));
}

void tst_PushButton::mouseClicks()
{
    PushButton button;
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
}

QTEST_MAIN(tst_PushButton)
#include "tst_pushbutton.moc"
