#pragma once

#include <QPushButton>

/// The flat, never-focused button of the system bar: operated by the mouse only, so Space and
/// Select do nothing. Owned by its parent; GUI thread only.
class PushButton final : public QPushButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PushButton)
public:
    explicit PushButton(QWidget *parent = nullptr);
    ~PushButton() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
};
