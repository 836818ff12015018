/*
 * Checks where a toast appears, how wide it may get, when it goes away and which widget becomes
 * its parent. showToast() is called without taking a pointer back, so the tests look for the toast
 * among the parent's direct children or among all widgets of the application. A time of 20 is used
 * where a toast must go during the test, and 60000 or more where it must outlast the checks.
 */
#include "ui/toastlabel.h"

#include <QApplication>
#include <QPointer>
#include <QtTest>

namespace {

// Takes direct children only, so a toast placed on a nested widget does not count. The list
// follows the parent's child order, which puts the later of two toasts second.
QList<ToastLabel *> toastsOf(const QWidget &widget)
{
    return widget.findChildren<ToastLabel *>(QString(), Qt::FindDirectChildrenOnly);
}

// Counts toasts whatever their parent, so it also finds one that toastsOf() would miss because it
// landed on another widget or on none.
int toastsAnywhere()
{
    int count = 0;
    for (QWidget *widget : QApplication::allWidgets()) {
        if (qobject_cast<ToastLabel *>(widget))
            ++count;
    }
    return count;
}

} // namespace

class tst_ToastLabel final : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void centredOnContents_data();
    void centredOnContents();
    void closesAfterItsTime();
    void severalAtOnce();
    void noParentNoActiveWindow();
    void activeWindowAsParent();
};

void tst_ToastLabel::cleanup()
{
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
    QCOMPARE(toastsAnywhere(), 0);
}

void tst_ToastLabel::centredOnContents_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<bool>("clipped");

    QTest::newRow("short") << QStringLiteral("Invalid install dir.") << QString() << false;
    QTest::newRow("named") << QStringLiteral("Space is not enough.") << QStringLiteral("warning")
                           << false;
    // Twenty copies of 24 characters make a single line of 480, which the test confirms to be
    // wider than the limit of 640.
    QTest::newRow("wider than 640")
        << QStringLiteral("Package url is invalid. ").repeated(20) << QString() << true;
}

void tst_ToastLabel::centredOnContents()
{
    QFETCH(QString, text);
    QFETCH(QString, objectName);
    QFETCH(bool, clipped);

    QWidget parent;
    // The margins differ on all four sides, so a toast centred on the whole 900 by 400 widget,
    // around (449, 199), would be found out.
    parent.setContentsMargins(10, 20, 30, 40);
    parent.resize(900, 400);
    // Covers the whole parent, so childAt() can return the toast only if the toast lies above this
    // widget.
    auto *other = new QWidget(&parent);
    other->setGeometry(0, 0, 900, 400);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));

    ToastLabel::showToast(text, &parent, 60000, objectName);
    const QList<ToastLabel *> toasts = toastsOf(parent);
    QCOMPARE(toasts.size(), 1);
    ToastLabel *toast = toasts.first();
    QVERIFY(!toast->isWindow());
    QVERIFY(toast->isVisible());
    QVERIFY(toast->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(toast->text(), text);
    QCOMPARE(toast->objectName(), objectName);
    QVERIFY(!toast->wordWrap());
    QCOMPARE(toast->maximumWidth(), 640);
    if (clipped) {
        QCOMPARE(toast->width(), 640);
        QVERIFY(toast->fontMetrics().horizontalAdvance(text) > 640);
        // One line: a wrapped text would be several lines high.
        QCOMPARE(toast->height(), toast->sizeHint().height());
        QVERIFY(toast->height() < 2 * toast->fontMetrics().height());
    } else {
        QCOMPARE(toast->size(), toast->sizeHint());
    }

    // The contents rectangle is (10, 20) to (869, 359): its centre is (439, 189).
    const QPoint centre = parent.contentsRect().center();
    QCOMPARE(centre, QPoint(439, 189));
    // Integer division rounds the half down: a toast 101 wide starts at 439 - 50 = 389.
    QCOMPARE(toast->pos(), QPoint(439 - toast->width() / 2, 189 - toast->height() / 2));
    // Above the parent's other children.
    QCOMPARE(parent.childAt(centre), toast);

    // Placed once: the parent's later size does not move it.
    const QPoint placed = toast->pos();
    // The contents rectangle now has its centre at (239, 139), so a toast that was centred again
    // would have moved.
    parent.resize(500, 300);
    QCoreApplication::processEvents();
    QCOMPARE(toast->pos(), placed);
}

void tst_ToastLabel::closesAfterItsTime()
{
    QWidget parent;
    parent.resize(300, 200);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));

    ToastLabel::showToast(QStringLiteral("Gone soon"), &parent, 20, {});
    // value(0) gives null on an empty list, where first() must not be called. The QPointer turns
    // null once the toast is deleted, so it can be watched without dangling.
    QPointer<ToastLabel> toast = toastsOf(parent).value(0);
    QVERIFY(toast);
    QVERIFY(toast->isVisible());
    QTRY_VERIFY(toast.isNull());
    QVERIFY(toastsOf(parent).isEmpty());
}

void tst_ToastLabel::severalAtOnce()
{
    // Made on the heap, as the test deletes the parent itself while a toast is still open.
    auto *parent = new QWidget;
    parent->resize(300, 200);
    parent->show();
    QVERIFY(QTest::qWaitForWindowExposed(parent));

    ToastLabel::showToast(QStringLiteral("First"), parent, 20, {});
    ToastLabel::showToast(QStringLiteral("Second"), parent, 3600000, {});
    const QList<ToastLabel *> toasts = toastsOf(*parent);
    QCOMPARE(toasts.size(), 2);
    QVERIFY(toasts.at(0)->isVisible() && toasts.at(1)->isVisible());
    // The later one lies on top.
    QCOMPARE(parent->childAt(toasts.at(1)->geometry().center()), toasts.at(1));

    QPointer<ToastLabel> second = toasts.at(1);
    // Waits for the first toast's time to run out; the one that remains must be the second.
    QTRY_COMPARE(toastsOf(*parent).size(), 1);
    QCOMPARE(toastsOf(*parent).first(), second.data());
    // A parent that goes first takes the toast and its timer along.
    delete parent;
    QVERIFY(second.isNull());
}

void tst_ToastLabel::noParentNoActiveWindow()
{
    QWidget inactive;
    inactive.show();
    QVERIFY(QTest::qWaitForWindowExposed(&inactive));
    // Leaves the application without an active window, so a toast with a null parent has nothing
    // to fall back on.
    QApplication::setActiveWindow(nullptr);
    QVERIFY(!QApplication::activeWindow());

    ToastLabel::showToast(QStringLiteral("Nowhere"), nullptr, 1000, {});
    QCOMPARE(toastsAnywhere(), 0);
    // The one is the inactive window; a toast shown without a parent would be a second top-level
    // widget.
    QCOMPARE(QApplication::topLevelWidgets().size(), 1);
}

void tst_ToastLabel::activeWindowAsParent()
{
    QWidget window;
    window.resize(300, 200);
    window.show();
    QApplication::setActiveWindow(&window);
    // Must come before the toast: with a null parent, the window that is active at the time of the
    // call becomes its parent.
    QVERIFY(QTest::qWaitForWindowActive(&window));

    ToastLabel::showToast(QStringLiteral("Here"), nullptr, 60000, {});
    QCOMPARE(toastsOf(window).size(), 1);
    // Both counts being 1 shows that the toast is in this window and nowhere else.
    QCOMPARE(toastsAnywhere(), 1);
}

QTEST_MAIN(tst_ToastLabel)
#include "tst_toastlabel.moc"
