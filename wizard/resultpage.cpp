#include "wizard/resultpage.h"

#include "ui/picture.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Between the status and the buttons; the detail line lies inside it.
constexpr int statusToButtons = 96;
constexpr int detailMargin = 10;

} // namespace

QPushButton *newResultButton(QWidget *page, const QString &name, const QString &text)
{
    auto *button = new QPushButton(text, page);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

void buildResultPage(QWidget *page, const QString &statusName, const QString &statusText,
    const QList<QPushButton *> &buttons, QLabel *detail)
{
    // The style sheet chooses the icon (qproperty-source) and its size.
    auto *flag = new Picture(page);
    flag->setObjectName(QStringLiteral("flag"));
    // The label beside it says what the icon shows: a name of its own would be read twice.
    flag->setAccessibleName(QString());

    auto *status = new QLabel(statusText, page);
    status->setObjectName(statusName);

    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 37);
    layout->setSpacing(0);
    layout->addStretch(1);

    auto *statusRow = new QHBoxLayout;
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(9);
    statusRow->addStretch(1);
    statusRow->addWidget(flag);
    statusRow->addWidget(status);
    statusRow->addStretch(1);
    layout->addLayout(statusRow);

    if (detail) {
        detail->setWordWrap(true);
        detail->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        detail->setFixedHeight(statusToButtons - 2 * detailMargin);
        detail->setContentsMargins(40, 0, 40, 0);
        layout->addSpacing(detailMargin);
        layout->addWidget(detail);
        layout->addSpacing(detailMargin);
    } else {
        layout->addSpacing(statusToButtons);
    }

    auto *buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(14);
    buttonRow->addStretch(1);
    for (QPushButton *button : buttons)
        buttonRow->addWidget(button);
    buttonRow->addStretch(1);
    layout->addLayout(buttonRow);
}
