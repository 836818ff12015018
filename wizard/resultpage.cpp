#include "wizard/resultpage.h"

#include "ui/picture.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

QPushButton *buildResultPage(QWidget *page, const QString &statusName, const QString &statusText,
    const QString &buttonName, const QString &buttonText)
{
    // The style sheet chooses the icon (qproperty-source) and its size.
    auto *flag = new Picture(page);
    flag->setObjectName(QStringLiteral("flag"));
    // The icon has no text of its own: a screen reader names it by the status it stands for.
    flag->setAccessibleName(statusText);

    auto *status = new QLabel(statusText, page);
    status->setObjectName(statusName);

    auto *button = new QPushButton(buttonText, page);
    button->setObjectName(buttonName);
    button->setCursor(Qt::PointingHandCursor);

    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 37);
    layout->setSpacing(96);
    layout->addStretch(1);

    auto *statusRow = new QHBoxLayout;
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(9);
    statusRow->addStretch(1);
    statusRow->addWidget(flag);
    statusRow->addWidget(status);
    statusRow->addStretch(1);
    layout->addLayout(statusRow);

    layout->addWidget(button, 0, Qt::AlignHCenter);
    return button;
}
