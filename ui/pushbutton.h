#pragma once

#include <QPushButton>

/// The flat glyph button of the system bar. It takes the focus from the keyboard only (Tab),
/// never from a click, so a click on minimize leaves the focus where the user had it; Space,
/// Return and Enter press it. Owned by its parent; GUI thread only.
class PushButton final : public QPushButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PushButton)
public:
    explicit PushButton(QWidget *parent = nullptr);
    ~PushButton() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
