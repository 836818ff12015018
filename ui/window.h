#pragma once

#include <QFrame>

class QVBoxLayout;
class TitleBar;

/// A frameless, translucent top-level window: a style-sheet-drawn shadow margin of
/// `shadowWidth` pixels around `backgroundFrame`, on which subclasses put their content, and
/// optionally a title bar with minimize, maximize and close buttons. Edges just inside the
/// margin resize the window. GUI thread only.
class Window : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Window)
    Q_PROPERTY(int shadowWidth READ shadowWidth WRITE setShadowWidth)
public:
    explicit Window(
        QWidget *parent = nullptr, bool withTitleBar = false, Qt::WindowFlags flags = {});
    ~Window() override;

    int shadowWidth() const;
    void setShadowWidth(int width);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool nativeEvent(const QByteArray &eventType, void *message, long *result) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

    QFrame *backgroundFrame = nullptr;
    TitleBar *titleBar = nullptr;
    QFrame *shadowFrame = nullptr;

private:
    int m_shadowWidth = 12;
    QVBoxLayout *windowLayout = nullptr;
};
