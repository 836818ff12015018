#include "ui/folderdialog.h"

#include <QUrl>
#include <QWidget>
#include <QWindow>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformdialoghelper.h>
#include <qpa/qplatformtheme.h>

#include <memory>

namespace folderdialog {

// The Windows build carries no widget file dialog: Windows' own picker (IFileOpenDialog, which
// is also what a QFileDialog would show there) through the platform plugin's dialog helper,
// run the way QDialog runs a native one: shown, then its own modal loop.
QString choose(QWidget *parent, const QString &caption, const QString &start)
{
    QPlatformTheme *theme = QGuiApplicationPrivate::platformTheme();
    if (!theme || !theme->usePlatformNativeDialog(QPlatformTheme::FileDialog))
        return {};
    const std::unique_ptr<QPlatformDialogHelper> helper(
        theme->createPlatformDialogHelper(QPlatformTheme::FileDialog));
    auto *files = qobject_cast<QPlatformFileDialogHelper *>(helper.get());
    if (!files)
        return {};

    const QSharedPointer<QFileDialogOptions> options = QFileDialogOptions::create();
    options->setWindowTitle(caption);
    options->setFileMode(QFileDialogOptions::DirectoryOnly);
    options->setOption(QFileDialogOptions::ShowDirsOnly, true);
    options->setAcceptMode(QFileDialogOptions::AcceptOpen);
    if (!start.isEmpty())
        options->setInitialDirectory(QUrl::fromLocalFile(start));
    files->setOptions(options);
    if (!start.isEmpty())
        files->setDirectory(QUrl::fromLocalFile(start));

    bool accepted = false;
    QObject::connect(files, &QPlatformDialogHelper::accept, files, [&accepted] { accepted = true; });
    QWindow *owner = parent ? parent->window()->windowHandle() : nullptr;
    if (!files->show(Qt::Dialog, Qt::ApplicationModal, owner))
        return {};
    files->exec();
    files->hide();
    if (!accepted)
        return {};
    const QList<QUrl> chosen = files->selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first().toLocalFile();
}

} // namespace folderdialog
