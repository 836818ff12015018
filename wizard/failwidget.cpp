/*
 * Assembles the failure page from the shared result-page helpers and wires its two actions: one
 * goes out as a signal for the window to act on, the other opens the browser directly.
 */
#include "wizard/failwidget.h"

#include "config/installerconfig.h"
#include "ui/messagebox.h"
#include "wizard/resultpage.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

FailWidget::FailWidget(QWidget *parent) : WizardWidget(parent)
{
    retryButton = newResultButton(this, QStringLiteral("retry"), tr("Try again"));
    supportButton = newResultButton(this, QStringLiteral("support"), tr("Support"));
    reasonLabel = new QLabel(this);
    reasonLabel->setObjectName(QStringLiteral("reason"));
    buildResultPage(this, QStringLiteral("fail"), tr("The installation failed"),
        { retryButton, supportButton }, reasonLabel);
    setDefaultButton(retryButton);

    // A button that would do nothing is not offered.
    supportButton->setVisible(!InstallerConfig::instance().supportUrl.trimmed().isEmpty());
    connect(supportButton, &QPushButton::clicked, this, [] {
        // Read at the click rather than captured when the page was built, so the check for a blank
        // value is repeated here.
        const QString &supportUrl = InstallerConfig::instance().supportUrl;
        if (supportUrl.trimmed().isEmpty())
            return;
        // A bare host name with a path becomes a web address.
        QDesktopServices::openUrl(QUrl::fromUserInput(supportUrl));
    });
    connect(retryButton, &QPushButton::clicked, this, &FailWidget::retryRequested);
}

FailWidget::~FailWidget() = default;

void FailWidget::setReason(const QString &reason)
{
    reasonLabel->setText(Messagebox::wrappable(reason));
    // Read out as written, without the break points.
    reasonLabel->setAccessibleName(reason);
}

void FailWidget::setRetryAvailable(bool available)
{
    retryButton->setVisible(available);
    // The window focuses the default button as it shows the page, so this has to be called before
    // that; a hidden button is no place for the keyboard.
    setDefaultButton(available ? retryButton : supportButton);
}
