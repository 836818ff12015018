/*
 * Builds the buttons a bit mask asks for and connects their clicks straight to the target window.
 * The way back runs through an event filter on that window: its state change, whatever caused it,
 * decides whether maximize or restore shows. Buttons not asked for stay null, so later code tests
 * a pointer before using it.
 */
#include "ui/systembar.h"

#include "ui/pushbutton.h"

#include <QEvent>
#include <QHBoxLayout>

SystemBar::SystemBar(QWidget *targetWindow, int buttons, QWidget *parent)
    : QWidget(parent), targetWindow(targetWindow)
{
    // An empty mask leaves a bare widget, without a layout or an event filter.
    if (buttons == 0)
        return;
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    layout->setSpacing(0);

    const auto makeButton = [this, layout](const char *name, const QString &toolTip) {
        auto *button = new PushButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setToolTip(toolTip);
        // The button shows only a glyph: a screen reader names it by its tool tip.
        button->setAccessibleName(toolTip);
        layout->addWidget(button);
        return button;
    };
    // The bits are tested one by one: a mask of 5 (1 + 4) makes minimize and close, in that order.
    if (buttons & MinimizeButton) {
        minimizeButton = makeButton("minimize", tr("Minimize"));
        minimizeButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
        connect(minimizeButton, &QPushButton::clicked, targetWindow, &QWidget::showMinimized);
    }
    if (buttons & MaximizeButton) {
        maximizeButton = makeButton("maximize", tr("Maximize"));
        maximizeButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
        connect(maximizeButton, &QPushButton::clicked, targetWindow, &QWidget::showMaximized);
        restoreButton = makeButton("restore", tr("Restore"));
        restoreButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
        // Hidden until eventFilter() sees the window maximized, since the two buttons stand in for
        // each other.
        restoreButton->hide();
        connect(restoreButton, &QPushButton::clicked, targetWindow, &QWidget::showNormal);
    }
    if (buttons & CloseButton) {
        closeButton = makeButton("close", tr("Close"));
        connect(closeButton, &QPushButton::clicked, targetWindow, &QWidget::close);
    }
    targetWindow->installEventFilter(this);
}

SystemBar::~SystemBar() = default;

void SystemBar::setCloseEnabled(bool enabled)
{
    if (closeButton)
        closeButton->setEnabled(enabled);
}

bool SystemBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == targetWindow && event->type() == QEvent::WindowStateChange) {
        const bool maximized = targetWindow->windowState().testFlag(Qt::WindowMaximized);
        // A window with the fixed-size hint does not get maximize back when it returns to normal,
        // so both buttons are then hidden.
        const bool fixedSize
            = targetWindow->windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint);
        if (maximizeButton)
            maximizeButton->setVisible(!maximized && !fixedSize);
        if (restoreButton)
            restoreButton->setVisible(maximized);
    }
    // The base returns false, so the target window still receives its own event.
    return QWidget::eventFilter(watched, event);
}
