#include "wizard/startingwidget.h"

#include "config/installerconfig.h"
#include "install/foldercheck.h"
#include "install/freespace.h"
#include "install/registration.h"
#include "platform/shellservices.h"
#include "ui/dialogwithbuttons.h"
#include "ui/folderdialog.h"
#include "ui/messagebox.h"
#include "ui/picture.h"
#include "ui/toastlabel.h"
#include "wizard/mainwindow.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int windowWidth = 524;
constexpr int windowHeight = 308;
constexpr int advancedWindowHeight = 402;
constexpr int toastMsec = 2000;

QPushButton *newLinkButton(const QString &objectName, const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

StartingWidget::StartingWidget(QWidget *parent) : WizardWidget(parent)
{
    InstallerConfig &config = InstallerConfig::instance();

    // The page's picture lies under the controls, as large as the page without the options.
    auto *picture = new Picture(this);
    picture->setObjectName(QStringLiteral("startup"));
    picture->setGeometry(0, 0, windowWidth - 2 * shadowWidth(), windowHeight - 2 * shadowWidth());
    picture->setSource(
        QStringLiteral(":/style/images/installer/startup_bg_%1.png").arg(config.language));
    // The headline is painted into the picture; a screen reader reads it from here.
    picture->setAccessibleName(tr("Welcome"));
    picture->setAccessibleDescription(tr("One click and you are ready to go"));
    picture->lower();

    auto *install = newLinkButton(QStringLiteral("install"), tr("Install now"), this);
    install->setEnabled(false);
    setDefaultButton(install);

    auto *agree = new QCheckBox(tr("I agree"), this);
    agree->setObjectName(QStringLiteral("agree"));

    auto *agreement = newLinkButton(QStringLiteral("agreement"), tr("<<User Agreement>>"), this);
    // Without the brackets, which a screen reader would spell out.
    agreement->setAccessibleName(tr("User Agreement"));

    auto *advanced = newLinkButton(QStringLiteral("advanced"), tr("Advanced"), this);
    advanced->setCheckable(true);

    auto *advancedFrame = new QFrame(this);
    advancedFrame->setObjectName(QStringLiteral("advanced_frame"));
    advancedFrame->hide();

    auto *dirLabel = new QLabel(tr("Install dir:"), advancedFrame);
    dirLabel->setObjectName(QStringLiteral("dir_label"));

    // An update goes where the product is, not into a second copy beside it.
    const QString standardDir = QDir(programFilesPath()).absoluteFilePath(config.productName);
    const QString earlierDir = earlierInstallDir(config);
    if (!earlierDir.isEmpty() && QDir::cleanPath(config.installDir) == standardDir)
        config.installDir = earlierDir;
    // The field shows the system's own separators; the configuration keeps '/'.
    auto *dirEdit = new QLineEdit(
        QDir::toNativeSeparators(earlierDir.isEmpty() ? standardDir : earlierDir), advancedFrame);
    dirEdit->setObjectName(QStringLiteral("dir_edit"));

    auto *browser = newLinkButton(QStringLiteral("browser"), tr("Browser"), advancedFrame);

    auto *autoStart
        = new QCheckBox(tr("Computer startup with %1").arg(config.productText), advancedFrame);
    autoStart->setObjectName(QStringLiteral("auto"));
    dirLabel->setBuddy(dirEdit);
    // Disabled only now that its children are complete: disabling a parent announces the state
    // of each child to assistive technology, and a child announced while still being built
    // stays a nameless, roleless object for the screen reader.
    advancedFrame->setEnabled(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
    layout->addWidget(install, 0, Qt::AlignHCenter);

    auto *agreementRow = new QHBoxLayout;
    agreementRow->setContentsMargins(12, 10, 12, 10);
    agreementRow->setSpacing(4);
    agreementRow->addWidget(agree);
    agreementRow->addWidget(agreement);
    agreementRow->addStretch(1);
    agreementRow->addWidget(advanced);
    layout->addLayout(agreementRow);
    layout->addWidget(advancedFrame);

    auto *frameLayout = new QVBoxLayout(advancedFrame);
    frameLayout->setContentsMargins(12, 20, 12, 15);
    frameLayout->setSpacing(0);

    auto *dirRow = new QHBoxLayout;
    dirRow->setContentsMargins(0, 0, 0, 0);
    dirRow->setSpacing(0);
    dirRow->addWidget(dirLabel);
    dirRow->addWidget(dirEdit);
    dirRow->addSpacing(12);
    dirRow->addWidget(browser);
    frameLayout->addLayout(dirRow);
    frameLayout->addStretch(1);
    frameLayout->addWidget(autoStart);

    connect(agreement, &QPushButton::clicked, this, [] {
        QDesktopServices::openUrl(QUrl::fromUserInput(InstallerConfig::instance().userProtocolUrl));
    });
    connect(agree, &QCheckBox::toggled, this, [install, advancedFrame](bool checked) {
        install->setEnabled(checked);
        advancedFrame->setEnabled(checked);
    });
    connect(advanced, &QPushButton::clicked, this, [advancedFrame](bool checked) {
        advancedFrame->setVisible(checked);
        if (MainWindow *window = MainWindow::instance())
            window->setFixedSize(windowWidth, checked ? advancedWindowHeight : windowHeight);
    });
    connect(browser, &QPushButton::clicked, this, [this, dirEdit] {
        // It opens where the field points, or as close to it as the disk allows.
        const QString shown = QDir::fromNativeSeparators(dirEdit->text().trimmed());
        const QString start
            = QDir::isAbsolutePath(shown) ? freespace::existingFolder(shown) : QString();
        const QString chosen = folderdialog::choose(this, tr("Select install dir"), start);
        if (chosen.isEmpty())
            return;
        const QDir dir(chosen);
        // A drive root (or "/") would scatter the product's files over the whole volume.
        if (dir.isRoot())
            return;
        const QString installDir = dir.absoluteFilePath(InstallerConfig::instance().productName);
        dirEdit->setText(QDir::toNativeSeparators(installDir));
        InstallerConfig::instance().installDir = installDir;
    });
    connect(dirEdit, &QLineEdit::editingFinished, this, [dirEdit] {
        InstallerConfig::instance().installDir
            = QDir::fromNativeSeparators(dirEdit->text().trimmed());
    });
    connect(install, &QPushButton::clicked, this, [this] { validateAndInstall(); });
}

StartingWidget::~StartingWidget() = default;

namespace {

// "demo (process 1234)" for each, one a line.
QString describe(const QVector<ProcessInfo> &processes)
{
    QStringList lines;
    for (const ProcessInfo &process : processes)
        lines.append(StartingWidget::tr("%1 (process %2)").arg(process.name).arg(process.id));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

bool StartingWidget::endProcessesInTheWay()
{
    const InstallerConfig &config = InstallerConfig::instance();
    const QVector<ProcessInfo> found = processesUsingFolder(config.installDir);
    if (found.isEmpty())
        return true;
    const QString question = found.size() == 1
        ? tr("%1 (process %2) is using files in the install dir, are you sure to terminate it?")
              .arg(found.first().name)
              .arg(found.first().id)
        : tr("These programs are using files in the install dir, are you sure to terminate "
             "them?\n%1")
              .arg(describe(found));
    const int answer = Messagebox::prompt(this, tr("Prompt"), question,
        DialogWithButtons::Yes | DialogWithButtons::No, DialogWithButtons::No, {});
    if (answer != DialogWithButtons::Yes)
        return false;

    // Only those the user was asked about, and only if still there.
    const QVector<ProcessInfo> stuck = FolderCheck::endProcesses(config.installDir, found);
    if (stuck.isEmpty())
        return true;
    Messagebox::prompt(this, tr("Prompt"),
        tr("%1 cannot be terminated, please terminate it manually.").arg(describe(stuck)),
        DialogWithButtons::Ok, DialogWithButtons::Ok, {});
    return false;
}

void StartingWidget::validateAndInstall()
{
    InstallerConfig &config = InstallerConfig::instance();

    const auto revealAdvancedOptions = [this] {
        auto *advancedFrame = findChild<QFrame *>(QStringLiteral("advanced_frame"));
        if (advancedFrame->isVisibleTo(this))
            return;
        findChild<QPushButton *>(QStringLiteral("advanced"))->click();
        findChild<QLineEdit *>(QStringLiteral("dir_edit"))->setFocus(Qt::OtherFocusReason);
    };
    // A refusal with a reason stays until it is read.
    const auto refuse = [this, &revealAdvancedOptions](const QString &message) {
        revealAdvancedOptions();
        Messagebox::prompt(
            this, tr("Prompt"), message, DialogWithButtons::Ok, DialogWithButtons::Ok, {});
    };

    const FolderCheck check = FolderCheck::of(config.installDir, config.programName);
    switch (check.problem) {
    case FolderCheck::Problem::NotAbsolute:
    case FolderCheck::Problem::SystemFolder:
        revealAdvancedOptions();
        ToastLabel::showToast(tr("Invalid install dir."), this, toastMsec, QString());
        return;
    case FolderCheck::Problem::OpenToOtherAccounts:
        refuse(tr("The install dir is not safe: another account can change %1.")
                   .arg(check.openFolder));
        return;
    case FolderCheck::Problem::ProgramPathTooLong:
        refuse(tr("The install dir is too long: the path of %1 would have %2 characters, at "
                  "most %3 can be used.")
                   .arg(config.programName)
                   .arg(check.programPathLength)
                   .arg(check.maxLength));
        return;
    case FolderCheck::Problem::ForeignFiles: {
        // Here the user may choose to install into it after all.
        const int answer = Messagebox::prompt(this, tr("Prompt"),
            tr("The install dir is not empty, are you sure to install %1 into it?")
                .arg(config.productText),
            DialogWithButtons::Yes | DialogWithButtons::No, DialogWithButtons::No, {});
        if (answer != DialogWithButtons::Yes)
            return;
        break;
    }
    case FolderCheck::Problem::NotAFolder:
        // The write probe below tells why.
    case FolderCheck::Problem::None:
        break;
    }

    // Only once the folder is the user's choice: nothing is ended for a folder given up.
    if (!endProcessesInTheWay())
        return;

    // The package and the unpacked tree in the temporary directory, the product in the install
    // directory: each volume must hold what lands on it.
    // Measured at the folder above the install dir, which the checks above found to exist.
    QDir parent(config.installDir);
    parent.cdUp();
    const QString shortfall
        = freespace::installationShortfall(parent.absolutePath(), config.bytesTotal);
    if (!shortfall.isEmpty()) {
        revealAdvancedOptions();
        // With the figures and the volume, and until the user has read it: the choice of
        // another folder depends on them.
        Messagebox::prompt(this, tr("Prompt"),
            tr("Space is not enough.") + QLatin1Char(' ') + shortfall, DialogWithButtons::Ok,
            DialogWithButtons::Ok, {});
        return;
    }

    // Found out now rather than after the whole download.
    QString reason;
    if (!canWriteFolder(config.installDir, &reason)) {
        refuse(tr("Can't write to the install dir: %1").arg(reason));
        return;
    }

    config.autoStart = findChild<QCheckBox *>(QStringLiteral("auto"))->isChecked();
    if (MainWindow *window = MainWindow::instance())
        window->next();
}
