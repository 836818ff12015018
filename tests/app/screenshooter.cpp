// Takes the README's pictures of the installer: every page, a message box and a toast, in the
// language and at the scale of its environment (LANGUAGE/LANG, QT_SCALE_FACTOR). It builds
// the real window with the real style pack and translations of the runnable directory and
// only moves the page stack and fills the progress widgets, which a real installation would
// do over minutes. Used by scripts/screenshots; not a test and not shipped.
//
//   screenshooter <output dir> <file name prefix>

#include "app/resourceloader.h"
#include "config/installerconfig.h"
#include "ui/dialogwithbuttons.h"
#include "ui/messagebox.h"
#include "ui/toastlabel.h"
#include "wizard/mainwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QTextStream>
#include <QTimer>

namespace {

QString outputDir;
QString prefix;

void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// The window on a quiet desktop colour, so that its drawn shadow shows.
void save(QWidget *window, const QString &name)
{
    settle();
    const QPixmap shot = window->grab();
    QImage canvas(shot.size(), QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(shot.devicePixelRatio());
    canvas.fill(QColor(0xe4, 0xe8, 0xef));
    QPainter painter(&canvas);
    painter.drawPixmap(0, 0, shot);
    painter.end();
    const QString path = QStringLiteral("%1/%2_%3.png").arg(outputDir, prefix, name);
    if (!canvas.save(path))
        QTextStream(stderr) << "cannot write " << path << '\n';
}

void showPage(MainWindow &window, int index)
{
    window.findChild<QStackedLayout *>()->setCurrentIndex(index);
    window.setFixedSize(524, 308);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi, true);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    QCoreApplication::setAttribute(Qt::AA_DisableWindowContextHelpButton, true);
    QApplication::setEffectEnabled(Qt::UI_AnimateTooltip, false);
    QApplication application(argc, argv);
    if (argc < 3) {
        QTextStream(stderr) << "usage: screenshooter <output dir> <prefix>\n";
        return 2;
    }
    outputDir = QString::fromLocal8Bit(argv[1]);
    prefix = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(outputDir);
    installResources(&application, QStringLiteral(INSTALLER_RUN_DIR));

    MainWindow window;
    window.resize(524, 308);
    window.show();
    const InstallerConfig &config = InstallerConfig::instance();

    save(&window, QStringLiteral("start"));

    window.findChild<QCheckBox *>(QStringLiteral("agree"))->setChecked(true);
    window.findChild<QPushButton *>(QStringLiteral("advanced"))->click();
    save(&window, QStringLiteral("start_advanced"));
    window.findChild<QPushButton *>(QStringLiteral("advanced"))->click();

    QWidget *startPage = window.findChild<QStackedLayout *>()->widget(MainWindow::StartPage);
    ToastLabel::showToast(
        QCoreApplication::translate("StartingWidget", "Invalid install dir."), startPage, 60000);
    save(&window, QStringLiteral("toast"));
    qDeleteAll(startPage->findChildren<ToastLabel *>());

    showPage(window, MainWindow::InstallPage);
    if (auto *bar = window.findChild<QProgressBar *>())
        bar->setValue(68);
    if (auto *status = window.findChild<QLabel *>(QStringLiteral("status")))
        status->setText(QCoreApplication::translate("InstallWidget", "In progress"));
    if (auto *percent = window.findChild<QLabel *>(QStringLiteral("percent")))
        percent->setText(QStringLiteral("%1 (%2%)").arg(config.programName).arg(68));
    save(&window, QStringLiteral("install"));

    {
        Messagebox box(
            QCoreApplication::translate("InstallWidget", "Install ") + config.productText,
            QCoreApplication::translate("InstallWidget", "Failed to install(")
                + QCoreApplication::translate("UnzipWorker", "Failed to unzip install zip.")
                + QLatin1Char(')'),
            DialogWithButtons::Ok, DialogWithButtons::Ok, {}, 2, &window);
        box.show();
        save(&box, QStringLiteral("messagebox"));
    }
    {
        Messagebox box(QCoreApplication::translate("StartingWidget", "Prompt"),
            QCoreApplication::translate(
                "StartingWidget", "The %1 is running, are you sure to terminate it?")
                .arg(config.productText),
            DialogWithButtons::Yes | DialogWithButtons::No, DialogWithButtons::No, {}, 2, &window);
        box.show();
        save(&box, QStringLiteral("prompt"));
    }

    showPage(window, MainWindow::SuccessPage);
    save(&window, QStringLiteral("success"));
    showPage(window, MainWindow::FailPage);
    save(&window, QStringLiteral("fail"));
    return 0;
}
