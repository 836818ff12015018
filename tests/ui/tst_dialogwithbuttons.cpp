/*
 * Checks a dialog that builds its row of buttons from a set of flags: which buttons appear and in
 * what order, their texts, the default button, and the answer that a key or a click leaves in
 * clickedButton(). The tests read the dialog from outside through rowOf() and buttonByText(),
 * which search its child widgets and layouts. row() and keys() run once for each line of their
 * data tables, with a new dialog each time, while the other tests build a single dialog.
 */
#include "ui/dialogwithbuttons.h"

#include "platformnoise.h"
#include "uitest.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFrame>
#include <QPushButton>
#include <QSignalSpy>
#include <QTranslator>
#include <QtTest>

using namespace UiTest;

namespace {

using Texts = QHash<int, QString>;

// The texts of the button row from left to right; "|" stands for the leading stretch.
QStringList rowOf(const QWidget &dialog)
{
    auto *client = dialog.findChild<QFrame *>(QStringLiteral("dialog_client"));
    auto *clientLayout = static_cast<QBoxLayout *>(client->layout());
    // The casts here are unchecked. They rely on the button row being a box layout and the last
    // item in the client frame's layout; layout() checks that structure with qobject_cast.
    auto *row = static_cast<QBoxLayout *>(clientLayout->itemAt(clientLayout->count() - 1));
    QStringList items;
    for (int i = 0; i < row->count(); ++i) {
        if (auto *button = qobject_cast<QPushButton *>(row->itemAt(i)->widget()))
            items << button->text();
        else if (row->itemAt(i)->spacerItem())
            items << QStringLiteral("|");
    }
    return items;
}

// Finds the first button with exactly this text, the "&" of a mnemonic included, or returns null.
// "Yes" would not find "&Yes".
QPushButton *buttonByText(const QWidget &dialog, const QString &text)
{
    for (QPushButton *button : dialog.findChildren<QPushButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

} // namespace

// QTest columns need a type known to the meta-type system, and Texts is used as one in row_data().
// The macro has to stand at global scope, so it comes after the unnamed namespace has closed.
Q_DECLARE_METATYPE(Texts)

class tst_DialogWithButtons final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void row_data();
    void row();
    void layout();
    void keys_data();
    void keys();
    void clickCloses();
    void translated();
};

void tst_DialogWithButtons::initTestCase()
{
    PlatformNoise::dropSizeHintWarnings();
}

void tst_DialogWithButtons::cleanup()
{
    // Waits for top-level widgets to go, so a dialog that outlives its test fails here instead of
    // disturbing the next one.
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

void tst_DialogWithButtons::row_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("defaultButton");
    QTest::addColumn<Texts>("texts");
    QTest::addColumn<QStringList>("row");
    QTest::addColumn<QString>("defaultText");

    using D = DialogWithButtons;
    QTest::newRow("yes no") << int(D::Yes | D::No) << int(D::No) << Texts()
                            << QStringList({ "|", "&Yes", "&No" }) << "&No";
    // The order on screen is the dialog's own and does not follow the flags as written: OK comes
    // first in the expression but is expected at the right end. The next row expects the same with
    // all the other buttons present.
    QTest::newRow("ok last") << int(D::Ok | D::Cancel) << int(D::Ok) << Texts()
                             << QStringList({ "|", "Cancel", "OK" }) << "OK";
    QTest::newRow("every button") << int(D::Ok | D::Save | D::SaveAll | D::Open | D::Yes
        | D::YesToAll | D::No | D::NoToAll | D::Abort | D::Retry | D::Ignore | D::Close | D::Cancel
        | D::Discard | D::Help | D::Apply | D::Reset | D::RestoreDefaults)
                                  << int(D::Retry) << Texts()
                                  << QStringList({ "|", "Save", "Save All", "Open", "&Yes",
                                         "Yes to &All", "&No", "N&o to All", "Abort", "Retry",
                                         "Ignore", "Close", "Cancel", "Discard", "Help", "Apply",
                                         "Reset", "Restore Defaults", "OK" })
                                  << "Retry";
    // A caller's text replaces the standard one only if it is not empty, so No keeps "&No". The
    // text for Cancel has no effect, since Cancel is not among the buttons.
    QTest::newRow("caller texts") << int(D::Yes | D::No | D::Ok) << int(D::Yes)
                                  << Texts({ { D::Yes, QStringLiteral("&Install") },
                                         { D::No, QString() },
                                         { D::Cancel, QStringLiteral("unused") } })
                                  << QStringList({ "|", "&Install", "&No", "OK" }) << "&Install";
    // A default that is not in the row must neither add a button nor make another one the default,
    // so OK stays a plain button.
    QTest::newRow("default not among buttons")
        << int(D::Ok) << int(D::Cancel) << Texts() << QStringList({ "|", "OK" }) << QString();
    QTest::newRow("no default") << int(D::Yes | D::No) << 0 << Texts()
                                << QStringList({ "|", "&Yes", "&No" }) << QString();
    // A bit that stands for no button is ignored, which leaves the stretch alone in the row.
    QTest::newRow("values outside the table")
        << 0x1 << 0 << Texts() << QStringList({ "|" }) << QString();
    QTest::newRow("no buttons") << 0 << 0 << Texts() << QStringList({ "|" }) << QString();
}

void tst_DialogWithButtons::row()
{
    QFETCH(int, buttons);
    QFETCH(int, defaultButton);
    QFETCH(Texts, texts);
    QFETCH(QStringList, row);
    QFETCH(QString, defaultText);

    DialogWithButtons dialog(QStringLiteral("Title"), buttons, defaultButton, texts);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Title"));
    QCOMPARE(rowOf(dialog), row);
    QStringList defaults;
    // The search covers the whole dialog and not just the row, so a second default button anywhere
    // in it makes the compare fail.
    for (const QPushButton *button : dialog.findChildren<QPushButton *>()) {
        if (button->isDefault())
            defaults << button->text();
        if (button->objectName() == QLatin1String("normal"))
            QVERIFY(button->isFlat());
    }
    // An empty defaultText means that no button may be the default. It becomes an empty list,
    // since a list holding one empty string would never match.
    QCOMPARE(defaults, defaultText.isEmpty() ? QStringList() : QStringList(defaultText));
    QCOMPARE(dialog.clickedButton(), 0);
}

void tst_DialogWithButtons::layout()
{
    DialogWithButtons dialog(QStringLiteral("Title"), DialogWithButtons::Ok, 0, {});
    auto *client = dialog.findChild<QFrame *>(QStringLiteral("dialog_client"));
    auto *clientLayout = qobject_cast<QVBoxLayout *>(client->layout());
    QVERIFY(clientLayout);
    QCOMPARE(clientLayout->contentsMargins(), QMargins());
    QCOMPARE(clientLayout->spacing(), 0);
    QCOMPARE(clientLayout->count(), 1);
    QCOMPARE(clientLayout->stretch(0), 0);
    auto *row = qobject_cast<QHBoxLayout *>(clientLayout->itemAt(0)->layout());
    QVERIFY(row);
    QCOMPARE(row->contentsMargins(), QMargins());
    QCOMPARE(row->spacing(), 14);
    // The stretch at index 0 takes up the spare width and pushes the buttons to the right. The
    // first button is therefore item 1.
    QCOMPARE(row->stretch(0), 1);
    auto *ok = qobject_cast<QPushButton *>(row->itemAt(1)->widget());
    QCOMPARE(ok->objectName(), QStringLiteral("normal"));
    // A layout never owns widgets as their parent; they belong to the widget that the layout is
    // set on, here the client frame.
    QCOMPARE(ok->parentWidget(), client);
}

void tst_DialogWithButtons::keys_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("answer");

