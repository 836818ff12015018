#include "ui/messagebox.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QPointer>

Messagebox::Messagebox(const QString &title, const QString &text, int buttons, int defaultButton,
    const QHash<int, QString> &buttonTexts, int icon, QWidget *parent)
    : DialogWithButtons(
        title, buttons, defaultButton, buttonTexts, parent, Qt::MSWindowsFixedSizeDialogHint)
{
    auto *messageRow = new QHBoxLayout;
    messageRow->setContentsMargins(0, 0, 0, 0);
    messageRow->setSpacing(9);

    if (icon != 0) {
        auto *iconFrame = new QFrame(clientFrame);
        iconFrame->setObjectName(QStringLiteral("msg_icon%1").arg(icon));
        iconFrame->setAccessibleName(tr("Notice"));
        messageRow->addWidget(iconFrame, 0, Qt::AlignLeft | Qt::AlignTop);
    }

    textLabel = new QLabel(clientFrame);
    textLabel->setObjectName(QStringLiteral("text_label"));
    textLabel->setWordWrap(true);
    textLabel->setText(text);
    textLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    messageRow->addWidget(textLabel, 1);

    static_cast<QVBoxLayout *>(clientFrame->layout())->insertLayout(0, messageRow, 1);
    adjustSize();
}

Messagebox::~Messagebox() = default;

int Messagebox::prompt(QWidget *parent, const QString &title, const QString &text, int buttons,
    int defaultButton, const QHash<int, QString> &buttonTexts)
{
    // On the heap and watched: should the parent go away during the modal loop, it takes the
    // box with it, and a box on the stack would then be destroyed twice.
    QPointer<Messagebox> box
        = new Messagebox(title, text, buttons, defaultButton, buttonTexts, 2, parent);
    box->exec();
    const int answer = box ? box->clickedButton() : NoButton;
    delete box;
    return answer;
}
