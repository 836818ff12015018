/*
 * Assembles a dialog from the shared frameless chrome plus an empty client frame, then keeps the
 * chrome in step with the window. Title changes are copied to the title bar, while resizes and
 * window state changes go to ShadowMargin. One stored shadow width feeds both the layout margin
 * and the native hit test.
 */
#include "ui/dialog.h"

#include "ui/framelesschrome.h"
#include "ui/framelessnative.h"
#include "ui/shadowmargin.h"
#include "ui/titlebar.h"

#include <QEvent>
#include <QFrame>
#include <QResizeEvent>
#include <QVBoxLayout>

Dialog::Dialog(QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent,
        flags | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
            | Qt::WindowMaximizeButtonHint)
{
    const FramelessChrome chrome = FramelessChrome::build(
        this, QStringLiteral("dialog"), FramelessChrome::Title::Plain, m_shadowWidth);
    shadowFrame = chrome.shadow;
    dialogLayout = chrome.layout;
    titleBar = chrome.titleBar;

    clientFrame = new QFrame(chrome.background);
    clientFrame->setObjectName(QStringLiteral("dialog_client"));
    clientFrame->setFrameShape(QFrame::NoFrame);
    // Title::Plain makes build() create a background layout that already holds the title bar, so
    // the client frame lands below it.
    chrome.backgroundLayout->addWidget(clientFrame);
}

Dialog::~Dialog() = default;

int Dialog::shadowWidth() const
{
    return m_shadowWidth;
}

void Dialog::setShadowWidth(int width)
{
    // Stored as well as applied, because later hit tests and window state changes read the member.
    m_shadowWidth = width;
    ShadowMargin::setWidth(this, dialogLayout, width);
}

void Dialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    ShadowMargin::fitShadow(shadowFrame, event);
}

bool Dialog::nativeEvent(const QByteArray &eventType, void *message, long *result)
{
    if (handleFramelessNativeEvent(this, m_shadowWidth, message, result))
        return true;
    return QWidget::nativeEvent(eventType, message, result);
}

void Dialog::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowTitleChange) {
        titleBar->setText(windowTitle());
    } else if (event->type() == QEvent::WindowStateChange) {
        ShadowMargin::followState(this, dialogLayout, shadowFrame, m_shadowWidth);
    }
}
