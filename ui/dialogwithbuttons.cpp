/*
 * Fills the client frame with a button row and records which button ended the dialog. Mouse clicks
 * and the Y, N and O keys take the same path: the button's clicked signal runs onButtonClicked,
 * which looks up the value in buttonValues and closes the window. That hash is filled as each
 * button is created, and the keys search it in reverse, from value to button.
 */
#include "ui/dialogwithbuttons.h"

#include "ui/titlebar.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Expects a single button value; a combination or an unknown value gives an empty label. The texts
// go through DialogWithButtons::tr because a free function has no translation context of its own.
QString standardText(int value)
{
    switch (value) {
    case DialogWithButtons::Ok:
        return DialogWithButtons::tr("OK");
    case DialogWithButtons::Save:
        return DialogWithButtons::tr("Save");
    case DialogWithButtons::SaveAll:
        return DialogWithButtons::tr("Save All");
    case DialogWithButtons::Open:
        return DialogWithButtons::tr("Open");
    case DialogWithButtons::Yes:
        return DialogWithButtons::tr("&Yes");
    case DialogWithButtons::YesToAll:
        return DialogWithButtons::tr("Yes to &All");
    case DialogWithButtons::No:
        return DialogWithButtons::tr("&No");
    case DialogWithButtons::NoToAll:
        return DialogWithButtons::tr("N&o to All");
    case DialogWithButtons::Abort:
        return DialogWithButtons::tr("Abort");
    case DialogWithButtons::Retry:
        return DialogWithButtons::tr("Retry");
    case DialogWithButtons::Ignore:
        return DialogWithButtons::tr("Ignore");
    case DialogWithButtons::Close:
        return DialogWithButtons::tr("Close");
    case DialogWithButtons::Cancel:
        return DialogWithButtons::tr("Cancel");
    case DialogWithButtons::Discard:
        return DialogWithButtons::tr("Discard");
    case DialogWithButtons::Help:
        return DialogWithButtons::tr("Help");
    case DialogWithButtons::Apply:
        return DialogWithButtons::tr("Apply");
    case DialogWithButtons::Reset:
        return DialogWithButtons::tr("Reset");
    case DialogWithButtons::RestoreDefaults:
        return DialogWithButtons::tr("Restore Defaults");
    default:
        return QString();
    }
}

} // namespace

DialogWithButtons::DialogWithButtons(const QString &title, int buttons, int defaultButton,
    const QHash<int, QString> &buttonTexts, QWidget *parent, Qt::WindowFlags flags)
    : Dialog(parent, flags), buttonTexts(buttonTexts)
{
    setWindowTitle(title);
    titleBar->setText(title);

    auto *clientLayout = new QVBoxLayout(clientFrame);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    clientLayout->setSpacing(0);

    buttonLayout = new QHBoxLayout;
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->setSpacing(14);
    // The leading stretch takes all spare width and so pushes the buttons to the right.
    buttonLayout->addStretch(1);
    clientLayout->addLayout(buttonLayout, 0);

    const auto add = [this, defaultButton](int value) {
        QPushButton *button = createButton(value);
        buttonLayout->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, button] { onButtonClicked(button); });
        if (value == defaultButton)
            button->setDefault(true);
    };
    // Tests one bit at a time, so the enum's numeric order is the visual order. Yes | Cancel | Ok,
    // for instance, gives Yes, Cancel and then OK, however the caller combined them.
    for (int value = Save; value <= RestoreDefaults; value <<= 1) {
        if (buttons & value)
            add(value);
    }
    // OK goes last so that it is always the rightmost button.
    if (buttons & Ok)
        add(Ok);
}

DialogWithButtons::~DialogWithButtons() = default;

int DialogWithButtons::clickedButton() const
{
    return m_clickedButton;
}

void DialogWithButtons::keyPressEvent(QKeyEvent *event)
{
    int value = NoButton;
    switch (event->key()) {
    case Qt::Key_Y:
        value = Yes;
        break;
    case Qt::Key_N:
        value = No;
        break;
    case Qt::Key_O:
        // The mnemonic of "N&o to All"; O never stands for OK.
        value = NoToAll;
        break;
    default:
        break;
    }
    if (value != NoButton) {
        // A value that was not requested has no button, and click() does nothing on a disabled
        // one.
        if (QPushButton *button = findButton(value))
            button->click();
    }
    // Runs even after a match, and lets QDialog handle Escape and Enter.
    Dialog::keyPressEvent(event);
}

QPushButton *DialogWithButtons::findButton(int value) const
{
    for (auto it = buttonValues.cbegin(); it != buttonValues.cend(); ++it) {
        if (it.value() == value)
            return it.key();
    }
    return nullptr;
}

QPushButton *DialogWithButtons::createButton(int value)
{
    const QString text = buttonTexts.value(value);
    // An empty custom text counts as none. The button has no parent until the constructor adds it
    // to the layout.
    auto *button = new QPushButton(text.isEmpty() ? standardText(value) : text);
    button->setObjectName(QStringLiteral("normal"));
    button->setFlat(true);
    buttonValues.insert(button, value);
    return button;
}

void DialogWithButtons::onButtonClicked(QPushButton *button)
{
    // Recorded before closing. QDialog turns the close into a reject(), so the result of exec()
    // does not tell the buttons apart; clickedButton() does.
    m_clickedButton = buttonValues.value(button, NoButton);
    close();
}
