/*
 * Builds the nested widgets of a frameless window: a shadow at the back, and a background inset by
 * the shadow width that can carry a title bar with system buttons. The shadow is in no layout, so
 * the window itself must fit it on each resize. With Title::None the title bar and background
 * layout stay null.
 */
#include "ui/framelesschrome.h"

#include "ui/framelessnative.h"
#include "ui/shadowmargin.h"
#include "ui/systembar.h"
#include "ui/titlebar.h"

#include <QFrame>
#include <QVBoxLayout>

FramelessChrome FramelessChrome::build(
    QWidget *widget, const QString &name, Title title, int shadowWidth)
{
    FramelessChrome chrome;
    widget->setAttribute(Qt::WA_TranslucentBackground);

    // Created first, so that it lies below everything else.
    chrome.shadow = new QFrame(widget);
    chrome.shadow->setObjectName(name + QStringLiteral("_shadow"));
    // The shadow lies inside the window's own area, so mouse events over it must fall through to
    // the window.
    chrome.shadow->setAttribute(Qt::WA_TransparentForMouseEvents);
    ShadowMargin::followCompositor(chrome.shadow);

    chrome.layout = new QVBoxLayout(widget);
    chrome.layout->setContentsMargins(shadowWidth, shadowWidth, shadowWidth, shadowWidth);
    chrome.layout->setSpacing(0);

    chrome.background = new QFrame(widget);
    chrome.background->setObjectName(name + QStringLiteral("_background"));
    chrome.layout->addWidget(chrome.background);

    if (title != Title::None) {
        chrome.backgroundLayout = new QVBoxLayout(chrome.background);
        chrome.backgroundLayout->setContentsMargins(0, 0, 0, 0);
        chrome.backgroundLayout->setSpacing(0);
        chrome.titleBar = new TitleBar(widget, chrome.background);
        chrome.titleBar->setObjectName(name);
        chrome.backgroundLayout->addWidget(chrome.titleBar);
        // Read once here, so the window flags must be set before the chrome is built.
        const bool fixedSize = widget->windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint);
        auto *systemBar = new SystemBar(widget,
            fixedSize
                ? SystemBar::CloseButton
                : SystemBar::MinimizeButton | SystemBar::MaximizeButton | SystemBar::CloseButton,
            chrome.titleBar);
        systemBar->setObjectName(name);
        chrome.titleBar->insertWidget(-1, systemBar, 0, {});
        if (title == Title::Balanced) {
            // Polishing applies the style sheet first, so that the size hint already reflects it.
            // A system bar 90 pixels wide then gets 90 pixels of spacing opposite.
            systemBar->ensurePolished();
            chrome.titleBar->insertSpacing(0, systemBar->sizeHint().width());
        }
    }

    enableFramelessResizing(widget);
    return chrome;
}
