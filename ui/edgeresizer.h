#pragma once

#include <QCursor>
#include <QObject>
#include <QPointer>

class QWidget;
class QWindow;

/// Edge resizing for a frameless top-level widget on systems without non-client messages:
/// over the bands just inside the shadow margin it shows the resize cursors, and a left press
/// there hands the resize to the window manager. It watches the widget's native window, which
/// sees mouse events before any child widget does. Owned by the widget; GUI thread only.
class EdgeResizer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EdgeResizer)
public:
    explicit EdgeResizer(QWidget *widget);
    ~EdgeResizer() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchWindow();
    int hitAt(const QPoint &pos) const;
    void showEdgeCursor(int hit);
    void restoreCursor();

    QWidget *widget = nullptr;
    QPointer<QWindow> watchedWindow;
    bool edgeCursorShown = false;
    bool hadOwnCursor = false;
    QCursor ownCursor;
};
