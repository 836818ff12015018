#pragma once

#include "ui/dialogwithbuttons.h"

class QLabel;

/// A modal message box: an optional icon and a word-wrapped text above the standard buttons.
/// Callers normally use prompt(). GUI thread only.
class Messagebox final : public DialogWithButtons
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Messagebox)
public:
    /// icon 0 shows no icon; any other N adds a frame named "msg_icon<N>" for the style sheet.
    Messagebox(const QString &title, const QString &text, int buttons, int defaultButton,
        const QHash<int, QString> &buttonTexts, int icon, QWidget *parent = nullptr);
    ~Messagebox() override;

    /// Runs a box with icon 2 modally and returns the StandardButton that closed it, or
    /// NoButton for Escape and the close button.
    static int prompt(QWidget *parent, const QString &title, const QString &text, int buttons,
        int defaultButton, const QHash<int, QString> &buttonTexts = {});

    /// text with invisible break points in words too long for a line, for a word-wrapped
    /// label.
    static QString wrappable(const QString &text);

private:
    QLabel *textLabel = nullptr;
};
