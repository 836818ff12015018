/*
 * Lays out a caption row of icon, text and a trailing stretch. The stretch takes the spare width,
 * so widgets added after it sit at the far end.
 */
#include "ui/titlebar.h"

#include <QHBoxLayout>
#include <QLabel>

TitleBar::TitleBar(QWidget *owner, QWidget *parent) : Frame(parent, true, 12), owner(owner)
{
    rowLayout = new QHBoxLayout(this);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(6);

    auto *icon = new QFrame(this);
    icon->setObjectName(QStringLiteral("icon"));
    rowLayout->addWidget(icon, 0);

    textLabel = new QLabel(this);
    textLabel->setObjectName(QStringLiteral("text"));
    textLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    textLabel->setAlignment(Qt::AlignVCenter);
    rowLayout->addWidget(textLabel, 0);

    rowLayout->addStretch(1);
}

TitleBar::~TitleBar() = default;

void TitleBar::setText(const QString &text)
{
    textLabel->setText(text);
}

void TitleBar::insertSpacing(int index, int size)
{
    // Spacing takes up an index of its own: inserted at 0, it moves the icon to 1 and the text to
    // 2.
    rowLayout->insertSpacing(index, size);
}

void TitleBar::insertWidget(int index, QWidget *widget, int stretch, Qt::Alignment alignment)
{
    rowLayout->insertWidget(index, widget, stretch, alignment);
}
