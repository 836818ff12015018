#pragma once

#include <QDialog>

class QFrame;
class QVBoxLayout;
class TitleBar;

/// A frameless, translucent dialog in the look of Window: a shadow margin around a background
/// holding a title bar with its system bar and the empty `clientFrame` for the content.
/// GUI thread only.
class Dialog : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Dialog)
    Q_PROPERTY(int shadowWidth READ shadowWidth WRITE setShadowWidth)
public:
    explicit Dialog(QWidget *parent = nullptr, Qt::WindowFlags flags = {});
    ~Dialog() override;

    int shadowWidth() const;
    void setShadowWidth(int width);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool nativeEvent(const QByteArray &eventType, void *message, long *result) override;
    void changeEvent(QEvent *event) override;

    TitleBar *titleBar = nullptr;
    QFrame *clientFrame = nullptr;
    QFrame *shadowFrame = nullptr;

private:
    int m_shadowWidth = 12;
    QVBoxLayout *dialogLayout = nullptr;
};
