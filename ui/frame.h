#pragma once

#include <QFrame>
#include <QPoint>

/// A frame that drags its whole top-level window when the user presses on its free area, and
/// that can toggle the window between maximized and normal on a left double-click. The wizard
/// pages and the title bar derive from it. Owned by its parent; GUI thread only.
class Frame : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Frame)
    Q_PROPERTY(int shadowWidth READ shadowWidth WRITE setShadowWidth)
public:
    explicit Frame(
        QWidget *parent = nullptr, bool maximizeOnDoubleClick = false, int shadowWidth = 12);
    ~Frame() override;

    int shadowWidth() const;
    void setShadowWidth(int width);

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    bool maximizeOnDoubleClick = false;
    // The window's shadow margin; a drag that restores a maximized window lifts it by this much.
    int m_shadowWidth = 12;
    bool dragging = false;
    QPoint lastDragPos;
};
