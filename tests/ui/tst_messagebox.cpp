/*
 * Checks the message box's layout, its fixed size and the answers prompt() returns. Because
 * prompt() runs a modal loop and blocks until the box is closed, a test first queues its user
 * actions with whenModal() and then calls prompt(); the queued function runs inside that loop,
 * clicks or types, and so lets the call return. Answers are DialogWithButtons values, and 0 stands
 * for a box that went away without one.
 */
#include "ui/messagebox.h"
#include "ui/pushbutton.h"
#include "ui/titlebar.h"

#include "platformnoise.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Runs `action` on the modal box as soon as its loop is up; prompt() blocks until then.
void whenModal(QObject *context, const std::function<void(QWidget *)> &action)
{
    // The timer fires when an event loop next runs, here that of prompt(). If no modal widget is
    // active yet, the function queues itself again. action is copied, but what it captures by
    // reference belongs to the calling test, which stays alive because prompt() has not returned.
    QTimer::singleShot(0, context, [context, action] {
        if (QWidget *modal = QApplication::activeModalWidget())
            action(modal);
        else
            whenModal(context, action);
    });
}

// Compares the raw text including the mnemonic ampersand, so Yes has to be asked for as "&Yes".
// The result is null when no button matches.
QPushButton *buttonByText(QWidget *box, const QString &text)
{
    for (QPushButton *button : box->findChildren<QPushButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

} // namespace

class tst_Messagebox final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void tree_data();
    void tree();
    void fixedSize();
    void prompt_data();
    void prompt();
    void parentDestroyedWhileOpen();
};

void tst_Messagebox::initTestCase()
{
    PlatformNoise::dropSizeHintWarnings();
}

void tst_Messagebox::cleanup()
{
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty());
}

void tst_Messagebox::tree_data()
{
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("iconName");

    QTest::newRow("no icon") << 0 << QString();
    QTest::newRow("icon 2") << 2 << QStringLiteral("msg_icon2");
    QTest::newRow("icon 12") << 12 << QStringLiteral("msg_icon12");
}

void tst_Messagebox::tree()
{
    QFETCH(int, icon);
    QFETCH(QString, iconName);

    Messagebox box(QStringLiteral("Prompt"), QStringLiteral("Really?"), DialogWithButtons::Ok,
        DialogWithButtons::Ok, {}, icon);
    auto *client = box.findChild<QFrame *>(QStringLiteral("dialog_client"));
    auto *clientLayout = static_cast<QBoxLayout *>(client->layout());
    QCOMPARE(clientLayout->count(), 2);
    // The message row takes the spare height and the button row keeps its own.
    QCOMPARE(clientLayout->stretch(0), 1);
    QCOMPARE(clientLayout->stretch(1), 0);
    auto *messageRow = qobject_cast<QHBoxLayout *>(clientLayout->itemAt(0)->layout());
    QVERIFY(messageRow);
    QCOMPARE(messageRow->contentsMargins(), QMargins());
    QCOMPARE(messageRow->spacing(), 9);
    QCOMPARE(qobject_cast<QHBoxLayout *>(clientLayout->itemAt(1)->layout())->spacing(), 14);

    auto *label = box.findChild<QLabel *>(QStringLiteral("text_label"));
    QVERIFY(label);
    QCOMPARE(label->parentWidget(), client);
    QCOMPARE(label->text(), QStringLiteral("Really?"));
    QVERIFY(label->wordWrap());
    QCOMPARE(label->alignment(), Qt::AlignLeft | Qt::AlignTop);

    // The icon comes first when there is one: with icon 2 the label is item 1 of 2, without an
    // icon it is item 0 of 1.
    const int labelIndex = iconName.isEmpty() ? 0 : 1;
    QCOMPARE(messageRow->count(), labelIndex + 1);
    QCOMPARE(messageRow->itemAt(labelIndex)->widget(), label);
    QCOMPARE(messageRow->stretch(labelIndex), 1);

    QStringList icons;
    // QLabel derives from QFrame, so this search finds the text label as well; the name prefix
    // picks out the icons.
    for (const QFrame *frame : client->findChildren<QFrame *>()) {
        if (frame->objectName().startsWith(QLatin1String("msg_icon")))
            icons << frame->objectName();
    }
    if (iconName.isEmpty()) {
        QVERIFY(icons.isEmpty());
    } else {
        QCOMPARE(icons, QStringList(iconName));
        QCOMPARE(messageRow->itemAt(0)->widget()->objectName(), iconName);
        QCOMPARE(messageRow->stretch(0), 0);
        QCOMPARE(messageRow->itemAt(0)->alignment(), Qt::AlignLeft | Qt::AlignTop);
    }
}

