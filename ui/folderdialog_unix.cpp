#include "ui/folderdialog.h"

#include <QFileDialog>

namespace folderdialog {

QString choose(QWidget *parent, const QString &caption, const QString &start)
{
    // Qt's file dialog: the desktop's own when its platform theme offers one.
    return QFileDialog::getExistingDirectory(parent, caption, start, QFileDialog::ShowDirsOnly);
}

} // namespace folderdialog
