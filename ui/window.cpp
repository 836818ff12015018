/*
 * Takes the shadow, background, layout and title bar that FramelessChrome builds and keeps them in
 * step with the window's events: a resize refits the shadow, a title change updates the title bar,
 * a state change switches margin and shadow. The shadow width is shared by the layout margin and
 * the native event handling, so both must see the same value.
 */
#include "ui/window.h"

#include "ui/framelesschrome.h"
#include "ui/framelessnative.h"
#include "ui/shadowmargin.h"
#include "ui/titlebar.h"

#include <QEvent>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QVBoxLayout>

Window::Window(QWidget *parent, bool withTitleBar, Qt::WindowFlags flags)
    : QFrame(parent,
        flags | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
            | Qt::WindowMaximizeButtonHint)
{
    const FramelessChrome chrome = FramelessChrome::build(this, QStringLiteral("window"),
        withTitleBar ? FramelessChrome::Title::Balanced : FramelessChrome::Title::None,
        m_shadowWidth);
    shadowFrame = chrome.shadow;
    backgroundFrame = chrome.background;
    windowLayout = chrome.layout;
    titleBar = chrome.titleBar;
}

Window::~Window() = default;

int Window::shadowWidth() const
{
    return m_shadowWidth;
}

void Window::setShadowWidth(int width)
{
    // Stored even while maximized, when the margin stays as it is: a width of 20 set then is
    // applied by followState() once the window is normal again.
    m_shadowWidth = width;
    ShadowMargin::setWidth(this, windowLayout, width);
}

void Window::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    ShadowMargin::fitShadow(shadowFrame, event);
}

bool Window::nativeEvent(const QByteArray &eventType, void *message, long *result)
{
    if (handleFramelessNativeEvent(this, m_shadowWidth, message, result))
        return true;
    return QWidget::nativeEvent(eventType, message, result);
}

void Window::keyPressEvent(QKeyEvent *event)
{
    // A frameless window has no frame of the window manager to take Alt+F4 (and none at all
    // without one): the window closes itself, through closeEvent(), which may refuse.
    if (event->key() == Qt::Key_F4 && event->modifiers() == Qt::AltModifier) {
        close();
        return;
    }
    QFrame::keyPressEvent(event);
}

void Window::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::WindowTitleChange) {
        if (titleBar)
            titleBar->setText(windowTitle());
    } else if (event->type() == QEvent::WindowStateChange) {
        // Only the maximized flag counts here: a window minimized with that flag still set keeps
        // its zero margin.
        ShadowMargin::followState(this, windowLayout, shadowFrame, m_shadowWidth);
    }
}