    using D = DialogWithButtons;
    const int all = D::Yes | D::YesToAll | D::No | D::NoToAll | D::Ok;
    QTest::newRow("Y") << all << int(Qt::Key_Y) << 0 << int(D::Yes);
    QTest::newRow("shift Y") << all << int(Qt::Key_Y) << int(Qt::ShiftModifier) << int(D::Yes);
    QTest::newRow("N") << all << int(Qt::Key_N) << 0 << int(D::No);
    // The letters follow the mnemonics of the button texts: "N&o to All" answers to O. "OK" has
    // none, so O does nothing in the next row.
    QTest::newRow("O is No to All") << all << int(Qt::Key_O) << 0 << int(D::NoToAll);
    QTest::newRow("O never OK") << int(D::Ok) << int(Qt::Key_O) << 0 << 0;
    // "Yes to &All" has A as its mnemonic, yet a plain A must not answer the dialog, although
    // YesToAll is among the buttons.
    QTest::newRow("plain A") << all << int(Qt::Key_A) << 0 << 0;
    QTest::newRow("Y without Yes") << int(D::No) << int(Qt::Key_Y) << 0 << 0;
}

void tst_DialogWithButtons::keys()
{
    QFETCH(int, buttons);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, answer);

    DialogWithButtons dialog(QStringLiteral("Keys"), buttons, 0, {});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QSignalSpy finished(&dialog, &QDialog::finished);
    // The key goes to the dialog itself and not to a button, so this tests the dialog's own key
    // handling.
    QTest::keyClick(&dialog, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(dialog.clickedButton(), answer);
    // An answer of 0 means that the key was not taken: the dialog stays open and finished() is not
    // emitted. Any other answer must close it and emit finished() exactly once.
    QCOMPARE(dialog.isVisible(), answer == 0);
    QCOMPARE(finished.count(), answer == 0 ? 0 : 1);
}

void tst_DialogWithButtons::clickCloses()
{
    DialogWithButtons dialog(
        QStringLiteral("Close"), DialogWithButtons::Ok, DialogWithButtons::Ok, {});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(buttonByText(dialog, QStringLiteral("OK")), Qt::LeftButton);
    QCOMPARE(dialog.clickedButton(), int(DialogWithButtons::Ok));
    QVERIFY(!dialog.isVisible());
}

void tst_DialogWithButtons::translated()
{
    ContextTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    DialogWithButtons dialog(QStringLiteral("Title"),
        DialogWithButtons::Yes | DialogWithButtons::No, 0,
        { { DialogWithButtons::No, QStringLiteral("Mine") } });
    // The translator goes before the texts are read, so the row must still show what was looked up
    // during construction. "&Yes" then carries its translation context in brackets.
    QCoreApplication::removeTranslator(&translator);
    // Caller texts stand as they are.
    QCOMPARE(rowOf(dialog), QStringList({ "|", "[DialogWithButtons]&Yes", "Mine" }));
}

QTEST_MAIN(tst_DialogWithButtons)
#include "tst_dialogwithbuttons.moc"
