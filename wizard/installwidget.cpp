/*
 * Builds the progress page and turns the signals of an Installation into texts and a bar position.
 * The constructor makes all connections; start() then resets the display and sets the work going,
 * and the signals drive the page until onFinished() hands over to the window. The failure message
 * is stored before that hand-over, because the window reads it while nextRequested() is being
 * delivered. The picture carousel runs on its own timer, independent of the installation.
 */
#include "wizard/installwidget.h"

#include "config/installerconfig.h"
#include "install/datasize.h"
#include "install/downloadtask.h"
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
// Must stay below SlideIntervalMs, so that a slide has ended and its old picture is hidden before
// the next begins: here a picture rests for about 4500 ms.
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
        // The first picture with the language "en" is p1_en.png.
        picture->setSource(
            QStringLiteral(":/style/images/installer/p%1_%2.png").arg(i + 1).arg(language));
        picture->setAccessibleName(headlines[i].first);
        picture->setAccessibleDescription(headlines[i].second);
        frames[i] = picture;
        // Off the page and hidden, so that a screen reader finds only the picture shown.
        if (i > 0) {
            // The container has no layout, so a picture stays where move() or an animation puts
            // it.
            frames[i]->move(-2000, 0);
            frames[i]->hide();
        }
    }

    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("progress"));
    progressBar->setAccessibleName(tr("Installation progress"));
    // Where the keyboard and a screen reader are while the page works: it says how far it got.
    progressBar->setFocusPolicy(Qt::TabFocus);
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
    amountLabel = new QLabel(this);
    amountLabel->setObjectName(QStringLiteral("amount"));
    labels->addWidget(amountLabel);
    labels->addStretch(1);

    // One pair of animations serves every slide; only their targets and end points change.
    auto *outgoing = new QPropertyAnimation(this);
    auto *incoming = new QPropertyAnimation(this);
    for (QPropertyAnimation *animation : { outgoing, incoming }) {
        animation->setPropertyName("pos");
        animation->setLoopCount(1);
        animation->setDuration(SlideDurationMs);
    }

    slideTimer = new QTimer(this);
    slideTimer->setObjectName(QStringLiteral("slides"));
    slideTimer->setInterval(SlideIntervalMs);
    // The pictures slide from right to left: the one shown leaves by the left edge while the
    // next one enters from the right.
    const auto slideImages = [this, container, outgoing, incoming, frames] {
        const QRect area = container->contentsRect();
        // Qt refuses a new target for an animation that is still running, so both are stopped
        // first.
        outgoing->stop();
        incoming->stop();
        outgoing->setStartValue(area.topLeft());
        outgoing->setEndValue(area.topLeft() - QPoint(area.width(), 0));
        // With an area 500 wide at (0, 0), the old picture goes from x = 0 to -500 and the new one
        // from 499 to 0, as QRect's right edge is left + width - 1.
        incoming->setStartValue(area.topRight());
        incoming->setEndValue(area.topLeft());
        slideIndex = (slideIndex + 1) % 3;
        // Adding 2 modulo 3 steps back by one without going negative: when the index wraps from 2
        // to 0, picture 2 leaves.
        QFrame *leaving = frames[(slideIndex + 2) % 3];
        QFrame *entering = frames[slideIndex];
        outgoing->setTargetObject(leaving);
        incoming->setTargetObject(entering);
        // Placed before it is shown; otherwise it would flash up where its last slide left it.
        entering->move(area.right(), 0);
        entering->show();
        outgoing->start();
        incoming->start();
    };
    connect(slideTimer, &QTimer::timeout, this, slideImages);
    connect(outgoing, &QPropertyAnimation::finished, this, [outgoing] {
        // The target is still the picture that left, since it is replaced only at the next
        // timeout.
        if (auto *left = qobject_cast<QWidget *>(outgoing->targetObject()))
            left->hide();
    });
    slideTimer->start();

    installation = new Installation(this);
    connect(installation, &Installation::stageChanged, this, [this](Installation::Stage stage) {
        if (stage == Installation::Stage::Download) {
            statusLabel->setText(tr("Download the package"));
            return;
        }
        // Reached for every stage other than Download, so a listener of writingStarted() must bear
        // hearing it again. The text stands until the first progress signal replaces it.
        amountLabel->clear();
        statusLabel->setText(tr("In progress"));
        percentLabel->setText(tr("unzipping (50%)"));
        emit writingStarted();
    });
    connect(
        installation, &Installation::downloadProgress, this, &InstallWidget::onDownloadProgress);
    connect(installation, &Installation::downloadStalled, this, [this](bool waiting) {
        statusLabel->setText(
            waiting ? tr("Waiting for the server...") : tr("Download the package"));
    });
    connect(
        installation, &Installation::progress, this, [this](int percent, const QString &current) {
            progressBar->setValue(percent);
            // Both values go in with a single arg() call, so a "%2" inside the current text is
            // left alone: "a%2" at 60 gives "a%2 (60%)", where chained calls would give "a60
            // (60%)".
            percentLabel->setText(
                QStringLiteral("%1 (%2%)").arg(current, QString::number(percent)));
        });
    connect(installation, &Installation::finished, this, &InstallWidget::onFinished);
}

InstallWidget::~InstallWidget()
{
    // Done while the page is still whole; the installation is a child and is itself destroyed only
    // later, by the QWidget base.
    stop();
}

void InstallWidget::start()
{
    // Returns before the reset, so a repeated call leaves the display of a running installation as
    // it is.
    if (installation->isStarted())
        return;
    // Everything from an earlier try is cleared before the work starts, so that its first signals
    // are not overwritten.
    lastFailure.clear();
    progressBar->setValue(0);
    percentLabel->setText(QStringLiteral("0%"));
    amountLabel->clear();
    progressBar->setFocus(Qt::OtherFocusReason);
    installation->start();
}

void InstallWidget::stop()
{
    installation->stop();
}

bool InstallWidget::canCancel() const
{
    return installation->canCancel();
}

void InstallWidget::cancel()
{
    installation->cancel();
}

void InstallWidget::setStallNoticeMs(int ms)
{
    installation->setWaitingAfter(ms);
}

void InstallWidget::onDownloadProgress(qlonglong bytes_received, qlonglong bytes_total)
{
    // Clamped before the cast: -1 would turn into a huge unsigned number. A total of zero or less
    // counts as unknown, and the received amount then stands alone.
    const quint64 received = quint64(qMax<qlonglong>(0, bytes_received));
    QString amount = bytes_total > 0
        ? tr("%1 of %2").arg(DataSize::text(received), DataSize::text(quint64(bytes_total)))
        : DataSize::text(received);
    // The pace once the download has measured one.
    const DownloadTask *download = installation->download();
    // A negative pace means none measured yet, while 0 is shown as a real one.
    if (download && download->bytesPerSecond() >= 0)
        amount = tr("%1, %2").arg(amount, DataSize::speed(double(download->bytesPerSecond())));
    amountLabel->setText(amount);
}

void InstallWidget::onFinished(int error, const QString &message)
{
    amountLabel->clear();
    if (error != InstallError::None) {
        lastFailure = message;
        Messagebox::prompt(window(), tr("Install ") + InstallerConfig::instance().productText,
            tr("Failed to install(") + message + QLatin1Char(')'), DialogWithButtons::Ok,
            DialogWithButtons::Ok, {});
    }
    // Sent last and for both outcomes: the window changes the page in response, so a failure's
    // message box has been answered by then.
    emit nextRequested();
}
