#pragma once

#include "ui/frame.h"

class QHBoxLayout;
class QLabel;

/// The caption of a frameless window or dialog: an icon frame, the title and room for a
/// SystemBar. Being a Frame it drags its window and toggles maximize on a double-click. Owned by
/// its parent; GUI thread only.
class TitleBar final : public Frame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TitleBar)
public:
    TitleBar(QWidget *owner, QWidget *parent);
    ~TitleBar() override;

    void setText(const QString &text);
    void insertSpacing(int index, int size);
    /// Inserts into the row; a negative index appends at the right end, after the stretch.
    void insertWidget(int index, QWidget *widget, int stretch = 0, Qt::Alignment alignment = {});

private:
    QWidget *owner = nullptr;
    QLabel *textLabel = nullptr;
    QHBoxLayout *rowLayout = nullptr;
};
