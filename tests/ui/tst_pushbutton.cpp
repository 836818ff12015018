#include "ui/pushbutton.h"

#include <QApplication>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Records the keys that reach it, to show what a child lets through.
class KeyParent final : public QWidget
{
public:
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
    void clickKeysSwallowed_data();
    void clickKeysSwallowed();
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
    QCOMPARE(button.focusPolicy(), Qt::NoFocus);
}

void tst_PushButton::clickKeysSwallowed_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("space") << int(Qt::Key_Space);
    QTest::newRow("select") << int(Qt::Key_Select);
}

void tst_PushButton::clickKeysSwallowed()
{
    QFETCH(int, key);
    KeyParent parent;
    auto *button = new PushButton(&parent);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    // Should it ever get the focus, the key still must not click it.
    button->setFocusPolicy(Qt::StrongFocus);
    button->setFocus();
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    // Sent by hand: QTest has no text for Select.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(button, &press);
    QVERIFY(!button->isDown());
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(button, &release);
    QCOMPARE(clicked.count(), 0);
    QVERIFY(!button->isDown());
    QVERIFY(parent.keys.isEmpty());
}

void tst_PushButton::otherKeysPassOn()
{
    KeyParent parent;
    auto *button = new PushButton(&parent);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QTest::keyClick(button, Qt::Key_X);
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