void tst_Messagebox::fixedSize()
{
    Messagebox box(QStringLiteral("Prompt"), QStringLiteral("Text"), DialogWithButtons::Ok,
        DialogWithButtons::Ok, {}, 2);
    QVERIFY(box.windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint));
    QStringList systemButtons;
    // The OK button is a plain QPushButton and must not turn up here, so the list shows which
    // buttons the title bar has.
    for (const PushButton *button : box.findChildren<PushButton *>())
        systemButtons << button->objectName();
    QCOMPARE(systemButtons, QStringList(QStringLiteral("close")));

    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    auto *titleBar = box.findChild<TitleBar *>(QStringLiteral("dialog"));
    QTest::mouseDClick(titleBar, Qt::LeftButton, {}, QPoint(30, titleBar->height() / 2));
    QVERIFY(!box.isMaximized());
    box.close();
}

void tst_Messagebox::prompt_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("defaultButton");
    // What the user does: keys by name, or "click:" and a button's text.
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<int>("answer");

    using D = DialogWithButtons;
    const int yesNo = D::Yes | D::No;
    QTest::newRow("Return takes the default")
        << yesNo << int(D::No) << QStringList("Return") << int(D::No);
    QTest::newRow("Enter takes the default")
        << yesNo << int(D::Yes) << QStringList("Enter") << int(D::Yes);
    // In the letter rows the default is a different button from the expected one, so the answer
    // cannot have come from the default.
    QTest::newRow("Y") << yesNo << int(D::No) << QStringList("Y") << int(D::Yes);
    QTest::newRow("N") << yesNo << int(D::Yes) << QStringList("N") << int(D::No);
    // O must do nothing when there is no No to All button: the box has to stay open for Escape,
    // which then gives 0.
    QTest::newRow("O without No to All")
        << yesNo << int(D::No) << QStringList({ "O", "Escape" }) << 0;
    QTest::newRow("O") << (yesNo | D::NoToAll) << int(D::No) << QStringList("O") << int(D::NoToAll);
    QTest::newRow("Escape") << yesNo << int(D::No) << QStringList("Escape") << 0;
    QTest::newRow("close button") << yesNo << int(D::No) << QStringList("click:close") << 0;
    QTest::newRow("click Yes") << yesNo << int(D::No) << QStringList("click:&Yes") << int(D::Yes);
    QTest::newRow("OK by Return") << int(D::Ok) << int(D::Ok) << QStringList("Return")
                                  << int(D::Ok);
    QTest::newRow("click Cancel") << int(D::Ok | D::Cancel) << int(D::Ok)
                                  << QStringList("click:Cancel") << int(D::Cancel);
}

void tst_Messagebox::prompt()
{
    QFETCH(int, buttons);
    QFETCH(int, defaultButton);
    QFETCH(QStringList, actions);
    QFETCH(int, answer);

    QWidget parent;
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));

    // Set by the queued function, so that a prompt() returning without a box cannot pass in the
    // rows that expect 0.
    bool seen = false;
    whenModal(this, [&](QWidget *box) {
        seen = true;
        QCOMPARE(box->metaObject()->className(), "Messagebox");
        QCOMPARE(box->parentWidget(), &parent);
        QVERIFY(box->findChild<QFrame *>(QStringLiteral("msg_icon2")));
        QCOMPARE(box->findChild<QFrame *>(QStringLiteral("msg_icon2"))->accessibleName(),
            QStringLiteral("Notice"));
        for (const QString &action : actions) {
            if (action.startsWith(QLatin1String("click:"))) {
                // Drops the six characters of "click:", so "click:&Yes" becomes "&Yes". The title
                // bar's close button is looked up by object name instead of text.
                const QString text = action.mid(6);
                QPushButton *button = text == QLatin1String("close")
                    ? box->findChild<PushButton *>(QStringLiteral("close"))
                    : buttonByText(box, text);
                QVERIFY2(button, qPrintable(text));
                QTest::mouseClick(button, Qt::LeftButton);
            } else {
                // QKeySequence turns the key's name into its code; a sequence of one key has that
                // code at index 0.
                const QKeySequence key = QKeySequence::fromString(action);
                QTest::keyClick(box, Qt::Key(key[0]));
            }
        }
    });
    const int result = Messagebox::prompt(
        &parent, QStringLiteral("Prompt"), QStringLiteral("Go on?"), buttons, defaultButton);
    QVERIFY(seen);
    QCOMPARE(result, answer);
    // The box is gone when prompt() returns.
    QVERIFY(parent.findChildren<Messagebox *>().isEmpty());
}

void tst_Messagebox::parentDestroyedWhileOpen()
{
    // On the heap, since the queued function deletes it while prompt() is still running.
    auto *parent = new QWidget;
    parent->show();
    QVERIFY(QTest::qWaitForWindowExposed(parent));
    QPointer<QWidget> box;
    whenModal(this, [&](QWidget *modal) {
        // The box is a child of the parent and dies with it, inside its own modal loop. The
        // QPointer turns null at that moment, and prompt() must still come back with 0 instead of
        // using the destroyed box.
        box = modal;
        delete parent;
    });
    const int result = Messagebox::prompt(parent, QStringLiteral("Prompt"), QStringLiteral("Text"),
        DialogWithButtons::Ok, DialogWithButtons::Ok);
    QCOMPARE(result, 0);
    QVERIFY(box.isNull());
}

QTEST_MAIN(tst_Messagebox)
#include "tst_messagebox.moc"
