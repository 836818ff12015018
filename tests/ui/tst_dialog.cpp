/*
 * Takes one dialog through maximizing, restoring and closing by mouse, and checks the layout
 * margins and the shadow frame at each stage. TestDialog opens up protected members of Dialog for
 * this. The stages build on one another, so their order matters.
 */
#include "ui/dialog.h"
#include "ui/pushbutton.h"
#include "ui/systembar.h"
#include "ui/titlebar.h"

#include "platformnoise.h"
#include "uitest.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QtTest>

using namespace UiTest;

namespace {

class TestDialog final : public Dialog
{
public:
    using Dialog::Dialog;
    TitleBar *bar() const { return titleBar; }
    QFrame *client() const { return clientFrame; }
    QFrame *shadow() const { return shadowFrame; }
};

} // namespace

class tst_Dialog final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void maximizeAndRestore();
};

void tst_Dialog::initTestCase()
{
    PlatformNoise::dropSizeHintWarnings();
}

void tst_Dialog::cleanup()
{
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

void tst_Dialog::maximizeAndRestore()
{
    TestDialog dialog;
    dialog.resize(300, 200);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QTest::mouseDClick(dialog.bar(), Qt::LeftButton, {}, QPoint(40, 5));
    QVERIFY(dialog.isMaximized());
    QCOMPARE(dialog.layout()->contentsMargins(), uniform(0));
    QVERIFY(dialog.shadow()->isHidden());
    // A width set while maximized must not show yet: the margins stay 0 here, and the 5 appears
    // only after the restore below.
    dialog.setShadowWidth(5);
    QCOMPARE(dialog.layout()->contentsMargins(), uniform(0));

    QTest::mouseClick(dialog.findChild<PushButton *>(QStringLiteral("restore")), Qt::LeftButton);
    QVERIFY(!dialog.isMaximized());
    QCOMPARE(dialog.layout()->contentsMargins(), uniform(5));
    QVERIFY(dialog.shadow()->isVisible());
    QVERIFY(dialog.setProperty("shadowWidth", 9));
    QCOMPARE(dialog.layout()->contentsMargins(), uniform(9));
    // The margins are compared at once, but the frame gets its new geometry when the layout runs,
    // which may need the event loop; hence the retry.
    QTRY_COMPARE(dialog.shadow()->geometry(), dialog.rect());

    QTest::mouseClick(dialog.findChild<PushButton *>(QStringLiteral("close")), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

QTEST_MAIN(tst_Dialog)
#include "tst_dialog.moc"
