#include "wizard/startingwidget.h"

#include "config/installerconfig.h"
#include "install/freespace.h"
#include "platform/shellservices.h"
#include "ui/dialogwithbuttons.h"
#include "ui/messagebox.h"
#include "ui/picture.h"
#include "ui/toastlabel.h"
#include "wizard/mainwindow.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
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

// An existing folder with entries that are not an earlier installation of the product (its
// program beside its uninstaller).
bool holdsForeignFiles(const QDir &installDir, const QString &programName)
{
    if (!installDir.exists()
        || installDir.isEmpty(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        return false;
    const bool hasUninstaller = QFileInfo(installDir.filePath(QStringLiteral("uninst"))).isFile()
        || QFileInfo(installDir.filePath(QStringLiteral("uninst.exe"))).isFile();
    return !(hasUninstaller && QFileInfo(installDir.filePath(programName)).isFile());
}

} // namespace

StartingWidget::StartingWidget(QWidget *parent) : WizardWidget(parent)
{
    const InstallerConfig &config = InstallerConfig::instance();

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

    auto *dirEdit = new QLineEdit(
        QDir(programFilesPath()).absoluteFilePath(config.productName), advancedFrame);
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
        const QString chosen = QFileDialog::getExistingDirectory(
            this, tr("Select install dir"), QString(), QFileDialog::ShowDirsOnly);
        if (chosen.isEmpty())
            return;
        const QDir dir(chosen);
        // A drive root (or "/") would scatter the product's files over the whole volume.
        if (dir.isRoot())
            return;
        const QString installDir = dir.absoluteFilePath(InstallerConfig::instance().productName);
        dirEdit->setText(installDir);
        InstallerConfig::instance().installDir = installDir;
    });
    connect(dirEdit, &QLineEdit::editingFinished, this,
        [dirEdit] { InstallerConfig::instance().installDir = dirEdit->text().trimmed(); });
    connect(install, &QPushButton::clicked, this, [this] { validateAndInstall(); });
}

StartingWidget::~StartingWidget() = default;

void StartingWidget::validateAndInstall()
{
    InstallerConfig &config = InstallerConfig::instance();
    QDir dir(config.installDir);

    if (findProcessByName(config.programName, config.installDir) != 0) {
        const int answer = Messagebox::prompt(this, tr("Prompt"),
            tr("The %1 is running, are you sure to terminate it?").arg(config.productText),
            DialogWithButtons::Yes | DialogWithButtons::No, DialogWithButtons::No, {});
        if (answer != DialogWithButtons::Yes)
            return;
        // Looked up again: the copy may have ended, or another one started, while the box was
        // open.
        const quint64 processId = findProcessByName(config.programName, config.installDir);
        if (processId != 0 && !terminateProcess(processId)) {
            Messagebox::prompt(this, tr("Prompt"),
                tr("The %1 cannot be terminated, please terminate it manually.")
                    .arg(config.productText),
                DialogWithButtons::Ok, DialogWithButtons::Ok, {});
            return;
        }
    }

    const auto revealAdvancedOptions = [this] {
        auto *advancedFrame = findChild<QFrame *>(QStringLiteral("advanced_frame"));
        if (advancedFrame->isVisibleTo(this))
            return;
        findChild<QPushButton *>(QStringLiteral("advanced"))->click();
        findChild<QLineEdit *>(QStringLiteral("dir_edit"))->setFocus(Qt::OtherFocusReason);
    };

    // A relative or empty path would install relative to wherever the installer was started.
    if (!QDir::isAbsolutePath(config.installDir) || !dir.cdUp()) {
        revealAdvancedOptions();
        ToastLabel::showToast(tr("Invalid install dir."), this, toastMsec, QString());
        return;
    }

    // Root could scatter the product over the system or an account's home, and the product's
    // uninstaller would then take them away with it.
    if (isSystemFolder(config.installDir)) {
        revealAdvancedOptions();
        ToastLabel::showToast(tr("Invalid install dir."), this, toastMsec, QString());
        return;
    }

    // Files of the same name would be overwritten without a word, and an uninstaller that
    // removes its folder would take the user's files along.
    if (holdsForeignFiles(QDir(config.installDir), config.programName)) {
        const int answer = Messagebox::prompt(this, tr("Prompt"),
            tr("The install dir is not empty, are you sure to install %1 into it?")
                .arg(config.productText),
            DialogWithButtons::Yes | DialogWithButtons::No, DialogWithButtons::No, {});
        if (answer != DialogWithButtons::Yes)
            return;
    }

    // The package and the unpacked tree in the temporary directory, the product in the install
    // directory: each volume must hold what lands on it.
    const QString shortfall
        = freespace::installationShortfall(dir.absolutePath(), config.bytesTotal);
    if (!shortfall.isEmpty()) {
        revealAdvancedOptions();
        // With the figures and the volume, and until the user has read it: the choice of
        // another folder depends on them.
        Messagebox::prompt(this, tr("Prompt"),
            tr("Space is not enough.") + QLatin1Char(' ') + shortfall, DialogWithButtons::Ok,
            DialogWithButtons::Ok, {});
        return;
    }

    config.autoStart = findChild<QCheckBox *>(QStringLiteral("auto"))->isChecked();
    if (MainWindow *window = MainWindow::instance())
        window->next();
}
