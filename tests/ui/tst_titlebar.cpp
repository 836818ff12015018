/*
 * Checks the row that a title bar lays out, how widgets and gaps are inserted into it, and that a
 * double click switches its window between maximized and normal. The tests reach the parts by
 * their index in the layout, so the order of icon, text and stretch is itself under test.
 */
#include "ui/titlebar.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QtTest>

class tst_TitleBar final : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void row();
    void insertions();
    void doubleClickMaximizes();
};

void tst_TitleBar::cleanup()
{
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

void tst_TitleBar::row()
{
    QWidget owner;
    TitleBar bar(&owner, &owner);
    QCOMPARE(bar.shadowWidth(), 12);
    QLayout *row = bar.layout();
    QVERIFY(qobject_cast<QHBoxLayout *>(row));
    QCOMPARE(row->contentsMargins(), QMargins());
    QCOMPARE(row->spacing(), 6);
    QCOMPARE(row->count(), 3);

    QWidget *icon = row->itemAt(0)->widget();
    QCOMPARE(icon->objectName(), QStringLiteral("icon"));
    // Compares the exact class name, since a qobject_cast to QFrame would also accept a QLabel,
    // which derives from it.
    QCOMPARE(icon->metaObject()->className(), "QFrame");
    auto *text = qobject_cast<QLabel *>(row->itemAt(1)->widget());
    QVERIFY(text);
    QCOMPARE(text->objectName(), QStringLiteral("text"));
    QVERIFY(text->text().isEmpty());
    QCOMPARE(text->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(text->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
    QCOMPARE(text->alignment(), Qt::AlignVCenter);
    QVERIFY(row->itemAt(2)->spacerItem());
    QCOMPARE(static_cast<QBoxLayout *>(row)->stretch(2), 1);

    bar.setText(QStringLiteral("Title"));
    QCOMPARE(text->text(), QStringLiteral("Title"));
}

void tst_TitleBar::insertions()
{
    QWidget owner;
    TitleBar bar(&owner, &owner);
    auto *end = new QPushButton(&bar);
    auto *front = new QPushButton(&bar);
    // Index -1 appends. The row grows from icon, text, stretch to icon, text, stretch, end; then
    // front goes before the icon, and the gap of 33 lands between those two, which makes six
    // items.
    bar.insertWidget(-1, end, 0, {});
    bar.insertWidget(0, front, 2, Qt::AlignTop);
    bar.insertSpacing(1, 33);

    auto *row = static_cast<QBoxLayout *>(bar.layout());
    QCOMPARE(row->count(), 6);
    QCOMPARE(row->itemAt(0)->widget(), front);
    QCOMPARE(row->stretch(0), 2);
    QCOMPARE(row->itemAt(0)->alignment(), Qt::AlignTop);
    QCOMPARE(row->itemAt(1)->spacerItem()->sizeHint().width(), 33);
    QCOMPARE(row->itemAt(2)->widget()->objectName(), QStringLiteral("icon"));
    // Appended after the stretch: at the right end of the row.
    QVERIFY(row->itemAt(4)->spacerItem());
    QCOMPARE(row->itemAt(5)->widget(), end);
}

void tst_TitleBar::doubleClickMaximizes()
{
    QWidget owner;
    auto *bar = new TitleBar(&owner, &owner);
    // The owner has no layout, so the bar needs a geometry of its own. At 300 by 30, the point
    // (150, 15) lies in its middle.
    bar->setGeometry(0, 0, 300, 30);
    owner.resize(300, 200);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    QTest::mouseDClick(bar, Qt::LeftButton, {}, QPoint(150, 15));
    QVERIFY(owner.isMaximized());
    // The point is in the bar's own coordinates, so it stays valid although the owner has grown.
    QTest::mouseDClick(bar, Qt::LeftButton, {}, QPoint(150, 15));
    QVERIFY(!owner.isMaximized());
}

QTEST_MAIN(tst_TitleBar)
#include "tst_titlebar.moc"
