#include "ui/window.h"

#include "ui/framelessnative.h"
#include "ui/shadowmargin.h"
#include "ui/systembar.h"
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
    setAttribute(Qt::WA_TranslucentBackground);

    shadowFrame = new QFrame(this);
    shadowFrame->setObjectName(QStringLiteral("window_shadow"));
    shadowFrame->setAttribute(Qt::WA_TransparentForMouseEvents);

    windowLayout = new QVBoxLayout(this);
    windowLayout->setContentsMargins(m_shadowWidth, m_shadowWidth, m_shadowWidth, m_shadowWidth);
    windowLayout->setSpacing(0);

    backgroundFrame = new QFrame(this);
    backgroundFrame->setObjectName(QStringLiteral("window_background"));
    windowLayout->addWidget(backgroundFrame);

    if (withTitleBar) {
        auto *backgroundLayout = new QVBoxLayout(backgroundFrame);
        backgroundLayout->setContentsMargins(0, 0, 0, 0);
        backgroundLayout->setSpacing(0);
        titleBar = new TitleBar(this, backgroundFrame);
        titleBar->setObjectName(QStringLiteral("window"));
        backgroundLayout->addWidget(titleBar);
        const bool fixedSize = windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint);
        auto *systemBar = new SystemBar(this,
            fixedSize
                ? SystemBar::CloseButton
                : SystemBar::MinimizeButton | SystemBar::MaximizeButton | SystemBar::CloseButton,
            titleBar);
        systemBar->setObjectName(QStringLiteral("window"));
        titleBar->insertWidget(-1, systemBar, 0, {});
        // A spacing as wide as the buttons keeps the title centred between icon and buttons.
        systemBar->ensurePolished();
        titleBar->insertSpacing(0, systemBar->sizeHint().width());
    }

    enableFramelessResizing(this);
}

Window::~Window() = default;

int Window::shadowWidth() const
{
    return m_shadowWidth;
}

void Window::setShadowWidth(int width)
{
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
        ShadowMargin::followState(this, windowLayout, shadowFrame, m_shadowWidth);
    }
}
