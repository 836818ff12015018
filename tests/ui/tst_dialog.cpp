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
    void tree_data();
    void tree();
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

void tst_Dialog::tree_data()
{
    QTest::addColumn<bool>("fixedSize");
    QTest::addColumn<QStringList>("buttons");

    QTest::newRow("resizable") << false
                               << QStringList(
                                      { QStringLiteral("minimize"), QStringLiteral("maximize"),
                                          QStringLiteral("restore"), QStringLiteral("close") });
    QTest::newRow("fixed size") << true << QStringList({ QStringLiteral("close") });
}

void tst_Dialog::tree()
{
    QFETCH(bool, fixedSize);
    QFETCH(QStringList, buttons);

    TestDialog dialog(nullptr, fixedSize ? Qt::MSWindowsFixedSizeDialogHint : Qt::WindowFlags());
    const Qt::WindowFlags added = Qt::FramelessWindowHint | Qt::WindowSystemMenuHint
        | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;
    QVERIFY((dialog.windowFlags() & added) == added);
    QVERIFY(dialog.testAttribute(Qt::WA_TranslucentBackground));
    QCOMPARE(dialog.shadowWidth(), 12);

    QList<QWidget *> children;
    for (QObject *child : dialog.children()) {
        if (child->isWidgetType())
            children << static_cast<QWidget *>(child);
    }
    QCOMPARE(children.size(), 2);
    QCOMPARE(children.at(0), dialog.shadow());
    QCOMPARE(dialog.shadow()->objectName(), QStringLiteral("dialog_shadow"));
    QVERIFY(dialog.shadow()->testAttribute(Qt::WA_TransparentForMouseEvents));
    QWidget *background = children.at(1);
    QCOMPARE(background->objectName(), QStringLiteral("dialog_background"));

    QLayout *dialogLayout = dialog.layout();
    QCOMPARE(dialogLayout->contentsMargins(), uniform(12));
    QCOMPARE(dialogLayout->count(), 1);
    QCOMPARE(dialogLayout->itemAt(0)->widget(), background);

    QLayout *backgroundLayout = background->layout();
    QCOMPARE(backgroundLayout->contentsMargins(), uniform(0));
    QCOMPARE(backgroundLayout->spacing(), 0);
    QCOMPARE(backgroundLayout->count(), 2);
    QCOMPARE(backgroundLayout->itemAt(0)->widget(), dialog.bar());
    QCOMPARE(backgroundLayout->itemAt(1)->widget(), dialog.client());
    QCOMPARE(dialog.bar()->objectName(), QStringLiteral("dialog"));
    QCOMPARE(dialog.client()->objectName(), QStringLiteral("dialog_client"));
    QCOMPARE(dialog.client()->frameShape(), QFrame::NoFrame);

    // The system bar ends the title bar's row, with no spacing in front of the icon.
    auto *systemBar = dialog.bar()->findChild<SystemBar *>(QStringLiteral("dialog"));
    QVERIFY(systemBar);
    QLayout *row = dialog.bar()->layout();
    QCOMPARE(row->count(), 4);
    QCOMPARE(row->itemAt(0)->widget()->objectName(), QStringLiteral("icon"));
    QCOMPARE(row->itemAt(3)->widget(), systemBar);
    QCOMPARE(buttonNames(*systemBar), buttons);

    dialog.setWindowTitle(QStringLiteral("Question"));
    QCOMPARE(dialog.bar()->findChild<QLabel *>(QStringLiteral("text"))->text(),
        QStringLiteral("Question"));

    dialog.resize(300, 200);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.shadow()->geometry(), QRect(0, 0, 300, 200));
    QCOMPARE(background->geometry(), QRect(12, 12, 276, 176));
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
    dialog.setShadowWidth(5);
    QCOMPARE(dialog.layout()->contentsMargins(), uniform(0));

    QTest::mouseClick(dialog.findChild<PushButton *>(QStringLiteral("restore")), Qt::LeftButton);
    QVERIFY(!dialog.isMaximized());
    QCOMPARE(dialog.layout()->contentsMargins(), uniform(5));
    QVERIFY(dialog.shadow()->isVisible());
    QVERIFY(dialog.setProperty("shadowWidth", 9));
    QCOMPARE(dialog.layout()->contentsMargins(), uniform(9));
    QTRY_COMPARE(dialog.shadow()->geometry(), dialog.rect());

    QTest::mouseClick(dialog.findChild<PushButton *>(QStringLiteral("close")), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

QTEST_MAIN(tst_Dialog)
#include "tst_dialog.moc"
