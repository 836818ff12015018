#pragma once

#include <QWidget>

class PushButton;

/// The strip of minimize, maximize/restore and close buttons of a frameless window. It acts on
/// `targetWindow` and follows its state, so that maximize and restore swap places. Owned by its
/// parent; GUI thread only.
class SystemBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SystemBar)
public:
    enum Button { MinimizeButton = 1, MaximizeButton = 2, CloseButton = 4 };

    SystemBar(QWidget *targetWindow, int buttons, QWidget *parent);
    ~SystemBar() override;

    /// Enables or disables the close button; nothing happens on a bar without one.
    void setCloseEnabled(bool enabled);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *targetWindow = nullptr;
    PushButton *minimizeButton = nullptr;
    PushButton *maximizeButton = nullptr;
    PushButton *restoreButton = nullptr;
    PushButton *closeButton = nullptr;
};
