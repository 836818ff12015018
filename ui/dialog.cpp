#include "ui/dialog.h"

#include "ui/framelessnative.h"
#include "ui/shadowmargin.h"
#include "ui/systembar.h"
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
    setAttribute(Qt::WA_TranslucentBackground);

    shadowFrame = new QFrame(this);
    shadowFrame->setObjectName(QStringLiteral("dialog_shadow"));
    shadowFrame->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto *background = new QFrame(this);
    background->setObjectName(QStringLiteral("dialog_background"));
    auto *backgroundLayout = new QVBoxLayout(background);
    backgroundLayout->setContentsMargins(0, 0, 0, 0);
    backgroundLayout->setSpacing(0);

    titleBar = new TitleBar(this, background);
    titleBar->setObjectName(QStringLiteral("dialog"));
    backgroundLayout->addWidget(titleBar);

    const bool fixedSize = flags.testFlag(Qt::MSWindowsFixedSizeDialogHint);
    auto *systemBar = new SystemBar(this,
        fixedSize ? SystemBar::CloseButton
                  : SystemBar::MinimizeButton | SystemBar::MaximizeButton | SystemBar::CloseButton,
        titleBar);
    systemBar->setObjectName(QStringLiteral("dialog"));
    titleBar->insertWidget(-1, systemBar, 0, {});

    clientFrame = new QFrame(this);
    clientFrame->setObjectName(QStringLiteral("dialog_client"));
    clientFrame->setFrameShape(QFrame::NoFrame);
    backgroundLayout->addWidget(clientFrame);

    dialogLayout = new QVBoxLayout(this);
    dialogLayout->setContentsMargins(0, 0, 0, 0);
    dialogLayout->addWidget(background);
    dialogLayout->setContentsMargins(m_shadowWidth, m_shadowWidth, m_shadowWidth, m_shadowWidth);

    shadowFrame->lower();
    shadowFrame->show();

    enableFramelessResizing(this);
}

Dialog::~Dialog() = default;

int Dialog::shadowWidth() const
{
    return m_shadowWidth;
}

void Dialog::setShadowWidth(int width)
{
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
