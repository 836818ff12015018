/*
 * Creates a label as a child of the widget it covers, centres it once and leaves its end to a
 * timer, so callers keep no pointer to it.
 */
#include "ui/toastlabel.h"

#include <QApplication>
#include <QTimer>

ToastLabel::ToastLabel(const QString &text, QWidget *parent) : QLabel(text, parent) { }

ToastLabel::~ToastLabel() = default;

void ToastLabel::showToast(
    const QString &text, QWidget *parent, int msec, const QString &objectName)
{
    if (!parent)
        parent = QApplication::activeWindow();
    if (!parent)
        return;
    auto *toast = new ToastLabel(text, parent);
    toast->setAttribute(Qt::WA_DeleteOnClose);
    toast->setWordWrap(false);
    toast->setMaximumWidth(640);
    if (!objectName.isEmpty())
        toast->setObjectName(objectName);
    toast->adjustSize();
    const QPoint centre = parent->contentsRect().center();
    // Needs the size settled by adjustSize(): around a centre of (400, 300), a toast of 200 by 40
    // starts at (300, 280).
    toast->move(centre.x() - toast->width() / 2, centre.y() - toast->height() / 2);
    toast->show();
    toast->raise();
    // Bound to the toast: a parent destroyed first takes the timer with it.
    QTimer::singleShot(msec, toast, &QWidget::close);
}
