#include "wizard/failwidget.h"

#include "config/installerconfig.h"
#include "wizard/resultpage.h"

#include <QDesktopServices>
#include <QPushButton>
#include <QUrl>

FailWidget::FailWidget(QWidget *parent) : WizardWidget(parent)
{
    QPushButton *support = buildResultPage(this, QStringLiteral("fail"),
        tr("The installation failed"), QStringLiteral("support"), tr("Support"));
    setDefaultButton(support);
    connect(support, &QPushButton::clicked, this, [] {
        const QString &supportUrl = InstallerConfig::instance().supportUrl;
        if (supportUrl.isEmpty())
            return;
        // A bare host name with a path becomes a web address.
        QDesktopServices::openUrl(QUrl::fromUserInput(supportUrl));
    });
}

FailWidget::~FailWidget() = default;
