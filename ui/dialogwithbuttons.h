#pragma once

#include "ui/dialog.h"

#include <QHash>
#include <QString>

class QHBoxLayout;
class QPushButton;

/// A Dialog with a right-aligned row of standard buttons in its client frame; it remembers
/// which button closed it. GUI thread only.
class DialogWithButtons : public Dialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DialogWithButtons)
public:
    /// Button values, used alone and OR-combined as plain ints.
    enum StandardButton {
        NoButton = 0,
        Ok = 0x400,
        Save = 0x800,
        SaveAll = 0x1000,
        Open = 0x2000,
        Yes = 0x4000,
        YesToAll = 0x8000,
        No = 0x10000,
        NoToAll = 0x20000,
        Abort = 0x40000,
        Retry = 0x80000,
        Ignore = 0x100000,
        Close = 0x200000,
        Cancel = 0x400000,
        Discard = 0x800000,
        Help = 0x1000000,
        Apply = 0x2000000,
        Reset = 0x4000000,
        RestoreDefaults = 0x8000000
    };

    DialogWithButtons(const QString &title, int buttons, int defaultButton,
        const QHash<int, QString> &buttonTexts, QWidget *parent = nullptr,
        Qt::WindowFlags flags = {});
    ~DialogWithButtons() override;

    /// The value of the button that closed the dialog, NoButton when it was closed otherwise.
    int clickedButton() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;

    QPushButton *findButton(int value) const;

    QHash<QPushButton *, int> buttonValues;
    QHash<int, QString> buttonTexts;
    QHBoxLayout *buttonLayout = nullptr;

private:
    QPushButton *createButton(int value);
    void onButtonClicked(QPushButton *button);

    int m_clickedButton = NoButton;
};
