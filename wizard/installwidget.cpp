#include "wizard/installwidget.h"

#include "config/installerconfig.h"
#include "install/installation.h"
#include "install/installerror.h"
#include "ui/dialogwithbuttons.h"
#include "ui/messagebox.h"
#include "ui/picture.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>

#include <array>

namespace {

constexpr int SlideIntervalMs = 5000;
constexpr int SlideDurationMs = 500;

} // namespace

InstallWidget::InstallWidget(QWidget *parent) : WizardWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *container = new QFrame(this);
    container->setObjectName(QStringLiteral("container"));
    layout->addWidget(container, 0);
    // The headlines painted into the slides, for assistive technology.
    const std::array<std::pair<QString, QString>, 3> headlines { {
        { tr("Fast setup"), tr("Ready in just a few moments") },
        { tr("Thoughtfully designed"), tr("Simple and clear from the first start") },
        { tr("Always up to date"), tr("Every release brings improvements") },
    } };
    const QString &language = InstallerConfig::instance().language;
    std::array<QFrame *, 3> frames {};
    for (int i = 0; i < 3; ++i) {
        auto *picture = new Picture(container);
        picture->setObjectName(QStringLiteral("image%1").arg(i + 1));
        picture->setSource(
            QStringLiteral(":/style/images/installer/p%1_%2.png").arg(i + 1).arg(language));
        picture->setAccessibleName(headlines[i].first);
        picture->setAccessibleDescription(headlines[i].second);
        frames[i] = picture;
        if (i > 0)
            frames[i]->move(-2000, 0);
    }

    progressBar = new QProgressBar(this);
    progressBar->setAccessibleName(tr("Installation progress"));
    progressBar->setTextVisible(false);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    layout->addWidget(progressBar, 0);

    auto *labels = new QHBoxLayout;
    labels->setContentsMargins(12, 0, 0, 0);
    labels->setSpacing(10);
    layout->addLayout(labels, 1);
    statusLabel = new QLabel(tr("In progress"), this);
    statusLabel->setObjectName(QStringLiteral("status"));
    labels->addWidget(statusLabel);
    percentLabel = new QLabel(QStringLiteral("0%"), this);
    percentLabel->setObjectName(QStringLiteral("percent"));
    labels->addWidget(percentLabel);
    labels->addStretch(1);

    auto *outgoing = new QPropertyAnimation(this);
    auto *incoming = new QPropertyAnimation(this);
    for (QPropertyAnimation *animation : { outgoing, incoming }) {
        animation->setPropertyName("pos");
        animation->setLoopCount(1);
        animation->setDuration(SlideDurationMs);
    }

    slideTimer = new QTimer(this);
    slideTimer->setInterval(SlideIntervalMs);
    // The pictures slide from right to left: the one shown leaves by the left edge while the
    // next one enters from the right.
    const auto slideImages = [this, container, outgoing, incoming, frames] {
        const QRect area = container->contentsRect();
        outgoing->stop();
        incoming->stop();
        outgoing->setStartValue(area.topLeft());
        outgoing->setEndValue(area.topLeft() - QPoint(area.width(), 0));
        incoming->setStartValue(area.topRight());
        incoming->setEndValue(area.topLeft());
        slideIndex = (slideIndex + 1) % 3;
        QFrame *leaving = frames[(slideIndex + 2) % 3];
        QFrame *entering = frames[slideIndex];
        outgoing->setTargetObject(leaving);
        incoming->setTargetObject(entering);
        entering->move(area.right(), 0);
        outgoing->start();
        incoming->start();
    };
    connect(slideTimer, &QTimer::timeout, this, slideImages);
    slideTimer->start();

    installation = new Installation(this);
    connect(installation, &Installation::stageChanged, this, [this](Installation::Stage stage) {
        if (stage == Installation::Stage::Download) {
            statusLabel->setText(tr("Download the package"));
            return;
        }
        statusLabel->setText(tr("In progress"));
        percentLabel->setText(tr("unzipping (50%)"));
    });
    connect(installation, &Installation::progress, this,
        [this](int percent, const QString &current) {
            progressBar->setValue(percent);
            percentLabel->setText(QStringLiteral("%1 (%2%)").arg(current, QString::number(percent)));
        });
    connect(installation, &Installation::finished, this, &InstallWidget::onFinished);
}

InstallWidget::~InstallWidget()
{
    stop();
}

void InstallWidget::start()
{
    installation->start();
}

void InstallWidget::stop()
{
    installation->stop();
}

void InstallWidget::onFinished(int error, const QString &message)
{
    if (error != InstallError::None) {
        Messagebox::prompt(window(), tr("Install ") + InstallerConfig::instance().productText,
            tr("Failed to install(") + message + QLatin1Char(')'), DialogWithButtons::Ok,
            DialogWithButtons::Ok, {});
    }
    emit nextRequested();
}
